#pragma once

#include "app/WidgetOnScreen.h"
#include "lyrics/AmllBackgroundMotion.h"

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QOpenGLBuffer;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QTimer;

// The flowing rendition of the current cover that fills the now-playing page
// behind the lyrics: a 32 x 32 blurred, recoloured copy of the cover stretched
// over a fixed warped mesh, turned over time and zoomed by the bass, vignetted
// and dithered in an off-screen pass, then darkened towards the top and bottom
// by a scrim. A new cover crossfades over 0.65 s. The frame timer runs only
// while something moves and the widget is on screen (shown, its window not
// minimised). When OpenGL cannot be used it says so once through
// rendererUnavailable() and its owner paints a backdrop of its own.
//
// Under Qt 6.4 a window that holds any QOpenGLWidget crashes on its first
// flush where no OpenGL context can be made (the offscreen platform, X11
// without GLX or EGL), hidden or not: owners create this widget only when
// openGlAvailable() says so. The first QOpenGLWidget in a window also turns
// the whole window over to OpenGL composition (the native window is made
// anew), and Qt 6.4 keeps it so after the widget is gone; owners therefore
// make it only while it is to be seen, and never on a software renderer.
//
// Buffers and viewports are sized in device pixels. GL resources live in the
// widget's context; when that context goes away first (the widget moved into
// another window) they are released with it and built again on the next
// initializeGL. GUI thread only.
class AmllBackgroundWidget : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    static constexpr int kTextureSide = 32;
    static constexpr int kMeshSide = 200;
    static constexpr int kFrameIntervalMs = 16;
    static constexpr int kContextCheckMs = 400;
    static const QColor kDefaultBaseColour;

    explicit AmllBackgroundWidget(QWidget* parent = nullptr);
    ~AmllBackgroundWidget() override;

    // What a probe context tells of this platform's OpenGL.
    struct OpenGlProbe
    {
        bool contextMade = false;
        QString renderer; // GL_RENDERER; empty when unknown
    };
    using OpenGlProber = std::function<OpenGlProbe()>;

    // Whether the background may be made here: a context can be made and it
    // renders on a graphics device. A software rasteriser counts as none: it
    // would draw every frame, and compose the whole window, on the CPU. The
    // platform is probed once per process, on the first call (which waits for
    // a probe started by probeOpenGlAside).
    static bool openGlAvailable();
    // Whether the probe has answered already.
    static bool openGlKnown();
    // Has the platform probed without holding the GUI thread: on X11 the
    // probe (which loads the OpenGL driver, a fifth of a second or more) runs
    // on a pool thread, once per process; elsewhere it runs now. `done` gets
    // the answer on `context`'s thread, at once when it is known; nothing is
    // called once `context` is gone.
    static void probeOpenGlAside(QObject* context, std::function<void(bool available)> done);
    static bool isSoftwareRenderer(const QString& renderer);
    // Tests put a probe of their own in place of the real one (null brings it
    // back); the next openGlAvailable() or probeOpenGlAside() asks it again,
    // on the thread the real one would run on.
    static void setOpenGlProberForTesting(OpenGlProber prober);

    // The 32 x 32 opaque RGBA8888 texture image: the cover (or, for a null
    // cover, a gradient of `baseColour`) recoloured and blurred.
    static QImage prepareTextureImage(const QPixmap& cover, const QColor& baseColour);
    // The warped 200 x 200 mesh: 7 floats per vertex (x, y, r, g, b, u, v)
    // and two triangles per cell as 16-bit indices.
    static void buildMesh(std::vector<float>& vertices, std::vector<unsigned short>& indices);

    void setAlbum(const QPixmap& cover, const QColor& baseColour);
    void clearAlbum(const QColor& baseColour);
    void setPlaying(bool playing);
    void setFlowSpeed(double speed);
    void setLowFreqVolume(double level);
    void setBassGain(double gain);
    void setScrimStrength(double strength);
    double scrimStrength() const;

    bool isAnimating() const;
    void scheduleFrame();
    bool isRendererAvailable() const { return m_rendererAvailable; }

    // For tests and benchmarks.
    const AmllBackgroundMotion& motion() const { return m_motion; }
    QImage pendingImage() const { return m_pendingImage; }
    bool isTexturePending() const { return m_texturePending; }
    bool isGlReady() const { return m_glReady; }
    QSize glSize() const { return {m_glWidth, m_glHeight}; }
    bool isFrameTimerActive() const;
    // Shown and its window not minimised: the frame timer may run.
    bool isOnScreen() const;
    // A monotonic clock in milliseconds in place of the real one.
    void setClock(std::function<qint64()> clock);
    // Every later program build fails, as a broken driver would.
    static void setProgramBuildFailsForTesting(bool fails);

Q_SIGNALS:
    void rendererUnavailable();
    // It came on screen or went off it (hidden, or its window minimised):
    // what feeds it (the bass level) is wanted only while it is on screen.
    void onScreenChanged(bool onScreen);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void onFrameTick();
    void checkContext();
    void updateAnimation();
    void uploadPendingTexture();
    void ensureFrameBuffer();
    bool buildPrograms();
    void releaseGlResources();
    void onContextAboutToBeDestroyed();
    void clearTarget();

    std::unique_ptr<QOpenGLShaderProgram> m_meshProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_compositeProgram;
    std::unique_ptr<QOpenGLBuffer> m_vertexBuffer;
    std::unique_ptr<QOpenGLBuffer> m_indexBuffer;
    std::unique_ptr<QOpenGLBuffer> m_quadBuffer;
    int m_indexCount = 0;
    std::unique_ptr<QOpenGLFramebufferObject> m_frameBuffer;
    QTimer* m_frameTimer = nullptr;
    std::function<qint64()> m_clock;
    qint64 m_frameClockMs = -1;
    AmllBackgroundMotion m_motion;
    std::map<int, std::unique_ptr<QOpenGLTexture>> m_textures; // by layer key
    int m_nextLayerKey = 1;
    QImage m_pendingImage;
    bool m_texturePending = true;
    QColor m_baseColour = kDefaultBaseColour;
    bool m_glReady = false;
    bool m_rendererAvailable = true;
    int m_glWidth = 0;
    int m_glHeight = 0;
    QMetaObject::Connection m_contextGone;
    WidgetOnScreen m_onScreen;
};

#pragma once

#include "app/ReplyGeneration.h"
#include "player/PlayerPageBackdrop.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>

class AmllBackgroundWidget;
class QTimer;

// What lies behind the now-playing page. While the page is on screen, the
// setting has it on and OpenGL may be used (a context can be made on a
// graphics device, not a software rasteriser) it keeps the animated cover
// background as the page's lowest child, feeds it and shows it while no open
// transition runs. The widget is made when the page shows and destroyed when
// it hides, so start-up and the other pages never pay for OpenGL; what it is
// fed (cover, tint, playing, bass level, settings) is kept here and handed to
// each new one. After its renderer failed it is never made again. Whether
// OpenGL may be used is asked on the first show without holding the window
// (AmllBackgroundWidget::probeOpenGlAside). Until it answers, otherwise, and
// while it is hidden, this paints the page's own backdrop: the blurred
// snapshot of what lies under the page, a large blurred copy of the cover, a
// dark veil and shades at the top and bottom.
//
// Both blurs run on the global thread pool on copies of their inputs; each
// request takes a new generation and a result that is no longer the newest
// is dropped, so a late blur never lands on a newer cover. Results come back
// through watchers owned by this object, which the page owns: a page
// destroyed mid-blur simply never hears of it. The painted backdrop is
// composed once per page size and input, so a paint only draws.
class PlayerPageBlurredBackdrop : public QObject, public PlayerPageBackdrop
{
    Q_OBJECT
public:
    static constexpr int kWorkingSide = 720;
    static constexpr int kResizeDebounceMs = 200;
    static constexpr int kShadeHeight = 80;
    static const QColor kDefaultTint;

    using BlurWorker = std::function<QImage(QImage, QSize)>;

    // `page` draws this backdrop and parents the animated background.
    explicit PlayerPageBlurredBackdrop(QWidget* page);
    ~PlayerPageBlurredBackdrop() override;

    // Whether the animated background may exist: not on the "minimal" and
    // "offscreen" platforms, nor when the switch variable holds a value.
    // (OpenGL itself is asked only when the page first shows.)
    static bool animatedBackgroundAllowed(const QString& platformName, const QByteArray& disableSwitch);

    // The blur worker: `source` fitted to `size` (at most kWorkingSide on the
    // longer side), softened, brought to `size` and given more contrast.
    // Pure; runs on a pool thread. Null for a null source or an empty size.
    static QImage blurredBackdropImage(QImage source, QSize size);
    // Its first step: the centre of `source` scaled to cover the fit size.
    static QImage fitBackdropImage(const QImage& source, const QSize& size);
    // `size` scaled into kWorkingSide x kWorkingSide when it is larger.
    static QSize fitSize(const QSize& size);
    // The contrast of one 8-bit channel.
    static int contrastChannel(int value);

    AmllBackgroundWidget* background() const;

    void setAlbum(const QPixmap& cover, const QColor& tint) override;
    void clearAlbum(const QColor& tint) override;
    void scheduleCoverBlur(const QPixmap& cover, const QSize& size) override;
    void setPlaying(bool playing) override;
    void setLowFreqVolume(double level) override;
    void layoutBackground() override;
    void pageResized() override;
    void pageShown() override;
    void pageHidden() override;
    void setOpenTransitionActive(bool active) override;
    void setUnderlaySnapshot(const QPixmap& snapshot, const QSize& size) override;
    void refreshUnderlayBackdrop(QWidget* source, const QSize& size) override;
    bool paint(QPainter& painter, const QRect& rect) override;
    QColor surfaceColour() const override;

    void scheduleUnderlayBlur(const QSize& size);

    QImage underlaySource() const { return m_underlaySource; }
    QSize underlaySize() const { return m_underlaySize; }
    QPixmap underlayBlur() const { return m_underlayBlur; }
    QPixmap coverBlur() const { return m_coverBlur; }
    int underlayGeneration() const { return int(m_underlayBlurs.current()); }
    int coverBlurGeneration() const { return int(m_coverBlurs.current()); }
    bool openTransitionActive() const { return m_openTransitionActive; }
    QColor tint() const { return m_tint; }
    // How often the painted backdrop was composed (a paint only draws it).
    int composeCount() const { return m_composeCount; }
    QTimer* resizeDebounceTimer() const { return m_resizeDebounceTimer; }

    // Tests put a worker of their own in place of blurredBackdropImage.
    void setBlurWorker(BlurWorker worker);

Q_SIGNALS:
    // A new animated background exists; it lives until the page hides or its
    // renderer fails, and wants the bass level meanwhile.
    void backgroundMade(AmllBackgroundWidget* background);

private:
    enum class Target { Underlay, Cover };

    void startBlur(Target target, const QImage& source, const QSize& size);
    ReplyGeneration& blursOf(Target target);
    void applyBackgroundSettings();
    // Everything but OpenGL allows the background.
    bool backgroundWouldExist() const;
    // ... and the probe answered that OpenGL may be used.
    bool backgroundMayExist() const;
    // Starts the probe when the background would exist but it has not
    // answered yet.
    void askForOpenGl();
    void makeBackground();
    void destroyBackground();
    bool backgroundWanted() const;
    void changed();
    void compose(const QSize& size, qreal ratio);

    QPointer<QWidget> m_page;
    QPointer<AmllBackgroundWidget> m_background;
    QTimer* m_resizeDebounceTimer = nullptr;
    BlurWorker m_blurWorker;

    QImage m_underlaySource;
    QSize m_underlaySize;
    ReplyGeneration m_underlayBlurs;
    QPixmap m_underlayBlur;
    ReplyGeneration m_coverBlurs;
    QPixmap m_coverBlur;
    bool m_openTransitionActive = false;
    QColor m_tint = kDefaultTint;

    // Fed to every animated background this makes.
    QPixmap m_cover; // null: the tint's gradient
    bool m_playing = false;
    double m_lowFreqLevel = 0.0;
    bool m_pageShown = false;
    bool m_rendererFailed = false;
    bool m_openGlAsked = false;

    QPixmap m_composed; // the painted backdrop at m_composedSize, device pixels
    QSize m_composedSize;
    qreal m_composedRatio = 0;
    int m_composeCount = 0;
};

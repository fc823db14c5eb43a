/*
 * Paints a slowly turning, blurred and darkened picture of the album cover with OpenGL. setAlbum()
 * prepares a small image on the CPU, and the next paintGL() uploads it as the newest layer of
 * m_motion, whose weights and angle drive the drawing. Each layer is drawn through a warped mesh
 * into an off-screen framebuffer and then blended onto the widget. Setters call scheduleFrame(),
 * which starts a timer that runs only while the widget is on screen and something still moves. The
 * GL objects live from initializeGL() until their context or the widget goes. Whether OpenGL is
 * worth using at all is probed apart from any widget and remembered in file-wide variables.
 */
#include "lyrics/AmllBackgroundWidget.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLinearGradient>
#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

const QColor AmllBackgroundWidget::kDefaultBaseColour(38, 75, 110);

namespace {

// Read at each program build, so it affects only contexts initialized after it was set.
bool g_programBuildFails = false;
AmllBackgroundWidget::OpenGlProber g_prober; // null: the real probe
std::optional<bool> g_openGlAvailable;       // read and written on the GUI thread
QFuture<AmllBackgroundWidget::OpenGlProbe> g_probeAside; // a probe running on a pool thread

// A context made current on an off-screen surface, asked for its renderer.
AmllBackgroundWidget::OpenGlProbe probePlatform()
{
    AmllBackgroundWidget::OpenGlProbe probe;
    QOpenGLContext context;
    if (!context.create())
        return probe;
    // Set before the context is made current: if that step fails, the renderer stays unnamed,
    // which openGlAvailable() counts as not available.
    probe.contextMade = true;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (surface.isValid() && context.makeCurrent(&surface)) {
        if (const GLubyte* renderer = context.functions()->glGetString(GL_RENDERER))
            probe.renderer = QString::fromUtf8(reinterpret_cast<const char*>(renderer));
        context.doneCurrent();
    }
    return probe;
}

struct GridPoint
{
    double x;
    double y;
};

// Rows from y = -1 (row 0) to y = 1 (row 4); the inner points are displaced.
constexpr std::array<std::array<GridPoint, 5>, 5> kControlGrid{{
    {{{-1, -1}, {-0.5, -1}, {0, -1}, {0.5, -1}, {1, -1}}},
    {{{-1, -0.5}, {-0.5, -0.5}, {-0.005203, -0.613142}, {0.588423, -0.399081}, {1, -0.5}}},
    {{{-1, 0}, {-0.421002, -0.118951}, {-0.101961, -0.023812}, {0.402751, -0.063453}, {1, 0}}},
    {{{-1, 0.5}, {0.06802, 0.520591}, {0.214465, 0.293316}, {0.5, 0.5}, {1, 0.5}}},
    {{{-1, 1}, {-0.313784, 1}, {0.261536, 1}, {0.5, 1}, {1, 1}}},
}};

// About 4, 9, 11 of 255, the colour the composite shader darkens towards, so places the mesh
// leaves bare blend in with the rest.
constexpr float kClearR = 0.016f, kClearG = 0.035f, kClearB = 0.043f;

// Catmull-Rom spline: the curve is at p1 for q = 0 and at p2 for q = 1, while p0 and p3 only shape
// its slope there. It therefore passes through the control points, and neighbouring segments join
// smoothly.
GridPoint catmullRom(const GridPoint& p0, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3, double q)
{
    const double q2 = q * q;
    const double q3 = q2 * q;
    auto one = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * q + (2 * a - 5 * b + 4 * c - d) * q2 + (-a + 3 * b - 3 * c + d) * q3);
    };
    return {one(p0.x, p1.x, p2.x, p3.x), one(p0.y, p1.y, p2.y, p3.y)};
}

// The four control points around a position, and how far (0..1) it lies between the middle two.
struct Segment
{
    std::array<int, 4> index;
    double q;
};

// Maps 0..1 onto the four spans between five control points. For p = 0.3, 4p is 1.2, so k = 1, q =
// 0.2 and the points are 0, 1, 2, 3. At p = 1 the clamp keeps k at 3 with q = 1, which lands on
// point 4; a neighbour beyond either end is replaced by the end point itself.
Segment segmentOf(double p)
{
    const int k = std::clamp(int(std::floor(4 * p)), 0, 3);
    const double q = std::clamp(4 * p - k, 0.0, 1.0);
    return {{std::max(k - 1, 0), k, k + 1, std::min(k + 2, 4)}, q};
}

// Triples the channel's distance from the luminance (saturation), stretches the contrast around
// 128 by 1.7 and dims the result to 75%. A mid grey of 128 equals its luminance and becomes 96.
// Strong colours leave the range, hence the clamp.
int recolourChannel(double c1, double lum)
{
    const double c2 = 3 * c1 - 2 * lum;
    const double c3 = ((c2 - 128) * 1.7 + 128) * 0.75;
    return std::clamp(int(std::round(c3)), 0, 255);
}

// Each pixel becomes the truncated average of five along a row or a column,
// positions outside clamped to the edge; every channel, alpha included.
void boxPass(QImage& image, bool horizontal)
{
    // The averages need the unchanged neighbours; reading from the image being written would mix
    // in pixels already averaged.
    const QImage source = image.copy();
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int a = 0, r = 0, g = 0, b = 0;
            for (int d = -2; d <= 2; ++d) {
                const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                const QRgb px = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
                a += qAlpha(px);
                r += qRed(px);
                g += qGreen(px);
                b += qBlue(px);
            }
            out[x] = qRgba(r / 5, g / 5, b / 5, a / 5);
        }
    }
}

// Milliseconds since the first call, from one timer shared by all widgets. Only differences
// between two readings matter.
qint64 steadyMs()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// Scales the longer way so that the mesh stays square and covers the widget, cropping what sticks
// out. At 1600 x 900 the aspect is 1.78, so y reaches 1.78 times the half height of 450, or 800
// pixels, the same as half the width.
const char* kMeshVertex = R"(
attribute vec2 a_pos;
attribute vec3 a_color;
attribute vec2 a_uv;
uniform float u_aspect;
varying vec3 v_color;
varying vec2 v_uv;
void main() {
    v_color = a_color;
    v_uv = a_uv;
    vec2 p = a_pos;
    if (u_aspect > 1.0)
        p.y *= u_aspect;
    else
        p.x /= u_aspect;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Turns the texture coordinates around (0.2, 0.2) and shrinks them with the bass, which zooms in:
// at the highest level of 0.25 the factor is 0.5, and the picture dims to 0.875. The dither adds
// up to half a colour step either way, which breaks up bands in the soft gradients. The vignette
// lowers the brightness from the full value near the middle to about 0.64 in the corners.
const char* kMeshFragment = R"(
uniform sampler2D u_texture;
uniform float u_volume;
uniform float u_sinAngle;
uniform float u_cosAngle;
varying vec3 v_color;
varying vec2 v_uv;
void main() {
    float volumeEffect = 2.0 * u_volume;
    float n = fract(52.9829189 * fract(0.06711056 * gl_FragCoord.x + 0.00583715 * gl_FragCoord.y));
    float dither = n / 255.0 - 0.5 / 255.0;
    vec2 c = v_uv - vec2(0.2, 0.2);
    vec2 r = vec2(u_cosAngle * c.x - u_sinAngle * c.y, u_sinAngle * c.x + u_cosAngle * c.y);
    vec2 st = r * max(0.001, 1.0 - volumeEffect) + vec2(0.5, 0.5);
    vec4 colour = texture2D(u_texture, st);
    colour.rgb *= v_color * max(0.5, 1.0 - 0.5 * u_volume);
    colour.rgb += vec3(dither);
    float vignette = 1.0 - smoothstep(0.3, 0.8, distance(v_uv, vec2(0.5, 0.5)));
    colour.rgb *= 0.6 + 0.4 * vignette;
    gl_FragColor = colour;
}
)";

// Derives texture coordinates 0..1 from the quad's corners at -1..1, so the quad buffer holds
// positions only.
const char* kCompositeVertex = R"(
attribute vec2 a_pos;
varying vec2 v_uv;
void main() {
    v_uv = a_pos * 0.5 + 0.5;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
)";

// Mixes the layer towards a near-black colour by the scrim strength, and more so within 20% of the
// top and bottom edge. With a scrim of 0.68, edge is 0 in the middle and the mix stays 0.68; at
// the very edge it is 1 and the mix becomes 0.68 + 0.32 * 0.5 = 0.84.
const char* kCompositeFragment = R"(
uniform sampler2D u_texture;
uniform float u_alpha;
uniform float u_scrim;
varying vec2 v_uv;
void main() {
    vec4 colour = texture2D(u_texture, v_uv);
    float v = v_uv.y;
    float edge = 2.0 - smoothstep(0.0, 0.20, v) - smoothstep(0.0, 0.20, 1.0 - v);
    colour.rgb = mix(colour.rgb, vec3(4.0, 9.0, 11.0) / 255.0, clamp(u_scrim + edge * (1.0 - u_scrim) * 0.50, 0.0, 1.0));
    gl_FragColor = vec4(colour.rgb, colour.a * u_alpha);
}
)";

} // namespace

AmllBackgroundWidget::AmllBackgroundWidget(QWidget* parent)
    : QOpenGLWidget(parent)
    , m_clock(steadyMs)
{
    // The widget is only a backdrop, so mouse events go to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // The old frame need not survive, because paintGL() clears and redraws the whole target.
    setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);

    m_frameTimer = new QTimer(this);
    m_frameTimer->setTimerType(Qt::PreciseTimer);
    m_frameTimer->setInterval(kFrameIntervalMs);
    connect(m_frameTimer, &QTimer::timeout, this, &AmllBackgroundWidget::onFrameTick);
}

AmllBackgroundWidget::~AmllBackgroundWidget()
{
    // The base class destroys the context after this body; nothing of ours
    // may answer its last signal.
    disconnect(m_contextGone);
    if (m_glReady) {
        // GL objects can only be deleted with their context current, and it still exists here.
        makeCurrent();
        releaseGlResources();
        doneCurrent();
    }
}

bool AmllBackgroundWidget::openGlAvailable()
{
    // Probed once, then answered from the stored result. A probe started aside is used in
    // preference to a new one, and result() blocks until it is done, so a call made in the
    // meantime waits instead of probing twice.
    if (!g_openGlAvailable) {
        const OpenGlProbe probe = g_probeAside.isValid() ? g_probeAside.result()
                                  : g_prober             ? g_prober()
                                                         : probePlatform();
        g_probeAside = {};
        // A renderer that could not be named is taken for a software one.
        g_openGlAvailable = probe.contextMade && !probe.renderer.isEmpty() && !isSoftwareRenderer(probe.renderer);
    }
    return *g_openGlAvailable;
}

// True once openGlAvailable() can answer without probing or waiting.
bool AmllBackgroundWidget::openGlKnown()
{
    return g_openGlAvailable.has_value();
}

void AmllBackgroundWidget::probeOpenGlAside(QObject* context, std::function<void(bool available)> done)
{
    // Only X11's GLX and EGL make an off-screen surface without a window,
    // which a pool thread may do; elsewhere the probe stays where it was.
    if (g_openGlAvailable || QGuiApplication::platformName() != QLatin1String("xcb")) {
        // Here `done` runs before this function returns; on the other path it runs later, from the
        // event loop.
        done(openGlAvailable());
        return;
    }
    // Callers that arrive while a probe is running share its future. The prober is captured by
    // value, so the pool thread does not read the global that the GUI thread may replace.
    if (!g_probeAside.isValid())
        g_probeAside = QtConcurrent::run([prober = g_prober] { return prober ? prober() : probePlatform(); });
    auto* watcher = new QFutureWatcher<OpenGlProbe>(context);
    // `context` is both parent and receiver: if it is destroyed first, the watcher goes with it
    // and `done` is not called. The connection is made before setFuture(), so the finished signal
    // cannot be missed.
    QObject::connect(watcher, &QFutureWatcher<OpenGlProbe>::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        // The first watcher to get here stores the answer and drops the future; later ones find
        // the stored answer.
        done(openGlAvailable());
    });
    watcher->setFuture(g_probeAside);
}

// Looks for a known name anywhere in the string, since drivers add details around it. The renderer
// is lowercased first, so entries in the list must be lower case.
bool AmllBackgroundWidget::isSoftwareRenderer(const QString& renderer)
{
    static const char* const kSoftware[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "swiftshader"};
    const QString name = renderer.toLower();
    return std::any_of(std::begin(kSoftware), std::end(kSoftware),
                       [&name](const char* software) { return name.contains(QLatin1String(software)); });
}

void AmllBackgroundWidget::setOpenGlProberForTesting(OpenGlProber prober)
{
    // Dropping the future would not stop its thread, so a running probe is waited for before the
    // prober is replaced.
    if (g_probeAside.isValid())
        g_probeAside.waitForFinished();
    g_probeAside = {};
    g_prober = std::move(prober);
    // Forgets the answer too, so that the next question goes to the new prober.
    g_openGlAvailable.reset();
}

// ---- Texture and mesh -------------------------------------------------------

QImage AmllBackgroundWidget::prepareTextureImage(const QPixmap& cover, const QColor& baseColour)
{
    QImage image;
    // Without a cover, a diagonal gradient made from the base colour takes its place and goes
    // through the same recolouring and blur.
    if (cover.isNull()) {
        image = QImage(kTextureSide, kTextureSide, QImage::Format_RGB32);
        QLinearGradient gradient(0, 0, kTextureSide, kTextureSide);
        gradient.setColorAt(0.0, baseColour.darker(175));
        gradient.setColorAt(0.52, baseColour.darker(120));
        gradient.setColorAt(1.0, baseColour.lighter(125));
        QPainter painter(&image);
        painter.fillRect(image.rect(), gradient);
    } else {
        // The cover is stretched to a square whatever its shape, which the blur and the warp hide.
        // RGB32 gives the loops below one QRgb per pixel.
        image = cover.toImage()
                    .scaled(kTextureSide, kTextureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGB32);
    }

    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Contrast is first cut to 40% around 128, so 0..255 becomes 76.8..178.8. After
            // recolourChannel() black ends at 31 and white at 161, while pure red comes out as 255
            // in red and 0 in green and blue.
            const double r1 = (qRed(line[x]) - 128) * 0.4 + 128;
            const double g1 = (qGreen(line[x]) - 128) * 0.4 + 128;
            const double b1 = (qBlue(line[x]) - 128) * 0.4 + 128;
            const double lum = 0.3 * r1 + 0.59 * g1 + 0.11 * b1;
            line[x] = qRgba(recolourChannel(r1, lum), recolourChannel(g1, lum), recolourChannel(b1, lum), 255);
        }
    }

    // Four rounds of a five-pixel box in both directions come close to a Gaussian blur and reach 8
    // pixels each way. The rows and columns are done apart, which costs 10 reads per pixel and
    // round instead of 25.
    for (int pass = 0; pass < 4; ++pass) {
        boxPass(image, true);
        boxPass(image, false);
    }
    // Stores the bytes in the order R, G, B, A on any machine, as OpenGL reads them.
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// Spans a grid of kMeshSide by kMeshSide vertices over the 5 x 5 control points. Each vertex is 7
// floats: position (2), colour (3) and texture coordinate (2). The stride and offsets in paintGL()
// must match this layout.
void AmllBackgroundWidget::buildMesh(std::vector<float>& vertices, std::vector<unsigned short>& indices)
{
    vertices.clear();
    indices.clear();
    vertices.reserve(size_t(kMeshSide) * kMeshSide * 7);
    indices.reserve(size_t(kMeshSide - 1) * (kMeshSide - 1) * 6);

    for (int r = 0; r < kMeshSide; ++r) {
        const double t = double(r) / (kMeshSide - 1);
        const Segment rows = segmentOf(t);
        for (int c = 0; c < kMeshSide; ++c) {
            const double s = double(c) / (kMeshSide - 1);
            const Segment cols = segmentOf(s);
            // Interpolates along each of the four nearby control rows first, then across the four
            // results, which gives a surface that is smooth both ways.
            std::array<GridPoint, 4> along;
            for (int i = 0; i < 4; ++i) {
                const auto& row = kControlGrid[size_t(rows.index[size_t(i)])];
                along[size_t(i)] = catmullRom(row[size_t(cols.index[0])], row[size_t(cols.index[1])],
                                              row[size_t(cols.index[2])], row[size_t(cols.index[3])], cols.q);
            }
            const GridPoint p = catmullRom(along[0], along[1], along[2], along[3], rows.q);
            // The white colour leaves the texture as it is. Row 0 lies at the bottom (y = -1)
            // while the image's first row is at v = 0, so v runs against t.
            vertices.insert(vertices.end(),
                            {float(p.x), float(p.y), 1.0f, 1.0f, 1.0f, float(s), float(1.0 - t)});
        }
    }

    for (int r = 0; r + 1 < kMeshSide; ++r) {
        for (int c = 0; c + 1 < kMeshSide; ++c) {
            // The indices are 16 bits wide, so kMeshSide must not exceed 256 (65536 vertices).
            // Each cell becomes two triangles that share the edge from tr to bl.
            const auto tl = static_cast<unsigned short>(r * kMeshSide + c);
            const auto tr = static_cast<unsigned short>(tl + 1);
            const auto bl = static_cast<unsigned short>(tl + kMeshSide);
            const auto br = static_cast<unsigned short>(bl + 1);
            indices.insert(indices.end(), {tl, tr, bl, tr, br, bl});
        }
    }
}

// ---- Feeding ----------------------------------------------------------------

void AmllBackgroundWidget::setAlbum(const QPixmap& cover, const QColor& baseColour)
{
    m_baseColour = baseColour.isValid() ? baseColour : kDefaultBaseColour;
    // Only the image is made here; the upload waits for paintGL(), where the context is current. A
    // further cover set before that replaces this one, so only the latest becomes a layer.
    m_pendingImage = prepareTextureImage(cover, m_baseColour);
    // Stays set while the widget is off screen, where scheduleFrame() does nothing, so the cover
    // is picked up when it is shown.
    m_texturePending = true;
    scheduleFrame();
}

void AmllBackgroundWidget::clearAlbum(const QColor& baseColour)
{
    setAlbum(QPixmap(), baseColour);
}

void AmllBackgroundWidget::setPlaying(bool playing)
{
    // Pausing needs frames as well, because flow and bass ease down to 0 rather than stop at once.
    if (m_motion.setPlaying(playing))
        scheduleFrame();
}

void AmllBackgroundWidget::setFlowSpeed(double speed)
{
    m_motion.setFlowSpeed(speed);
    scheduleFrame();
}

void AmllBackgroundWidget::setLowFreqVolume(double level)
{
    m_motion.setLowFreqVolume(level);
    // A running timer picks up the new level at its next tick. A stopped one is woken only if the
    // level can show: while paused or without gain the bass target is 0 or next to it.
    if (!m_frameTimer->isActive() && m_motion.playing() && m_motion.bassGain() > 0.001)
        scheduleFrame();
}

void AmllBackgroundWidget::setBassGain(double gain)
{
    m_motion.setBassGain(gain);
    scheduleFrame();
}

double AmllBackgroundWidget::scrimStrength() const
{
    return m_motion.scrimStrength();
}

void AmllBackgroundWidget::setScrimStrength(double strength)
{
    m_motion.setScrimStrength(strength);
    scheduleFrame();
}

bool AmllBackgroundWidget::isAnimating() const
{
    return m_motion.keepsRunning(m_texturePending);
}

bool AmllBackgroundWidget::isFrameTimerActive() const
{
    return m_frameTimer->isActive();
}

bool AmllBackgroundWidget::isOnScreen() const
{
    return m_onScreen.isOnScreen();
}

void AmllBackgroundWidget::setClock(std::function<qint64()> clock)
{
    // An empty function brings back the default clock. The frame time is read anew, since readings
    // of two different clocks cannot be subtracted.
    m_clock = clock ? std::move(clock) : std::function<qint64()>(steadyMs);
    m_frameClockMs = m_clock();
}

void AmllBackgroundWidget::setProgramBuildFailsForTesting(bool fails)
{
    g_programBuildFails = fails;
}

void AmllBackgroundWidget::scheduleFrame()
{
    if (!isOnScreen())
        return;
    // The frame time restarts only when the timer was idle, so that the idle period does not count
    // as animation. Resetting it on a running timer would lose the time since the last frame.
    if (!m_frameTimer->isActive()) {
        m_frameClockMs = m_clock();
        m_frameTimer->start();
    }
    // Requested even when nothing moves, because a changed scrim, for instance, still needs one
    // repaint.
    update();
}

void AmllBackgroundWidget::onFrameTick()
{
    if (!isOnScreen()) {
        m_frameTimer->stop();
        return;
    }
    // The timer ends itself once flow, bass and fade have settled; the next scheduleFrame() starts
    // it again.
    if (isAnimating())
        update();
    else
        m_frameTimer->stop();
}

// ---- Life -------------------------------------------------------------------

void AmllBackgroundWidget::showEvent(QShowEvent* event)
{
    // Remembered so that the signal is sent only when the state really changes.
    const bool was = isOnScreen();
    m_onScreen.shown(this, event);
    QOpenGLWidget::showEvent(event);
    scheduleFrame();
    // A context that cannot be made raises no call into this class, so its absence is looked for a
    // little later.
    QTimer::singleShot(kContextCheckMs, Qt::PreciseTimer, this, &AmllBackgroundWidget::checkContext);
    if (isOnScreen() != was)
        emit onScreenChanged(isOnScreen());
}

void AmllBackgroundWidget::hideEvent(QHideEvent* event)
{
    const bool was = isOnScreen();
    m_onScreen.hidden();
    m_frameTimer->stop();
    QOpenGLWidget::hideEvent(event);
    if (was)
        emit onScreenChanged(false);
}

void AmllBackgroundWidget::checkContext()
{
    // The failure has been noted already, so it is not reported a second time.
    if (!m_rendererAvailable)
        return;
    QOpenGLContext* ctx = context();
    if (ctx && ctx->isValid())
        return;
    m_rendererAvailable = false;
    hide();
    emit rendererUnavailable();
}

void AmllBackgroundWidget::initializeGL()
{
    // Comes before any early return, because paintGL() clears the target through these functions
    // even when the programs failed to build.
    initializeOpenGLFunctions();
    m_frameClockMs = m_clock();

    // The context this widget renders with may go before the widget does
    // (a move into another window): the resources go with it.
    disconnect(m_contextGone);
    if (QOpenGLContext* ctx = context()) {
        m_contextGone = connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this,
                                &AmllBackgroundWidget::onContextAboutToBeDestroyed);
    }

    if (!m_rendererAvailable)
        return;
    if (!buildPrograms()) {
        // One program may have been built before the other failed. With both dropped and m_glReady
        // still false, paintGL() only clears the target.
        m_meshProgram.reset();
        m_compositeProgram.reset();
        m_rendererAvailable = false;
        // Said from the event loop: initializeGL may run inside this widget's
        // show, where an owner hiding it in answer would leave it half shown.
        QMetaObject::invokeMethod(this, &AmllBackgroundWidget::rendererUnavailable, Qt::QueuedConnection);
        return;
    }

    std::vector<float> vertices;
    std::vector<unsigned short> indices;
    buildMesh(vertices, indices);

    m_vertexBuffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    m_vertexBuffer->create();
    m_vertexBuffer->bind();
    m_vertexBuffer->allocate(vertices.data(), int(vertices.size() * sizeof(float)));
    m_vertexBuffer->release();

    m_indexBuffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
    m_indexBuffer->create();
    m_indexBuffer->bind();
    m_indexBuffer->allocate(indices.data(), int(indices.size() * sizeof(unsigned short)));
    m_indexBuffer->release();
    m_indexCount = int(indices.size());

    // Two triangles that cover the whole of clip space, used to lay a finished layer over the
    // widget.
    static const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    m_quadBuffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    m_quadBuffer->create();
    m_quadBuffer->bind();
    m_quadBuffer->allocate(quad, int(sizeof(quad)));
    m_quadBuffer->release();

    m_glReady = true;
    // A texture may be marked as pending with no image made yet. Without this gradient the upload
    // would be skipped each time, and the pending mark would keep the timer running.
    if (m_texturePending && m_pendingImage.isNull())
        m_pendingImage = prepareTextureImage(QPixmap(), m_baseColour);
}

void AmllBackgroundWidget::onContextAboutToBeDestroyed()
{
    disconnect(m_contextGone);
    if (!m_glReady)
        return;
    // Signals arrive with any context or none current, and the deletions below need this widget's
    // own.
    makeCurrent();
    releaseGlResources();
    doneCurrent();
    // The cover is shown again once a new context exists.
    if (!m_pendingImage.isNull())
        m_texturePending = true;
}

// Expects the context to be current. Textures and layers are cleared together, since a layer's key
// is only of use while its texture exists.
void AmllBackgroundWidget::releaseGlResources()
{
    m_textures.clear();
    m_motion.clearLayers();
    m_meshProgram.reset();
    m_compositeProgram.reset();
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
    m_quadBuffer.reset();
    m_indexCount = 0;
    m_frameBuffer.reset();
    m_glReady = false;
}

bool AmllBackgroundWidget::buildPrograms()
{
    QOpenGLContext* ctx = QOpenGLContext::currentContext();
    // The shader bodies are shared by desktop OpenGL and OpenGL ES; only the header differs. ES
    // has no default float precision in fragment shaders, so one must be declared.
    const bool es = ctx && ctx->isOpenGLES();
    const QByteArray vertexHeader = es ? "#version 100\nprecision highp float;\n" : "#version 120\n";
    const QByteArray fragmentHeader = es ? "#version 100\nprecision mediump float;\n" : "#version 120\n";

    auto build = [&](std::unique_ptr<QOpenGLShaderProgram>& program, const char* vertex, const char* fragment) {
        program = std::make_unique<QOpenGLShaderProgram>();
        // A forced failure hands the compiler a body it refuses.
        const QByteArray broken = "\nvoid main() { this does not compile }\n";
        // Stops at the first step that fails; the caller then drops both programs.
        return program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexHeader + vertex)
            && program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                                fragmentHeader + (g_programBuildFails ? broken : QByteArray(fragment)))
            && program->link();
    };
    if (!build(m_meshProgram, kMeshVertex, kMeshFragment))
        return false;
    return build(m_compositeProgram, kCompositeVertex, kCompositeFragment);
}

void AmllBackgroundWidget::resizeGL(int w, int h)
{
    // The size given here is in logical pixels; the framebuffer is not.
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 1.25, a widget of 801 x 600 gets 1001 x 750 pixels. The minimum of 1 keeps the
    // framebuffer and the aspect ratio valid for an empty widget.
    m_glWidth = std::max(int(std::lround(w * ratio)), 1);
    m_glHeight = std::max(int(std::lround(h * ratio)), 1);
    ensureFrameBuffer();
}

void AmllBackgroundWidget::ensureFrameBuffer()
{
    if (m_glWidth < 1 || m_glHeight < 1)
        return;
    const QSize size(m_glWidth, m_glHeight);
    // Reallocated only when the pixel size changes, so paintGL() may call this freely.
    if (m_frameBuffer && m_frameBuffer->size() == size)
        return;
    QOpenGLFramebufferObjectFormat format;
    // Nothing here tests depth, and without multisampling the framebuffer's texture can be sampled
    // directly in the composite pass.
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    format.setSamples(0);
    m_frameBuffer = std::make_unique<QOpenGLFramebufferObject>(size, format);
}

// ---- Frames -----------------------------------------------------------------

void AmllBackgroundWidget::uploadPendingTexture()
{
    if (!m_glReady || !m_texturePending || m_pendingImage.isNull())
        return;
    auto texture = std::make_unique<QOpenGLTexture>(m_pendingImage, QOpenGLTexture::DontGenerateMipMaps);
    // No mipmaps are made, so the filter must not ask for any.
    texture->setMinificationFilter(QOpenGLTexture::Linear);
    texture->setMagnificationFilter(QOpenGLTexture::Linear);
    // The turned coordinates run outside 0..1; mirroring continues the picture there without a
    // visible seam.
    texture->setWrapMode(QOpenGLTexture::MirroredRepeat);
    // Keys only count up, so a new texture does not take the key of one that was dropped.
    const int key = m_nextLayerKey++;
    // A full stack gives up its weakest layer at once, and its texture must go with it.
    const int dropped = m_motion.addLayer(key);
    if (dropped >= 0)
        m_textures.erase(dropped);
    m_textures[key] = std::move(texture);
    // m_pendingImage is kept after the upload, so the same cover can be uploaded again to a new
    // context.
    m_texturePending = false;
}

void AmllBackgroundWidget::updateAnimation()
{
    const qint64 now = m_clock();
    // A negative frame time means none was taken yet; step() raises the resulting 0 to its minimum
    // of 1 ms.
    const qint64 elapsed = m_frameClockMs >= 0 ? now - m_frameClockMs : 0;
    m_frameClockMs = now;
    // These layers have faded out. Erasing deletes GL textures, so this has to run while the
    // context is current, as it is within paintGL().
    for (int key : m_motion.step(elapsed))
        m_textures.erase(key);
}

void AmllBackgroundWidget::clearTarget()
{
    glClearColor(kClearR, kClearG, kClearB, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void AmllBackgroundWidget::paintGL()
{
    // The framebuffer may be absent although the size is known, for instance after the resources
    // were released and made again.
    if (m_glReady && !m_frameBuffer)
        ensureFrameBuffer();
    if (!m_glReady || !m_frameBuffer || !m_frameBuffer->isValid()) {
        clearTarget();
        return;
    }

    // Uploading first lets a new cover take its first fade step in this very frame.
    uploadPendingTexture();
    updateAnimation();

    clearTarget();
    const float aspect = m_glHeight >= 1 ? float(m_glWidth) / float(m_glHeight) : 1.0f;
    const auto& layers = m_motion.layers();
    if (!layers.empty()) {
        const double angle = m_motion.angle();
        const float sinAngle = float(std::sin(angle));
        const float cosAngle = float(std::cos(angle));
        // QOpenGLWidget draws into a framebuffer of its own, which has to be bound again after
        // each off-screen pass.
        GLuint target = defaultFramebufferObject();
        if (target == 0 && context())
            target = context()->defaultFramebufferObject();
        // Layers are blended from oldest to newest, each with its weight divided by the sum so
        // far, which yields their weighted average. Weights of 0.3, 0.2 and 0.5 are drawn at 1,
        // 0.4 and 0.5, leaving shares of 0.3, 0.2 and 0.5.
        double weightSum = 0.0;
        for (const AmllBackgroundMotion::Layer& layer : layers) {
            const auto found = m_textures.find(layer.key);
            if (found == m_textures.end() || !found->second || layer.alpha <= AmllBackgroundMotion::kMinWeight)
                continue;

            // First pass: the warped, turning texture goes alone into the off-screen framebuffer.
            // Drawn straight onto the widget, folds of the mesh would blend with themselves.
            m_frameBuffer->bind();
            glViewport(0, 0, m_frameBuffer->width(), m_frameBuffer->height());
            glDisable(GL_BLEND);
            // Cleared to transparent, so that places the mesh does not cover leave what lies below
            // untouched in the second pass.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);

            m_meshProgram->bind();
            m_meshProgram->setUniformValue("u_aspect", aspect);
            m_meshProgram->setUniformValue("u_texture", 0);
            m_meshProgram->setUniformValue("u_volume", float(m_motion.bassLevel()));
            m_meshProgram->setUniformValue("u_sinAngle", sinAngle);
            m_meshProgram->setUniformValue("u_cosAngle", cosAngle);
            glActiveTexture(GL_TEXTURE0);
            found->second->bind(0);
            m_vertexBuffer->bind();
            m_indexBuffer->bind();
            const int stride = 7 * int(sizeof(float));
            m_meshProgram->enableAttributeArray("a_pos");
            m_meshProgram->enableAttributeArray("a_color");
            m_meshProgram->enableAttributeArray("a_uv");
            m_meshProgram->setAttributeBuffer("a_pos", GL_FLOAT, 0, 2, stride);
            m_meshProgram->setAttributeBuffer("a_color", GL_FLOAT, 2 * int(sizeof(float)), 3, stride);
            m_meshProgram->setAttributeBuffer("a_uv", GL_FLOAT, 5 * int(sizeof(float)), 2, stride);
            // The null pointer is an offset of 0 into the bound index buffer, not client memory.
            glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_SHORT, nullptr);
            m_meshProgram->disableAttributeArray("a_pos");
            m_meshProgram->disableAttributeArray("a_color");
            m_meshProgram->disableAttributeArray("a_uv");
            found->second->release();
            m_meshProgram->release();
            m_indexBuffer->release();
            m_vertexBuffer->release();
            m_frameBuffer->release();

            // Second pass: the finished layer is laid over the widget with its share of the
            // weight.
            glBindFramebuffer(GL_FRAMEBUFFER, target);
            glViewport(0, 0, m_glWidth, m_glHeight);
            weightSum += layer.alpha;
            glEnable(GL_BLEND);
            // Alpha has factors of its own to keep the target opaque. At a share of 0.5 over an
            // alpha of 1 it gives 0.5 + 0.5 = 1; with GL_SRC_ALPHA for both it would drop to 0.75
            // and let the window show through.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

            m_compositeProgram->bind();
            m_compositeProgram->setUniformValue("u_texture", 0);
            m_compositeProgram->setUniformValue("u_alpha", float(layer.alpha / weightSum));
            m_compositeProgram->setUniformValue("u_scrim", float(m_motion.scrimStrength()));
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, m_frameBuffer->texture());
            m_quadBuffer->bind();
            m_compositeProgram->enableAttributeArray("a_pos");
            m_compositeProgram->setAttributeBuffer("a_pos", GL_FLOAT, 0, 2, 0);
            glDrawArrays(GL_TRIANGLES, 0, 6);
            m_compositeProgram->disableAttributeArray("a_pos");
            m_quadBuffer->release();
            glBindTexture(GL_TEXTURE_2D, 0);
            m_compositeProgram->release();
        }
    }
    // Blending is left off however many layers were drawn, so the state does not leak into later
    // drawing.
    glDisable(GL_BLEND);
}

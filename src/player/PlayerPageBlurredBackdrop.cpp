/*
 * Turns cover, underlay and playing state into the picture behind the page, by one of two routes.
 * On the painted route, snapshots and covers go through startBlur to a pool thread, come back as
 * pixmaps, and changed() discards the composed picture so that the next paint rebuilds it. On the
 * animated route, page visibility, settings and the OpenGL probe decide whether a child widget
 * exists, and backgroundWanted decides separately whether it shows. paint and surfaceColour both
 * look at that widget's actual visibility, so the two routes hand over without a flag of their
 * own. Setters keep their values even while no widget exists.
 */
#include "player/PlayerPageBlurredBackdrop.h"

#include "app/IdleHeapTrim.h"
#include "app/ReadableColour.h"
#include "lyrics/AmllBackgroundWidget.h"
#include "lyrics/LyricEffectSettings.h"
#include "shell/glass/GlassPaint.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <cmath>

const QColor PlayerPageBlurredBackdrop::kDefaultTint(38, 75, 110);

namespace {

// Blurs by throwing detail away: smooth shrinking averages neighbouring pixels and smooth
// enlarging blends them back. A 720x405 image goes to 72x40, then 36x20, then back to 720x405. The
// lower bound of 1 keeps narrow images from shrinking to an empty size.
QImage softened(const QImage& fitted)
{
    if (fitted.isNull())
        return {};
    const int w = fitted.width();
    const int h = fitted.height();
    const int w1 = std::max(1, w / 10);
    const int h1 = std::max(1, h / 10);
    return fitted.scaled(w1, h1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(std::max(1, w1 / 2), std::max(1, h1 / 2), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

PlayerPageBlurredBackdrop::PlayerPageBlurredBackdrop(QWidget* page)
    : m_page(page)
    , m_blurWorker(&PlayerPageBlurredBackdrop::blurredBackdropImage)
{
    m_resizeDebounceTimer = new QTimer(this);
    m_resizeDebounceTimer->setSingleShot(true);
    m_resizeDebounceTimer->setInterval(kResizeDebounceMs);
    // The page is measured when the timer fires, not when the resize happened, so the blur is made
    // for the size the page settled at. A page without a usable size falls back to the last size
    // asked for.
    connect(m_resizeDebounceTimer, &QTimer::timeout, this, [this] {
        if (m_underlaySource.isNull() || !m_page)
            return;
        QSize size = m_page->size();
        if (size.width() < 1 || size.height() < 1)
            size = m_underlaySize;
        if (size.width() > 0 && size.height() > 0) {
            m_underlaySize = size;
            scheduleUnderlayBlur(size);
        }
    });

    // A background that may not exist yet can simply be waiting for the OpenGL answer, so that
    // case asks for it and leaves the painted backdrop alone. As permission includes the page
    // being shown, changing settings on a hidden page creates nothing.
    connect(LyricEffectSettings::instance(), &LyricEffectSettings::backgroundChanged, this, [this] {
        const bool may = backgroundMayExist();
        if (!m_background && !may) {
            askForOpenGl();
            return;
        }
        if (m_background && !may)
            destroyBackground();
        else if (!m_background)
            makeBackground();
        else
            applyBackgroundSettings();
        layoutBackground();
        changed();
    });
}

PlayerPageBlurredBackdrop::~PlayerPageBlurredBackdrop() = default;

AmllBackgroundWidget* PlayerPageBlurredBackdrop::background() const
{
    return m_background;
}

bool PlayerPageBlurredBackdrop::animatedBackgroundAllowed(const QString& platformName, const QByteArray& disableSwitch)
{
    if (platformName == QLatin1String("minimal") || platformName == QLatin1String("offscreen"))
        return false;
    // Any value switches the background off, "0" included; unset and empty both leave it allowed.
    return disableSwitch.isEmpty();
}

// ---- Blur worker ------------------------------------------------------------

QSize PlayerPageBlurredBackdrop::fitSize(const QSize& size)
{
    // Keeps the aspect ratio: 1920x1080 becomes 720x405, while 600x400 is returned as it is.
    if (std::max(size.width(), size.height()) <= kWorkingSide)
        return size;
    return size.scaled(kWorkingSide, kWorkingSide, Qt::KeepAspectRatio);
}

QImage PlayerPageBlurredBackdrop::fitBackdropImage(const QImage& source, const QSize& size)
{
    if (source.isNull() || size.width() < 1 || size.height() < 1)
        return {};
    const QSize fit = fitSize(size);
    // The source is scaled until it covers the fit size, then the overhang is cut evenly. For a
    // fit of 720x405, a 600x600 cover becomes 720x720 and loses 157 rows at the top and 158 at the
    // bottom. Fast scaling is enough because softening follows.
    QImage scaled = source.scaled(fit, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    if (scaled.width() > fit.width() || scaled.height() > fit.height()) {
        scaled = scaled.copy((scaled.width() - fit.width()) / 2, (scaled.height() - fit.height()) / 2, fit.width(),
                             fit.height());
    } else if (scaled.size() != fit) {
        scaled = scaled.scaled(fit, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return scaled.convertToFormat(QImage::Format_ARGB32);
}

int PlayerPageBlurredBackdrop::contrastChannel(int value)
{
    // Moves values away from the middle grey 128, which stays put: 200 becomes 212 and 40 becomes
    // 24. The clamp matters at the ends, where 10 would give -11 and 250 would give 271.
    return std::clamp(int((value - 128) * 1.18 + 128), 0, 255);
}

QImage PlayerPageBlurredBackdrop::blurredBackdropImage(QImage source, QSize size)
{
    QImage blurred = softened(fitBackdropImage(source, size));
    if (blurred.isNull())
        return {};

    // The contrast goes on before the enlargement: a fast enlargement only
    // repeats pixels, so the result is the same with far fewer to touch.
    static const std::array<uchar, 256> table = [] {
        // Filled once, on first use. Initialisation of a local static is thread-safe, so blurs
        // running on several pool threads can share the table.
        std::array<uchar, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = uchar(contrastChannel(c));
        return t;
    }();
    for (int y = 0; y < blurred.height(); ++y) {
        // Reading the row as QRgb relies on the ARGB32 format softened() ends with: four bytes a
        // pixel and colour not premultiplied by alpha, so channels can be changed independently of
        // alpha.
        auto* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < blurred.width(); ++x) {
            const QRgb px = line[x];
            line[x] = qRgba(table[size_t(qRed(px))], table[size_t(qGreen(px))], table[size_t(qBlue(px))], qAlpha(px));
        }
    }

    const QSize final(size.width() >= 1 ? size.width() : blurred.width(),
                      size.height() >= 1 ? size.height() : blurred.height());
    if (final != blurred.size())
        blurred = blurred.scaled(final, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_ARGB32);
    return blurred;
}

void PlayerPageBlurredBackdrop::setBlurWorker(BlurWorker worker)
{
    // An empty function restores the built-in worker, so startBlur can call m_blurWorker without
    // checking it. Blurs already started keep the copy they captured.
    m_blurWorker = worker ? std::move(worker) : BlurWorker(&PlayerPageBlurredBackdrop::blurredBackdropImage);
}

ReplyGeneration& PlayerPageBlurredBackdrop::blursOf(Target target)
{
    // The two targets count separately, so asking for a new cover blur does not discard an
    // underlay blur still running.
    return target == Target::Underlay ? m_underlayBlurs : m_coverBlurs;
}

void PlayerPageBlurredBackdrop::startBlur(Target target, const QImage& source, const QSize& size)
{
    // The ticket is taken before the work starts and travels with the callback, which compares it
    // when the result arrives. Whichever blur finishes first, an older request cannot replace a
    // newer one.
    const ReplyGeneration::Ticket requested = blursOf(target).next();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, target, requested] {
        // Taken out of the future, the picture becomes the pixmap in place
        // (a shared one would be copied first).
        QImage image = watcher->future().takeResult();
        // Deferred because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        // A stale or null result leaves the previous blur in place, so a failed blur does not
        // blank the backdrop.
        if (!blursOf(target).admit(requested) || image.isNull())
            return;
        (target == Target::Underlay ? m_underlayBlur : m_coverBlur) = QPixmap::fromImage(std::move(image));
        changed();
    });
    // The future is set after connecting, so even a very quick blur is reported. The job captures
    // worker, image and size by value and touches nothing of this object, which may be gone before
    // the job ends.
    watcher->setFuture(QtConcurrent::run([worker = m_blurWorker, source, size] { return worker(source, size); }));
}

// ---- Underlay ---------------------------------------------------------------

void PlayerPageBlurredBackdrop::refreshUnderlayBackdrop(QWidget* source, const QSize& size)
{
    if (!source || source->width() < 1 || source->height() < 1)
        return;
    const QSize requested = size.width() >= 1 && size.height() >= 1 ? size : source->size();
    // Rendered no larger than the blur's working size, since the blur would shrink anything bigger
    // anyway.
    const QSize snapshotSize = fitSize(requested);
    QPixmap snapshot(snapshotSize);
    // A new pixmap's contents are undefined; parts the source does not paint must come out
    // transparent.
    snapshot.fill(Qt::transparent);
    {
        QPainter painter(&snapshot);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The source paints in its own coordinates and the scale maps them to the snapshot: a
        // 1440x900 widget rendered into 720x450 is drawn at 0.5. The enclosing block ends the
        // painter before the pixmap is used.
        painter.scale(double(snapshotSize.width()) / source->width(), double(snapshotSize.height()) / source->height());
        source->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // Passes the caller's size, not the resolved one, so that an empty size is replaced by the
    // page's size there.
    setUnderlaySnapshot(snapshot, size);
}

void PlayerPageBlurredBackdrop::setUnderlaySnapshot(const QPixmap& snapshot, const QSize& size)
{
    if (snapshot.isNull())
        return;
    // Kept as an image so that a later resize can blur it again without rendering what lies under
    // the page once more.
    m_underlaySource = snapshot.toImage().convertToFormat(QImage::Format_ARGB32);
    QSize target = size;
    // Without a width, the page's size is used, and failing that the snapshot's own.
    if (target.width() < 1) {
        target = m_page ? m_page->size() : QSize();
        if (target.width() <= 0)
            target = snapshot.size();
    }
    m_underlaySize = target;
    scheduleUnderlayBlur(target);
}

void PlayerPageBlurredBackdrop::scheduleUnderlayBlur(const QSize& size)
{
    if (m_underlaySource.isNull() || size.width() < 1 || size.height() < 1)
        return;
    startBlur(Target::Underlay, m_underlaySource, size);
}

void PlayerPageBlurredBackdrop::pageResized()
{
    // Each resize restarts the timer, so a continuous drag costs one blur, 200 ms after its last
    // step. Until then compose stretches the old blur to the new size.
    if (!m_underlaySource.isNull())
        m_resizeDebounceTimer->start();
}

// ---- Cover ------------------------------------------------------------------

void PlayerPageBlurredBackdrop::setAlbum(const QPixmap& cover, const QColor& tint)
{
    // Starts no blur: the cover blur already held stays in use until a result from
    // scheduleCoverBlur replaces it.
    m_tint = tint;
    m_cover = cover;
    if (m_background)
        m_background->setAlbum(cover, tint);
    changed();
}

void PlayerPageBlurredBackdrop::clearAlbum(const QColor& tint)
{
    m_tint = tint;
    m_cover = QPixmap();
    if (m_background)
        m_background->clearAlbum(tint);
    // Taking a ticket nobody uses makes a cover blur still running stale, so the removed cover
    // cannot reappear when it finishes.
    m_coverBlurs.next();
    m_coverBlur = QPixmap();
    changed();
}

void PlayerPageBlurredBackdrop::scheduleCoverBlur(const QPixmap& cover, const QSize& size)
{
    if (cover.isNull() || size.width() < 1 || size.height() < 1)
        return;
    // Converted here because pixmaps belong to the GUI thread; the pool thread gets a QImage.
    startBlur(Target::Cover, cover.toImage().convertToFormat(QImage::Format_ARGB32), size);
}

void PlayerPageBlurredBackdrop::setPlaying(bool playing)
{
    m_playing = playing;
    if (m_background)
        m_background->setPlaying(playing);
}

void PlayerPageBlurredBackdrop::setLowFreqVolume(double level)
{
    m_lowFreqLevel = level;
    if (m_background)
        m_background->setLowFreqVolume(level);
}

// ---- Animated background ----------------------------------------------------

bool PlayerPageBlurredBackdrop::backgroundWouldExist() const
{
    return m_page && m_pageShown && !m_rendererFailed && LyricEffectSettings::instance()->backgroundEnabled()
        && animatedBackgroundAllowed(QGuiApplication::platformName(), qgetenv("VESK_DISABLE_AMLL_BACKGROUND"));
}

bool PlayerPageBlurredBackdrop::backgroundMayExist() const
{
    // OpenGL is asked last, and only once the probe has answered: the probe
    // makes a context.
    return backgroundWouldExist() && AmllBackgroundWidget::openGlKnown() && AmllBackgroundWidget::openGlAvailable();
}

void PlayerPageBlurredBackdrop::askForOpenGl()
{
    // One probe at a time, and none while something other than OpenGL rules the background out.
    if (m_openGlAsked || AmllBackgroundWidget::openGlKnown() || !backgroundWouldExist())
        return;
    // Meanwhile the page paints its own backdrop; the background comes when
    // the answer does, if the page still wants one then.
    m_openGlAsked = true;
    AmllBackgroundWidget::probeOpenGlAside(this, [this](bool available) {
        // Cleared before the checks so that a later call can ask again. Conditions are tested anew
        // because the page may have been hidden, or a background made, while the probe ran.
        m_openGlAsked = false;
        if (!available || m_background || !backgroundMayExist())
            return;
        makeBackground();
        layoutBackground();
        changed();
    });
}

void PlayerPageBlurredBackdrop::makeBackground()
{
    // Callers check backgroundMayExist first, which guarantees a live page to be the parent. The
    // widget stays hidden until layoutBackground gives it its geometry and decides on visibility.
    auto* background = new AmllBackgroundWidget(m_page);
    background->setObjectName(QStringLiteral("amllBackground"));
    background->hide();
    background->lower();
    connect(background, &AmllBackgroundWidget::rendererUnavailable, this, [this, background] {
        // Said once per widget; no later one is made for this page.
        m_rendererFailed = true;
        // Hiding takes effect at once, so the repaint asked for below already draws the painted
        // backdrop. Deletion waits because the widget is still emitting this signal.
        background->hide();
        background->deleteLater();
        changed();
    });
    // Must be set before applyBackgroundSettings, which works through m_background.
    m_background = background;
    applyBackgroundSettings();
    background->setAlbum(m_cover, m_tint);
    background->setPlaying(m_playing);
    background->setLowFreqVolume(m_lowFreqLevel);
    // Sent last, so listeners receive a widget that already has its settings, cover and playing
    // state.
    emit backgroundMade(background);
}

void PlayerPageBlurredBackdrop::destroyBackground()
{
    // Deleted at once rather than later; the QPointer turns null with it, so code that follows
    // sees no background. Without one this does nothing.
    delete m_background.data();
}

void PlayerPageBlurredBackdrop::pageShown()
{
    // Set before the checks below, since backgroundMayExist reads it.
    m_pageShown = true;
    if (!m_background && backgroundMayExist())
        makeBackground();
    else if (!m_background)
        askForOpenGl();
    layoutBackground();
}

void PlayerPageBlurredBackdrop::pageHidden()
{
    // Cleared first, so that a probe answering later finds the page hidden and makes nothing.
    m_pageShown = false;
    destroyBackground();
    // What the page's backdrop, blurs and background held is freed: the
    // heap gives it back once the window has settled.
    IdleHeapTrim::instance()->request();
}

void PlayerPageBlurredBackdrop::applyBackgroundSettings()
{
    // Needs an existing background; m_background is not checked here.
    const LyricEffectSettings* settings = LyricEffectSettings::instance();
    m_background->setFlowSpeed(settings->backgroundFlowSpeed());
    m_background->setBassGain(settings->backgroundBassReactivity());
    m_background->setScrimStrength(settings->backgroundScrimStrength());
}

bool PlayerPageBlurredBackdrop::backgroundWanted() const
{
    // Decides visibility, not existence: during an open transition the widget is kept but hidden,
    // which spares making it again when the transition ends.
    return m_background && !m_rendererFailed && !m_openTransitionActive
        && LyricEffectSettings::instance()->backgroundEnabled() && m_background->isRendererAvailable();
}

void PlayerPageBlurredBackdrop::layoutBackground()
{
    if (!m_background || !m_page)
        return;
    m_background->setGeometry(m_page->rect());
    // Repeated at each layout so that the widget goes back beneath its siblings if the stacking
    // has changed.
    m_background->lower();
    m_background->setVisible(backgroundWanted());
}

void PlayerPageBlurredBackdrop::setOpenTransitionActive(bool active)
{
    if (active == m_openTransitionActive)
        return;
    m_openTransitionActive = active;
    if (m_background)
        m_background->setVisible(backgroundWanted());
    // compose treats a running transition differently, so the picture made before the switch
    // cannot be reused.
    changed();
}

// ---- Painting ---------------------------------------------------------------

void PlayerPageBlurredBackdrop::changed()
{
    // A null pixmap is the mark paint looks for. Several changes in a row cost one composition,
    // since update() only schedules a paint.
    m_composed = QPixmap();
    if (m_page)
        m_page->update();
}

void PlayerPageBlurredBackdrop::compose(const QSize& size, qreal ratio)
{
    const int w = size.width();
    const int h = size.height();
    // Allocated in device pixels, rounded up so that fractional ratios leave no uncovered edge:
    // 1001 wide at 1.25 gives 1252. With the ratio set on the pixmap, the drawing below uses the
    // page's logical coordinates.
    m_composed = QPixmap(std::max(1, int(std::ceil(w * ratio))), std::max(1, int(std::ceil(h * ratio))));
    m_composed.setDevicePixelRatio(ratio);
    m_composedSize = size;
    m_composedRatio = ratio;
    ++m_composeCount;

    const QRect page(0, 0, w, h);
    QPainter painter(&m_composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Built from the red, green and blue parts alone, so the fill is opaque and covers the new
    // pixmap's undefined contents.
    painter.fillRect(page, m_tint.isValid() ? QColor(m_tint.red(), m_tint.green(), m_tint.blue()) : QColor(11, 16, 32));

    bool coverDrawn = false;
    // While the page slides without an underlay blur, the cover blur is held back too and the tint
    // alone is used.
    if (!(m_openTransitionActive && m_underlayBlur.isNull())) {
        if (!m_underlayBlur.isNull())
            painter.drawPixmap(page, m_underlayBlur);
        if (!m_coverBlur.isNull() && w > 0 && h > 0) {
            // The cover is drawn to cover one and a half times the page, centred, and the painter
            // clips the rest. On a 1000x600 page a square blur becomes 1500x1500, placed at (-250,
            // -450).
            const QSize cover = m_coverBlur.size().scaled(std::max(1, int(1.5 * w)), std::max(1, int(1.5 * h)),
                                                          Qt::KeepAspectRatioByExpanding);
            painter.drawPixmap(QRect((w - cover.width()) / 2, (h - cover.height()) / 2, cover.width(), cover.height()),
                               m_coverBlur);
            coverDrawn = true;
        }
    }
    if (!coverDrawn) {
        // darker(180) divides the brightness by 1.8, so the default tint's strongest channel drops
        // from 110 to about 61.
        if (m_tint.isValid())
            painter.fillRect(page, m_tint.darker(180));
        else
            GlassPaint::paintMainWindowDeepBackdrop(painter, page, true);
    }
    // Alpha 96 of 255 leaves about 62% of the light: a channel of 200 ends near 125.
    painter.fillRect(page, QColor(0, 0, 0, 96));
    if (w >= 1 && h >= 1) {
        QLinearGradient top(0, 0, 0, kShadeHeight);
        top.setColorAt(0, QColor(0, 0, 0, 72));
        top.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(QRect(0, 0, w, kShadeHeight), top);
        // Mirrors the top shade: on a 600 high page it runs from clear at 520 to its darkest at
        // 599.
        QLinearGradient bottom(0, h - kShadeHeight, 0, h - 1);
        bottom.setColorAt(0, QColor(0, 0, 0, 0));
        bottom.setColorAt(1, QColor(0, 0, 0, 72));
        painter.fillRect(QRect(0, h - kShadeHeight, w, kShadeHeight), bottom);
    }
}

QColor PlayerPageBlurredBackdrop::surfaceColour() const
{
    const QColor tint = m_tint.isValid() ? m_tint.toRgb() : QColor(11, 16, 32);
    if (m_background && m_background->isVisible()) {
        // The animated background draws the cover recoloured, under a
        // vignette (0.6 at the edges to 1 in the middle) and a scrim that
        // mixes it towards near-black.
        QPixmap plain(1, 1);
        // One pixel of the tint stands in for the whole cover and goes through the widget's own
        // texture preparation, so the estimate includes its recolouring.
        plain.fill(tint);
        const QColor drawn = AmllBackgroundWidget::prepareTextureImage(plain, tint).pixelColor(0, 0);
        const double scrim = m_background->scrimStrength();
        const auto channel = [scrim](int value, int toward) {
            // 0.8 is the midpoint of the vignette's range. With a scrim of 0.5, a channel of 100
            // mixed towards 4 gives 40 + 2 = 42.
            return std::clamp(int(std::lround(value * 0.8 * (1.0 - scrim) + toward * scrim)), 0, 255);
        };
        return QColor(channel(drawn.red(), 4), channel(drawn.green(), 9), channel(drawn.blue(), 11));
    }
    // The cover's blur with its contrast raised (the tint until it arrives,
    // which is darker still), under the page's dimming. Measured on the page,
    // the softened blur behind the text column reads about a fifth darker
    // than its contrast-raised average.
    const QColor base = m_cover.isNull() ? tint.darker(180)
                                         : QColor(contrastChannel(tint.red()), contrastChannel(tint.green()),
                                                  contrastChannel(tint.blue()))
                                               .darker(125);
    // The same veil as in compose; changing one without the other makes this colour differ from
    // what is drawn. A grey tint of 200 is raised to 212, darkened to about 170, and ends near 106
    // under the veil.
    return ReadableColour::over(QColor(0, 0, 0, 96), base);
}

bool PlayerPageBlurredBackdrop::paint(QPainter& painter, const QRect& rect)
{
    if (!m_page)
        return false;
    if (m_background && m_background->isVisible()) {
        // Hidden under the animated background: nothing of it would show.
        painter.fillRect(rect, QColor(m_tint.isValid() ? m_tint.rgb() : QColor(11, 16, 32).rgb()));
        return true;
    }
    const QSize size = m_page->size();
    const qreal ratio = m_page->devicePixelRatioF();
    // The ratio is compared as well as the size, because moving the window to another screen can
    // change it while the logical size stays the same.
    if (m_composed.isNull() || m_composedSize != size || !qFuzzyCompare(m_composedRatio, ratio))
        compose(size, ratio);
    // Drawn at the origin whatever `rect` is, so the painter must be in page coordinates and its
    // clip limits what is redrawn.
    painter.drawPixmap(QPoint(0, 0), m_composed);
    return true;
}

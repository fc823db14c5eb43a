/*
 * Shows the track's cover as a rounded square sized to the page, and derives from it the tint used
 * for text colours and the backdrop. A service or local cover request first cancels the one before
 * it, then ends in either applyCoverPixmap() or the placeholder; a service cover may arrive later,
 * with a timer limiting the wait. Both endings set the picture, source and tint before emitting
 * tintChanged, so receivers read matching values. The play/pause scale runs separately and works
 * on the prepared rounded picture, whichever cover that is.
 */
#include "player/PlayerPageCover.h"

#include "app/Icons.h"
#include "library/CoverCache.h"
#include "player/PlayerPageBackdrop.h"

#include <QEasingCurve>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

// The tint that goes with the placeholder, when there is no cover to take an average from.
const QColor PlayerPageCover::kDefaultTint(38, 75, 110);

namespace {

// Shared by covers and the placeholder, so the outline stays the same when one replaces the other.
constexpr int kCornerRadius = 32;

} // namespace

PlayerPageCover::PlayerPageCover(QWidget* page, QWidget* leftPanel, QWidget* frameParent,
                                 PlayerPageBackdrop* backdrop)
    : QObject(page)
    , m_page(page)
    , m_leftPanel(leftPanel)
    , m_backdrop(backdrop)
    , m_request(
          this, [this] { return m_musicId; },
          [this](const QPixmap& cover) {
              m_coverTimeout->stop();
              applyCoverPixmap(cover);
          })
{
    setObjectName(QStringLiteral("playerPageCover"));
    m_frame = new QWidget(frameParent);
    m_frame->setObjectName(QStringLiteral("playerCoverFrame"));
    // A start size only; each cover, placeholder or layout refresh sets the frame from
    // sideLength().
    m_frame->setFixedSize(320, 320);
    m_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* grid = new QGridLayout(m_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_image = new QLabel(m_frame);
    m_image->setObjectName(QStringLiteral("playerCoverImage"));
    m_image->setScaledContents(false);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_image, 0, 0, Qt::AlignCenter);

    m_coverTimeout = new QTimer(this);
    m_coverTimeout->setSingleShot(true);
    m_coverTimeout->setInterval(kDefaultCoverTimeoutMs);
    connect(m_coverTimeout, &QTimer::timeout, this, &PlayerPageCover::onCoverTimeout);
}

PlayerPageCover::~PlayerPageCover() = default;

// A negative time counts as 0, which lets the wait end as soon as the event loop runs.
void PlayerPageCover::setCoverTimeoutMs(int ms)
{
    m_coverTimeout->setInterval(std::max(0, ms));
}

// Takes the smaller of half the page height and 70 percent of the width basis, held between 200
// and 480. A 600-wide panel on an 800-high page gives min(400, 420) = 400, or 320 when together is
// set.
int PlayerPageCover::sideLength(int leftPanelWidth, const QSize& pageSize, bool together)
{
    const int w = pageSize.width();
    const int h = pageSize.height();
    int e = 0;
    // A panel narrower than 120 is not used as a basis; half the page width, at least 280, takes
    // its place, or 360 when the page has no width either.
    if (leftPanelWidth >= 120)
        e = leftPanelWidth;
    else if (w <= 0)
        e = 360;
    else
        e = std::max(280, w / 2);
    const int g = h >= 121 ? int(h * 0.5) : 360;
    int d = std::clamp(std::min(g, int(e * 0.7)), 200, 480);
    // Applied after the clamp, so this form may go below 200, down to 160.
    if (together)
        d = std::max(160, int(d * 0.8));
    return d;
}

int PlayerPageCover::sideLength() const
{
    const int left = m_leftPanel ? m_leftPanel->width() : 0;
    const int side = sideLength(left, m_page ? m_page->size() : QSize(), m_together);
    // The room function can only make the cover smaller. kMinSide limits how far it may push, so
    // even zero or negative room leaves a usable side.
    return m_heightRoom ? std::min(side, std::max(m_heightRoom(), kMinSide)) : side;
}

// Blends percent parts of the tint into the base, channel by channel, in whole numbers; percent
// must lie within 0 to 100. A red of 38 at 8 percent over 252 gives (304 + 23184) / 100 = 234.
// Without a valid tint the base is returned as it is.
QColor PlayerPageCover::mix(const QColor& tint, int percent, const QColor& base)
{
    if (!tint.isValid())
        return base;
    const int rest = 100 - percent;
    return QColor((percent * tint.red() + rest * base.red()) / 100,
                  (percent * tint.green() + rest * base.green()) / 100,
                  (percent * tint.blue() + rest * base.blue()) / 100);
}

// The three text colours take 8, 18 and 28 percent of the tint, so the less important the text,
// the closer it comes to the cover's colour.
QString PlayerPageCover::primaryTextColor() const
{
    return mix(m_tint, 8, QColor(252, 248, 255)).name(QColor::HexRgb);
}

QString PlayerPageCover::secondaryTextColor() const
{
    return mix(m_tint, 18, QColor(245, 240, 255, 178)).name(QColor::HexArgb);
}

QString PlayerPageCover::tertiaryTextColor() const
{
    return mix(m_tint, 28, QColor(245, 240, 255, 130)).name(QColor::HexArgb);
}

QPixmap PlayerPageCover::roundedCoverPixmap(const QPixmap& source, int side)
{
    if (side < 1 || source.isNull())
        return QPixmap();
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A source with a higher pixel ratio would otherwise be drawn smaller than the canvas, since
    // the canvas works at ratio 1.
    scaled.setDevicePixelRatio(1.0);
    painter.drawPixmap(0, 0, scaled);
    return canvas;
}

QPixmap PlayerPageCover::placeholderPixmap(int d)
{
    if (d < 1)
        return QPixmap();
    QPixmap canvas(d, d);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, d, d), kCornerRadius, kCornerRadius);
    QLinearGradient gradient(0, 0, d, d);
    gradient.setColorAt(0, QColor(25, 60, 83));
    gradient.setColorAt(1, QColor(39, 49, 85));
    painter.fillPath(square, gradient);

    painter.setPen(QPen(QColor(138, 223, 245, 28), 1));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre(d / 2, d / 2);
    // Rings start at a fifth of the side and stop short of the edge. With d = 320 the radii are
    // 64, 80, 96, 112, 128 and 144.
    for (int r = d / 5; r < d / 2; r += 16)
        painter.drawEllipse(centre, r, r);

    // The note takes a fifth of the side but at least 32 pixels; with d = 320 it is 64 wide and
    // starts at 128.
    const int s = std::max(32, d / 5);
    QPixmap icon = Icons::renderNamed("Music", s, QColor(138, 223, 245));
    if (!icon.isNull())
        painter.drawPixmap(QRect((d - s) / 2, (d - s) / 2, s, s), icon);
    return canvas;
}

// Shrinks only the image; the frame keeps the full side, so the surrounding layout does not move
// during the animation. A side of 400 at 0.9 gives an image of 360. Each step scales from
// m_rounded, not from the last result, so quality does not degrade. With no rounded picture only
// the label is resized.
void PlayerPageCover::applyCoverVisualScale(double scale)
{
    // Also cuts off the values above 1.0 that the easing curve produces, so the image cannot
    // outgrow its frame.
    m_scale = std::clamp(scale, 0.9, 1.0);
    if (!m_image)
        return;
    const int d = sideLength();
    m_frame->setFixedSize(d, d);
    const int g = std::max(1, int(d * m_scale + 0.5));
    if (!m_rounded.isNull())
        m_image->setPixmap(m_rounded.scaled(g, g, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_image->setFixedSize(g, g);
}

// Rounds the source again for the new side instead of stretching the old result, which keeps the
// corners at their fixed radius. With no source, as after the placeholder, the existing picture is
// scaled.
void PlayerPageCover::refreshCoverLayout()
{
    if (!m_source.isNull()) {
        const int d = sideLength();
        m_frame->setFixedSize(d, d);
        m_rounded = roundedCoverPixmap(m_source, d);
    }
    applyCoverVisualScale(m_scale);
}

void PlayerPageCover::updateCoverPlayScale(bool playing)
{
    // A repeat of the same state does not restart a running animation, which would stretch it out.
    if (playing == m_playing && m_scaleAnimation)
        return;
    m_playing = playing;
    const double target = playing ? 1.0 : 0.9;
    if (m_scaleAnimation) {
        QVariantAnimation* previous = m_scaleAnimation;
        m_scaleAnimation = nullptr;
        // Disconnected before it is stopped, so the old animation can no longer change the scale
        // or touch the pointer that the new one will take.
        previous->disconnect(this);
        previous->stop();
        previous->deleteLater();
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kScaleAnimationMs);
    // Starting from the present scale avoids a jump when playback is toggled halfway through an
    // animation.
    animation->setStartValue(m_scale);
    animation->setEndValue(target);
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(1.15);
    animation->setEasingCurve(curve);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyCoverVisualScale(value.toDouble()); });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (m_scaleAnimation == animation)
            m_scaleAnimation = nullptr;
        // Deleted later, not at once, because this runs inside the animation's own signal.
        animation->deleteLater();
    });
    m_scaleAnimation = animation;
    animation->start();
}

void PlayerPageCover::cancelPending()
{
    m_request.cancel();
    m_coverTimeout->stop();
}

void PlayerPageCover::applyCoverUnknownLarge()
{
    const int d = sideLength();
    m_frame->setFixedSize(d, d);
    m_rounded = placeholderPixmap(d);
    applyCoverVisualScale(m_scale);
    m_source = QPixmap();
    // The tint must be replaced before the backdrop and the receivers of tintChanged are told, or
    // they would use the last cover's colour.
    m_tint = kDefaultTint;
    if (m_backdrop)
        m_backdrop->clearAlbum(m_tint);
    emit tintChanged();
}

// A null cover changes nothing on screen. The unrounded cover is kept so that refreshCoverLayout()
// can round it again for another size.
void PlayerPageCover::applyCoverPixmap(const QPixmap& cover)
{
    if (cover.isNull())
        return;
    const int d = sideLength();
    m_frame->setFixedSize(d, d);
    m_rounded = roundedCoverPixmap(cover, d);
    applyCoverVisualScale(m_scale);
    m_source = cover;
    updateCoverBackdrop(cover);
}

void PlayerPageCover::updateCoverBackdrop(const QPixmap& cover)
{
    // Shrinking to 24 by 24 makes averaging cheap and gives exactly 576 pixels whatever the
    // cover's shape, because the aspect ratio is ignored. A red sum of 57600 yields 100.
    const QImage small = cover.toImage()
                             .scaled(24, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    qint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const QRgb px = small.pixel(x, y);
            red += qRed(px);
            green += qGreen(px);
            blue += qBlue(px);
        }
    }
    m_tint = QColor(int(red / 576), int(green / 576), int(blue / 576));
    if (m_backdrop)
        m_backdrop->setAlbum(cover, m_tint);
    QSize blurSize = m_page ? m_page->size() : QSize();
    // The page may have no size yet when the first cover arrives, and a blur needs a real area.
    if (blurSize.width() < 1 || blurSize.height() < 1)
        blurSize = QSize(1280, 720);
    emit tintChanged();
    if (m_backdrop)
        m_backdrop->scheduleCoverBlur(cover, blurSize);
}

void PlayerPageCover::showServiceCover(int musicId, const QString& coverUrl)
{
    cancelPending();
    // Set before the request starts, because the request asks for the current id through the
    // function given in the constructor.
    m_musicId = musicId;
    if (musicId <= 0) {
        applyCoverUnknownLarge();
        return;
    }
    const auto outcome = m_request.start(musicId, coverUrl, [this] {
        // Nothing to show until the cover arrives or the wait runs out.
        m_image->clear();
        // An animation may still be running during the wait. With m_rounded null its steps leave
        // the cleared label empty instead of putting the old picture back.
        m_rounded = QPixmap();
        m_coverTimeout->start();
    });
    // A refused request has no cover to wait for, so the placeholder appears without the timeout.
    if (outcome == ServiceCoverRequest::Outcome::Refused)
        applyCoverUnknownLarge();
}

void PlayerPageCover::showLocalCover(const QString& coverUrl)
{
    cancelPending();
    // A local track has no service id; -1 also stops the id function from reporting the track
    // shown before.
    m_musicId = -1;
    const QString url = CoverCache::resolveCoverUrl(coverUrl);
    // Only file URLs are read here. Another scheme, a file that does not open and an image that
    // does not decode all end in the placeholder.
    if (url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        QFile file(QUrl(url).toLocalFile());
        const QPixmap cover = file.open(QIODevice::ReadOnly) ? CoverCache::decodeImage(&file) : QPixmap();
        if (!cover.isNull()) {
            applyCoverPixmap(cover);
            return;
        }
    }
    applyCoverUnknownLarge();
}

// Does nothing if the request is already settled, so a cover on screen is not replaced. Otherwise
// the request itself is given up along with the wait before the placeholder is shown.
void PlayerPageCover::onCoverTimeout()
{
    if (!m_request.pending())
        return;
    m_request.cancel();
    applyCoverUnknownLarge();
}

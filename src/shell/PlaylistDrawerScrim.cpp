/*
 * Paints a veil over its parent and fades it as one piece through a graphics opacity effect. The
 * owner fills `snapshot`, for instance from frostedSnapshot(), and sets `overPlayerPage` before
 * painting; fadeTo() then moves the effect's opacity, with one fade at a time kept in
 * m_fadeAnimation. paintEvent() mixes two looks by the liquid glass progress, and a change of that
 * progress repaints the scrim.
 */
#include "shell/PlaylistDrawerScrim.h"

#include "app/AppearanceSettings.h"
#include "shell/glass/GlassPaint.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>

PlaylistDrawerScrim::PlaylistDrawerScrim(QWidget* parent)
    : QWidget(parent)
    , m_opacityEffect(new QGraphicsOpacityEffect(this))
{
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::ArrowCursor);
    m_opacityEffect->setOpacity(0.0);
    setGraphicsEffect(m_opacityEffect);
    hide();
    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            [this] { update(); });
}

QPixmap PlaylistDrawerScrim::frostedSnapshot(const QImage& picture, const QSize& size, double radius)
{
    const QPixmap blurred = GlassPaint::blurredPixmap(QPixmap::fromImage(picture), size, radius);
    if (blurred.isNull())
        return blurred;
    // The blur fades out towards the picture's edges, where it mixes in the
    // emptiness beyond them, and whatever lies under the scrim would show
    // through there (the player bar's cover, the now-playing page's controls
    // under the drawer). Under it goes the picture's own colours, too coarse
    // to carry any detail.
    QImage out(blurred.size(), QImage::Format_RGB32);
    if (out.isNull())
        return blurred;
    out.fill(Qt::black);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // KeepAspectRatio makes the longer side kCoarseSide: a 1200 x 800 picture shrinks to 24 x
        // 16 and is then stretched over the whole image, leaving only broad patches of colour.
        const QImage coarse =
            picture.scaled(QSize(kCoarseSide, kCoarseSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(out.size())), coarse);
        painter.drawPixmap(0, 0, blurred);
    }
    QPixmap frosted = QPixmap::fromImage(out);
    frosted.setDevicePixelRatio(blurred.devicePixelRatio());
    return frosted;
}

// Ends a running fade where it stands. Stopped before its end, an animation emits no finished(),
// so the callback given to that fadeTo() does not run.
void PlaylistDrawerScrim::stopFade()
{
    if (m_fadeAnimation) {
        m_fadeAnimation->stop(); // deletes itself
        m_fadeAnimation = nullptr;
    }
}

void PlaylistDrawerScrim::fadeTo(double to, int ms, int curve, const std::function<void()>& finished)
{
    stopFade();
    auto* animation = new QPropertyAnimation(m_opacityEffect, "opacity", this);
    animation->setDuration(ms);
    // Picks up the present opacity, so a fade-in cut off at 0.4 fades out from 0.4 without a jump.
    animation->setStartValue(m_opacityEffect->opacity());
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::Type(curve));
    m_fadeAnimation = animation;
    connect(animation, &QAbstractAnimation::finished, this, [this, animation, finished] {
        // Cleared before the callback, which may start another fade; the comparison keeps this
        // handler from clearing a newer one.
        if (m_fadeAnimation == animation)
            m_fadeAnimation = nullptr;
        if (finished)
            finished();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlaylistDrawerScrim::mousePressEvent(QMouseEvent* event)
{
    if (onClicked)
        onClicked();
    event->accept();
}

void PlaylistDrawerScrim::paintEvent(QPaintEvent*)
{
    const double progress = AppearanceSettings::instance()->liquidGlassProgress();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (progress > 0.0)
        painter.fillRect(rect(), overPlayerPage ? QColor(0, 0, 0, 25) : QColor(0, 0, 0, 62));
    if (progress < 1.0) {
        // The glass veil below is at full strength as soon as progress is above 0, and only this
        // older look fades: at 0.25 the picture is drawn at 0.75 opacity, at 1 not at all. Without
        // a picture a dark grey stands in, except over the player page.
        painter.setOpacity(1.0 - progress);
        if (!snapshot.isNull())
            painter.drawPixmap(QRectF(0, 0, width(), height()), snapshot, QRectF(snapshot.rect()));
        else if (!overPlayerPage)
            painter.fillRect(rect(), QColor(36, 36, 36, 220));
        if (!overPlayerPage)
            painter.fillRect(rect(), QColor(0, 0, 0, 72));
    }
}

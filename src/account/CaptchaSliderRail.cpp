/*
 * Draws a slider and turns mouse drags into an offset for the puzzle piece. Two ranges are in
 * play: the thumb's left edge and the piece's offset, converted into each other in proportion.
 * Only the offset is stored; painting and hit tests derive the thumb's place from it. A press on
 * the thumb starts a drag, moves feed setOffset() and the trace, and the release emits
 * interactionReleased(). The rail starts out non-interactive, so setInteractive(true) must come
 * before any drag.
 */
#include "account/CaptchaSliderRail.h"

#include "app/ThemeManager.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundHalfAway(double value)
{
    return int(std::lround(value));
}

} // namespace

CaptchaSliderRail::CaptchaSliderRail(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setFixedWidth(m_trackWidth);
    setCursor(Qt::PointingHandCursor);
    // Move events then arrive only while a button is held, which is all a drag needs.
    setMouseTracking(false);
}

void CaptchaSliderRail::setChallenge(int trackWidth, int pieceWidth)
{
    m_trackWidth = trackWidth < 2 ? 1 : trackWidth;
    m_pieceWidth = pieceWidth < 2 ? 1 : pieceWidth;
    setFixedWidth(m_trackWidth);
    // The trace of the last drag isn't touched here; it stays until the next press clears it.
    m_offset = 0;
    update();
}

int CaptchaSliderRail::thumbMaxTravel() const
{
    return m_trackWidth > kThumbWidth ? m_trackWidth - kThumbWidth : 0;
}

int CaptchaSliderRail::maxOffset() const
{
    return m_trackWidth > m_pieceWidth ? m_trackWidth - m_pieceWidth : 0;
}

// True only when both ranges are above zero. The two conversions below test this first, because
// each divides by one of the ranges.
bool CaptchaSliderRail::thumbMoves() const
{
    return m_trackWidth > kThumbWidth && m_pieceWidth < m_trackWidth;
}

int CaptchaSliderRail::thumbLeftForOffset(int offset) const
{
    if (!thumbMoves())
        return 0;
    const int clamped = qBound(0, offset, maxOffset());
    // With a 300 px track and a 52 px piece the thumb travels 252 px and the offset 248: offset
    // 100 gives 101.6, so the thumb stands at 102. offsetForThumbLeft(102) gives 100.4 and so
    // returns to 100.
    return roundHalfAway(double(thumbMaxTravel()) * clamped / maxOffset());
}

int CaptchaSliderRail::offsetForThumbLeft(int left) const
{
    if (!thumbMoves())
        return 0;
    const int clamped = qBound(0, left, thumbMaxTravel());
    return roundHalfAway(double(maxOffset()) * clamped / thumbMaxTravel());
}

void CaptchaSliderRail::setOffset(int offset)
{
    const int clamped = qBound(0, offset, maxOffset());
    // Compared after clamping, so dragging on past the end emits nothing more: with a maximum of
    // 248, both 250 and 260 become 248.
    if (clamped == m_offset)
        return;
    m_offset = clamped;
    update();
    emit offsetChanged(m_offset);
}

void CaptchaSliderRail::applyThumbLeft(int left)
{
    setOffset(offsetForThumbLeft(left));
}

void CaptchaSliderRail::setInteractive(bool interactive)
{
    m_interactive = interactive;
    // Switching interaction off in mid-drag ends the drag without interactionReleased(). The grab
    // has to be given back as well, or the rail would go on receiving all mouse input.
    if (!interactive && m_dragging) {
        m_dragging = false;
        if (mouseGrabber() == this)
            releaseMouse();
    }
    update();
}

void CaptchaSliderRail::setVerifying(bool verifying)
{
    // A running drag isn't ended here: its moves are ignored while verifying, and the release then
    // clears it without emitting interactionReleased().
    m_verifying = verifying;
    setCursor(verifying ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void CaptchaSliderRail::recordTraceSample()
{
    // The clock is invalid until the first press, so nothing is recorded before it.
    if (!m_dragClock.isValid())
        return;
    const qint64 t = m_dragClock.elapsed();
    // Times in the trace rise strictly: of samples at 12, 12 and 13 ms, the second is dropped.
    if (!m_trace.isEmpty() && m_trace.last().toMap().value(QStringLiteral("t")).toLongLong() >= t)
        return;
    m_trace.append(QVariantMap{{QStringLiteral("t"), t}, {QStringLiteral("x"), m_offset}});
}

void CaptchaSliderRail::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_interactive || m_verifying) {
        event->ignore();
        return;
    }
    const int x = roundHalfAway(event->position().x());
    const int left = thumbLeftForOffset(m_offset);
    // A press beside the thumb doesn't make it jump. The right edge is excluded: with the thumb at
    // 102, x from 102 to 149 counts as a hit.
    if (x < left || x >= left + kThumbWidth) {
        event->ignore();
        return;
    }
    m_dragging = true;
    // Kept for the whole drag so that the thumb doesn't jump to the cursor: grabbed at x = 110
    // with its edge at 102, the distance is 8, and moving to 160 puts the edge at 152.
    m_grabDistance = x - left;
    // The old trace must go before the first sample: the clock starts again from zero, and
    // recordTraceSample() would drop a time below the last one recorded.
    m_trace.clear();
    m_dragClock.restart();
    recordTraceSample();
    // Moves and the release then reach the rail even when the cursor leaves it.
    grabMouse();
    event->accept();
}

void CaptchaSliderRail::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_interactive || m_verifying) {
        event->ignore();
        return;
    }
    const int left = qBound(0, roundHalfAway(event->position().x()) - m_grabDistance, thumbMaxTravel());
    setOffset(offsetForThumbLeft(left));
    // Taken after setOffset(), so the sample holds the offset this move led to.
    recordTraceSample();
    event->accept();
}

void CaptchaSliderRail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_dragging) {
        // The last sample is taken and the drag ended before the signal goes out, so a slot finds
        // the trace complete and isDragging() false.
        recordTraceSample();
        m_dragging = false;
        if (mouseGrabber() == this)
            releaseMouse();
        if (m_interactive && !m_verifying)
            emit interactionReleased();
    }
    event->accept();
}

void CaptchaSliderRail::paintEvent(QPaintEvent*)
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();

    painter.setPen(QPen(QColor(106, 90, 205, dark ? 90 : 56), 1));
    painter.setBrush(QColor(255, 255, 255, dark ? 35 : 140));
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps its straight
    // edges sharp.
    painter.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 22, 22);

    if (m_verifying) {
        painter.setPen(QPen(QColor(106, 90, 205, 140), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 21, 21);
    }

    QLinearGradient groove(12, 0, w - 12, 0);
    groove.setColorAt(0, dark ? QColor(80, 78, 98) : QColor(224, 224, 232));
    groove.setColorAt(1, dark ? QColor(58, 56, 74) : QColor(200, 200, 216));
    painter.setPen(Qt::NoPen);
    painter.setBrush(groove);
    painter.drawRoundedRect(QRectF(12, (h - 8) / 2, w - 24, 8), 4, 4);

    const int left = thumbLeftForOffset(m_offset);
    const QRectF thumb(left, kThumbTop, kThumbWidth, kThumbHeight);
    QLinearGradient fill(QPointF(left, kThumbTop), QPointF(left + kThumbWidth, kThumbTop + kThumbHeight));
    // The thumb turns greyish when it can't be dragged, by the same two flags that
    // mousePressEvent() tests.
    const bool live = m_interactive && !m_verifying;
    fill.setColorAt(0, live ? QColor(106, 90, 205) : QColor(120, 115, 150));
    fill.setColorAt(1, live ? QColor(155, 125, 212) : QColor(90, 88, 115));
    painter.setBrush(fill);
    painter.drawRoundedRect(thumb, 10, 10);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 35), 1));
    painter.drawRoundedRect(QRectF(left + 0.5, kThumbTop + 0.5, kThumbWidth - 1, kThumbHeight - 1), 10, 10);

    QFont font = painter.font();
    font.setBold(true);
    font.setWeight(QFont::Bold);
    // A style sheet may have given the font in pixels.
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / logicalDpiY();
    // A font of 16 px at 96 dpi counts as 12 points, so the mark is drawn at 13.2.
    font.setPointSizeF(points + 1.2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(thumb, Qt::AlignCenter, QStringLiteral("››"));
}

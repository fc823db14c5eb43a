#include "player/PbMarqueeLabel.h"

#include "app/PlainText.h"
#include "lyrics/LyricsParser.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// The text as one line: every line break (CR LF counts once) and tab becomes
// a space. The font metrics give a line feed no width and a tab a whole tab
// stop, while a single drawn line shows both as spaces and starts a second
// line at a line or paragraph separator: left as they are, the drawn text would
// not match the width it was measured at, and its end or lower half would be
// cut off.
QString asOneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        const bool breaks = c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == QChar(0x85)
                            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        line.append(breaks ? QChar(u' ') : c);
    }
    return line;
}

} // namespace

PbMarqueeLabel::PbMarqueeLabel(QWidget* parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContentsMargins(0, 0, 0, 0);
    m_tickTimer = new QTimer(this);
    m_tickTimer->setObjectName(QStringLiteral("pbMarqueeTick"));
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setObjectName(QStringLiteral("pbMarqueePause"));
    m_pauseTimer->setSingleShot(true);
    connect(m_tickTimer, &QTimer::timeout, this, &PbMarqueeLabel::tick);
    connect(m_pauseTimer, &QTimer::timeout, this, [this] {
        if (m_scrolling)
            startTicking(0.0);
    });
}

void PbMarqueeLabel::setMarqueeText(const QString& text)
{
    m_fullText = asOneLine(LyricsParser::capText(text, kMaxChars));
    QLabel::setText(QString());
    remeasure();
    m_tickTimer->stop();
    m_pauseTimer->stop();
    m_scrollOffset = 0.0;
    update();
    if (m_scrolling && m_onScreen.isOnScreen())
        startPause();
}

void PbMarqueeLabel::setMaxTextWidth(int width)
{
    if (width == m_maxTextWidth)
        return;
    m_maxTextWidth = width;
    remeasure();
}

void PbMarqueeLabel::setLineHeight(int height)
{
    if (height == m_lineHeight)
        return;
    m_lineHeight = height;
    remeasure();
}

void PbMarqueeLabel::setTextOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_textOpacity)
        return;
    m_textOpacity = opacity;
    update();
}

void PbMarqueeLabel::remeasure()
{
    m_picture = QPixmap();
    m_textWidth = QFontMetrics(font()).horizontalAdvance(m_fullText);
    m_scrolling = m_textWidth > m_maxTextWidth;
    setFixedHeight(m_lineHeight > 0 ? m_lineHeight : 22);
    setFixedWidth(std::max(0, m_scrolling ? m_maxTextWidth : std::min(m_textWidth, m_maxTextWidth)));
    setToolTip(m_scrolling ? PlainText::toolTipNoWrap(m_fullText) : QString());
    if (!m_scrolling) {
        m_tickTimer->stop();
        m_pauseTimer->stop();
        m_scrollOffset = 0.0;
    } else {
        // A new width keeps the text where it is: an end that now lies
        // further out is scrolled to from here, one that came closer is
        // where the text rests. A text that has not moved yet waits first,
        // as a new one does.
        const double end = std::max(0, m_textWidth - m_maxTextWidth);
        m_scrollOffset = std::min(m_scrollOffset, end);
        if (!m_tickTimer->isActive() && !m_pauseTimer->isActive() && m_scrollOffset < end
            && m_onScreen.isOnScreen()) {
            if (m_scrollOffset <= 0.0)
                startPause();
            else
                startTicking(m_scrollOffset);
        }
    }
    update();
}

void PbMarqueeLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    m_onScreen.shown(this, event);
    // Back on screen: a text that has not reached its end waits as a new
    // one does, or goes on from where it stopped.
    if (!m_scrolling || !m_onScreen.isOnScreen() || m_tickTimer->isActive() || m_pauseTimer->isActive()
        || m_scrollOffset >= std::max(0, m_textWidth - m_maxTextWidth))
        return;
    if (m_scrollOffset <= 0.0)
        startPause();
    else
        startTicking(m_scrollOffset);
}

void PbMarqueeLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    m_onScreen.hidden();
    m_tickTimer->stop();
    m_pauseTimer->stop();
}

void PbMarqueeLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A style sheet may set the font after the text was measured.
    if (event->type() == QEvent::FontChange && !m_fullText.isEmpty())
        remeasure();
}

void PbMarqueeLabel::paintEvent(QPaintEvent*)
{
    if (m_fullText.isEmpty() || m_textOpacity <= 0.0)
        return;
    const QColor colour = palette().color(QPalette::WindowText);
    const qreal dpr = devicePixelRatioF();
    if (m_picture.isNull() || m_pictureColour != colour || m_picture.devicePixelRatio() != dpr
        || m_picture.deviceIndependentSize().height() != height()) {
        m_picture = QPixmap(QSize(std::max(m_textWidth, 1), std::max(height(), 1)) * dpr);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        m_pictureColour = colour;
        QPainter picture(&m_picture);
        picture.setRenderHint(QPainter::TextAntialiasing, true);
        picture.setFont(font());
        picture.setPen(colour);
        picture.drawText(QRectF(0, 0, m_textWidth, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_fullText);
    }
    QPainter painter(this);
    painter.setClipRect(0, 0, width(), height());
    painter.setOpacity(m_textOpacity);
    // At rest a text that does not fit says so: an ellipsis where it is cut,
    // at its end before it scrolls and at its start once it has scrolled to
    // its end. Only while it moves is it drawn cut at the edges.
    const Qt::TextElideMode cut = restingCut();
    if (cut != Qt::ElideNone) {
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font());
        painter.setPen(colour);
        painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(font()).elidedText(m_fullText, cut, width()));
        return;
    }
    painter.drawPixmap(QPointF(m_scrolling ? -m_scrollOffset : 0.0, 0.0), m_picture);
}

Qt::TextElideMode PbMarqueeLabel::restingCut() const
{
    if (!m_scrolling || m_tickTimer->isActive())
        return Qt::ElideNone;
    if (m_scrollOffset <= 0.0)
        return Qt::ElideRight;
    if (m_scrollOffset >= std::max(0, m_textWidth - m_maxTextWidth))
        return Qt::ElideLeft;
    return Qt::ElideNone;
}

void PbMarqueeLabel::startPause()
{
    m_pauseTimer->start(int(32.0 / std::max(m_speedFactor, 0.5) * 45.0));
}

void PbMarqueeLabel::startTicking(double fromOffset)
{
    m_scrollFrom = fromOffset;
    m_scrollClock.restart();
    m_tickTimer->start(16);
}

void PbMarqueeLabel::tick()
{
    if (!m_scrolling || !m_onScreen.isOnScreen()) {
        m_tickTimer->stop();
        return;
    }
    const double end = std::max(0, m_textWidth - m_maxTextWidth);
    const double offset
        = std::min(m_scrollFrom + m_speedFactor * 31.25 * double(m_scrollClock.elapsed()) / 1000.0, end);
    if (offset != m_scrollOffset) {
        m_scrollOffset = offset;
        update();
    }
    if (m_scrollOffset >= end) {
        m_tickTimer->stop();
        update();
    }
}

#include "pages/browse/CommentCardFrame.h"

#include "app/ThemeManager.h"
#include "pages/browse/CommentTextLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QToolTip>

#include <cmath>

namespace {

const QColor kAccent(0x16, 0x77, 0xB8);
const QColor kReplyToColour(0x8A, 0xDF, 0xF5);
constexpr int kMarginX = 10;
constexpr int kMarginY = 8;
constexpr int kMainSpacing = 10;
constexpr int kHeaderSpacing = 8;
constexpr int kColumnSpacing = 4;
constexpr int kActionSpacing = 2;
constexpr int kCardSpacing = 6;
constexpr int kReplyIndent = 44;
constexpr int kButtonPadX = 8;
constexpr int kButtonPadY = 2;
// While it settles its scroll bar the scroll area asks the whole list for its
// height at several widths in a row; a card remembers that many.
constexpr int kRememberedWidths = 32;

enum Button { ReplyButton = 0, DeleteButton = 1 };

QFont sized(const QFont& base, int pixels, int weight = QFont::Normal)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

bool dark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

QColor text1()
{
    return dark() ? QColor(0xF4, 0xF6, 0xFF) : QColor(0x18, 0x2B, 0x45);
}

QColor text2()
{
    return dark() ? QColor(244, 246, 255, 168) : QColor(33, 37, 41, 158);
}

QColor text3()
{
    return dark() ? QColor(255, 255, 255, 107) : QColor(33, 37, 41, 107);
}

QString replyText()
{
    return QStringLiteral("回复");
}

QString deleteText()
{
    return QStringLiteral("删除");
}

} // namespace

struct CommentCardFrame::Measures
{
    QFont nick;
    QFont replyTo;
    QFont small;
    QFont text;
    int headerHeight = 0;
    int buttonHeight = 0;
    int nickWidth = 0;
    int replyToWidth = 0;
    int timeWidth = 0;
    int regionWidth = 0;
    int replyWidth = 0;
    int deleteWidth = 0;
};

struct CommentCardFrame::Geometry
{
    QRect avatar;
    QRect nick;
    QRect replyTo;
    QRect time;
    QRect region;
    QRect text;
    QRect reply;
    QRect remove;
    int mainBottom = 0;
};

CommentCardFrame::CommentCardFrame(int fillAlpha, QWidget* parent)
    : QWidget(parent)
    , m_fillAlpha(fillAlpha)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CommentCardFrame::CommentCardFrame(const Content& content, int avatarSide, int fillAlpha, QWidget* parent)
    : CommentCardFrame(fillAlpha, parent)
{
    m_content = content;
    m_side = avatarSide;
}

CommentCardFrame::~CommentCardFrame() = default;

void CommentCardFrame::setAvatar(const QPixmap& pixmap)
{
    m_avatar = pixmap;
    update(avatarRect());
}

void CommentCardFrame::addReply(CommentCardFrame* reply)
{
    reply->setParent(this);
    m_replies.append(reply);
    m_heights.clear();
    updateGeometry();
    if (testAttribute(Qt::WA_Resized))
        placeChildren(); // else placed when the card first takes its width
    if (isVisible())
        reply->show();
}

void CommentCardFrame::restyle()
{
    if (m_textLabel) {
        QPalette palette = m_textLabel->palette();
        palette.setColor(QPalette::WindowText, text1());
        palette.setColor(QPalette::Text, text1());
        m_textLabel->setPalette(palette);
    }
    for (CommentCardFrame* reply : std::as_const(m_replies))
        reply->restyle();
    update();
}

// ---- Geometry

void CommentCardFrame::measure() const
{
    if (m_measures)
        return;
    auto m = std::make_unique<Measures>();
    m->nick = sized(font(), 13, QFont::DemiBold);
    m->replyTo = sized(font(), 12);
    m->small = sized(font(), 11);
    m->text = sized(font(), 13);
    const QFontMetrics nickFm(m->nick);
    const QFontMetrics replyToFm(m->replyTo);
    const QFontMetrics smallFm(m->small);
    m->headerHeight = qMax(nickFm.height(), qMax(replyToFm.height(), smallFm.height()));
    m->buttonHeight = smallFm.height() + 2 * kButtonPadY;
    m->nickWidth = nickFm.horizontalAdvance(m_content.nickname);
    m->replyToWidth = replyToFm.horizontalAdvance(m_content.replyTo);
    m->timeWidth = smallFm.horizontalAdvance(m_content.time);
    m->regionWidth = smallFm.horizontalAdvance(m_content.region);
    m->replyWidth = smallFm.horizontalAdvance(replyText()) + 2 * kButtonPadX;
    m->deleteWidth = smallFm.horizontalAdvance(deleteText()) + 2 * kButtonPadX;
    m_measures = std::move(m);
}

void CommentCardFrame::layoutText(int width) const
{
    if (m_text && m_textWidth == width)
        return;
    if (!m_text) {
        measure();
        m_text = std::make_unique<QTextLayout>(m_content.text, m_measures->text);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        m_text->setTextOption(option);
        m_text->setCacheEnabled(true);
    }
    m_text->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = m_text->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_text->endLayout();
    m_textWidth = width;
    m_textLinesHeight = int(std::ceil(y));
}

int CommentCardFrame::textHeight(int width) const
{
    if (m_text && m_textWidth == width)
        return m_textLinesHeight;
    auto it = m_textHeights.constFind(width);
    if (it != m_textHeights.constEnd())
        return it.value();
    layoutText(width);
    if (m_textHeights.size() >= kRememberedWidths)
        m_textHeights.clear();
    m_textHeights.insert(width, m_textLinesHeight);
    return m_textLinesHeight;
}

const CommentCardFrame::Geometry& CommentCardFrame::geometryAt(int width) const
{
    if (m_geometry && m_geometryWidth == width)
        return *m_geometry;
    measure();
    const Measures& m = *m_measures;
    if (!m_geometry)
        m_geometry = std::make_unique<Geometry>();
    Geometry& g = *m_geometry;
    g = Geometry();
    g.avatar = QRect(kMarginX, kMarginY, m_side, m_side);
    const int left = kMarginX + m_side + kMainSpacing;
    const int columnWidth = qMax(24, width - left - kMarginX);
    const int right = left + columnWidth;

    int x = left;
    const auto place = [&](bool shown, int natural) {
        if (!shown)
            return QRect();
        const int w = qMax(0, qMin(natural, right - x));
        const QRect r(x, kMarginY, w, m.headerHeight);
        x = qMin(right, x + w + kHeaderSpacing);
        return r;
    };
    g.nick = place(true, m.nickWidth);
    g.replyTo = place(!m_content.replyTo.isEmpty(), m.replyToWidth);
    g.time = place(true, m.timeWidth);
    g.region = place(!m_content.region.isEmpty(), m.regionWidth);

    const int textTop = kMarginY + m.headerHeight + kColumnSpacing;
    g.text = QRect(left, textTop, columnWidth, textHeight(columnWidth));
    const int actionsTop = g.text.bottom() + 1 + kColumnSpacing;
    g.reply = QRect(left, actionsTop, m.replyWidth, m.buttonHeight);
    if (m_content.canDelete)
        g.remove = QRect(g.reply.right() + 1 + kActionSpacing, actionsTop, m.deleteWidth, m.buttonHeight);
    g.mainBottom = qMax(kMarginY + m_side, actionsTop + m.buttonHeight);
    m_geometryWidth = width;
    return g;
}

int CommentCardFrame::heightForWidth(int width) const
{
    const auto known = m_heights.constFind(width);
    if (known != m_heights.constEnd())
        return known.value();
    int height = geometryAt(width).mainBottom;
    const int replyWidth = qMax(24, width - kMarginX - kReplyIndent - kMarginX);
    for (const CommentCardFrame* reply : m_replies)
        height += kCardSpacing + reply->heightForWidth(replyWidth);
    height += kMarginY;
    if (m_heights.size() >= kRememberedWidths)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

QSize CommentCardFrame::sizeHint() const
{
    // Before its layout has given it a width the card is measured at its
    // parent's, never at the default width, where the text would break into
    // many short lines for nothing.
    const int w = testAttribute(Qt::WA_Resized) ? width()
                  : parentWidget()               ? qMax(80, parentWidget()->width())
                                                 : 360;
    return QSize(w, heightForWidth(w));
}

QSize CommentCardFrame::minimumSizeHint() const
{
    return QSize(80, 0);
}

QRect CommentCardFrame::avatarRect() const
{
    return QRect(kMarginX, kMarginY, m_side, m_side);
}

QRect CommentCardFrame::timeRect() const
{
    return geometryAt(width()).time;
}

QRect CommentCardFrame::textRect() const
{
    return geometryAt(width()).text;
}

QRect CommentCardFrame::replyButtonRect() const
{
    return geometryAt(width()).reply;
}

QRect CommentCardFrame::deleteButtonRect() const
{
    return geometryAt(width()).remove;
}

QString CommentCardFrame::toolTipAt(const QPoint& pos) const
{
    if (m_content.createdAt.isEmpty() || !timeRect().contains(pos))
        return QString();
    return QStringLiteral("<qt>%1</qt>").arg(m_content.createdAt.toHtmlEscaped());
}

void CommentCardFrame::placeChildren()
{
    const Geometry g = geometryAt(width());
    if (m_textLabel)
        m_textLabel->setGeometry(g.text);
    int y = g.mainBottom;
    const int replyX = kMarginX + kReplyIndent;
    const int replyWidth = qMax(24, width() - replyX - kMarginX);
    for (CommentCardFrame* reply : std::as_const(m_replies)) {
        y += kCardSpacing;
        const int h = reply->heightForWidth(replyWidth);
        reply->setGeometry(replyX, y, replyWidth, h);
        y += h;
    }
}

void CommentCardFrame::ensureTextLabel()
{
    if (m_textLabel)
        return;
    auto* label = new CommentTextLabel(m_content.text, this);
    label->setObjectName(QStringLiteral("cmtContent"));
    measure();
    label->setFont(m_measures->text);
    m_textLabel = label;
    restyle();
    label->setGeometry(textRect());
    label->show();
}

// ---- Pointer

int CommentCardFrame::buttonAt(const QPoint& pos) const
{
    const Geometry g = geometryAt(width());
    if (g.reply.contains(pos))
        return ReplyButton;
    if (g.remove.contains(pos))
        return DeleteButton;
    return -1;
}

void CommentCardFrame::setHoveredButton(int button)
{
    if (button == m_hoveredButton)
        return;
    m_hoveredButton = button;
    if (button >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

bool CommentCardFrame::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, timeRect());
        return true;
    }
    return QWidget::event(event);
}

void CommentCardFrame::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void CommentCardFrame::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_hoveredButton = -1;
    m_pressedButton = -1;
    unsetCursor();
    update();
    QWidget::leaveEvent(event);
}

void CommentCardFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    setHoveredButton(buttonAt(pos));
    if (!m_textLabel && textRect().contains(pos))
        ensureTextLabel(); // from here on the text is selectable
    QWidget::mouseMoveEvent(event);
}

void CommentCardFrame::mousePressEvent(QMouseEvent* event)
{
    m_pressedButton = event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint()) : -1;
    if (m_pressedButton >= 0)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void CommentCardFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressedButton;
    m_pressedButton = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || buttonAt(event->position().toPoint()) != pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (pressed == ReplyButton && onReply)
        onReply(m_content.commentId, m_content.nickname);
    else if (pressed == DeleteButton && onRemove)
        onRemove(m_content.commentId);
}

// ---- Painting

void CommentCardFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = kAccent;
    fill.setAlpha(m_fillAlpha);
    p.fillPath(path, fill);
    if (m_hovered) {
        p.setPen(QPen(kAccent, 1));
        p.drawPath(path);
    }
    if (m_side <= 0)
        return;

    const Geometry g = geometryAt(width());
    const Measures& m = *m_measures;
    if (!m_avatar.isNull()) {
        const QSize s = m_avatar.deviceIndependentSize().toSize();
        p.drawPixmap(g.avatar.x(), g.avatar.y() + (m_side - s.height()) / 2, m_avatar);
    }
    const auto drawText = [&p](const QRect& r, const QString& text, int natural, const QFont& f,
                               const QColor& colour) {
        if (r.isNull() || text.isEmpty())
            return;
        p.setFont(f);
        p.setPen(colour);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   natural <= r.width() ? text : QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width()));
    };
    const QFont& small = m.small;
    drawText(g.nick, m_content.nickname, m.nickWidth, m.nick, text1());
    drawText(g.replyTo, m_content.replyTo, m.replyToWidth, m.replyTo, kReplyToColour);
    drawText(g.time, m_content.time, m.timeWidth, small, text3());
    drawText(g.region, m_content.region, m.regionWidth, small, text3());

    if (!m_textLabel) {
        layoutText(g.text.width());
        p.setPen(text1());
        p.save();
        p.setClipRect(g.text);
        m_text->draw(&p, g.text.topLeft());
        p.restore();
    }

    const auto drawButton = [&](const QRect& r, const QString& text, int which) {
        if (r.isNull())
            return;
        const bool hot = m_hoveredButton == which;
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(22, 119, 184, 46));
            p.drawRoundedRect(QRectF(r), 6, 6);
            p.setBrush(Qt::NoBrush);
        }
        p.setFont(small);
        p.setPen(hot ? kReplyToColour : text2());
        p.drawText(r, Qt::AlignCenter, text);
    };
    drawButton(g.reply, replyText(), ReplyButton);
    drawButton(g.remove, deleteText(), DeleteButton);
}

void CommentCardFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void CommentCardFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_text.reset();
        m_measures.reset();
        m_geometry.reset();
        m_geometryWidth = -1;
        m_textHeights.clear();
        m_textWidth = -1;
        m_heights.clear();
        if (m_textLabel)
            m_textLabel->setFont(sized(font(), 13)); // measured again on demand
        updateGeometry();
        if (testAttribute(Qt::WA_Resized))
            placeChildren(); // else placed when the card first takes its width
    }
    QWidget::changeEvent(event);
}

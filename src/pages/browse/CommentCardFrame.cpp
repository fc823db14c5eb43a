/*
 * Paints a comment and its replies as one widget, with a child label just for those texts the
 * pointer has reached. Part 0 is the comment and fills the card; the parts from 1 up are its
 * replies, stacked below its buttons. Fonts give text widths, these and the text height give a
 * part's geometry, and the card's height, painting and hit testing all read that geometry; the
 * results are cached by width and dropped when the font changes. Mouse, keyboard and assistive
 * tools all end in press(), which calls the owner's callbacks.
 */
#include "pages/browse/CommentCardFrame.h"

#include "app/PlainText.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "pages/browse/CommentCardAccessible.h"
#include "pages/browse/CommentPanel.h"
#include "pages/browse/CommentTextLabel.h"
#include "shell/KeyboardFocus.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

#include <cmath>

namespace {

// Base colour of the part fills, which set their own alpha, and of the outlines.
const QColor kAccent(0x16, 0x77, 0xB8);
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
// Floor for a column or reply width, so that a very narrow card still lays its text out at a
// positive width.
constexpr int kMinColumn = 24;
// While it settles its scroll bar the scroll area asks the whole list for its
// height at several widths in a row; a card remembers that many.
constexpr int kRememberedWidths = 32;

// The order is also that of the actions within a part: reply first, then delete where the part has
// it.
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

// The "@name" a reply answers, and a reply button under the pointer.
QColor replyToColour()
{
    return QColor(ThemePalette::replyTo(dark()));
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
    return I18n::text("commentReply");
}

QString deleteText()
{
    return I18n::text("delete");
}

} // namespace

// The fonts of every part and the widths that depend on them only, measured
// once per font of the card.
struct CommentCardFrame::Fonts
{
    QFont nick;
    QFont replyTo;
    QFont small;
    QFont text;
    int headerHeight = 0;
    int buttonHeight = 0;
    int replyWidth = 0;
    int deleteWidth = 0;
};

// A part's pieces in the part's own coordinates.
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
    // The lower end of the avatar or the buttons, without the bottom margin, which the callers
    // add.
    int mainBottom = 0;
};

// One comment or reply with its content, its avatar and what has been measured of it. The cached
// layout and geometry are held for one width at a time.
struct CommentCardFrame::Part
{
    Content content;
    int side = 0;
    int fillAlpha = 0;
    QPixmap avatar;
    // A child of the card, made by ensureTextLabel; while it is null the card paints the text
    // itself.
    QPointer<CommentTextLabel> textLabel;
    // Text widths in the card's fonts, measured once.
    bool measured = false;
    int nickWidth = 0;
    int replyToWidth = 0;
    int timeWidth = 0;
    int regionWidth = 0;
    // The text laid out at one width, and its height by width.
    std::unique_ptr<QTextLayout> text;
    // -1 matches no real width, so the first request lays the text out.
    int textWidth = -1;
    int textLinesHeight = 0;
    QHash<int, int> textHeights; // a few dozen at most
    Geometry geometry;
    int geometryWidth = -1;

    // Drops what was derived from the font and keeps the content, avatar and label. The widths of
    // -1 make the next request measure again.
    void forget()
    {
        measured = false;
        text.reset();
        textWidth = -1;
        textHeights.clear();
        geometryWidth = -1;
    }
};

CommentCardFrame::CommentCardFrame(const Content& content, int avatarSide, int fillAlpha, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setProperty("veskOwnFocusRing", true); // marks its focused action itself
    setProperty("veskTabWithin", true);    // Tab steps through its actions first
    // Without tracking, moves arrive only while a button is held, and hovering could not be
    // followed.
    setMouseTracking(true);
    // The card takes the focus by Tab or from code, not by a click.
    setFocusPolicy(Qt::TabFocus);
    // Installed before a tool can ask for this card's interface.
    CommentCardAccessible::install();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The text wraps, so a layout has to ask for the height at the width it gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto part = std::make_unique<Part>();
    part->content = content;
    part->side = avatarSide;
    part->fillAlpha = fillAlpha;
    // Part 0 exists from here on, which lets partAt answer 0 for a point on no reply, and
    // actionCount is at least 1.
    m_parts.push_back(std::move(part));
}

CommentCardFrame::~CommentCardFrame() = default;

int CommentCardFrame::addReply(const Content& content, int avatarSide)
{
    auto part = std::make_unique<Part>();
    part->content = content;
    part->side = avatarSide;
    part->fillAlpha = kReplyAlpha;
    m_parts.push_back(std::move(part));
    // The card's totals no longer hold, but the geometry of the older parts does: it is kept in
    // each part's own coordinates and does not depend on what follows.
    m_heights.clear();
    m_replyRectsWidth = -1;
    updateGeometry();
    update();
    return partCount() - 1;
}

const CommentCardFrame::Content& CommentCardFrame::content(int part) const
{
    return m_parts.at(size_t(part))->content;
}

int CommentCardFrame::fillAlpha(int part) const
{
    return m_parts.at(size_t(part))->fillAlpha;
}

bool CommentCardFrame::isHovered(int part) const
{
    // The comment counts as hovered wherever the pointer is on the card, a reply only under it, so
    // both can be outlined at once.
    return part == 0 ? m_hovered : m_hovered && m_hoveredReply == part;
}

QPixmap CommentCardFrame::avatar(int part) const
{
    return m_parts.at(size_t(part))->avatar;
}

void CommentCardFrame::setAvatar(int part, const QPixmap& pixmap)
{
    // An index that names no part is ignored. The layout stays as it is, because the geometry
    // reserves the part's `side` whatever the size of the pixmap.
    if (part < 0 || part >= partCount())
        return;
    m_parts.at(size_t(part))->avatar = pixmap;
    // Before the card is shown nothing is painted, and its parts are not
    // placed at a width they may never have.
    if (isVisible())
        update(avatarRect(part));
}

CommentTextLabel* CommentCardFrame::textLabel(int part) const
{
    return m_parts.at(size_t(part))->textLabel;
}

void CommentCardFrame::restyle()
{
    // The labels keep a palette of their own and must be given the new colour; what the card
    // paints reads the theme at paint time, so a repaint is enough for it.
    for (const auto& part : m_parts) {
        if (CommentTextLabel* label = part->textLabel) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, text1());
            palette.setColor(QPalette::Text, text1());
            label->setPalette(palette);
        }
    }
    update();
}

// ---- Geometry

const CommentCardFrame::Fonts& CommentCardFrame::fonts() const
{
    // Built on first use; the reference stays good until forgetMeasures drops the fonts.
    if (m_fonts)
        return *m_fonts;
    auto f = std::make_unique<Fonts>();
    f->nick = sized(font(), 13, QFont::DemiBold);
    f->replyTo = sized(font(), 12);
    f->small = sized(font(), 11);
    f->text = sized(font(), 13);
    const QFontMetrics nickFm(f->nick);
    const QFontMetrics replyToFm(f->replyTo);
    const QFontMetrics smallFm(f->small);
    // The tallest of the header's fonts sets its height, so that name, time and region can be
    // centred on one line.
    f->headerHeight = qMax(nickFm.height(), qMax(replyToFm.height(), smallFm.height()));
    f->buttonHeight = smallFm.height() + 2 * kButtonPadY;
    // A text 24 pixels wide makes a button of 24 + 2 * 8 = 40.
    f->replyWidth = smallFm.horizontalAdvance(replyText()) + 2 * kButtonPadX;
    f->deleteWidth = smallFm.horizontalAdvance(deleteText()) + 2 * kButtonPadX;
    m_fonts = std::move(f);
    return *m_fonts;
}

void CommentCardFrame::measure(Part& part) const
{
    if (part.measured)
        return;
    const Fonts& f = fonts();
    // These are the full widths before any squeezing. geometryAt shares out the room by them, and
    // painting compares them with the room given to see whether to elide.
    part.nickWidth = QFontMetrics(f.nick).horizontalAdvance(part.content.nickname);
    part.replyToWidth =
        part.content.replyTo.isEmpty() ? 0 : QFontMetrics(f.replyTo).horizontalAdvance(part.content.replyTo);
    const QFontMetrics smallFm(f.small);
    part.timeWidth = smallFm.horizontalAdvance(part.content.time);
    part.regionWidth = part.content.region.isEmpty() ? 0 : smallFm.horizontalAdvance(part.content.region);
    part.measured = true;
}

void CommentCardFrame::layoutText(Part& part, int width) const
{
    if (part.text && part.textWidth == width)
        return;
    // The text and its options are set once; another width only breaks the lines anew in the same
    // layout.
    if (!part.text) {
        // A line feed ends a line (in a text layout only a line separator does).
        QString text = part.content.text;
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        part.text = std::make_unique<QTextLayout>(text, fonts().text);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        part.text->setTextOption(option);
        part.text->setCacheEnabled(true);
    }
    part.text->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = part.text->createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before the line's
        // height is used and the next line is created.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    part.text->endLayout();
    part.textWidth = width;
    // Rounded up so that a fraction of the last line is not cut off: three lines of 17.5 give 52.5
    // and so 53.
    part.textLinesHeight = int(std::ceil(y));
}

int CommentCardFrame::textHeight(Part& part, int width) const
{
    if (part.text && part.textWidth == width)
        return part.textLinesHeight;
    // An answer from here leaves the layout at whatever width it had, which is why paintPart calls
    // layoutText again before drawing.
    auto it = part.textHeights.constFind(width);
    if (it != part.textHeights.constEnd())
        return it.value();
    layoutText(part, width);
    // A new width that finds 32 stored empties the table first; an emptied entry merely costs
    // another layout.
    if (part.textHeights.size() >= kRememberedWidths)
        part.textHeights.clear();
    part.textHeights.insert(width, part.textLinesHeight);
    return part.textLinesHeight;
}

const CommentCardFrame::Geometry& CommentCardFrame::geometryAt(int index, int width) const
{
    // A part holds one geometry. A call with another width overwrites it, and with it what an
    // earlier returned reference shows.
    Part& part = *m_parts.at(size_t(index));
    Geometry& g = part.geometry;
    if (part.geometryWidth == width)
        return g;
    measure(part);
    const Fonts& f = fonts();
    // Starting from null rectangles leaves the absent pieces null: a part that cannot be deleted
    // has no delete button to paint or to hit.
    g = Geometry();
    g.avatar = QRect(kMarginX, kMarginY, part.side, part.side);
    // For a width of 400 and an avatar of 36, left is 10 + 36 + 10 = 56, the column is 400 - 56 -
    // 10 = 334 wide and right is 390.
    const int left = kMarginX + part.side + kMainSpacing;
    const int columnWidth = qMax(kMinColumn, width - left - kMarginX);
    const int right = left + columnWidth;

    int x = left;
    // Places the header's pieces from left to right, the earlier ones taking their room first.
    // Between 56 and 390, a name of 300 moves x to 364; a next piece of 60 gets the 26 that are
    // left, and x stops at 390, so a later piece gets width 0. A piece not shown takes neither
    // room nor spacing.
    const auto place = [&](bool shown, int natural) {
        if (!shown)
            return QRect();
        const int w = qMax(0, qMin(natural, right - x));
        const QRect r(x, kMarginY, w, f.headerHeight);
        x = qMin(right, x + w + kHeaderSpacing);
        return r;
    };
    g.nick = place(true, part.nickWidth);
    g.replyTo = place(!part.content.replyTo.isEmpty(), part.replyToWidth);
    g.time = place(true, part.timeWidth);
    g.region = place(!part.content.region.isEmpty(), part.regionWidth);

    const int textTop = kMarginY + f.headerHeight + kColumnSpacing;
    g.text = QRect(left, textTop, columnWidth, textHeight(part, columnWidth));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get past it; right()
    // below works the same way.
    const int actionsTop = g.text.bottom() + 1 + kColumnSpacing;
    g.reply = QRect(left, actionsTop, f.replyWidth, f.buttonHeight);
    if (part.content.canDelete)
        g.remove = QRect(g.reply.right() + 1 + kActionSpacing, actionsTop, f.deleteWidth, f.buttonHeight);
    // With an avatar of 36, a header of 18, one text line of 17 and buttons of 19, the text starts
    // at 30, the buttons at 51 and they end at 70, below the avatar's 44. With a taller avatar its
    // end counts.
    g.mainBottom = qMax(kMarginY + part.side, actionsTop + f.buttonHeight);
    part.geometryWidth = width;
    return g;
}

int CommentCardFrame::partWidth(int part, int cardWidth) const
{
    // Replies are indented and share one width: a card of 400 gives them 400 - 10 - 44 - 10 = 336.
    // The result depends on the index only in being 0 or not, so callers may ask for part 1 when
    // there is no reply.
    return part == 0 ? cardWidth : qMax(kMinColumn, cardWidth - kMarginX - kReplyIndent - kMarginX);
}

int CommentCardFrame::heightForWidth(int width) const
{
    const auto known = m_heights.constFind(width);
    if (known != m_heights.constEnd())
        return known.value();
    // The stacking here must match replyRects, or the replies would not fit the height the layout
    // gives. A comment and one reply that both end at 70 make 70 + 6 + 70 + 8 = 154, and 162 with
    // the card's own bottom margin.
    int height = geometryAt(0, width).mainBottom;
    const int replyWidth = partWidth(1, width);
    for (int i = 1; i < partCount(); ++i)
        height += kCardSpacing + geometryAt(i, replyWidth).mainBottom + kMarginY;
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

const QList<QRect>& CommentCardFrame::replyRects() const
{
    // The rectangles are held for the card's present width; addReply and forgetMeasures set the
    // stored width to -1 to have them rebuilt.
    if (m_replyRectsWidth == width())
        return m_replyRects;
    m_replyRects.clear();
    const int replyWidth = partWidth(1, width());
    int y = geometryAt(0, width()).mainBottom;
    for (int i = 1; i < partCount(); ++i) {
        y += kCardSpacing;
        // mainBottom already contains the reply's top margin, so just the bottom one is added.
        const int h = geometryAt(i, replyWidth).mainBottom + kMarginY;
        m_replyRects.append(QRect(kMarginX + kReplyIndent, y, replyWidth, h));
        y += h;
    }
    m_replyRectsWidth = width();
    return m_replyRects;
}

QRect CommentCardFrame::partRect(int part) const
{
    if (part == 0)
        return rect();
    // An index with no reply gives a null rectangle.
    return replyRects().value(part - 1);
}

QRect CommentCardFrame::avatarRect(int part) const
{
    const QRect r = partRect(part);
    const int side = m_parts.at(size_t(part))->side;
    // Worked out from the side alone, so that for the comment itself no text has to be measured.
    return QRect(r.x() + kMarginX, r.y() + kMarginY, side, side);
}

QRect CommentCardFrame::timeRect(int part) const
{
    const QRect r = partRect(part);
    return geometryAt(part, r.width()).time.translated(r.topLeft());
}

QRect CommentCardFrame::replyToRect(int part) const
{
    const QRect r = partRect(part);
    const QRect replyTo = geometryAt(part, r.width()).replyTo;
    return replyTo.isNull() ? QRect() : replyTo.translated(r.topLeft());
}

QRect CommentCardFrame::textRect(int part) const
{
    const QRect r = partRect(part);
    return geometryAt(part, r.width()).text.translated(r.topLeft());
}

QRect CommentCardFrame::replyButtonRect(int part) const
{
    const QRect r = partRect(part);
    return geometryAt(part, r.width()).reply.translated(r.topLeft());
}

QRect CommentCardFrame::deleteButtonRect(int part) const
{
    const QRect r = partRect(part);
    const QRect remove = geometryAt(part, r.width()).remove;
    return remove.isNull() ? QRect() : remove.translated(r.topLeft());
}

QString CommentCardFrame::toolTipAt(const QPoint& pos) const
{
    const int part = partAt(pos);
    // partAt names an existing part for whatever position it gets, so content() can be asked
    // without a check.
    const QString& createdAt = content(part).createdAt;
    if (createdAt.isEmpty() || !timeRect(part).contains(pos))
        return QString();
    return PlainText::toolTip(createdAt);
}

void CommentCardFrame::placeChildren()
{
    for (int i = 0; i < partCount(); ++i) {
        // Parts without a label are skipped, and their text is not measured for this.
        if (CommentTextLabel* label = m_parts.at(size_t(i))->textLabel)
            label->setGeometry(textRect(i));
    }
}

void CommentCardFrame::ensureTextLabel(int index)
{
    Part& part = *m_parts.at(size_t(index));
    if (part.textLabel)
        return;
    auto* label = new CommentTextLabel(part.content.text, this);
    label->setObjectName(QStringLiteral("cmtContent"));
    label->setFont(fonts().text);
    // Once the label covers the text, the pointer entering it is reported to the label; the filter
    // lets the card hear of it.
    label->installEventFilter(this);
    // Stored before restyle, which colours the labels it finds in the parts. From here on
    // paintPart leaves this text to the label.
    part.textLabel = label;
    restyle();
    label->setGeometry(textRect(index));
    label->show();
}

// ---- Pointer

int CommentCardFrame::partAt(const QPoint& pos) const
{
    const QList<QRect>& replies = replyRects();
    for (int i = 0; i < replies.size(); ++i) {
        if (replies.at(i).contains(pos))
            return i + 1;
    }
    // The gaps and margins around the replies belong to the comment.
    return 0;
}

CommentCardFrame::Hit CommentCardFrame::buttonAt(const QPoint& pos) const
{
    const int part = partAt(pos);
    if (replyButtonRect(part).contains(pos))
        return {part, ReplyButton};
    // For a part that cannot be deleted the rectangle is null and contains no point.
    if (deleteButtonRect(part).contains(pos))
        return {part, DeleteButton};
    // A default Hit stands for no button; its part is negative, which the callers test for.
    return {};
}

void CommentCardFrame::setHoveredReply(int part)
{
    if (part == m_hoveredReply)
        return;
    // Changing to or from 0 repaints just the reply concerned, because the comment's outline does
    // not depend on which reply is hovered.
    if (m_hoveredReply > 0)
        update(partRect(m_hoveredReply));
    m_hoveredReply = part;
    if (part > 0)
        update(partRect(part));
}

void CommentCardFrame::setHot(const Hit& hit)
{
    if (hit == m_hot)
        return;
    // The button losing the highlight is repainted as well as the one gaining it; moves within one
    // button end above and repaint nothing.
    if (m_hot.part >= 0)
        update(hitRect(m_hot));
    m_hot = hit;
    if (hit.part >= 0) {
        setCursor(Qt::PointingHandCursor);
        update(hitRect(hit));
    } else {
        unsetCursor();
    }
}

// ---- Actions and the keyboard

int CommentCardFrame::actionCount() const
{
    // A comment that can be deleted, a reply that cannot and one that can make 2 + 1 + 2 = 5
    // actions.
    int n = 0;
    for (const auto& part : m_parts)
        n += part->content.canDelete ? 2 : 1;
    return n;
}

CommentCardFrame::Hit CommentCardFrame::actionHit(int action) const
{
    if (action < 0)
        return {};
    // Walks the parts and takes off each one's actions until the index falls within a part. With
    // parts of 2, 1 and 2 actions, action 3 becomes 1 after part 0 and 0 after part 1, so it is
    // the reply button of part 2. The steps must agree with actionCount; an index past the end
    // gives no hit.
    for (int i = 0; i < partCount(); ++i) {
        if (action == 0)
            return {i, ReplyButton};
        if (m_parts.at(size_t(i))->content.canDelete && action == 1)
            return {i, DeleteButton};
        action -= m_parts.at(size_t(i))->content.canDelete ? 2 : 1;
    }
    return {};
}

QRect CommentCardFrame::hitRect(const Hit& hit) const
{
    if (hit.part < 0)
        return QRect();
    return hit.button == ReplyButton ? replyButtonRect(hit.part) : deleteButtonRect(hit.part);
}

QString CommentCardFrame::actionText(int action) const
{
    const Hit hit = actionHit(action);
    if (hit.part < 0)
        return QString();
    return hit.button == ReplyButton ? replyText() : deleteText();
}

QRect CommentCardFrame::actionRect(int action) const
{
    return hitRect(actionHit(action));
}

int CommentCardFrame::focusedAction() const
{
    // The index is remembered while the focus is elsewhere but reported only while the card has
    // it.
    return hasFocus() ? m_focusedAction : -1;
}

void CommentCardFrame::focusAction(int action)
{
    if (action < 0 || action >= actionCount())
        return;
    if (hasFocus()) {
        moveFocus(action);
        return;
    }
    // Set before the focus is asked for: focusInEvent reads it, and the reason given is neither
    // Tab nor Backtab, so it keeps the index and does the rest through moveFocus.
    m_focusedAction = action;
    setFocus(Qt::OtherFocusReason);
}

void CommentCardFrame::triggerAction(int action)
{
    press(actionHit(action));
}

void CommentCardFrame::press(const Hit& hit)
{
    // An action index out of range ends here, as actionHit gives no part for it. A callback that
    // is not set makes the press do nothing.
    if (hit.part < 0)
        return;
    // The callback comes last: it may take the card out of the list.
    const Content& c = content(hit.part);
    if (hit.button == ReplyButton && onReply)
        onReply(c.commentId, c.nickname);
    else if (hit.button == DeleteButton && onRemove)
        onRemove(c.commentId);
}

void CommentCardFrame::moveFocus(int action, bool reveal)
{
    // The old button is repainted before the index changes, because its rectangle is found through
    // that index.
    update(hitRect(actionHit(m_focusedAction)));
    m_focusedAction = action;
    update(hitRect(actionHit(action)));
    // Scrolled into view: the scroll area shows the micro focus, the action.
    for (QWidget* w = reveal ? parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            // ensureWidgetVisible needs a descendant of the scrolled widget. The search ends at
            // the nearest scroll area even if this test fails.
            if (scroll->widget() && scroll->widget()->isAncestorOf(this))
                scroll->ensureWidgetVisible(this, 0, 8);
            break;
        }
    }
    // The buttons are no widgets, so a move between them changes no widget focus that Qt would
    // report; it is announced here, and the interface is created only when a tool is listening.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* focused = CommentCardAccessible::actionInterface(this, action)) {
            QAccessibleEvent event(focused, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void CommentCardFrame::focusInEvent(QFocusEvent* event)
{
    int action = m_focusedAction;
    // Tab enters at the first action and Backtab at the last, so going through the list backwards
    // visits the buttons in reverse. Other reasons resume at the remembered one.
    if (event->reason() == Qt::TabFocusReason)
        action = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        action = actionCount() - 1;
    QWidget::focusInEvent(event);
    // The window coming back or a popup closing leaves the list where it is.
    const bool reveal = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    // The upper bound is at least 0, since the comment has a reply button.
    moveFocus(qBound(0, action, actionCount() - 1), reveal);
}

void CommentCardFrame::focusOutEvent(QFocusEvent* event)
{
    // The mark is painted away, but the index is kept for when the focus returns.
    update(hitRect(actionHit(m_focusedAction)));
    QWidget::focusOutEvent(event);
}

bool CommentCardFrame::focusNextPrevChild(bool next)
{
    // A card being hidden hands the focus on (hiding asks it for the next).
    if (hasFocus() && isVisible()) {
        const int action = m_focusedAction + (next ? 1 : -1);
        // With three actions, Tab moves from 0 to 1 and 2 and then leaves the card; returning true
        // tells Qt that the focus has been dealt with here.
        if (action >= 0 && action < actionCount()) {
            moveFocus(action);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void CommentCardFrame::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Space:
        // Enter on the keypad carries the keypad modifier and still counts; with another modifier
        // the key goes on to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        event->accept();
        // A held key triggers once. Its repeats are accepted all the same, so that they do not
        // travel on to the parent.
        if (!event->isAutoRepeat())
            triggerAction(m_focusedAction);
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

QVariant CommentCardFrame::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Where the keyboard is, for the scroll area that reveals it.
    if (query == Qt::ImCursorRectangle && hasFocus())
        return actionRect(m_focusedAction);
    return QWidget::inputMethodQuery(query);
}

// ---- Pointer events

bool CommentCardFrame::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // An empty text takes down a tip that is still showing. The rectangle given to showText
        // makes the tip vanish once the pointer leaves the time.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, timeRect(partAt(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

bool CommentCardFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Over a part's text the pointer is over its label, which lies inside the
    // part: the part stays hovered and no button is.
    if (event->type() == QEvent::Enter) {
        for (int i = 0; i < partCount(); ++i) {
            if (m_parts.at(size_t(i))->textLabel == watched) {
                setHoveredReply(i);
                setHot({});
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommentCardFrame::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_hoveredReply = partAt(event->position().toPoint());
    // Entering changes the comment's outline, which runs around the whole card.
    update();
    QWidget::enterEvent(event);
}

void CommentCardFrame::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_hoveredReply = 0;
    m_hot = {};
    m_pressed = {};
    unsetCursor();
    update();
    QWidget::leaveEvent(event);
}

void CommentCardFrame::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int part = partAt(pos);
    setHoveredReply(part);
    setHot(buttonAt(pos));
    // The label is made on the first move over the text, so cards the pointer merely scrolls past
    // stay without one.
    if (!textLabel(part) && textRect(part).contains(pos))
        ensureTextLabel(part); // from here on the text is selectable
    QWidget::mouseMoveEvent(event);
}

void CommentCardFrame::mousePressEvent(QMouseEvent* event)
{
    // A press of another button, or one beside the buttons, clears what was remembered.
    m_pressed = event->button() == Qt::LeftButton ? buttonAt(event->position().toPoint()) : Hit();
    if (m_pressed.part >= 0)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void CommentCardFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const Hit pressed = m_pressed;
    // Cleared before the callback runs, so that no press is pending whatever the callback does to
    // the card.
    m_pressed = {};
    // A click counts when it is released on the button it was pressed on; dragging off it or onto
    // another one cancels it.
    if (event->button() != Qt::LeftButton || pressed.part < 0 || buttonAt(event->position().toPoint()) != pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    press(pressed);
}

// ---- Painting

void CommentCardFrame::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    // The comment goes first because its fill covers the whole card and the replies lie on top of
    // it.
    paintPart(p, 0, rect(), dirty);
    const QList<QRect>& replies = replyRects();
    for (int i = 0; i < replies.size(); ++i) {
        if (replies.at(i).intersects(dirty))
            paintPart(p, i + 1, replies.at(i), dirty);
    }
}

void CommentCardFrame::paintPart(QPainter& p, int index, const QRect& r, const QRect& dirty) const
{
    Part& part = *m_parts.at(size_t(index));
    QPainterPath path;
    path.addRoundedRect(QRectF(r), 8, 8);
    QColor fill = kAccent;
    fill.setAlpha(part.fillAlpha);
    p.fillPath(path, fill);
    if (isHovered(index)) {
        p.setPen(QPen(kAccent, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    // A part without an avatar side is a bare background: no text or buttons are painted.
    if (part.side <= 0)
        return;

    const Geometry& g = geometryAt(index, r.width());
    const Fonts& f = fonts();
    p.save();
    p.translate(r.topLeft());
    // The painter now works from the part's corner, so the dirty area is moved there too; the
    // tests below compare it with the geometry.
    const QRect local = dirty.translated(-r.topLeft());
    if (!part.avatar.isNull() && g.avatar.intersects(local)) {
        // The size without the device pixel ratio, in the units of the layout. A pixmap 32 high in
        // a side of 36 is moved down by 2.
        const QSize s = part.avatar.deviceIndependentSize().toSize();
        p.drawPixmap(g.avatar.x(), g.avatar.y() + (part.side - s.height()) / 2, part.avatar);
    }
    const auto drawText = [&p, &local](const QRect& area, const QString& text, int natural, const QFont& font,
                                       const QColor& colour) {
        if (area.isNull() || text.isEmpty() || !area.intersects(local))
            return;
        p.setFont(font);
        p.setPen(colour);
        // The stored natural width saves measuring at each paint; the text is elided just where
        // the header was too narrow for it.
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   natural <= area.width() ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width()));
    };
    drawText(g.nick, part.content.nickname, part.nickWidth, f.nick, text1());
    drawText(g.replyTo, part.content.replyTo, part.replyToWidth, f.replyTo, replyToColour());
    // The quiet time and region still read on the tinted card.
    const QColor quiet = ReadableColour::on(text3(), ReadableColour::over(fill, CommentPanel::fill(dark())));
    drawText(g.time, part.content.time, part.timeWidth, f.small, quiet);
    drawText(g.region, part.content.region, part.regionWidth, f.small, quiet);

    // With a label in place the text would otherwise be painted twice.
    if (!part.textLabel && g.text.intersects(local)) {
        // Measuring may have left the layout at another width; when it already has this one the
        // call returns at once.
        layoutText(part, g.text.width());
        p.setPen(text1());
        p.save();
        // Word wrap does not break a word longer than the column; the clip keeps such a word
        // inside the text area.
        p.setClipRect(g.text);
        part.text->draw(&p, g.text.topLeft());
        p.restore();
    }

    // Marked only where the keyboard brought the focus (a click marks nothing).
    const Hit keyboard = KeyboardFocus::showsMark(this) ? actionHit(m_focusedAction) : Hit();
    const auto drawButton = [&](const QRect& area, const QString& text, int which) {
        if (area.isNull() || !area.intersects(local))
            return;
        const bool focused = keyboard == Hit{index, which};
        // The keyboard's button takes the look of one under the pointer, with the outline below to
        // tell it apart.
        const bool hot = focused || m_hot == Hit{index, which};
        if (hot) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(22, 119, 184, 46));
            p.drawRoundedRect(QRectF(area), 6, 6);
            if (focused) { // the keyboard's button is outlined as well
                p.setPen(QPen(kAccent, 1));
                p.setBrush(Qt::NoBrush);
                // A pen one pixel wide is centred on its path, so half a pixel inwards keeps the
                // line within the button and on whole pixels.
                p.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            }
            p.setBrush(Qt::NoBrush);
        }
        p.setFont(f.small);
        p.setPen(hot ? replyToColour() : text2());
        p.drawText(area, Qt::AlignCenter, text);
    };
    drawButton(g.reply, replyText(), ReplyButton);
    drawButton(g.remove, deleteText(), DeleteButton);
    p.restore();
}

void CommentCardFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The caches are keyed by width and need no clearing here; the labels are real children and
    // have to be moved.
    placeChildren();
}

void CommentCardFrame::forgetMeasures()
{
    // The fonts go together with what was measured in them, since new widths beside old ones would
    // misplace the pieces. The avatars do not depend on the font and stay.
    m_fonts.reset();
    for (const auto& part : m_parts)
        part->forget();
    m_heights.clear();
    m_replyRectsWidth = -1;
}

void CommentCardFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // This comes before the labels get their font, as fonts() would otherwise hand out the old
        // one.
        forgetMeasures();
        for (const auto& part : m_parts) {
            if (part->textLabel)
                part->textLabel->setFont(fonts().text); // measured again on demand
        }
        // The new font changes the height, so the layout has to ask for it again.
        updateGeometry();
        if (testAttribute(Qt::WA_Resized))
            placeChildren(); // else placed when the card first takes its width
    }
    QWidget::changeEvent(event);
}

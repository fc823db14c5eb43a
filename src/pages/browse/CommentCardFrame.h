#pragma once

#include "pages/browse/CommentTextLabel.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// One top-level comment of the comment drawer with its replies, painted as a
// single widget. The comment itself is part 0, its replies are parts 1 and on,
// each drawn as a card of its own inside the top-level card, indented below
// its content. Every part has a rounded tinted body (stronger for the
// top-level comment than for a reply) with an accent outline while the
// pointer is over it, the avatar, the header line (nickname, "@reply-to",
// relative time, region), the text (its line feeds kept, word-wrapped) and
// the "回复" and "删除" buttons as hot areas. A part's text becomes a
// selectable label only when the pointer first comes over it, so that
// hundreds of comments stay cheap to build, lay out and restyle. Colours
// follow the current theme at paint time.
//
// The buttons are the card's actions, in reading order. Tab brings the
// keyboard onto the card's first action (Shift+Tab onto its last) and moves
// on through the others before it leaves the card; Enter, Return and Space
// press the action the keyboard is on. Assistive tools see every action as a
// push button named by its text (CommentCardAccessible).
class CommentCardFrame : public QWidget
{
public:
    static constexpr int kTopLevelAlpha = 20;
    static constexpr int kReplyAlpha = 12;

    // What a part shows; every text is plain.
    struct Content
    {
        int commentId = 0;
        QString nickname;
        QString replyTo; // "@name", empty without a reply-to user
        QString time;    // the relative time
        QString createdAt;
        QString region;
        QString text;
        bool canDelete = false;
    };

    CommentCardFrame(const Content& content, int avatarSide, int fillAlpha, QWidget* parent = nullptr);
    ~CommentCardFrame() override;

    // Adds a reply below the ones already there; returns its part.
    int addReply(const Content& content, int avatarSide);
    // The top-level comment and its replies.
    int partCount() const { return int(m_parts.size()); }

    const Content& content(int part = 0) const;
    int fillAlpha(int part = 0) const;
    // The pointer is over the part (over the card, for part 0).
    bool isHovered(int part = 0) const;
    QPixmap avatar(int part = 0) const;
    void setAvatar(int part, const QPixmap& pixmap);
    // Takes the look of the current theme (after a theme change).
    void restyle();

    // Called by the buttons of every part: reply(comment id, nickname),
    // remove(comment id).
    std::function<void(int, const QString&)> onReply;
    std::function<void(int)> onRemove;

    // Where a part and its pieces are shown, in the card's coordinates at its
    // width; the delete area is null without a delete button.
    QRect partRect(int part) const;
    QRect avatarRect(int part = 0) const;
    QRect timeRect(int part = 0) const;
    // The "@name" a reply answers; null without one.
    QRect replyToRect(int part = 0) const;
    QRect textRect(int part = 0) const;
    QRect replyButtonRect(int part = 0) const;
    QRect deleteButtonRect(int part = 0) const;
    // The actions: the "回复" and "删除" buttons of every part, in reading
    // order.
    int actionCount() const;
    QString actionText(int action) const;
    QRect actionRect(int action) const;
    // The action the keyboard is on while the card has the focus, else -1.
    int focusedAction() const;
    // Gives the card the focus, on `action`.
    void focusAction(int action);
    // Presses `action` as a click on it would.
    void triggerAction(int action);

    // The tooltip at a point: the raw time over a part's time, else empty.
    QString toolTipAt(const QPoint& pos) const;
    // A part's selectable text, once the pointer has been over it.
    CommentTextLabel* textLabel(int part = 0) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Fonts;
    struct Geometry;
    struct Part;
    // A button of a part: the part, and 0 for "回复" or 1 for "删除".
    struct Hit
    {
        int part = -1;
        int button = -1;
        bool operator==(const Hit&) const = default;
    };

    const Fonts& fonts() const;
    void measure(Part& part) const;
    void layoutText(Part& part, int width) const;
    int textHeight(Part& part, int width) const;
    const Geometry& geometryAt(int part, int width) const;
    int partWidth(int part, int cardWidth) const;
    const QList<QRect>& replyRects() const;
    void placeChildren();
    void ensureTextLabel(int part);
    int partAt(const QPoint& pos) const;
    Hit buttonAt(const QPoint& pos) const;
    void setHoveredReply(int part);
    void setHot(const Hit& hit);
    Hit actionHit(int action) const;
    QRect hitRect(const Hit& hit) const;
    void press(const Hit& hit);
    void moveFocus(int action, bool reveal = true);
    void paintPart(QPainter& p, int part, const QRect& r, const QRect& dirty) const;
    void forgetMeasures();

    std::vector<std::unique_ptr<Part>> m_parts;
    bool m_hovered = false;
    int m_hoveredReply = 0; // the reply part under the pointer, 0 for none
    Hit m_hot;
    Hit m_pressed;
    int m_focusedAction = 0; // while the card has the focus
    mutable std::unique_ptr<Fonts> m_fonts;
    // The card's height by width; the scroll area asks for a few dozen widths
    // at most while it settles its scroll bar.
    mutable QHash<int, int> m_heights;
    // Where the replies stand at one card width.
    mutable QList<QRect> m_replyRects;
    mutable int m_replyRectsWidth = -1;
};

#pragma once

#include "pages/browse/CommentTextLabel.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>

// One comment card of the comment drawer, painted as a single widget: the
// rounded tinted body (stronger for a top-level card than for a reply) with an
// accent outline while the pointer is over it, the avatar, the header line
// (nickname, "@reply-to", relative time, region), the word-wrapped text and
// the "回复" and "删除" buttons as hot areas. A top-level card holds its reply
// cards below its own content. The text becomes a selectable label only when
// the pointer first comes over it, so that hundreds of cards stay cheap to
// build, lay out and restyle. Colours follow the current theme at paint time.
class CommentCardFrame : public QWidget
{
public:
    static constexpr int kTopLevelAlpha = 20;
    static constexpr int kReplyAlpha = 12;

    // What a card shows; every text is plain.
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

    CommentCardFrame(int fillAlpha, QWidget* parent = nullptr);
    CommentCardFrame(const Content& content, int avatarSide, int fillAlpha, QWidget* parent = nullptr);
    ~CommentCardFrame() override;

    int fillAlpha() const { return m_fillAlpha; }
    bool isHovered() const { return m_hovered; }
    const Content& content() const { return m_content; }
    QPixmap avatar() const { return m_avatar; }
    void setAvatar(const QPixmap& pixmap);
    void addReply(CommentCardFrame* reply);
    const QList<CommentCardFrame*>& replies() const { return m_replies; }
    // Takes the look of the current theme (after a theme change).
    void restyle();

    // Called by the buttons: reply(comment id, nickname), remove(comment id).
    std::function<void(int, const QString&)> onReply;
    std::function<void(int)> onRemove;

    // Where the parts are shown, in the card's coordinates at its width;
    // the delete area is null without a delete button.
    QRect avatarRect() const;
    QRect timeRect() const;
    QRect textRect() const;
    QRect replyButtonRect() const;
    QRect deleteButtonRect() const;
    // The tooltip at a point: the raw time over the time, else empty.
    QString toolTipAt(const QPoint& pos) const;
    // The selectable text, once the pointer has been over it.
    CommentTextLabel* textLabel() const { return m_textLabel; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry;
    const Geometry& geometryAt(int width) const;
    void measure() const;
    int textHeight(int width) const;
    void layoutText(int width) const;
    void placeChildren();
    void ensureTextLabel();
    int buttonAt(const QPoint& pos) const;
    void setHoveredButton(int button);

    int m_fillAlpha;
    bool m_hovered = false;
    int m_side = 0;
    Content m_content;
    QPixmap m_avatar;
    QList<CommentCardFrame*> m_replies;
    QPointer<CommentTextLabel> m_textLabel;
    int m_hoveredButton = -1;
    int m_pressedButton = -1;
    // The text laid out at one width; the card's heights by width.
    mutable std::unique_ptr<QTextLayout> m_text;
    mutable int m_textWidth = -1;
    mutable int m_textLinesHeight = 0;
    mutable QHash<int, int> m_heights; // the card's height by width, a few dozen at most
    // Fonts and text widths, measured once per font; geometry at one width.
    struct Measures;
    mutable std::unique_ptr<Measures> m_measures;
    mutable std::unique_ptr<Geometry> m_geometry;
    mutable int m_geometryWidth = -1;
    mutable QHash<int, int> m_textHeights; // by width, a few dozen at most
};

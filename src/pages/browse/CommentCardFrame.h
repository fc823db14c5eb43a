#pragma once

#include <QWidget>

// The rounded frame of one comment card in the comment drawer: a tinted body
// (stronger for a top-level card than for a reply) and an accent outline while
// the pointer is over it. It paints only itself; the card's content is laid
// out inside it by the drawer.
class CommentCardFrame : public QWidget
{
public:
    static constexpr int kTopLevelAlpha = 20;
    static constexpr int kReplyAlpha = 12;

    explicit CommentCardFrame(int fillAlpha, QWidget* parent = nullptr);
    ~CommentCardFrame() override;

    int fillAlpha() const { return m_fillAlpha; }
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_fillAlpha;
    bool m_hovered = false;
};

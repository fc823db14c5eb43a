#pragma once

#include <QHash>
#include <QLabel>

// The word-wrapped, selectable text of a comment card, made by the card the
// first time the pointer comes over its painted text. Its text is given once;
// the height it needs at a width is measured once per width and font.
class CommentTextLabel : public QLabel
{
public:
    CommentTextLabel(const QString& text, QWidget* parent);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QHash<int, int> m_heights; // by width
};

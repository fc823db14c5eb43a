/*
 * Keeps recent height-for-width results by width, so repeated layout queries do not wrap the text
 * again, and forgets them all when the font, style or contents rectangle changes.
 */
#include "pages/browse/CommentTextLabel.h"

#include <QEvent>

namespace {

constexpr int kMaxRemembered = 8;

} // namespace

CommentTextLabel::CommentTextLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setText(text);
}

int CommentTextLabel::heightForWidth(int width) const
{
    auto it = m_heights.constFind(width);
    if (it != m_heights.constEnd())
        return it.value();
    const int height = QLabel::heightForWidth(width);
    // A ninth distinct width empties the table before it is stored, so eight entries are the
    // ceiling.
    if (m_heights.size() >= kMaxRemembered)
        m_heights.clear();
    m_heights.insert(width, height);
    return height;
}

void CommentTextLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
        m_heights.clear();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

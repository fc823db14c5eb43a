/*
 * Wraps items into rows by one width rule that is applied twice: heightForWidth() adds up row
 * heights to report a height, and setGeometry() places the items. Both walk m_items in insertion
 * order using size hints, so a change to the break test or the spacing in one must be made in the
 * other, or the reported height no longer fits the rows.
 */
#include "pages/browse/FlowLayout.h"

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_spacing(std::max(0, spacing))
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

// With no items the result stays (-1, -1), an invalid QSize.
QSize FlowLayout::minimumSize() const
{
    // The widest and the tallest item, taken separately; no margins.
    QSize size(-1, -1);
    for (const QLayoutItem* item : m_items) {
        const QSize m = item->minimumSize();
        size.setWidth(std::max(size.width(), m.width()));
        size.setHeight(std::max(size.height(), m.height()));
    }
    return size;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    int x = rect.left();
    int y = rect.top();
    int lineHeight = 0;
    for (QLayoutItem* item : std::as_const(m_items)) {
        // right() is left + width - 1, hence the -1 in the test. With width 100 and spacing 16,
        // two 42-wide items fill the row exactly (42 + 16 + 42), while a 43-wide second item
        // wraps.
        const QSize s = item->sizeHint();
        // The first item of a row stays on it, however wide it is.
        if (x > rect.left() && x + s.width() - 1 > rect.right()) {
            x = rect.left();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        item->setGeometry(QRect(QPoint(x, y), s));
        lineHeight = std::max(lineHeight, s.height());
        x += s.width() + m_spacing;
    }
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// The caller owns the returned item. The null result past the end is what stops a takeAt(0) loop.
QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    int rowWidth = 0;
    int total = 0;
    int lineHeight = 0;
    for (const QLayoutItem* item : m_items) {
        const QSize s = item->sizeHint();
        if (rowWidth >= 1 && width < rowWidth + s.width()) {
            total += lineHeight + m_spacing;
            rowWidth = 0;
            lineHeight = 0;
        }
        lineHeight = std::max(lineHeight, s.height());
        rowWidth += s.width() + m_spacing;
    }
    return total + lineHeight;
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

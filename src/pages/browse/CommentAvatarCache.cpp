/*
 * Turns a user's picture into one round pixmap per configured side on insert, so that a later
 * lookup just picks the pixmap at the index of the asked size.
 */
#include "pages/browse/CommentAvatarCache.h"

#include "pages/browse/CommentPanel.h"

CommentAvatarCache::CommentAvatarCache(const QList<int>& sides, int capacity)
    : m_sides(sides)
    , m_users(qMax(1, capacity))
{
}

QPixmap CommentAvatarCache::avatar(int userId, int size)
{
    const QList<QPixmap>* rounded = m_users.object(userId);
    const int at = int(m_sides.indexOf(size));
    return rounded && at >= 0 ? rounded->value(at) : QPixmap();
}

void CommentAvatarCache::insert(int userId, const QImage& image)
{
    if (image.isNull())
        return;
    auto* rounded = new QList<QPixmap>;
    for (int side : std::as_const(m_sides))
        rounded->append(CommentPanel::roundedAvatar(image, side));
    // The cache owns the list from here on; a cost of 1 makes the capacity count users.
    m_users.insert(userId, rounded, 1);
}

#include "pages/browse/CommentAvatarCache.h"

#include "pages/browse/CommentPanel.h"

CommentAvatarCache::CommentAvatarCache(int capacity)
    : m_images(qMax(1, capacity))
{
}

QPixmap CommentAvatarCache::avatar(int userId, int size)
{
    const QImage* image = m_images.object(userId);
    return image ? CommentPanel::roundedAvatar(*image, size) : QPixmap();
}

void CommentAvatarCache::insert(int userId, const QImage& image)
{
    if (!image.isNull())
        m_images.insert(userId, new QImage(image), 1);
}

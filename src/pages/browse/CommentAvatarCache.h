#pragma once

#include <QCache>
#include <QImage>
#include <QPixmap>

// The comment drawer's avatars by user id, decoded once at the size the cards
// show them (about 4.5 KiB each). It keeps at most `capacity` users, the least
// recently used going first, so rebuilding the cards asks the service only for
// users it has not seen lately.
class CommentAvatarCache
{
public:
    static constexpr int kDefaultCapacity = 1024;

    explicit CommentAvatarCache(int capacity = kDefaultCapacity);

    bool contains(int userId) const { return m_images.contains(userId); }
    // The round avatar of the user at `size`, or a null pixmap when the user
    // is not cached.
    QPixmap avatar(int userId, int size);
    void insert(int userId, const QImage& image);
    void clear() { m_images.clear(); }

    int count() const { return int(m_images.count()); }
    int capacity() const { return int(m_images.maxCost()); }

private:
    QCache<int, QImage> m_images;
};

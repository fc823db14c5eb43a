#pragma once

#include <QCache>
#include <QImage>
#include <QList>
#include <QPixmap>

// The comment drawer's avatars by user id, rounded once at each side the
// cards show them (about 8 KiB a user for the two sides). It keeps at most
// `capacity` users, the least recently used going first, so rebuilding the
// cards asks the service only for users it has not seen lately and paints no
// avatar again.
class CommentAvatarCache
{
public:
    static constexpr int kDefaultCapacity = 1024;

    explicit CommentAvatarCache(const QList<int>& sides, int capacity = kDefaultCapacity);

    bool contains(int userId) const { return m_users.contains(userId); }
    // The round avatar of the user at `size`, or a null pixmap when the user
    // is not cached or `size` is none of the sides.
    QPixmap avatar(int userId, int size);
    void insert(int userId, const QImage& image);
    void clear() { m_users.clear(); }

    int count() const { return int(m_users.count()); }
    int capacity() const { return int(m_users.maxCost()); }

private:
    QList<int> m_sides;
    QCache<int, QList<QPixmap>> m_users; // the rounded avatar at each side
};

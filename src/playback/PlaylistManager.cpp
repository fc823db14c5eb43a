#include "playback/PlaylistManager.h"

#include "library/PlaylistDatabase.h"

#include <QDebug>
#include <QFileInfo>

namespace {

const QString kList = QStringLiteral("list");
const QString kSingle = QStringLiteral("single");
const QString kRandom = QStringLiteral("random");

QString canonicalPathOf(const QString& localPath)
{
    return localPath.isEmpty() ? QString() : QFileInfo(localPath).canonicalFilePath();
}

// Non-negative remainder: a stored index may be any int, also a negative one.
int wrapIndex(qint64 value, qint64 count)
{
    return int(((value % count) + count) % count);
}

PlaylistDatabase* db()
{
    return PlaylistDatabase::instance();
}

} // namespace

PlaylistManager* PlaylistManager::instance()
{
    static PlaylistManager manager;
    return &manager;
}

PlaylistManager::PlaylistManager(QObject* parent)
    : QObject(parent)
{
    // Created first, so that the store outlives the process-wide queue.
    db();
}

PlaylistManager::~PlaylistManager() = default;

PlaylistManager::EntryKey PlaylistManager::entryKeyOf(const MusicInfo& track)
{
    EntryKey k;
    if (!track.localPath.isEmpty()) {
        k.canonicalPath = canonicalPathOf(track.localPath);
        k.key = QStringLiteral("L:") + (k.canonicalPath.isEmpty() ? track.localPath : k.canonicalPath);
    } else {
        k.key = QStringLiteral("R:") + QString::number(track.id);
    }
    return k;
}

QString PlaylistManager::trackKey(const MusicInfo& track)
{
    return entryKeyOf(track).key;
}

bool PlaylistManager::validTrackKey(const MusicInfo& track, QString& key)
{
    if (track.localPath.isEmpty() && track.id < 1)
        return false;
    key = trackKey(track);
    return true;
}

// ---- entries and their keys ----

void PlaylistManager::entriesChanged()
{
    m_poolValid = false;
}

void PlaylistManager::setEntries(const QList<MusicInfo>& tracks)
{
    m_playlist = tracks;
    m_keys.clear();
    m_keys.reserve(tracks.size());
    for (const MusicInfo& t : tracks)
        m_keys.append(entryKeyOf(t));
    entriesChanged();
}

void PlaylistManager::appendEntry(const MusicInfo& track, const EntryKey& key)
{
    m_playlist.append(track);
    m_keys.append(key);
    entriesChanged();
}

void PlaylistManager::insertEntry(int index, const MusicInfo& track, const EntryKey& key)
{
    m_playlist.insert(index, track);
    m_keys.insert(index, key);
    entriesChanged();
}

void PlaylistManager::removeEntry(int index)
{
    m_playlist.removeAt(index);
    m_keys.removeAt(index);
    entriesChanged();
}

void PlaylistManager::clearEntries()
{
    m_playlist.clear();
    m_keys.clear();
    entriesChanged();
}

void PlaylistManager::ensurePool() const
{
    if (m_poolValid)
        return;
    m_pool.clear();
    m_firstIndexOfKey.clear();
    m_firstIndexOfKey.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString& key = m_keys.at(i).key;
        if (!m_firstIndexOfKey.contains(key)) {
            m_firstIndexOfKey.insert(key, i);
            m_pool.append(key);
        }
    }
    m_poolValid = true;
}

void PlaylistManager::makeFirstEntryCurrent()
{
    // Silent, but stored: the caller that then picks this entry with
    // setCurrentIndex(0) finds nothing to change, and a restart must still
    // know which track was current.
    m_currentIndex = 0;
    db()->setQueueCurrentIndex(0);
}

bool PlaylistManager::currentIsValid() const
{
    return m_currentIndex >= 0 && m_currentIndex < m_playlist.size();
}

QList<QString> PlaylistManager::poolKeys() const
{
    ensurePool();
    return m_pool;
}

int PlaylistManager::indexOfKey(const QString& key) const
{
    if (key.isEmpty())
        return -1;
    ensurePool();
    return m_firstIndexOfKey.value(key, -1);
}

int PlaylistManager::indexOfId(int id) const
{
    for (int i = 0; i < m_playlist.size(); ++i) {
        if (m_playlist.at(i).id == id)
            return i;
    }
    return -1;
}

MusicInfo PlaylistManager::lastPlayedMusic() const
{
    return currentIsValid() ? m_playlist.at(m_currentIndex) : MusicInfo();
}

// ---- persistence ----

void PlaylistManager::persistShuffleState()
{
    m_shuffleStore.save();
}

void PlaylistManager::syncShufflePool()
{
    m_shuffle.syncPool(poolKeys());
    persistShuffleState();
}

void PlaylistManager::load()
{
    PlaylistDatabase* store = db();
    setEntries(store->getQueue());
    m_currentIndex = store->getQueueCurrentIndex();
    m_playMode = store->getQueuePlayMode();
    m_pendingKey.clear();
    m_shuffle.reset();
    m_shuffleStore.load(m_shuffle);
    m_shuffle.syncPool(poolKeys());
}

void PlaylistManager::save()
{
    db()->setQueueMusic(m_playlist, m_currentIndex);
    db()->setQueuePlayMode(m_playMode);
    persistShuffleState();
}

// ---- changes of the queue ----

void PlaylistManager::addToPlaylist(const MusicInfo& track)
{
    const EntryKey key = entryKeyOf(track);
    bool duplicate = false;
    if (!key.canonicalPath.isEmpty()) {
        for (const EntryKey& k : std::as_const(m_keys)) {
            if (k.canonicalPath == key.canonicalPath) {
                duplicate = true;
                break;
            }
        }
    } else if (track.id >= 1) {
        duplicate = indexOfId(track.id) >= 0;
    }
    if (duplicate)
        return;

    appendEntry(track, key);
    db()->addToQueue(track);
    if (m_currentIndex == -1)
        makeFirstEntryCurrent();
    syncShufflePool();
    emit playlistChanged();
}

void PlaylistManager::addAllToPlaylist(const QList<MusicInfo>& tracks)
{
    if (tracks.isEmpty())
        return;

    QSet<QString> collected;
    collected.reserve(m_playlist.size() + tracks.size());
    for (int i = 0; i < m_playlist.size(); ++i) {
        const MusicInfo& entry = m_playlist.at(i);
        if (!entry.localPath.isEmpty() || entry.id >= 1)
            collected.insert(m_keys.at(i).key);
    }

    QList<MusicInfo> taken;
    for (const MusicInfo& track : tracks) {
        const bool hasKey = !track.localPath.isEmpty() || track.id >= 1;
        const EntryKey key = entryKeyOf(track);
        if (hasKey) {
            if (collected.contains(key.key))
                continue;
            collected.insert(key.key);
        }
        taken.append(track);
        appendEntry(track, key);
    }

    if (!taken.isEmpty())
        db()->addAllToQueue(taken);
    if (m_currentIndex == -1 && !m_playlist.isEmpty())
        makeFirstEntryCurrent();
    syncShufflePool();
    emit playlistChanged();
}

void PlaylistManager::replacePlaylist(const QList<MusicInfo>& tracks, int index)
{
    clearEntries();
    QSet<QString> seen;
    for (const MusicInfo& track : tracks) {
        const EntryKey key = entryKeyOf(track);
        if (seen.contains(key.key))
            continue;
        seen.insert(key.key);
        appendEntry(track, key);
    }

    m_currentIndex = m_playlist.isEmpty() ? -1 : std::clamp(index, 0, int(m_playlist.size()) - 1);
    m_pendingKey.clear();
    db()->setQueueMusic(m_playlist, m_currentIndex);
    syncShufflePool();
    emit playlistChanged();
    emit currentIndexChanged(m_currentIndex);
}

bool PlaylistManager::playNext(const MusicInfo& track)
{
    const EntryKey key = entryKeyOf(track);
    const bool hadCurrent = currentIsValid();

    int found = indexOfKey(key.key);
    if (found < 0) {
        appendEntry(track, key);
        found = int(m_playlist.size()) - 1;
    }

    if (hadCurrent) {
        if (found != m_currentIndex) {
            const MusicInfo entry = m_playlist.at(found);
            const EntryKey entryKey = m_keys.at(found);
            removeEntry(found);
            if (found < m_currentIndex)
                --m_currentIndex;
            insertEntry(m_currentIndex + 1, entry, entryKey);
        }
        m_pendingKey = key.key;
        db()->setQueueMusic(m_playlist, m_currentIndex);
        syncShufflePool();
        emit playlistChanged();
        return true;
    }

    m_currentIndex = found;
    m_pendingKey.clear();
    db()->setQueueMusic(m_playlist, m_currentIndex);
    syncShufflePool();
    emit playlistChanged();
    emit currentIndexChanged(m_currentIndex);
    return false;
}

void PlaylistManager::removeFromPlaylist(int musicId)
{
    removeAllFromPlaylist({musicId});
}

void PlaylistManager::removeAllFromPlaylist(const QList<int>& musicIds)
{
    QHash<int, int> left; // entries still to take per id
    for (int id : musicIds)
        ++left[id];

    // One pass: each entry goes when its id has removals left, so that the
    // first entries of an id go first. An entry before the current one shifts
    // it down; when the current entry itself goes, the first kept entry after
    // it becomes current, else the new last one. A stale index beyond the end
    // ends on the new last entry, a negative one stays as it is.
    const int current = m_currentIndex;
    QList<MusicInfo> keptTracks;
    QList<EntryKey> keptKeys;
    keptTracks.reserve(m_playlist.size());
    keptKeys.reserve(m_keys.size());
    int newCurrent = -1;
    for (int i = 0; i < m_playlist.size(); ++i) {
        const auto it = left.find(m_playlist.at(i).id);
        if (it != left.end() && *it > 0) {
            --*it;
            if (m_keys.at(i).key == m_pendingKey)
                m_pendingKey.clear();
            continue;
        }
        if (newCurrent < 0 && current >= 0 && i >= current)
            newCurrent = int(keptTracks.size());
        keptTracks.append(m_playlist.at(i));
        keptKeys.append(m_keys.at(i));
    }
    if (keptTracks.size() == m_playlist.size())
        return; // nothing matched

    m_playlist = std::move(keptTracks);
    m_keys = std::move(keptKeys);
    entriesChanged();
    if (current >= 0)
        m_currentIndex = newCurrent >= 0 ? newCurrent : int(m_playlist.size()) - 1;

    db()->setQueueMusic(m_playlist, m_currentIndex);
    db()->setQueuePlayMode(m_playMode);
    persistShuffleState();
    emit playlistChanged();
}

void PlaylistManager::clearPlaylist()
{
    clearEntries();
    m_currentIndex = -1;
    m_pendingKey.clear();
    m_shuffle.reset();
    db()->clearQueue();
    m_shuffleStore.forget();
    persistShuffleState();
    emit playlistChanged();
}

void PlaylistManager::setPlayable(int musicId, bool playable)
{
    if (musicId < 1)
        return;
    bool changed = false;
    for (MusicInfo& entry : m_playlist) {
        if (entry.id == musicId && entry.playable != playable) {
            entry.playable = playable;
            changed = true;
        }
    }
    if (changed)
        emit playlistChanged();
}

// ---- mode and position ----

void PlaylistManager::setPlayMode(const QString& mode)
{
    m_playMode = mode;
    db()->setQueuePlayMode(mode);
    syncShufflePool();
    emit playModeChanged(mode);
}

void PlaylistManager::togglePlayMode()
{
    if (m_playMode == kList)
        setPlayMode(kSingle);
    else if (m_playMode == kSingle)
        setPlayMode(kRandom);
    else
        setPlayMode(kList);
}

void PlaylistManager::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    if (m_playMode == kRandom && index >= 0 && index < m_playlist.size()) {
        m_shuffle.onUserPicked(m_keys.at(index).key, poolKeys());
        persistShuffleState();
    }
    m_currentIndex = index;
    db()->setQueueCurrentIndex(index);
    emit currentIndexChanged(index);
}

int PlaylistManager::nextIndex()
{
    if (m_playlist.isEmpty())
        return -1;

    if (!m_pendingKey.isEmpty()) {
        const QString key = m_pendingKey;
        m_pendingKey.clear();
        const int i = indexOfKey(key);
        if (i >= 0) {
            if (m_playMode == kRandom) {
                m_shuffle.onUserPicked(key, poolKeys());
                persistShuffleState();
            }
            return i;
        }
    }

    if (m_playMode == kSingle)
        return m_currentIndex;
    if (m_playMode != kRandom)
        return wrapIndex(qint64(m_currentIndex) + 1, m_playlist.size());

    const QString key = m_shuffle.commitNext(poolKeys());
    persistShuffleState();
    const int i = indexOfKey(key);
    if (i >= 0) {
        qDebug() << "[随机播放] 下一首:" << m_playlist.at(i).title << "游标:" << m_shuffle.cursor() << "/"
                 << m_shuffle.bag().size() << "待播:" << m_shuffle.pendingCount();
        return i;
    }
    qWarning() << "[随机播放] 洗牌袋未能给出下一首，队列大小:" << m_playlist.size();
    return -1;
}

int PlaylistManager::previousIndex()
{
    if (m_playlist.isEmpty())
        return -1;
    if (m_playMode == kRandom) {
        const QString key = m_shuffle.previous(poolKeys());
        persistShuffleState();
        const int i = indexOfKey(key);
        if (i >= 0)
            return i;
    }
    return wrapIndex(qint64(m_playlist.size()) + m_currentIndex - 1, m_playlist.size());
}

/*
 * Keeps the play queue, its current index, the play mode and the shuffle bag in step with the
 * database, and works out which entry follows or precedes the current one. Adding, replacing,
 * moving and removing entries share one path: the result is offered to the store first, then taken
 * into m_playlist and m_keys, and the cached pool is marked stale. A refused write ends in
 * refuse(), which may reload the stored queue before it signals. The shuffle bag deals in track
 * keys rather than positions, so indexOfKey() turns its answers back into indexes. Until load()
 * has run, the queue is empty.
 */
#include "playback/PlaylistManager.h"

#include "library/PlaylistDatabase.h"

#include <QDebug>
#include <QFileInfo>

namespace {

const QString kList = QStringLiteral("list");
const QString kSingle = QStringLiteral("single");
const QString kRandom = QStringLiteral("random");

// Resolves links and relative parts, so that two spellings of one file compare equal. This asks
// the file system and gives an empty string for a missing file.
QString canonicalPathOf(const QString& localPath)
{
    return localPath.isEmpty() ? QString() : QFileInfo(localPath).canonicalFilePath();
}

// Non-negative remainder: a stored index may be any int, also a negative one.
int wrapIndex(qint64 value, qint64 count)
{
    // C++ keeps the sign of the dividend: -3 % 5 is -3, adding 5 gives 2, and the second remainder
    // brings values that were already positive back into range. The count must not be 0; both
    // callers return early on an empty queue.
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
        // A missing file still needs a key, so the path as given stands in; canonicalPath stays
        // empty to show that the file was not found.
        k.key = QStringLiteral("L:") + (k.canonicalPath.isEmpty() ? track.localPath : k.canonicalPath);
    } else {
        // Tracks with neither a path nor a real id would share a key such as "R:0", which is why
        // validTrackKey() and addAllToPlaylist() look at the id before they rely on the key.
        k.key = QStringLiteral("R:") + QString::number(track.id);
    }
    return k;
}

QString PlaylistManager::trackKey(const MusicInfo& track)
{
    return entryKeyOf(track).key;
}

// On false, `key` keeps whatever the caller had in it.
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
    // Has to follow each change of m_keys. Otherwise indexOfKey() would go on answering with
    // positions of the old order, which may lie beyond the new end.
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

// Rebuilds the pool lazily, so that a run of appends costs one rebuild at the next lookup instead
// of one each.
void PlaylistManager::ensurePool() const
{
    if (m_poolValid)
        return;
    m_pool.clear();
    m_firstIndexOfKey.clear();
    m_firstIndexOfKey.reserve(m_keys.size());
    for (int i = 0; i < m_keys.size(); ++i) {
        const QString& key = m_keys.at(i).key;
        // The first occurrence wins: keys A, B, A give the pool A, B, with A at index 0.
        if (!m_firstIndexOfKey.contains(key)) {
            m_firstIndexOfKey.insert(key, i);
            m_pool.append(key);
        }
    }
    m_poolValid = true;
}

// Must be called before the new entries join m_playlist, since it joins the two lists itself;
// afterwards they would be stored twice. Memory is left alone, so the caller makes the same change
// once this answers true.
bool PlaylistManager::storeAppend(const QList<MusicInfo>& added)
{
    if (m_currentIndex != -1)
        return added.size() == 1 ? db()->addToQueue(added.first()) : db()->addAllToQueue(added);
    // The first entry becomes current, stored with the entries in one step:
    // a restart must know which track was current.
    return db()->setQueueMusic(m_playlist + added, 0);
}

// Answers false in every case, so that callers can return its result directly.
bool PlaylistManager::refuse(bool playMode)
{
    // Another copy of the program changed the entries since they were read
    // here: what it stored is taken up, so that what is shown is what is
    // kept and the next change starts from it.
    if (db()->lastWriteFailure() == PlaylistDatabase::WriteFailure::ChangedElsewhere) {
        // Reloading comes before the signals, so that listeners already read the stored queue. It
        // also drops a waiting play-next pick.
        load();
        emit playlistChanged();
        emit currentIndexChanged(m_currentIndex);
    }
    emit changeRefused(playMode);
    return false;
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
    // The bag is matched to the current entries before it is saved, so that the stored shuffle
    // state belongs to the queue as it now is.
    m_shuffle.syncPool(poolKeys());
    persistShuffleState();
}

void PlaylistManager::load()
{
    PlaylistDatabase* store = db();
    // The revision read with the entries: a write over another copy's later
    // change of them is refused rather than made. Read again when another
    // copy wrote meanwhile.
    qint64 revision = store->queueRevision();
    // Entries count as read whole when the revision is the same on both sides of the read. With 7
    // before and 8 after, they are read again and accepted if the revision is still 8. Three reads
    // at most, so that a busy writer cannot hold up the GUI thread here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        setEntries(store->getQueue());
        const qint64 after = store->queueRevision();
        if (after == revision)
            break;
        revision = after;
    }
    store->setKnownQueueRevision(revision);
    m_currentIndex = store->getQueueCurrentIndex();
    m_playMode = store->getQueuePlayMode();
    m_pendingKey.clear();
    // The bag is emptied before the stored state is read into it, then matched to the entries just
    // loaded, which may differ from those it was saved with.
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

bool PlaylistManager::addToPlaylist(const MusicInfo& track)
{
    const EntryKey key = entryKeyOf(track);
    bool duplicate = false;
    // A file that exists is compared by its real path, so a link to a queued file counts as
    // queued. A missing file or a track without a path falls back to its id; with an id below 1
    // nothing can be compared and the track is added.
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
        return true;

    if (!storeAppend({track}))
        return refuse(false);
    appendEntry(track, key);
    // Mirrors the index 0 that storeAppend() has just stored for a queue without a current entry.
    if (m_currentIndex == -1)
        m_currentIndex = 0;
    syncShufflePool();
    emit playlistChanged();
    return true;
}

bool PlaylistManager::addAllToPlaylist(const QList<MusicInfo>& tracks)
{
    if (tracks.isEmpty())
        return true;

    QSet<QString> collected;
    collected.reserve(m_playlist.size() + tracks.size());
    for (int i = 0; i < m_playlist.size(); ++i) {
        const MusicInfo& entry = m_playlist.at(i);
        // Entries without a usable key stay out of the set, as their shared key would make
        // unrelated tracks look like repeats.
        if (!entry.localPath.isEmpty() || entry.id >= 1)
            collected.insert(m_keys.at(i).key);
    }

    QList<MusicInfo> taken;
    QList<EntryKey> takenKeys;
    for (const MusicInfo& track : tracks) {
        const bool hasKey = !track.localPath.isEmpty() || track.id >= 1;
        const EntryKey key = entryKeyOf(track);
        if (hasKey) {
            if (collected.contains(key.key))
                continue;
            // Added at once, so that a repeat within `tracks` itself is dropped as well as one
            // already queued.
            collected.insert(key.key);
        }
        taken.append(track);
        takenKeys.append(key);
    }

    if (!taken.isEmpty()) {
        if (!storeAppend(taken))
            return refuse(false);
        for (int i = 0; i < taken.size(); ++i)
            appendEntry(taken.at(i), takenKeys.at(i));
        if (m_currentIndex == -1)
            m_currentIndex = 0;
    }
    // Reached also when every track was a repeat: the queue is not written then, but listeners are
    // still told.
    syncShufflePool();
    emit playlistChanged();
    return true;
}

bool PlaylistManager::replacePlaylist(const QList<MusicInfo>& tracks, int index)
{
    QList<MusicInfo> kept;
    QList<EntryKey> keptKeys;
    QHash<QString, int> keptAt;
    // The entry `index` names keeps its place among the kept ones, whatever
    // repeats before it were dropped.
    int current = -1;
    for (int i = 0; i < tracks.size(); ++i) {
        EntryKey key = entryKeyOf(tracks.at(i));
        auto at = keptAt.constFind(key.key);
        if (at == keptAt.constEnd()) {
            // The size before the append is the position the entry is about to take.
            at = keptAt.insert(key.key, int(kept.size()));
            kept.append(tracks.at(i));
            keptKeys.append(std::move(key));
        }
        // For a repeat, `at` points to the copy kept earlier. Tracks A, B, A, C with index 2 keep
        // A, B, C and make A current at 0; index 3 gives C at 2.
        if (i == index)
            current = *at;
    }
    // Only an index outside `tracks` gets here: with three entries kept, 9 becomes 2 and -1
    // becomes 0.
    if (current < 0)
        current = kept.isEmpty() ? -1 : std::clamp(index, 0, int(kept.size()) - 1);
    if (!db()->setQueueMusic(kept, current))
        return refuse(false);

    m_playlist = std::move(kept);
    m_keys = std::move(keptKeys);
    entriesChanged();
    m_currentIndex = current;
    m_pendingKey.clear();
    syncShufflePool();
    emit playlistChanged();
    emit currentIndexChanged(m_currentIndex);
    return true;
}

PlaylistManager::NextPlacement PlaylistManager::playNext(const MusicInfo& track)
{
    const EntryKey key = entryKeyOf(track);
    const bool hadCurrent = currentIsValid();

    // Worked out on copies: memory changes only once the store took the queue.
    QList<MusicInfo> entries = m_playlist;
    QList<EntryKey> keys = m_keys;
    int current = m_currentIndex;
    // The lookup uses m_keys, which still equals the copy, so the index fits both.
    int found = indexOfKey(key.key);
    if (found < 0) {
        entries.append(track);
        keys.append(key);
        found = int(entries.size()) - 1;
    }
    if (hadCurrent) {
        if (found != current) {
            const MusicInfo entry = entries.takeAt(found);
            const EntryKey entryKey = keys.takeAt(found);
            // Taking an entry from before the current one moves the current one down. In A, B, C,
            // D with C current at 2, picking A leaves B, C, D with C at 1, and A goes in at 2: B,
            // C, A, D.
            if (found < current)
                --current;
            entries.insert(current + 1, entry);
            keys.insert(current + 1, entryKey);
        }
    } else {
        current = found;
    }
    if (!db()->setQueueMusic(entries, current)) {
        refuse(false);
        return NextPlacement::Refused;
    }

    m_playlist = std::move(entries);
    m_keys = std::move(keys);
    entriesChanged();
    m_currentIndex = current;
    // Standing behind the current entry is enough in list mode only; the pick makes nextIndex()
    // choose this track in the other modes too. When the track is itself the current entry,
    // nothing moves and the pick makes it play again.
    m_pendingKey = hadCurrent ? key.key : QString();
    syncShufflePool();
    emit playlistChanged();
    if (hadCurrent)
        return NextPlacement::Queued;
    emit currentIndexChanged(m_currentIndex);
    return NextPlacement::MadeCurrent;
}

bool PlaylistManager::removeFromPlaylist(int musicId)
{
    return removeAllFromPlaylist({musicId});
}

bool PlaylistManager::removeAllFromPlaylist(const QList<int>& musicIds)
{
    // Ids {7, 7, 9} allow two removals of 7 and one of 9; further entries with those ids stay.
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
    bool pendingGoes = false;
    for (int i = 0; i < m_playlist.size(); ++i) {
        const auto it = left.find(m_playlist.at(i).id);
        if (it != left.end() && *it > 0) {
            --*it;
            if (m_keys.at(i).key == m_pendingKey)
                pendingGoes = true;
            continue;
        }
        // The number kept so far is the position this entry will take. With A, B, C, D, C current
        // at 2 and B and C removed, D is the first kept entry from there on and becomes current at
        // 1.
        if (newCurrent < 0 && current >= 0 && i >= current)
            newCurrent = int(keptTracks.size());
        keptTracks.append(m_playlist.at(i));
        keptKeys.append(m_keys.at(i));
    }
    if (keptTracks.size() == m_playlist.size())
        return true; // nothing matched
    // With nothing kept from the current entry onwards, the new last entry takes over; if all
    // entries went, the size 0 gives -1, meaning no current entry.
    const int storedCurrent = current >= 0 ? (newCurrent >= 0 ? newCurrent : int(keptTracks.size()) - 1) : current;
    if (!db()->setQueueMusic(keptTracks, storedCurrent))
        return refuse(false);

    m_playlist = std::move(keptTracks);
    m_keys = std::move(keptKeys);
    entriesChanged();
    m_currentIndex = storedCurrent;
    if (pendingGoes)
        m_pendingKey.clear();
    persistShuffleState();
    emit playlistChanged();
    return true;
}

bool PlaylistManager::clearPlaylist(int keepIndex)
{
    QList<MusicInfo> kept;
    // Copied before the store is cleared; an index outside the queue keeps nothing.
    if (keepIndex >= 0 && keepIndex < m_playlist.size())
        kept.append(m_playlist.at(keepIndex));
    if (!db()->clearQueue(kept, kept.isEmpty() ? -1 : 0))
        return refuse(false);

    setEntries(kept);
    m_currentIndex = kept.isEmpty() ? -1 : 0;
    m_pendingKey.clear();
    // The bag starts over before the sync, so that its new round is built from what was kept and
    // not from the old order.
    m_shuffle.reset();
    m_shuffleStore.forget();
    syncShufflePool();
    emit playlistChanged();
    return true;
}

// Changes the entries in memory without writing to the store. All entries with the id are marked,
// and one signal covers them. Keys do not depend on this flag, so the pool stays valid.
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

bool PlaylistManager::setPlayMode(const QString& mode)
{
    if (!db()->setQueuePlayMode(mode))
        return refuse(true);
    m_playMode = mode;
    syncShufflePool();
    emit playModeChanged(mode);
    return true;
}

bool PlaylistManager::togglePlayMode()
{
    if (m_playMode == kList)
        return setPlayMode(kSingle);
    if (m_playMode == kSingle)
        return setPlayMode(kRandom);
    // Closes the circle list, single, random; a mode string that is none of these also comes back
    // to list.
    return setPlayMode(kList);
}

void PlaylistManager::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    // In random mode the bag has to learn of a direct choice, so that its order goes on from that
    // track. An index outside the queue has no key and skips this, yet still becomes the current
    // index below.
    if (m_playMode == kRandom && index >= 0 && index < m_playlist.size()) {
        m_shuffle.onUserPicked(m_keys.at(index).key, poolKeys());
        persistShuffleState();
    }
    m_currentIndex = index;
    // Playback moves on either way; a position the store refused is said
    // once, until a later one is kept again.
    const bool stored = db()->setQueueCurrentIndex(index);
    // With positions refused, refused, stored and refused again, the first and the last refusal
    // are announced.
    const bool firstRefusal = !stored && !m_positionUnsaved;
    m_positionUnsaved = !stored;
    emit currentIndexChanged(index);
    if (firstRefusal)
        emit positionNotSaved();
}

// Not a mere query: it uses up the play-next pick or advances the shuffle bag, so each call counts
// as a step. m_currentIndex is left for setCurrentIndex() to change.
int PlaylistManager::nextIndex()
{
    if (m_playlist.isEmpty())
        return -1;

    if (!m_pendingKey.isEmpty()) {
        const QString key = m_pendingKey;
        // Cleared before the lookup, so that the pick is spent even when its track has left the
        // queue; the play mode then decides.
        m_pendingKey.clear();
        const int i = indexOfKey(key);
        if (i >= 0) {
            if (m_playMode == kRandom) {
                // The pick bypassed the bag, which is told so that its later steps continue from
                // this track.
                m_shuffle.onUserPicked(key, poolKeys());
                persistShuffleState();
            }
            return i;
        }
    }

    if (m_playMode == kSingle)
        return m_currentIndex;
    // Any mode other than single and random steps in order. With 5 entries, index 4 wraps to 0,
    // and -1 (nothing current) gives 0. Widening before the addition keeps the largest int from
    // overflowing.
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
    // Steps back through the bag; when that yields no queued track, the entry before the current
    // one in queue order is used instead.
    if (m_playMode == kRandom) {
        const QString key = m_shuffle.previous(poolKeys());
        persistShuffleState();
        const int i = indexOfKey(key);
        if (i >= 0)
            return i;
    }
    // With 5 entries, index 0 gives 5 + 0 - 1 = 4, the last entry, and index 3 gives 7, which
    // wraps to 2.
    return wrapIndex(qint64(m_playlist.size()) + m_currentIndex - 1, m_playlist.size());
}

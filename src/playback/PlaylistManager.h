#pragma once

#include "playback/ShuffleBag.h"
#include "playback/ShuffleStateStore.h"
#include "service/MusicInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QRandomGenerator64;

// The program's one local play queue: the queued tracks in play order, the
// current entry, the play mode ("list", "single", "random"), a one-shot pick
// of the track to play next and the shuffle bag behind "random". It answers
// which entry comes next or before and writes every change through to the
// database's play-queue store. A change of the entries or of the play mode is
// stored first and made only when the store took it: when the store refuses
// it (a full disk, a read-only library) nothing changes, the operation
// answers false and changeRefused() tells the window. It never starts
// playback itself.
// GUI thread only.
class PlaylistManager : public QObject
{
    Q_OBJECT

public:
    static PlaylistManager* instance();

    // Tests construct their own; the program uses instance().
    explicit PlaylistManager(QObject* parent = nullptr);
    ~PlaylistManager() override;

    // "L:" + canonical path of the local file (the path as given when it does
    // not exist), else "R:" + the music id.
    static QString trackKey(const MusicInfo& track);
    // As trackKey, except that a track without a local path and an id below 1
    // has no key.
    static bool validTrackKey(const MusicInfo& track, QString& key);

    void load();
    void save();

    // Each of these answers false only when the store refused the change;
    // a track that is queued already is no refusal.
    bool addToPlaylist(const MusicInfo& track);
    bool addAllToPlaylist(const QList<MusicInfo>& tracks);
    // Repeats of a track are dropped; the entry at `index` of `tracks` becomes
    // the current one (an index outside the list is limited to the kept ones).
    bool replacePlaylist(const QList<MusicInfo>& tracks, int index);
    enum class NextPlacement { Queued, MadeCurrent, Refused };
    // Queued: the track now follows the current entry. MadeCurrent: nothing
    // was current and the track became the current entry (the caller plays
    // it). Refused: the store refused the change; nothing changed.
    NextPlacement playNext(const MusicInfo& track);
    bool removeFromPlaylist(int musicId);
    // Removes in one step what removeFromPlaylist would remove for each id in
    // turn (an id listed n times takes the first n entries of that id), with
    // the same current entry and play-next pick afterwards; one write of the
    // queue and one playlistChanged.
    bool removeAllFromPlaylist(const QList<int>& musicIds);
    // Empties the queue; the entry at `keepIndex`, when there is one, stays
    // as the only and current entry. The play mode is kept, in memory and
    // stored, however the queue is cleared.
    bool clearPlaylist(int keepIndex = -1);
    void setPlayable(int musicId, bool playable);

    bool setPlayMode(const QString& mode);
    bool togglePlayMode();
    void setCurrentIndex(int index);

    int nextIndex();
    int previousIndex();

    MusicInfo lastPlayedMusic() const;
    QList<QString> poolKeys() const;
    int indexOfKey(const QString& key) const;
    // The first entry whose track has this id (a service id or a local
    // file's), or -1.
    int indexOfId(int id) const;

    void syncShufflePool();
    // Makes the shuffle state durable now (a small journal; the full form
    // follows on a worker thread when the journal has grown).
    void persistShuffleState();
    ShuffleStateStore& shuffleStateStore() { return m_shuffleStore; }

    const QList<MusicInfo>& playlist() const { return m_playlist; }
    int count() const { return int(m_playlist.size()); }
    int currentIndex() const { return m_currentIndex; }
    const QString& playMode() const { return m_playMode; }
    const ShuffleBag& shuffleBag() const { return m_shuffle; }
    // The shuffle's random source; nullptr is the process-wide generator.
    void setShuffleRandomGenerator(QRandomGenerator64* generator) { m_shuffle.setRandomGenerator(generator); }

Q_SIGNALS:
    void playlistChanged();
    void currentIndexChanged(int index);
    void playRequested(int index);
    void playModeChanged(const QString& mode);
    // The store refused a change of the entries, or of the play mode; the
    // queue and the mode stayed as they were (and as stored).
    void changeRefused(bool playMode);
    // The store refused the new current entry: the queue moved on in memory,
    // and a restart would come back to an earlier entry. Emitted once, until
    // a position is stored again.
    void positionNotSaved();

private:
    // Each entry's key and canonical path are worked out once, when the entry
    // joins the queue, so that stepping through a queue of thousands of local
    // files never asks the file system.
    struct EntryKey
    {
        QString key;
        QString canonicalPath; // empty without a local path or when the file is missing
    };
    static EntryKey entryKeyOf(const MusicInfo& track);

    void setEntries(const QList<MusicInfo>& tracks);
    void appendEntry(const MusicInfo& track, const EntryKey& key);
    void entriesChanged();
    void ensurePool() const;
    // Stores an append of `added` to the queue; without a current entry the
    // first one becomes current, stored in the same step.
    bool storeAppend(const QList<MusicInfo>& added);
    // Answers a refused change: tells the window, changes nothing.
    bool refuse(bool playMode);
    bool currentIsValid() const;

    QList<MusicInfo> m_playlist;
    QList<EntryKey> m_keys; // parallel to m_playlist
    int m_currentIndex = -1;
    QString m_playMode = QStringLiteral("list");
    QString m_pendingKey;
    bool m_positionUnsaved = false;
    ShuffleBag m_shuffle;

    // The pool (distinct keys in queue order) and each key's first index,
    // rebuilt on the first use after the entries changed.
    mutable QList<QString> m_pool;
    mutable QHash<QString, int> m_firstIndexOfKey;
    mutable bool m_poolValid = false;

    // Written after every change of the bag, steps included: a step costs a
    // journal of a few keys, not the whole bag (see ShuffleStateStore).
    ShuffleStateStore m_shuffleStore{&m_shuffle};
};

#pragma once

#include "library/LocalPlaylistInfo.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <atomic>

class QSqlError;

// The program's one local store: "playlists.db" in the app data folder, on the
// default SQLite connection. It keeps the local playlists, the persisted play
// queue with its state, the recent plays and the download records.
//
// Every operation holds the mutex for its whole run and reads or writes the
// file at once; nothing is cached. A failure is reported only by a warning
// and a neutral result (false, -1, 0, an empty list, a record with id 0), so
// the program runs on without persistence when the file cannot be opened.
// The writes of the play queue answer whether they were stored, all or
// nothing, so that a change the file refused is never taken as done.
//
// A file that exists but cannot be written (a read-only folder or file) is
// opened for reading: the library is shown, and every write is refused.
// All callers are on the GUI thread, which owns the connection.
class PlaylistDatabase
{
public:
    static PlaylistDatabase* instance();

    PlaylistDatabase(const PlaylistDatabase&) = delete;
    PlaylistDatabase& operator=(const PlaylistDatabase&) = delete;

    // Opens the file (creating the data folder) and creates or updates the
    // schema. Calling it again reopens the file on a fresh connection.
    bool init();
    void close();

    // How the file could be opened by the last init().
    enum class Access { Closed, ReadOnly, Writable };
    Access access() const { return m_access; }
    // The file init() opens or tried to open (also when it could not).
    QString filePath() const { return m_path; }

    // Why the latest refused write failed (of the queue, its state values, a
    // download record, or the removal of a playlist entry or download record).
    // ChangedElsewhere: another copy of the program changed the queue's
    // entries since this one last read or wrote them.
    enum class WriteFailure { None, DiskFull, ReadOnly, ChangedElsewhere, Other };
    WriteFailure lastWriteFailure() const { return m_lastWriteFailure; }

    // The most recent plays kept; older ones are pruned on the next record.
    static constexpr int kRecentPlayLimit = 65535;

    // Local playlists
    int createPlaylist(const QString& name, const QString& description);
    bool deletePlaylist(int localId);
    bool updatePlaylist(int localId, const QString& name, const QString& description);
    QList<LocalPlaylistInfo> getAllPlaylists();
    LocalPlaylistInfo getPlaylist(int localId);
    bool addMusic(int localId, const MusicInfo& music);
    // False when no such entry was there, or when the file refused the
    // delete; `refused` tells the two apart.
    bool removeMusic(int localId, int musicId, bool* refused = nullptr);
    QList<MusicInfo> getPlaylistMusic(int localId);
    MusicInfo getPlaylistFirstMusic(int localId);
    int getPlaylistMusicCount(int localId);

    // Play queue and its named state values. Each write is one transaction
    // and answers false, with nothing changed, when any step failed.
    //
    // Empties the queue and forgets its state values except the play mode,
    // which belongs to the user rather than to the queue's contents; `kept`
    // then becomes the queue with `currentIndex` (an empty `kept` leaves no
    // current index).
    bool clearQueue(const QList<MusicInfo>& kept = {}, int currentIndex = -1);
    bool addToQueue(const MusicInfo& music);
    bool addAllToQueue(const QList<MusicInfo>& musics);
    bool removeFromQueue(int queueId);
    // Replaces the whole queue and the current index.
    bool setQueueMusic(const QList<MusicInfo>& musics, int currentIndex);
    // Every write of the entries counts up a stored revision. Two copies of
    // the program may share one library: once a reader made the revision it
    // read known, a write of the entries over a revision another writer has
    // stored since is refused (ChangedElsewhere) instead of overwriting what
    // the other acknowledged. A write here makes its revision known too;
    // before either (-1) writes are not checked.
    qint64 queueRevision();
    void setKnownQueueRevision(qint64 revision);
    QList<MusicInfo> getQueue();
    int getQueueCurrentIndex();
    bool setQueueCurrentIndex(int index);
    QString getQueuePlayMode();
    bool setQueuePlayMode(const QString& mode);
    QString getQueueStateValue(const QString& key, const QString& defaultValue);
    bool setQueueStateValue(const QString& key, const QString& value);
    // Several queue state values in one transaction: all or none.
    bool setQueueStateValues(const QList<QPair<QString, QString>>& values);
    // The file of the open database (for a worker thread's own connection).
    QString databasePath() const;

    // Recent plays and download records
    void recordRecentPlay(const MusicInfo& music);
    QList<MusicInfo> getRecentPlays(int limit);
    // False when the statement fails.
    bool clearRecentPlays();
    // False when the file refused the record (lastWriteFailure says why).
    bool recordDownload(const MusicInfo& music, const QString& filePath);
    QList<MusicInfo> getDownloads();
    QString getDownloadFilePath(int musicId);
    // As removeMusic: `refused` tells a refused delete from a missing record.
    bool removeDownload(int musicId, bool* refused = nullptr);
    void clearDownloads();

    // Grow whenever the recent plays or the download records may have changed
    // (a write, a clear, a reopened file), so a reader can skip rereading an
    // unchanged table. They start at 1 and never go back.
    quint64 recentPlaysRevision() const { return m_recentRevision.load(std::memory_order_relaxed); }
    quint64 downloadsRevision() const { return m_downloadsRevision.load(std::memory_order_relaxed); }

private:
    PlaylistDatabase() = default;
    ~PlaylistDatabase() = default;

    bool createTables();
    // Opens the file at m_path; false (and a closed handle) when it cannot
    // be opened or read. `readOnly` opens it without writing anything.
    bool openConnection(bool readOnly, bool immutable);
    // A write that is rolled back: false when the file refuses writes.
    bool canWrite();
    // Notes why a queue write failed, for the message the user gets.
    void noteWriteFailure(const QSqlError& error);
    // Inside a write's transaction: refuses when another writer moved the
    // revision on, else stores the next one (in `next`).
    QSqlError claimQueueRevision(qint64& next);

    QSqlDatabase m_db;
    QMutex m_mutex;
    QString m_path;
    Access m_access = Access::Closed;
    WriteFailure m_lastWriteFailure = WriteFailure::None;
    qint64 m_queueRevision = -1;
    std::atomic<quint64> m_recentRevision{1};
    std::atomic<quint64> m_downloadsRevision{1};
};

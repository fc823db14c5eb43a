/*
 * Keeps local playlists, the play queue with its state, recent plays and download records in one
 * SQLite file, through a single connection. init() opens that connection and settles whether it
 * can be written; without an open one, statements fail and reads give their empty or default
 * answers. The playlist, queue, history and download methods lock m_mutex and build queries of
 * their own, while the helpers they share take no lock and count on the caller's. Replacing,
 * clearing or extending the queue first claims a stored revision inside the transaction, so a
 * change by another copy of the program is noticed once a revision is known.
 */
#include "library/PlaylistDatabase.h"

#include "app/SafeFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace {

// queue_id is left out, so SQLite assigns it. The local_path column is not part of the CREATE
// TABLE text; it exists only after ensureColumn() has run in createTables().
const QString kInsertQueueRow = QStringLiteral(
    "INSERT INTO play_queue (music_id, title, artist, album, duration, cover_url, local_path, queue_order) "
    "VALUES (:mid, :title, :artist, :album, :duration, :cover, :local, :order)");

// key is the primary key of play_queue_state, so REPLACE overwrites the earlier value and a key
// never has two rows.
const QString kSetStateValue =
    QStringLiteral("INSERT OR REPLACE INTO play_queue_state (key, value) VALUES (:key, :value)");

// These keys share play_queue_state with whatever goes through setQueueStateValue(), so callers of
// that method must not use the same names for something else.
const QString kCurrentIndexKey = QStringLiteral("currentIndex");
const QString kPlayModeKey = QStringLiteral("playMode");
// Counts the writes of the queue's entries by any copy of the program.
const QString kRevisionKey = QStringLiteral("revision");
// The native code of a write refused because another writer changed the
// queue since this one read it (no SQLite code of its own).
const QString kConflictCode = QStringLiteral("queue-changed-elsewhere");

// datetime('now') is UTC text in whole seconds, in the form YYYY-MM-DD HH:MM:SS, so sorting the
// text also sorts by time. getAllPlaylists() relies on this.
const QString kTouchPlaylist =
    QStringLiteral("UPDATE playlists SET updated_at = datetime('now') WHERE local_id = :id");

// A text column never receives SQL NULL: an empty or null text is bound as ''.
QString nonNull(const QString& text)
{
    // A null QString would be bound as SQL NULL and break the NOT NULL columns. The literal is
    // empty but not null, so both kinds of blank text end up the same in the table.
    return text.isEmpty() ? QStringLiteral("") : text;
}

// Reads music_id, title, artist, album, duration, cover_url from `first` on,
// and, when `withPath`, the local path in the column after them.
MusicInfo musicFromRow(const QSqlQuery& q, int first, bool withPath)
{
    // Columns are read by position, so each SELECT that feeds this must keep the order. With first
    // = 1 and a path, as getQueue() calls it, column 0 (queue_id) is skipped, the id comes from
    // column 1 and the path from column 7.
    MusicInfo m;
    m.id = q.value(first).toInt();
    m.title = q.value(first + 1).toString();
    m.artist = q.value(first + 2).toString();
    m.album = q.value(first + 3).toString();
    m.duration = q.value(first + 4).toInt();
    m.coverUrl = q.value(first + 5).toString();
    // Without a path column the localPath field keeps its default; playlist_music, for one, stores
    // no path.
    if (withPath)
        m.localPath = q.value(first + 6).toString();
    return m;
}

// Read by position: the SELECT lists of getAllPlaylists() and getPlaylist() must stay in this
// column order.
LocalPlaylistInfo playlistFromRow(const QSqlQuery& q)
{
    LocalPlaylistInfo p;
    p.localId = q.value(0).toInt();
    p.name = q.value(1).toString();
    p.description = q.value(2).toString();
    p.coverMusicId = q.value(3).toInt();
    p.createdAt = q.value(4).toString();
    p.updatedAt = q.value(5).toString();
    return p;
}

// Binds every placeholder of kInsertQueueRow, so one prepared statement can be run again for the
// next track with nothing left over from the previous one.
void bindQueueRow(QSqlQuery& query, const MusicInfo& music, int order)
{
    query.bindValue(QStringLiteral(":mid"), music.id);
    query.bindValue(QStringLiteral(":title"), nonNull(music.title));
    query.bindValue(QStringLiteral(":artist"), nonNull(music.artist));
    query.bindValue(QStringLiteral(":album"), nonNull(music.album));
    query.bindValue(QStringLiteral(":duration"), music.duration);
    query.bindValue(QStringLiteral(":cover"), nonNull(music.coverUrl));
    query.bindValue(QStringLiteral(":local"), nonNull(music.localPath));
    query.bindValue(QStringLiteral(":order"), order);
}

// The highest order number in use, or 0 for an empty queue or a failed statement. Callers add 1:
// after setQueueMusic() stored three tracks as 0, 1 and 2, the next one gets 3; in an empty queue
// the first one gets 1.
int maxQueueOrder(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT COALESCE(MAX(queue_order), 0) FROM play_queue")) && q.next())
        return q.value(0).toInt();
    return 0;
}

// The stored text of a queue state key; nothing when the key is absent or the
// statement fails.
std::optional<QString> readStateValue(const QSqlDatabase& db, const QString& key)
{
    // A missing key and a failed read look the same to the caller, which usually puts its own
    // default in place with value_or().
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM play_queue_state WHERE key = :key"));
    q.bindValue(QStringLiteral(":key"), key);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return std::nullopt;
}

// Stores a queue state value; the error of the failed statement, or an
// invalid error on success.
QSqlError writeStateValue(const QSqlDatabase& db, const QString& key, const QString& value)
{
    QSqlQuery q(db);
    q.prepare(kSetStateValue);
    q.bindValue(QStringLiteral(":key"), key);
    q.bindValue(QStringLiteral(":value"), value);
    if (q.exec())
        return QSqlError();
    // Callers take an invalid error for success, so a failed statement that carries no error must
    // still be given a valid one here.
    if (q.lastError().isValid())
        return q.lastError();
    return QSqlError(QString(), QStringLiteral("the library is not open"), QSqlError::ConnectionError);
}

// Adds `column` to an existing `table` that lacks it. The names and the
// definition are fixed texts of createTables(), never outside input.
void ensureColumn(const QSqlDatabase& db, const QString& table, const QString& column, const QString& definition)
{
    QSqlQuery info(db);
    info.prepare(QStringLiteral("SELECT name FROM pragma_table_info(:table)"));
    info.bindValue(QStringLiteral(":table"), table);
    // If the columns cannot be listed, nothing is altered, since adding a column that is already
    // there would fail.
    if (!info.exec())
        return;
    while (info.next()) {
        if (info.value(0).toString() == column)
            return;
    }
    QSqlQuery alter(db);
    if (!alter.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition))) {
        qWarning() << "PlaylistDatabase: failed to add column" << column << "to" << table
                   << alter.lastError().text();
    }
}

// A failed statement's error; one without an error of its own (no open
// connection) still gets one.
QSqlError notOpenError(const QSqlError& error)
{
    if (error.isValid())
        return error;
    // This error has no native code, so noteWriteFailure() reads it as code 0 and decides by
    // m_access alone.
    return QSqlError(QString(), QStringLiteral("the library is not open"), QSqlError::ConnectionError);
}

// Commits the open transaction. The statement's own error, unlike that of
// QSqlDatabase::commit(), carries SQLite's code, which tells a full disk
// (the write-ahead log cannot grow) from other failures.
QSqlError commitOrError(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("COMMIT")))
        return QSqlError();
    return notOpenError(q.lastError());
}

} // namespace

// The object is built on the first call and lives until the program ends. The function owns it, so
// callers must not delete the pointer.
PlaylistDatabase* PlaylistDatabase::instance()
{
    static PlaylistDatabase db;
    return &db;
}

bool PlaylistDatabase::init()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString path = folder + QStringLiteral("/playlists.db");
    m_path = path;
    // Everything a previous init() settled is reset before the file is touched, so any early end
    // leaves the state Closed. A known revision of -1 switches off the conflict check in
    // claimQueueRevision() until a revision is set or a queue write succeeds.
    m_access = Access::Closed;
    m_lastWriteFailure = WriteFailure::None;
    m_queueRevision = -1;
    // History, queue and downloads are the user's alone. SQLite gives its
    // journal files the mode of the database file, so a private database file
    // keeps them private too; files an earlier version left open are tightened.
    if (!SafeFile::ensurePrivateDir(folder) || !SafeFile::ensurePrivateFile(path))
        qWarning() << "PlaylistDatabase: cannot make the database private:" << path;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            SafeFile::ensurePrivateFile(path + QLatin1String(suffix));
    }

    // The tables may hold different rows after opening again, so both counters move on and anyone
    // comparing them sees a change.
    ++m_recentRevision;
    ++m_downloadsRevision;

    if (openConnection(false, false)) {
        {
            // The inner block destroys the query before openConnection() may drop this connection
            // further down. The WAL mode is stored in the file, but the other settings belong to
            // the connection and must be made at each opening.
            QSqlQuery pragma(m_db);
            pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // In WAL mode NORMAL syncs at checkpoints instead of at each commit: a power cut can
            // lose the latest commits but does not corrupt the file.
            pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            pragma.exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
            // SQLite leaves foreign keys unenforced unless the connection asks;
            // the cascade from playlists to playlist_music depends on it.
            pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"));
        }
        // The schema result is kept apart from the write test. When the file is writable but a
        // table could not be made, init() answers false while the access is Writable, so false
        // alone does not mean read-only.
        const bool schema = createTables();
        if (canWrite()) {
            m_access = Access::Writable;
            return schema;
        }
    }

    // A library that is there but cannot be written (a read-only folder or
    // file) is still shown: opened for reading, every write is refused. A
    // write-ahead log that cannot be shared without writing is read as the
    // file stands.
    if (QFileInfo(path).isFile() && (openConnection(true, false) || openConnection(true, true))) {
        qWarning() << "PlaylistDatabase: the library cannot be written; opened for reading:" << path;
        m_access = Access::ReadOnly;
        return false;
    }
    // Reached when no attempt gave a usable library. A connection that opened but failed the write
    // test may still be open here; m_access has stayed Closed since the start.
    if (m_db.isOpen())
        m_db.close();
    return false;
}

// Opens m_path in one of three ways: for writing, read-only, or read-only and immutable. A true
// answer for writing only says that the open call worked, and canWrite() must test the rest; for
// reading, a probe has already read the schema.
bool PlaylistDatabase::openConnection(bool readOnly, bool immutable)
{
    // Each attempt starts over on a fresh default connection instead of
    // adding a duplicate one.
    if (m_db.isValid()) {
        // The member's handle has to be released before removeDatabase(), because Qt warns about,
        // and breaks, a connection that is removed while a handle still uses it.
        m_db.close();
        m_db = QSqlDatabase();
    }
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    if (immutable) {
        // Options such as immutable are only read from a URI file name. Full encoding keeps
        // special characters of the path from ending it early: a folder "a?b" becomes "a%3Fb", so
        // the only bare question mark is the one before immutable=1.
        m_db.setDatabaseName(QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded) + QStringLiteral("?immutable=1"));
        // With immutable SQLite takes no locks and looks for no write-ahead log, so it needs to
        // create no files beside the database.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    } else {
        m_db.setDatabaseName(m_path);
        if (readOnly)
            m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    if (!m_db.open()) {
        qWarning() << "Failed to open playlist database:" << m_db.lastError().text();
        return false;
    }
    if (!readOnly)
        return true;
    // SQLite opens files lazily, so open() can succeed on a file it cannot read. The first real
    // read shows it, for example when a WAL database in a read-only folder cannot get its
    // shared-memory file; init() then tries the immutable way.
    bool readable = false;
    {
        QSqlQuery probe(m_db);
        readable = probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && probe.next();
    }
    // The probe query is already destroyed by its block, so no statement is active when the
    // connection closes.
    if (!readable)
        m_db.close();
    return readable;
}

// Finds out by a real write that is rolled back, because file permissions alone do not tell: the
// folder must also accept the journal files. It must not be called inside a transaction, as BEGIN
// would fail there.
bool PlaylistDatabase::canWrite()
{
    if (!m_db.isOpen())
        return false;
    // Writes the header's user version as it stands, and takes it back: a
    // file that cannot be written refuses it before anything is changed.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return false;
    const qint64 version = q.value(0).toLongLong();
    // Ends the read of the version before the same query object starts the transaction.
    q.finish();
    // IMMEDIATE asks for the write lock at once, whereas a plain BEGIN would put off the refusal
    // until the first write.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const bool written = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
    q.exec(QStringLiteral("ROLLBACK"));
    return written;
}

// Sorts a failed write into the few reasons kept in m_lastWriteFailure. A later success does not
// reset the value, so it is meaningful only right after a method reported a failure.
void PlaylistDatabase::noteWriteFailure(const QSqlError& error)
{
    // Must come before the numeric test: the conflict code is plain text, which toInt() would turn
    // into 0 and so into Other.
    if (error.nativeErrorCode() == kConflictCode) {
        m_lastWriteFailure = WriteFailure::ChangedElsewhere;
        return;
    }
    // SQLite's primary result codes: SQLITE_READONLY 8, SQLITE_FULL 13.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    // When the library is not open for writing, that is the reason reported whatever the
    // statement's own code says, including for a closed connection.
    if (m_access != Access::Writable || code == 8)
        m_lastWriteFailure = WriteFailure::ReadOnly;
    else if (code == 13)
        m_lastWriteFailure = WriteFailure::DiskFull;
    else
        m_lastWriteFailure = WriteFailure::Other;
}

void PlaylistDatabase::close()
{
    if (m_db.isOpen())
        m_db.close();
    m_access = Access::Closed;
}

// Creates what is missing and leaves existing tables as they are, so it can run at each start. The
// first table that fails ends it with false. A column added to a CREATE text here does not reach
// existing files; it also needs an ensureColumn() call.
bool PlaylistDatabase::createTables()
{
    QSqlQuery q(m_db);

    // AUTOINCREMENT keeps the number of a deleted playlist from being given to a new one, so an
    // old localId held elsewhere cannot point at a different playlist.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS playlists ("
                               "local_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "name TEXT NOT NULL DEFAULT '未命名歌单', "
                               "description TEXT NOT NULL DEFAULT '', "
                               "cover_music_id INTEGER NOT NULL DEFAULT 0, "
                               "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
                               "updated_at TEXT NOT NULL DEFAULT (datetime('now')))"))) {
        qWarning() << "Failed to create playlists table:" << q.lastError().text();
        return false;
    }

    // The UNIQUE pair lets a track appear once per playlist and makes a second addMusic() of it
    // fail. ON DELETE CASCADE takes the tracks away with their playlist, provided the connection
    // enforces foreign keys.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS playlist_music ("
                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "playlist_id INTEGER NOT NULL REFERENCES playlists(local_id) ON DELETE CASCADE, "
                               "music_id INTEGER NOT NULL, "
                               "title TEXT NOT NULL DEFAULT '', "
                               "artist TEXT NOT NULL DEFAULT '', "
                               "album TEXT NOT NULL DEFAULT '', "
                               "duration INTEGER NOT NULL DEFAULT 0, "
                               "cover_url TEXT NOT NULL DEFAULT '', "
                               "added_at TEXT NOT NULL DEFAULT (datetime('now')), "
                               "UNIQUE(playlist_id, music_id))"))) {
        qWarning() << "Failed to create playlist_music table:" << q.lastError().text();
        return false;
    }

    if (!q.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_playlist_music_pid ON playlist_music(playlist_id)"))) {
        qWarning() << "Failed to create index:" << q.lastError().text();
        return false;
    }

    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS play_queue ("
                               "queue_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "music_id INTEGER NOT NULL, "
                               "title TEXT NOT NULL DEFAULT '', "
                               "artist TEXT NOT NULL DEFAULT '', "
                               "album TEXT NOT NULL DEFAULT '', "
                               "duration INTEGER NOT NULL DEFAULT 0, "
                               "cover_url TEXT NOT NULL DEFAULT '', "
                               "queue_order INTEGER NOT NULL DEFAULT 0)"))) {
        qWarning() << "Failed to create play_queue table:" << q.lastError().text();
        return false;
    }

    {
        // A separate query and no return: without this index look-ups by music_id are slower but
        // still correct, so a failure is only logged.
        QSqlQuery index(m_db);
        if (!index.exec(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS idx_play_queue_music_id ON play_queue(music_id)")))
            qWarning() << "Failed to create play_queue index:" << index.lastError().text();
    }

    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS play_queue_state ("
                               "key TEXT PRIMARY KEY, "
                               "value TEXT NOT NULL)"))) {
        qWarning() << "Failed to create play_queue_state table:" << q.lastError().text();
        return false;
    }

    // music_id is the primary key, so the history holds one row per track with its latest play,
    // not one row per play.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS recent_play ("
                               "music_id INTEGER PRIMARY KEY, "
                               "title TEXT NOT NULL DEFAULT '', "
                               "artist TEXT NOT NULL DEFAULT '', "
                               "album TEXT NOT NULL DEFAULT '', "
                               "duration INTEGER NOT NULL DEFAULT 0, "
                               "cover_url TEXT NOT NULL DEFAULT '', "
                               "played_at TEXT NOT NULL DEFAULT (datetime('now')))"))) {
        qWarning() << "Failed to create recent_play table:" << q.lastError().text();
        return false;
    }

    {
        // Keeps the newest-first read and the pruning of the oldest plays
        // from walking the whole table. Like the queue index, it is not vital.
        QSqlQuery index(m_db);
        if (!index.exec(QStringLiteral(
                "CREATE INDEX IF NOT EXISTS idx_recent_play_played_at ON recent_play(played_at)")))
            qWarning() << "Failed to create recent_play index:" << index.lastError().text();
    }

    // SQLite accepts a NOT NULL column on an existing table only with a non-null default; the rows
    // already there then read as having an empty path.
    const QString localPathDefinition = QStringLiteral("TEXT NOT NULL DEFAULT ''");
    // Runs after both tables are sure to exist. New and older files get the column the same way,
    // which lets kInsertQueueRow and the recent_play statements name it.
    ensureColumn(m_db, QStringLiteral("play_queue"), QStringLiteral("local_path"), localPathDefinition);
    ensureColumn(m_db, QStringLiteral("recent_play"), QStringLiteral("local_path"), localPathDefinition);

    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS downloads ("
                               "music_id INTEGER PRIMARY KEY, "
                               "title TEXT NOT NULL DEFAULT '', "
                               "artist TEXT NOT NULL DEFAULT '', "
                               "album TEXT NOT NULL DEFAULT '', "
                               "duration INTEGER NOT NULL DEFAULT 0, "
                               "cover_url TEXT NOT NULL DEFAULT '', "
                               "file_path TEXT NOT NULL DEFAULT '', "
                               "downloaded_at TEXT NOT NULL DEFAULT (datetime('now')))"))) {
        qWarning() << "Failed to create downloads table:" << q.lastError().text();
        return false;
    }
    return true;
}

// ---- Local playlists ----

int PlaylistDatabase::createPlaylist(const QString& name, const QString& description)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO playlists (name, description) VALUES (:name, :description)"));
    q.bindValue(QStringLiteral(":name"), nonNull(name));
    q.bindValue(QStringLiteral(":description"), nonNull(description));
    if (!q.exec()) {
        qWarning() << "Failed to create playlist:" << q.lastError().text();
        return -1;
    }
    return q.lastInsertId().toInt();
}

// The playlist's tracks go with it through the cascade, so no second DELETE is needed. The count
// covers the playlist row alone; false means either that no such playlist exists or that the
// statement failed.
bool PlaylistDatabase::deletePlaylist(int localId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM playlists WHERE local_id = :id"));
    q.bindValue(QStringLiteral(":id"), localId);
    if (!q.exec()) {
        qWarning() << "Failed to delete playlist:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

bool PlaylistDatabase::updatePlaylist(int localId, const QString& name, const QString& description)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    // Renewing updated_at also moves the playlist to the front of getAllPlaylists(), as adding or
    // removing a track does.
    q.prepare(QStringLiteral("UPDATE playlists SET name = :name, description = :description, "
                             "updated_at = datetime('now') WHERE local_id = :id"));
    q.bindValue(QStringLiteral(":name"), nonNull(name));
    q.bindValue(QStringLiteral(":description"), nonNull(description));
    q.bindValue(QStringLiteral(":id"), localId);
    if (!q.exec()) {
        qWarning() << "Failed to update playlist:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

QList<LocalPlaylistInfo> PlaylistDatabase::getAllPlaylists()
{
    QMutexLocker lock(&m_mutex);
    QList<LocalPlaylistInfo> result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // rows are read once, in order: no row cache
    // A failed read returns the same empty list as a library without playlists.
    if (!q.exec(QStringLiteral("SELECT local_id, name, description, cover_music_id, created_at, updated_at "
                               "FROM playlists ORDER BY updated_at DESC")))
        return result;
    while (q.next())
        result.append(playlistFromRow(q));
    return result;
}

LocalPlaylistInfo PlaylistDatabase::getPlaylist(int localId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT local_id, name, description, cover_music_id, created_at, updated_at "
                             "FROM playlists WHERE local_id = :id"));
    q.bindValue(QStringLiteral(":id"), localId);
    if (q.exec() && q.next())
        return playlistFromRow(q);
    // An unknown id and a failed read both give a default-built value, so callers have to look at
    // its fields to tell whether a playlist was found.
    return LocalPlaylistInfo();
}

// Answers false when the track is already in the playlist (UNIQUE) or the playlist does not exist
// (foreign key), as well as for a file that refuses the write.
bool PlaylistDatabase::addMusic(int localId, const MusicInfo& music)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO playlist_music (playlist_id, music_id, title, artist, album, duration, cover_url) "
        "VALUES (:pid, :mid, :title, :artist, :album, :duration, :cover)"));
    q.bindValue(QStringLiteral(":pid"), localId);
    q.bindValue(QStringLiteral(":mid"), music.id);
    q.bindValue(QStringLiteral(":title"), nonNull(music.title));
    q.bindValue(QStringLiteral(":artist"), nonNull(music.artist));
    q.bindValue(QStringLiteral(":album"), nonNull(music.album));
    q.bindValue(QStringLiteral(":duration"), music.duration);
    q.bindValue(QStringLiteral(":cover"), nonNull(music.coverUrl));
    if (!q.exec()) {
        qWarning() << "Failed to add music to playlist:" << q.lastError().text();
        return false;
    }
    // The track is stored by now, so the result of this update is not checked: a failure would
    // only leave the playlist at its old place in the list.
    QSqlQuery touch(m_db);
    touch.prepare(kTouchPlaylist);
    touch.bindValue(QStringLiteral(":id"), localId);
    touch.exec();
    return true;
}

// The false answer has two meanings, and `refused` tells them apart: it is set only when the
// statement failed and stays false when the track simply was not in the playlist. It may be null.
bool PlaylistDatabase::removeMusic(int localId, int musicId, bool* refused)
{
    if (refused)
        *refused = false;
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM playlist_music WHERE playlist_id = :pid AND music_id = :mid"));
    q.bindValue(QStringLiteral(":pid"), localId);
    q.bindValue(QStringLiteral(":mid"), musicId);
    if (!q.exec()) {
        qWarning() << "Failed to remove music from playlist:" << q.lastError().text();
        noteWriteFailure(notOpenError(q.lastError()));
        if (refused)
            *refused = true;
        return false;
    }
    // The SQLite driver reports the connection's latest change count, so take
    // it before the next statement runs.
    const bool removed = q.numRowsAffected() > 0;
    QSqlQuery touch(m_db);
    touch.prepare(kTouchPlaylist);
    touch.bindValue(QStringLiteral(":id"), localId);
    touch.exec();
    return removed;
}

QList<MusicInfo> PlaylistDatabase::getPlaylistMusic(int localId)
{
    QMutexLocker lock(&m_mutex);
    QList<MusicInfo> result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // rows are read once, in order: no row cache
    // added_at has whole seconds, and ASC puts the track added first at the top.
    // getPlaylistFirstMusic() uses the same ordering and has to be changed together with this one.
    q.prepare(QStringLiteral("SELECT music_id, title, artist, album, duration, cover_url FROM playlist_music "
                             "WHERE playlist_id = :pid ORDER BY added_at ASC"));
    q.bindValue(QStringLiteral(":pid"), localId);
    if (!q.exec()) {
        qWarning() << "Failed to get playlist music:" << q.lastError().text();
        return result;
    }
    while (q.next())
        result.append(musicFromRow(q, 0, false));
    return result;
}

MusicInfo PlaylistDatabase::getPlaylistFirstMusic(int localId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT music_id, title, artist, album, duration, cover_url FROM playlist_music "
                             "WHERE playlist_id = :pid ORDER BY added_at ASC LIMIT 1"));
    q.bindValue(QStringLiteral(":pid"), localId);
    if (q.exec() && q.next())
        return musicFromRow(q, 0, false);
    // An empty playlist also ends up here but leaves no error, so only a real failure is logged.
    if (q.lastError().isValid())
        qWarning() << "Failed to get first playlist music:" << q.lastError().text();
    return MusicInfo();
}

int PlaylistDatabase::getPlaylistMusicCount(int localId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM playlist_music WHERE playlist_id = :pid"));
    q.bindValue(QStringLiteral(":pid"), localId);
    if (q.exec() && q.next())
        return q.value(0).toInt();
    return 0;
}

// ---- Play queue ----
//
// Every write of the queue runs in one transaction and is committed only
// when each of its statements succeeded: a change the file refused (a full
// disk, a read-only file) leaves the stored queue as it was and answers false.

namespace {

// Runs `steps` in one transaction; commits only when they all succeeded. The
// error of the failed step, of the commit, or an invalid error on success.
template<typename Steps>
QSqlError inTransaction(QSqlDatabase& db, Steps steps)
{
    // A transaction that cannot be started means that no step runs and nothing has to be rolled
    // back.
    if (!db.transaction())
        return notOpenError(db.lastError());
    // Queries local to `steps` are destroyed when it returns, so none of them is still active at
    // the commit or rollback below.
    const QSqlError failed = steps();
    if (failed.isValid()) {
        db.rollback();
        return failed;
    }
    // A refused COMMIT can leave the transaction open. Without the rollback the next transaction()
    // on this shared connection would fail.
    if (const QSqlError error = commitOrError(db); error.isValid()) {
        db.rollback();
        return error;
    }
    return QSqlError();
}

// Turns the bool of exec() into the error form that inTransaction() expects from its steps, with a
// valid error for each failure.
QSqlError execOrError(QSqlQuery& q)
{
    return q.exec() ? QSqlError() : notOpenError(q.lastError());
}

QSqlError execOrError(QSqlQuery& q, const QString& sql)
{
    return q.exec(sql) ? QSqlError() : notOpenError(q.lastError());
}

// Inserts `musics` with order numbers from `firstOrder` on.
QSqlError insertQueueRows(const QSqlDatabase& db, const QList<MusicInfo>& musics, int firstOrder)
{
    // Opens no transaction itself: a failure in the middle leaves the earlier rows inserted, so
    // callers run it inside inTransaction(). An empty list succeeds without inserting.
    QSqlQuery insert(db);
    if (!insert.prepare(kInsertQueueRow))
        return notOpenError(insert.lastError());
    for (int i = 0; i < musics.size(); ++i) {
        // The order follows the list: three tracks with firstOrder 4 are stored as 4, 5 and 6.
        bindQueueRow(insert, musics.at(i), firstOrder + i);
        if (!insert.exec())
            return notOpenError(insert.lastError());
    }
    return QSqlError();
}

} // namespace

// Reads the number from the file, not the one this copy remembers in m_queueRevision. A queue that
// was never written counts as revision 0.
qint64 PlaylistDatabase::queueRevision()
{
    QMutexLocker lock(&m_mutex);
    return readStateValue(m_db, kRevisionKey).value_or(QStringLiteral("0")).toLongLong();
}

// Tells later queue writes which state the caller has seen. They are refused when the stored
// number differs; a negative value lets them through unchecked.
void PlaylistDatabase::setKnownQueueRevision(qint64 revision)
{
    QMutexLocker lock(&m_mutex);
    m_queueRevision = revision;
}

// First step of a queue write, and it must run inside that write's transaction: check and
// increment then stand or fall with the rows. If 5 is known and 5 is stored, 6 is written and
// handed back in `next`; if another copy has stored 6 meanwhile, the write is refused with
// kConflictCode.
QSqlError PlaylistDatabase::claimQueueRevision(qint64& next)
{
    const qint64 stored = readStateValue(m_db, kRevisionKey).value_or(QStringLiteral("0")).toLongLong();
    if (m_queueRevision >= 0 && stored != m_queueRevision) {
        return QSqlError(QString(), QStringLiteral("another copy of the program changed the play queue"),
                         QSqlError::TransactionError, kConflictCode);
    }
    // m_queueRevision is not changed here, because the transaction may still be rolled back.
    // Callers take over `next` only after the commit.
    next = stored + 1;
    return writeStateValue(m_db, kRevisionKey, QString::number(next));
}

// Empties the queue, or cuts it down to `kept` with currentIndex as the position in that list. The
// caller's index is not checked against the list's size and is ignored when `kept` is empty.
bool PlaylistDatabase::clearQueue(const QList<MusicInfo>& kept, int currentIndex)
{
    QMutexLocker lock(&m_mutex);
    qint64 revision = 0;
    const QSqlError error = inTransaction(m_db, [&]() -> QSqlError {
        QSqlQuery q(m_db);
        if (QSqlError e = claimQueueRevision(revision); e.isValid())
            return e;
        if (QSqlError e = execOrError(q, QStringLiteral("DELETE FROM play_queue")); e.isValid())
            return e;
        // All other state belongs to the old queue and goes with it. The play mode is a setting
        // that outlives the queue, and the revision has to stay because it was just raised for
        // other copies to see.
        q.prepare(QStringLiteral("DELETE FROM play_queue_state WHERE key NOT IN (:mode, :revision)"));
        q.bindValue(QStringLiteral(":mode"), kPlayModeKey);
        q.bindValue(QStringLiteral(":revision"), kRevisionKey);
        if (QSqlError e = execOrError(q); e.isValid())
            return e;
        // No index is stored for an empty queue, so getQueueCurrentIndex() answers -1 afterwards.
        if (kept.isEmpty())
            return QSqlError();
        if (QSqlError e = insertQueueRows(m_db, kept, 0); e.isValid())
            return e;
        return writeStateValue(m_db, kCurrentIndexKey, QString::number(currentIndex));
    });
    if (!error.isValid()) {
        m_queueRevision = revision;
        return true;
    }
    qWarning() << "Failed to clear queue:" << error.text();
    noteWriteFailure(error);
    return false;
}

// Appends one track unless its id is already queued. True means that the track is in the queue,
// not that a row was added.
bool PlaylistDatabase::addToQueue(const MusicInfo& music)
{
    QMutexLocker lock(&m_mutex);
    qint64 revision = 0;
    const QSqlError error = inTransaction(m_db, [&]() -> QSqlError {
        if (QSqlError e = claimQueueRevision(revision); e.isValid())
            return e;
        QSqlQuery check(m_db);
        check.prepare(QStringLiteral("SELECT 1 FROM play_queue WHERE music_id = :mid LIMIT 1"));
        check.bindValue(QStringLiteral(":mid"), music.id);
        if (QSqlError e = execOrError(check); e.isValid())
            return e;
        // Ending without an error still commits, so the revision claimed above is raised and
        // remembered in this case too.
        if (check.next())
            return QSqlError(); // queued already: nothing to write
        // Closes the look-up before the table it reads is written.
        check.finish();
        return insertQueueRows(m_db, {music}, maxQueueOrder(m_db) + 1);
    });
    if (!error.isValid()) {
        m_queueRevision = revision;
        return true;
    }
    qWarning() << "Failed to add to queue:" << error.text();
    noteWriteFailure(error);
    return false;
}

// Appends the tracks that are not queued yet, in the order given, with a single revision step for
// the whole batch.
bool PlaylistDatabase::addAllToQueue(const QList<MusicInfo>& musics)
{
    if (musics.isEmpty())
        return true;
    QMutexLocker lock(&m_mutex);

    // Holds the stored ids and, further down, those picked from the list, so repeats inside the
    // list are dropped too. With 7 queued and 7, 9, 9, 4 given, `added` becomes 9, 4; if the
    // highest order is 3 they get 4 and 5.
    QSet<int> queued;
    {
        QSqlQuery ids(m_db);
        ids.setForwardOnly(true);
        if (ids.exec(QStringLiteral("SELECT music_id FROM play_queue"))) {
            while (ids.next())
                queued.insert(ids.value(0).toInt());
        }
    }
    QList<MusicInfo> added;
    for (const MusicInfo& music : musics) {
        if (queued.contains(music.id))
            continue;
        queued.insert(music.id);
        added.append(music);
    }
    // With nothing new no transaction starts, so the revision stays as it is and the call succeeds
    // even on a library opened for reading.
    if (added.isEmpty())
        return true;
    const int order = maxQueueOrder(m_db) + 1;

    qint64 revision = 0;
    const QSqlError error = inTransaction(m_db, [&]() -> QSqlError {
        if (QSqlError e = claimQueueRevision(revision); e.isValid())
            return e;
        return insertQueueRows(m_db, added, order);
    });
    if (!error.isValid()) {
        m_queueRevision = revision;
        return true;
    }
    qWarning() << "Failed to add to queue:" << error.text();
    noteWriteFailure(error);
    return false;
}

bool PlaylistDatabase::removeFromQueue(int queueId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    // The order numbers of the remaining rows are not closed up. A gap does no harm, since
    // getQueue() only sorts by them and new rows go after the highest.
    q.prepare(QStringLiteral("DELETE FROM play_queue WHERE queue_id = :qid"));
    q.bindValue(QStringLiteral(":qid"), queueId);
    const QSqlError error = execOrError(q);
    if (!error.isValid())
        return true;
    qWarning() << "Failed to remove from queue:" << error.text();
    noteWriteFailure(error);
    return false;
}

bool PlaylistDatabase::setQueueMusic(const QList<MusicInfo>& musics, int currentIndex)
{
    QMutexLocker lock(&m_mutex);
    // The old queue is deleted first, so a failure on the way must not leave
    // a half-written queue: all or nothing.
    qint64 revision = 0;
    const QSqlError error = inTransaction(m_db, [&]() -> QSqlError {
        if (QSqlError e = claimQueueRevision(revision); e.isValid())
            return e;
        QSqlQuery clear(m_db);
        if (QSqlError e = execOrError(clear, QStringLiteral("DELETE FROM play_queue")); e.isValid())
            return e;
        // Numbering starts at 0, so right after this call a track's queue_order equals its
        // position in the list. Repeated tracks are stored as given, since play_queue has no
        // unique music_id.
        if (QSqlError e = insertQueueRows(m_db, musics, 0); e.isValid())
            return e;
        // Stored in the same transaction as the rows, so no reader finds the new list with the old
        // index.
        return writeStateValue(m_db, kCurrentIndexKey, QString::number(currentIndex));
    });
    if (!error.isValid()) {
        m_queueRevision = revision;
        return true;
    }
    qWarning() << "Failed to set queue music:" << error.text();
    noteWriteFailure(error);
    return false;
}

QList<MusicInfo> PlaylistDatabase::getQueue()
{
    QMutexLocker lock(&m_mutex);
    QList<MusicInfo> result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // rows are read once, in order: no row cache
    if (!q.exec(QStringLiteral("SELECT queue_id, music_id, title, artist, album, duration, cover_url, local_path "
                               "FROM play_queue ORDER BY queue_order ASC"))) {
        qWarning() << "Failed to get queue:" << q.lastError().text();
        return result;
    }
    while (q.next())
        result.append(musicFromRow(q, 1, true));
    return result;
}

// Gives -1 when no index is stored, as after clearing the queue, and 0 when the stored text is not
// a number. The value is not compared with the queue's length, so callers have to check the range.
int PlaylistDatabase::getQueueCurrentIndex()
{
    QMutexLocker lock(&m_mutex);
    const std::optional<QString> stored = readStateValue(m_db, kCurrentIndexKey);
    if (!stored)
        return -1;
    bool ok = false;
    const int index = stored->toInt(&ok, 10);
    return ok ? index : 0;
}

// Does not touch the revision: that number stands for the queue's entries, and moving through them
// must not make another copy's next write fail.
bool PlaylistDatabase::setQueueCurrentIndex(int index)
{
    QMutexLocker lock(&m_mutex);
    const QSqlError error = writeStateValue(m_db, kCurrentIndexKey, QString::number(index));
    if (!error.isValid())
        return true;
    qWarning() << "Failed to set queue current index:" << error.text();
    noteWriteFailure(error);
    return false;
}

QString PlaylistDatabase::getQueuePlayMode()
{
    QMutexLocker lock(&m_mutex);
    // "list" is the mode when none has been stored yet, and also when the read fails.
    return readStateValue(m_db, kPlayModeKey).value_or(QStringLiteral("list"));
}

bool PlaylistDatabase::setQueuePlayMode(const QString& mode)
{
    QMutexLocker lock(&m_mutex);
    const QSqlError error = writeStateValue(m_db, kPlayModeKey, mode);
    if (!error.isValid())
        return true;
    qWarning() << "Failed to set queue play mode:" << error.text();
    noteWriteFailure(error);
    return false;
}

QString PlaylistDatabase::getQueueStateValue(const QString& key, const QString& defaultValue)
{
    QMutexLocker lock(&m_mutex);
    return readStateValue(m_db, key).value_or(defaultValue);
}

// Shares its table with the queue's own keys. Values stored here are deleted by clearQueue(),
// apart from the play mode and revision keys, but are kept by setQueueMusic().
bool PlaylistDatabase::setQueueStateValue(const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    const QSqlError error = writeStateValue(m_db, key, value);
    if (!error.isValid())
        return true;
    qWarning() << "Failed to set queue state" << key << ":" << error.text();
    noteWriteFailure(error);
    return false;
}

// Stores all pairs or none. If a key appears twice the later pair wins, and an empty list commits
// an empty transaction and answers true.
bool PlaylistDatabase::setQueueStateValues(const QList<QPair<QString, QString>>& values)
{
    QMutexLocker lock(&m_mutex);
    if (!m_db.transaction()) {
        qWarning() << "Failed to begin queue state transaction:" << m_db.lastError().text();
        noteWriteFailure(notOpenError(m_db.lastError()));
        return false;
    }
    for (const auto& [key, value] : values) {
        const QSqlError error = writeStateValue(m_db, key, value);
        if (error.isValid()) {
            qWarning() << "Failed to set queue state" << key << ":" << error.text();
            // The error was copied before the rollback, so the reason noted is that of the failed
            // write. Without the rollback the open transaction would block the next one.
            noteWriteFailure(error);
            m_db.rollback();
            return false;
        }
    }
    if (const QSqlError error = commitOrError(m_db); error.isValid()) {
        qWarning() << "Failed to commit queue state:" << error.text();
        noteWriteFailure(error);
        m_db.rollback();
        return false;
    }
    return true;
}

QString PlaylistDatabase::databasePath() const
{
    return m_db.isOpen() ? m_db.databaseName() : QString();
}

// ---- Recent plays ----

void PlaylistDatabase::recordRecentPlay(const MusicInfo& music)
{
    QMutexLocker lock(&m_mutex);
    // Raised before the outcome is known: a failed write costs a reader one needless reload, while
    // a change can never go unannounced.
    ++m_recentRevision;
    QSqlQuery q(m_db);
    // REPLACE removes the track's earlier row, so playing it again moves it to the front with a
    // new time instead of adding a second entry.
    q.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO recent_play (music_id, title, artist, album, duration, cover_url, local_path, played_at) "
        "VALUES (:mid, :title, :artist, :album, :duration, :cover, :local, datetime('now'))"));
    q.bindValue(QStringLiteral(":mid"), music.id);
    q.bindValue(QStringLiteral(":title"), nonNull(music.title));
    q.bindValue(QStringLiteral(":artist"), nonNull(music.artist));
    q.bindValue(QStringLiteral(":album"), nonNull(music.album));
    q.bindValue(QStringLiteral(":duration"), music.duration);
    q.bindValue(QStringLiteral(":cover"), nonNull(music.coverUrl));
    q.bindValue(QStringLiteral(":local"), nonNull(music.localPath));
    if (!q.exec()) {
        qWarning() << "Failed to record recent play:" << q.lastError().text();
        return;
    }

    // Prune only when the table has grown past the limit, and then only the
    // oldest surplus, never the play just recorded.
    QSqlQuery count(m_db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM recent_play")) || !count.next())
        return;
    // How many rows are over the limit: a table that holds two more than kRecentPlayLimit gives 2,
    // and one at or below it gives 0 or less and is left alone.
    const qint64 surplus = count.value(0).toLongLong() - kRecentPlayLimit;
    count.finish();
    if (surplus <= 0)
        return;
    QSqlQuery prune(m_db);
    // Times have whole seconds, so plays from the same second tie and sorting alone could pick the
    // new one; the :mid condition rules that out.
    prune.prepare(QStringLiteral("DELETE FROM recent_play WHERE music_id IN ("
                                 "SELECT music_id FROM recent_play WHERE music_id <> :mid "
                                 "ORDER BY played_at ASC LIMIT :surplus)"));
    prune.bindValue(QStringLiteral(":mid"), music.id);
    prune.bindValue(QStringLiteral(":surplus"), surplus);
    // The result is not checked, because the next recorded play counts again and removes whatever
    // is still over the limit.
    prune.exec();
}

QList<MusicInfo> PlaylistDatabase::getRecentPlays(int limit)
{
    QMutexLocker lock(&m_mutex);
    QList<MusicInfo> result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // rows are read once, in order: no row cache
    // SQLite treats a negative LIMIT as no limit, so a negative `limit` returns the whole history
    // and 0 returns an empty list.
    q.prepare(QStringLiteral("SELECT music_id, title, artist, album, duration, cover_url, local_path "
                             "FROM recent_play ORDER BY played_at DESC LIMIT :limit"));
    q.bindValue(QStringLiteral(":limit"), limit);
    if (!q.exec()) {
        qWarning() << "Failed to get recent plays:" << q.lastError().text();
        return result;
    }
    while (q.next())
        result.append(musicFromRow(q, 0, true));
    return result;
}

bool PlaylistDatabase::clearRecentPlays()
{
    QMutexLocker lock(&m_mutex);
    ++m_recentRevision;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM recent_play"))) {
        qWarning() << "Failed to clear recent plays:" << q.lastError().text();
        return false;
    }
    return true;
}

// ---- Download records ----

bool PlaylistDatabase::recordDownload(const MusicInfo& music, const QString& filePath)
{
    QMutexLocker lock(&m_mutex);
    ++m_downloadsRevision;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO downloads "
                             "(music_id, title, artist, album, duration, cover_url, file_path, downloaded_at) "
                             "VALUES (:mid, :title, :artist, :album, :duration, :cover, :path, datetime('now'))"));
    q.bindValue(QStringLiteral(":mid"), music.id);
    q.bindValue(QStringLiteral(":title"), nonNull(music.title));
    q.bindValue(QStringLiteral(":artist"), nonNull(music.artist));
    q.bindValue(QStringLiteral(":album"), nonNull(music.album));
    q.bindValue(QStringLiteral(":duration"), music.duration);
    q.bindValue(QStringLiteral(":cover"), nonNull(music.coverUrl));
    q.bindValue(QStringLiteral(":path"), nonNull(filePath));
    if (q.exec())
        return true;
    qWarning() << "Failed to record download:" << q.lastError().text();
    noteWriteFailure(notOpenError(q.lastError()));
    return false;
}

QList<MusicInfo> PlaylistDatabase::getDownloads()
{
    QMutexLocker lock(&m_mutex);
    QList<MusicInfo> result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true); // rows are read once, in order: no row cache
    if (!q.exec(QStringLiteral("SELECT music_id, title, artist, album, duration, cover_url, file_path "
                               "FROM downloads ORDER BY downloaded_at DESC"))) {
        qWarning() << "Failed to get downloads:" << q.lastError().text();
        return result;
    }
    // file_path stands where musicFromRow() expects the local path, so each entry comes back with
    // localPath set to its downloaded file.
    while (q.next())
        result.append(musicFromRow(q, 0, true));
    return result;
}

// Empty when the track has no record or the read fails. A path that is returned says what was
// recorded, not that the file still exists.
QString PlaylistDatabase::getDownloadFilePath(int musicId)
{
    QMutexLocker lock(&m_mutex);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT file_path FROM downloads WHERE music_id = :mid"));
    q.bindValue(QStringLiteral(":mid"), musicId);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return QString();
}

// Deletes the record only and leaves the file on disk to the caller, who needs to fetch its path
// first. As in removeMusic(), `refused` separates a failed statement from a track that had no
// record.
bool PlaylistDatabase::removeDownload(int musicId, bool* refused)
{
    if (refused)
        *refused = false;
    QMutexLocker lock(&m_mutex);
    ++m_downloadsRevision;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM downloads WHERE music_id = :mid"));
    q.bindValue(QStringLiteral(":mid"), musicId);
    if (!q.exec()) {
        qWarning() << "Failed to remove download:" << q.lastError().text();
        noteWriteFailure(notOpenError(q.lastError()));
        if (refused)
            *refused = true;
        return false;
    }
    return q.numRowsAffected() > 0;
}

// Only the rows go; the downloaded files stay on disk. A failure is logged but not reported to the
// caller or to noteWriteFailure().
void PlaylistDatabase::clearDownloads()
{
    QMutexLocker lock(&m_mutex);
    ++m_downloadsRevision;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM downloads")))
        qWarning() << "Failed to clear downloads:" << q.lastError().text();
}

/*
 * Runs the playlist store against a real SQLite file in the application data folder and checks
 * both what its methods return and what lands in the tables. The store is a singleton shared by
 * the whole run, so init() closes it, deletes the file and reopens it before each test function
 * and data row. Small helpers read and alter the tables through Qt's default connection, while
 * hand-made files are written through a separate one with the store closed. Most expectations
 * compare records read back with the reduced form that stored() computes. Tests that provoke a
 * failure announce the expected warning first, because elsewhere an unannounced warning fails the
 * test.
 */
#include "library/PlaylistDatabase.h"
#include "support/LibraryFault.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

namespace {

// One object serves the whole run, so whatever a test leaves open or stored stays there until
// init() resets it.
PlaylistDatabase* db()
{
    return PlaylistDatabase::instance();
}

// Worked out on each call rather than kept in a constant, because the location depends on the
// organization and application names, which initTestCase() sets after static initialization.
QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString dbPath()
{
    return dataDir() + QStringLiteral("/playlists.db");
}

// The write-ahead log and its shared-memory file go together with the database: a log left behind
// belongs to the old file and has no place beside a new one. Call this with the store closed. The
// results of remove() are ignored because a missing file is the normal case after a clean close.
void removeDbFiles()
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbPath() + QLatin1String(suffix));
}

// The file format's write version (byte 18 of the header): above 2 SQLite
// may only read the file, whoever opens it.
bool setWriteVersion(char version)
{
    // ReadWrite matters here: QFile truncates a file opened with WriteOnly alone, and the rest of
    // the library has to survive the change of this one byte. The store must be closed meanwhile,
    // since SQLite does not expect its header to change under an open connection.
    QFile file(dbPath());
    if (!file.open(QIODevice::ReadWrite) || !file.seek(18))
        return false;
    return file.write(&version, 1) == 1;
}

// Runs raw SQL on the program's own connection, for fixtures and for looking
// behind the operations.
bool exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database());
    if (q.exec(sql))
        return true;
    // Logged as information, not as a warning, because init() turns unexpected warnings into test
    // failures. The false result is what callers check, and this line only explains it.
    qInfo() << "fixture statement failed:" << sql << q.lastError().text();
    return false;
}

// A failed statement and a result without rows both give an invalid QVariant, which toInt() turns
// into 0 and toString() into an empty string.
QVariant scalar(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database());
    if (q.exec(sql) && q.next())
        return q.value(0);
    return QVariant();
}

// Takes the first column of each row, in the order the statement yields them, so callers that
// compare whole lists put an ORDER BY in the SQL. A failed statement gives an empty list.
QStringList column(const QString& sql)
{
    QStringList out;
    QSqlQuery q(QSqlDatabase::database());
    if (q.exec(sql)) {
        while (q.next())
            out << q.value(0).toString();
    }
    return out;
}

QStringList columnsOf(const QString& table)
{
    return column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
}

// Builds a database file by hand on a connection of its own, as an earlier
// version of the program (or a damaged file) would have left it.
bool writeFixture(const QStringList& statements)
{
    bool ok = true;
    {
        // The inner block exists for the lifetime of fx and q: Qt requires that no QSqlDatabase or
        // QSqlQuery object still uses a connection when removeDatabase() is called. The connection
        // has its own name so that the store's default connection is not replaced.
        QSqlDatabase fx = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        fx.setDatabaseName(dbPath());
        ok = fx.open();
        QSqlQuery q(fx);
        // After the first failure, or if the file did not open, the remaining statements are
        // skipped, because later ones may depend on earlier ones. The loop still runs to its end
        // so that the query and the connection are closed in the normal way.
        for (const QString& s : statements) {
            if (ok && !q.exec(s)) {
                qInfo() << "fixture statement failed:" << s << q.lastError().text();
                ok = false;
            }
        }
        // Releases the last statement before close(), since an unfinished statement can keep the
        // SQLite file busy.
        q.finish();
        fx.close();
    }
    // Frees the name for the next fixture; adding a connection under a name still in use would
    // make Qt warn about a duplicate.
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

// Derives the fields from the id so that records with different ids also differ in their content:
// track(5) is "Song 5" by "Artist 5" with a duration of 105. Only a null title gets the default;
// an empty but non-null one is kept. Fields not set here keep their MusicInfo defaults.
MusicInfo track(int id, const QString& title = QString(), const QString& localPath = QString())
{
    MusicInfo m;
    m.id = id;
    m.title = title.isNull() ? QStringLiteral("Song %1").arg(id) : title;
    m.artist = QStringLiteral("Artist %1").arg(id);
    m.album = QStringLiteral("Album %1").arg(id);
    m.duration = 100 + id;
    m.coverUrl = QStringLiteral("https://music.example/api/music/cover/%1").arg(id);
    m.localPath = localPath;
    return m;
}

// The record as the store gives it back: only the stored fields survive.
MusicInfo stored(const MusicInfo& m, bool withPath)
{
    // Starts from a default record and copies field by field, so playable, playCount, hasLyrics,
    // maxQuality and uploadTime fall back to their defaults. Comparing with this shows that they
    // are not persisted. withPath is true for the queue and recent plays, which have a local_path
    // column, and false for playlist tracks.
    MusicInfo s;
    s.id = m.id;
    s.title = m.title;
    s.artist = m.artist;
    s.album = m.album;
    s.duration = m.duration;
    s.coverUrl = m.coverUrl;
    if (withPath)
        s.localPath = m.localPath;
    return s;
}

// "7,8,7" becomes {7, 8, 7}, keeping order and repeats. SkipEmptyParts makes an empty text an
// empty list; without it the one empty part would turn into a track id of 0.
QList<int> intList(const QString& csv)
{
    QList<int> out;
    for (const QString& part : csv.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed().toInt();
    return out;
}

// Matches the fixed text, one space and a quoted driver message, which is how qWarning() streams a
// literal followed by a QString. The text is escaped so that its punctuation is taken literally,
// and the anchors reject anything before or after. The driver's own wording is left open.
QRegularExpression warning(const QString& fixedText)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(fixedText) + QStringLiteral(" \".*\"$"));
}

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once, then init()
// before each test function or data row, and cleanupTestCase() at the end. A slot named like a
// test plus _data supplies its rows, and each row is a separate run on a new file.
class TestPlaylistDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both names must be set before the first call of dataDir(), because Qt builds the
        // application data path from them.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // Tests delete the data folder: make sure it is the isolated one.
        const QString root = qEnvironmentVariable("VZ_TEST_ROOT");
        // If this check fails, Qt Test skips the test functions, so none of them gets to delete a
        // folder outside the given root. An unset variable is refused explicitly, since every path
        // starts with an empty string.
        QVERIFY2(!root.isEmpty() && dataDir().startsWith(root), qPrintable(dataDir()));
    }

    // Every test starts on a fresh file; any warning nobody expected fails it.
    void init()
    {
        // Closing comes first: it ends the store's use of the files and lets SQLite fold its log
        // into the database. Deleting them under an open connection could leave the store working
        // on a file that no longer has a name.
        db()->close();
        removeDbFiles();
        QVERIFY(db()->init());
        // The two named tests run operations on a closed or read-only store, where warnings are
        // part of normal behaviour and are not listed one by one. Elsewhere a test must call
        // ignoreMessage() before the step that warns; an announced message is exempt from this
        // rule, and the test fails if it does not come.
        if (qstrcmp(QTest::currentTestFunction(), "withoutDatabase") != 0
            && qstrcmp(QTest::currentTestFunction(), "unwritableLibraryIsReadAsItIs") != 0)
            QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void cleanupTestCase() { db()->close(); }

    // ---- Connection and schema ----

    void firstRunCreatesSchema()
    {
        db()->close();
        // Removes the folder and not just the file, so init() has to create the path as well as
        // the database.
        QVERIFY(QDir(dataDir()).removeRecursively());
        QVERIFY(db()->init());
        QVERIFY(QFileInfo::exists(dbPath()));

        // Names starting with sqlite_ are left out because SQLite adds tables of its own, such as
        // sqlite_sequence once a table uses AUTOINCREMENT. The list is compared whole, so a new
        // table in the schema has to be added here too.
        QCOMPARE(column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                       "AND name NOT LIKE 'sqlite_%' ORDER BY name")),
                 QStringList({"downloads", "play_queue", "play_queue_state", "playlist_music", "playlists",
                              "recent_play"}));
        const QStringList indexes = column(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"));
        QVERIFY(indexes.contains(QStringLiteral("idx_playlist_music_pid")));
        QVERIFY(indexes.contains(QStringLiteral("idx_play_queue_music_id")));

        QCOMPARE(columnsOf(QStringLiteral("play_queue")),
                 QStringList({"queue_id", "music_id", "title", "artist", "album", "duration", "cover_url",
                              "queue_order", "local_path"}));
        QCOMPARE(columnsOf(QStringLiteral("recent_play")),
                 QStringList({"music_id", "title", "artist", "album", "duration", "cover_url", "played_at",
                              "local_path"}));
        QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        // dflt_value holds the default as SQL source text, which is why the expected string
        // includes the single quotes.
        QCOMPARE(scalar(QStringLiteral("SELECT dflt_value FROM pragma_table_info('playlists') WHERE name = 'name'"))
                     .toString(),
                 QStringLiteral("'未命名歌单'"));

        // A second run on the same file changes nothing and keeps the data.
        const QString schema = column(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")).join('\n');
        const int id = db()->createPlaylist(QStringLiteral("Keep"), QString());
        db()->close();
        QVERIFY(db()->init());
        QCOMPARE(column(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name")).join('\n'), schema);
        QCOMPARE(db()->getPlaylist(id).name, QStringLiteral("Keep"));
    }

    // Starts from play_queue and recent_play tables without local_path and with rows in them.
    // init() has to add the column to both and keep the rows, while also creating the tables that
    // the fixture lacks.
    void oldSchemaGetsLocalPath()
    {
        db()->close();
        removeDbFiles();
        QVERIFY(writeFixture({
            QStringLiteral("CREATE TABLE play_queue (queue_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "music_id INTEGER NOT NULL, title TEXT NOT NULL DEFAULT '', artist TEXT NOT NULL DEFAULT '', "
                           "album TEXT NOT NULL DEFAULT '', duration INTEGER NOT NULL DEFAULT 0, "
                           "cover_url TEXT NOT NULL DEFAULT '', queue_order INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE recent_play (music_id INTEGER PRIMARY KEY, title TEXT NOT NULL DEFAULT '', "
                           "artist TEXT NOT NULL DEFAULT '', album TEXT NOT NULL DEFAULT '', "
                           "duration INTEGER NOT NULL DEFAULT 0, cover_url TEXT NOT NULL DEFAULT '', "
                           "played_at TEXT NOT NULL DEFAULT (datetime('now')))"),
            QStringLiteral("INSERT INTO play_queue (music_id, title, queue_order) VALUES (5, 'Old five', 0), "
                           "(3, 'Old three', 1)"),
            QStringLiteral("INSERT INTO recent_play (music_id, title, played_at) "
                           "VALUES (9, 'Old nine', '2020-01-01 00:00:00')"),
        }));

        QVERIFY(db()->init());
        QCOMPARE(columnsOf(QStringLiteral("play_queue")).last(), QStringLiteral("local_path"));
        QCOMPARE(columnsOf(QStringLiteral("recent_play")).last(), QStringLiteral("local_path"));

        const QList<MusicInfo> queue = db()->getQueue();
        // Track 5 has queue_order 0 and track 3 has 1, so the result {5, 3} shows that the stored
        // order decides and not the track id.
        QCOMPARE(TestTracks::idsOf(queue), QList<int>({5, 3}));
        QCOMPARE(queue.at(0).title, QStringLiteral("Old five"));
        QCOMPARE(queue.at(0).localPath, QString());
        // Rows from before the migration must hold an empty text and not NULL. NULL would not
        // satisfy the comparison with '', and the count would fall short of 2.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM play_queue WHERE local_path = ''")).toInt(), 2);
        QCOMPARE(db()->getRecentPlays(10).value(0).title, QStringLiteral("Old nine"));

        // The migrated tables take local paths like new ones.
        db()->recordRecentPlay(track(-4, QStringLiteral("Local"), QStringLiteral("/music/a.flac")));
        // The play just recorded carries the current time and the migrated row is dated 2020, so
        // the new one comes first.
        QCOMPARE(db()->getRecentPlays(10).value(0).localPath, QStringLiteral("/music/a.flac"));
    }

    // Files left by something else: init() reports what it cannot create and
    // carries on only past the one step that is not vital.
    void damagedSchema_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("warnings"); // patterns, in order

        // The .+ demands a non-empty driver message between the quotes, so a warning that lost its
        // cause does not match.
        const QString driverText = QStringLiteral(" \".+\"$");
        // Tables and indexes share one namespace in SQLite. A table that holds the index's name
        // blocks only that index, so init() warns and still returns true.
        QTest::newRow("queue index name taken")
            << "CREATE TABLE idx_play_queue_music_id (x)" << true
            << QStringList{"^Failed to create play_queue index:" + driverText};
        // The reverse case: an index holds the name a table needs. Without the table its records
        // have nowhere to go, so init() must return false.
        QTest::newRow("downloads name taken")
            << "CREATE TABLE t (a); CREATE INDEX downloads ON t(a)" << false
            << QStringList{"^Failed to create downloads table:" + driverText};
        QTest::newRow("playlists name taken")
            << "CREATE TABLE t (a); CREATE INDEX playlists ON t(a)" << false
            << QStringList{"^Failed to create playlists table:" + driverText};
        // A view cannot be indexed nor given a column; both steps are not vital.
        QTest::newRow("recent_play is a view")
            << "CREATE TABLE t (music_id, played_at); CREATE VIEW recent_play AS SELECT * FROM t" << true
            << QStringList{"^Failed to create recent_play index:" + driverText,
                           "^PlaylistDatabase: failed to add column \"local_path\" to \"recent_play\"" + driverText};
    }

    void damagedSchema()
    {
        QFETCH(QString, statement);
        QFETCH(bool, result);
        QFETCH(QStringList, warnings);

        db()->close();
        removeDbFiles();
        // Each element is run as one statement, because the SQLite driver does not accept several
        // in one exec(). The rows separate them with a semicolon and a space, so that pair must
        // not occur inside a statement.
        QVERIFY(writeFixture(statement.split(QStringLiteral("; "))));
        for (const QString& pattern : warnings)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern));
        QCOMPARE(db()->init(), result);
        if (result) {
            // The queue still works.
            db()->addToQueue(track(1));
            QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1}));
        }
    }

    // With no open database every operation gives its neutral result; the
    // program keeps running without persistence.
    void withoutDatabase_data()
    {
        QTest::addColumn<bool>("unopenable");
        QTest::newRow("closed") << false;
        QTest::newRow("cannot open") << true;
    }

    void withoutDatabase()
    {
        QFETCH(bool, unopenable);
        // Stores one record of each kind before closing. The neutral results below then come from
        // the missing connection and not from an empty library, and the final block has something
        // to compare with.
        const int playlist = db()->createPlaylist(QStringLiteral("P"), QString());
        QVERIFY(db()->addMusic(playlist, track(1)));
        db()->setQueueMusic({track(1)}, 0);
        db()->recordRecentPlay(track(1));
        db()->recordDownload(track(1), QStringLiteral("/d/1.mp3"));
        db()->close();

        if (unopenable) {
            // The data folder is a plain file: neither it nor the database can be made.
            QVERIFY(QDir(dataDir()).removeRecursively());
            // Writing a file under the folder's own name blocks both creating the folder and
            // opening a database below it, whatever rights the user running the test has.
            QVERIFY(TestFiles::write(dataDir(), "not a folder"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to open playlist database: ")));
            QVERIFY(!db()->init());
        }

        // The neutral value depends on the return type: -1 for a new id or the current index,
        // false for changes, empty lists, default records with id 0, "list" for the play mode and
        // the caller's own default for a state value.
        QCOMPARE(db()->createPlaylist(QStringLiteral("Q"), QString()), -1);
        QVERIFY(!db()->deletePlaylist(playlist));
        QVERIFY(!db()->updatePlaylist(playlist, QStringLiteral("R"), QString()));
        QVERIFY(db()->getAllPlaylists().isEmpty());
        QCOMPARE(db()->getPlaylist(playlist).localId, 0);
        QVERIFY(!db()->addMusic(playlist, track(2)));
        QVERIFY(!db()->removeMusic(playlist, 1));
        QVERIFY(db()->getPlaylistMusic(playlist).isEmpty());
        QCOMPARE(db()->getPlaylistFirstMusic(playlist).id, 0);
        QCOMPARE(db()->getPlaylistMusicCount(playlist), 0);

        db()->clearQueue();
        db()->addToQueue(track(2));
        db()->addAllToQueue({track(3), track(4)});
        db()->removeFromQueue(1);
        db()->setQueueMusic({track(5)}, 0);
        QVERIFY(db()->getQueue().isEmpty());
        QCOMPARE(db()->getQueueCurrentIndex(), -1);
        db()->setQueueCurrentIndex(3);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("list"));
        db()->setQueuePlayMode(QStringLiteral("random"));
        QCOMPARE(db()->getQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("dflt")),
                 QStringLiteral("dflt"));
        db()->setQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("x"));

        db()->recordRecentPlay(track(6));
        QVERIFY(db()->getRecentPlays(100).isEmpty());
        db()->clearRecentPlays();
        db()->recordDownload(track(7), QStringLiteral("/d/7.mp3"));
        QVERIFY(db()->getDownloads().isEmpty());
        QCOMPARE(db()->getDownloadFilePath(1), QString());
        QVERIFY(!db()->removeDownload(1));
        db()->clearDownloads();
        db()->close(); // closing twice is harmless

        // The plain file has to go, or the next init() could not create the data folder. This row
        // ends here because its library was deleted together with the folder, which leaves nothing
        // to compare.
        if (unopenable) {
            QVERIFY(QFile::remove(dataDir()));
            return;
        }
        // Nothing written while closed reached the file.
        QVERIFY(db()->init());
        // Tracks 2 to 6 were offered to the store while it was closed. Seeing only track 1 shows
        // that such calls are dropped and not held back for the next open.
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1}));
        QCOMPARE(TestTracks::idsOf(db()->getRecentPlays(10)), QList<int>({1}));
        QCOMPARE(db()->getPlaylistMusicCount(playlist), 1);
    }

    // ---- Local playlists ----

    void playlistIdsAndCascade()
    {
        const int first = db()->createPlaylist(QStringLiteral("First"), QStringLiteral("desc"));
        QCOMPARE(first, 1);
        QVERIFY(db()->addMusic(first, track(10)));
        QVERIFY(db()->addMusic(first, track(11)));
        const int other = db()->createPlaylist(QStringLiteral("Other"), QString());
        QVERIFY(db()->addMusic(other, track(10))); // one track, two playlists

        QVERIFY(db()->deletePlaylist(first));
        // Counts the rows in the table itself, because the getters below would also come back
        // empty if the tracks were still there but could no longer be reached through their
        // playlist.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM playlist_music WHERE playlist_id = %1").arg(first)).toInt(),
                 0);
        QVERIFY(db()->getPlaylistMusic(first).isEmpty());
        QCOMPARE(db()->getPlaylistMusicCount(first), 0);
        QCOMPARE(db()->getPlaylistMusicCount(other), 1);
        QVERIFY(!db()->deletePlaylist(first)); // no warning: nothing matched

        // AUTOINCREMENT: a deleted id is never handed out again.
        QVERIFY(db()->deletePlaylist(other));
        // Ids 1 and 2 were used and the table is empty again. A plain integer key would restart at
        // 1, while AUTOINCREMENT continues with 3, so an id remembered elsewhere cannot come to
        // mean another playlist.
        QCOMPARE(db()->createPlaylist(QStringLiteral("Third"), QString()), 3);
    }

    void playlistRecords()
    {
        const int id = db()->createPlaylist(QStringLiteral("Road trip"), QString()); // null description
        QVERIFY(id > 0);
        LocalPlaylistInfo p = db()->getPlaylist(id);
        QCOMPARE(p.localId, id);
        QCOMPARE(p.name, QStringLiteral("Road trip"));
        QCOMPARE(p.description, QStringLiteral(""));
        QCOMPARE(p.coverMusicId, 0);
        // This fixed-width format sorts as text in the same order as in time. Other tests rely on
        // that when they write such timestamps directly into the tables.
        QVERIFY(QDateTime::fromString(p.createdAt, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QCOMPARE(p.updatedAt, p.createdAt);

        QVERIFY(db()->updatePlaylist(id, QStringLiteral("Renamed"), QStringLiteral("About")));
        p = db()->getPlaylist(id);
        QCOMPARE(p.name, QStringLiteral("Renamed"));
        QCOMPARE(p.description, QStringLiteral("About"));
        QVERIFY(!db()->updatePlaylist(id + 100, QStringLiteral("X"), QString()));

        // An unknown id gives a default record, so callers recognise it by localId being 0; there
        // is no separate error result.
        QCOMPARE(db()->getPlaylist(id + 100), LocalPlaylistInfo());
        QCOMPARE(db()->getAllPlaylists().size(), 1);
    }

    void playlistTracks()
    {
        const int id = db()->createPlaylist(QStringLiteral("Mix"), QString());
        QCOMPARE(db()->getPlaylistFirstMusic(id), MusicInfo()); // empty: no warning either

        // Covers what playlists must cope with or drop: a negative id, an empty album, a local
        // path and fields that have no column. The comparisons below use stored(..., false), so
        // the path is expected to be missing when read back.
        MusicInfo local = track(-77, QStringLiteral("From disk"), QStringLiteral("/music/x.mp3"));
        local.album.clear();
        local.playable = false;
        local.playCount = 12;
        const QList<MusicInfo> added = {track(3), local, track(1)};
        for (const MusicInfo& m : added)
            QVERIFY(db()->addMusic(id, m));
        // Give each row its own time so the order of addition is observable.
        QVERIFY(exec(QStringLiteral("UPDATE playlist_music SET added_at = datetime('2020-01-01', '+' || id || ' seconds')")));

        // The row ids 1, 2 and 3 were turned into times one, two and three seconds after the start
        // of 2020. Reading 3, -77, 1 therefore means oldest addition first, not an order by track
        // id.
        const QList<MusicInfo> read = db()->getPlaylistMusic(id);
        QCOMPARE(read, QList<MusicInfo>({stored(added[0], false), stored(added[1], false), stored(added[2], false)}));
        QCOMPARE(db()->getPlaylistFirstMusic(id), stored(added[0], false));
        QCOMPARE(db()->getPlaylistMusicCount(id), 3);

        QVERIFY(db()->removeMusic(id, -77));
        QVERIFY(!db()->removeMusic(id, -77));
        QCOMPARE(TestTracks::idsOf(db()->getPlaylistMusic(id)), QList<int>({3, 1}));
    }

    void playlistAddFailures()
    {
        const int id = db()->createPlaylist(QStringLiteral("A"), QString());
        QVERIFY(db()->addMusic(id, track(5)));
        // Backdating makes an update visible. Timestamps have a resolution of one second, so a
        // refused addition that still touched the playlist could otherwise go unnoticed.
        QVERIFY(exec(QStringLiteral("UPDATE playlists SET updated_at = '2001-01-01 00:00:00'")));

        QTest::ignoreMessage(QtWarningMsg, warning(QStringLiteral("Failed to add music to playlist:")));
        // The same track cannot be in one playlist twice. The refused addition must leave both
        // updated_at and the count alone, unlike removing a missing track, which does move the
        // playlist.
        QVERIFY(!db()->addMusic(id, track(5)));
        QCOMPARE(db()->getPlaylist(id).updatedAt, QStringLiteral("2001-01-01 00:00:00"));
        QCOMPARE(db()->getPlaylistMusicCount(id), 1);

        QTest::ignoreMessage(QtWarningMsg, warning(QStringLiteral("Failed to add music to playlist:")));
        QVERIFY(!db()->addMusic(id + 1, track(6))); // no such playlist: the foreign key holds
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM playlist_music")).toInt(), 1);
    }

    // Any change to a playlist's tracks, even a removal that found nothing,
    // moves it to the front of the list.
    void playlistOrderFollowsChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("result");
        QTest::newRow("add") << "add" << true;
        QTest::newRow("remove") << "remove" << true;
        QTest::newRow("remove missing") << "removeMissing" << false;
        QTest::newRow("rename") << "rename" << true;
    }

    void playlistOrderFollowsChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, result);
        const int older = db()->createPlaylist(QStringLiteral("Older"), QString());
        const int newer = db()->createPlaylist(QStringLiteral("Newer"), QString());
        QVERIFY(db()->addMusic(older, track(1)));
        // Both playlists are created within moments of each other and could share a timestamp.
        // Setting 2001 and 2002 gives a definite starting order, and the current time written by a
        // change is later than either.
        QVERIFY(exec(QStringLiteral("UPDATE playlists SET updated_at = '2001-01-01 00:00:00' WHERE local_id = %1").arg(older)));
        QVERIFY(exec(QStringLiteral("UPDATE playlists SET updated_at = '2002-01-01 00:00:00' WHERE local_id = %1").arg(newer)));
        QCOMPARE(db()->getAllPlaylists().value(0).localId, newer);

        bool r = false;
        // The rename passes the name the playlist already has, so it is the call itself that moves
        // the playlist and not a difference in the values.
        if (change == QLatin1String("add"))
            r = db()->addMusic(older, track(2));
        else if (change == QLatin1String("remove"))
            r = db()->removeMusic(older, 1);
        else if (change == QLatin1String("removeMissing"))
            r = db()->removeMusic(older, 999);
        else
            r = db()->updatePlaylist(older, QStringLiteral("Older"), QString());
        QCOMPARE(r, result);

        const QList<LocalPlaylistInfo> all = db()->getAllPlaylists();
        QCOMPARE(all.value(0).localId, older);
        QCOMPARE(all.value(1).localId, newer);
    }

    // ---- Play queue ----

    void queueRoundTrip()
    {
        MusicInfo local = track(-123456, QStringLiteral("Local file"), QStringLiteral("/home/me/Music/a b.flac"));
        // Has only an id, so its texts reach the store null or empty. They must read back as equal
        // to that, since QString treats null and empty as equal in comparisons.
        MusicInfo bare;
        bare.id = 42; // every text empty or null
        bare.title = QStringLiteral("");
        MusicInfo odd = track(7);
        odd.playable = false;
        odd.playCount = 99;
        odd.hasLyrics = true;
        odd.maxQuality = QStringLiteral("sq");
        odd.uploadTime = 1234;
        const QList<MusicInfo> queue = {local, bare, odd, track(7)}; // a repeated id is written as given

        db()->setQueueMusic(queue, 2);
        const QList<MusicInfo> read = db()->getQueue();
        // After storage the third and fourth entries are the same record: they share id 7, and the
        // extra fields set on odd are not kept. Both must still come back, because replacing the
        // queue does not filter repeats as adding to it does.
        QCOMPARE(read, QList<MusicInfo>({stored(local, true), stored(bare, true), stored(odd, true),
                                         stored(track(7), true)}));
        QCOMPARE(db()->getQueueCurrentIndex(), 2);
        // Replacing numbers the entries from 0, whereas adding to an empty queue starts at 1. Only
        // the relative order counts when reading, so both are valid.
        QCOMPARE(column(QStringLiteral("SELECT queue_order FROM play_queue ORDER BY queue_order")),
                 QStringList({"0", "1", "2", "3"}));

        // Replacing keeps the other state values and the play mode.
        db()->setQueuePlayMode(QStringLiteral("single"));
        db()->setQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("{\"bag\":[1,2]}"));
        // Replacing with an empty list stores the index it is given, here -1, and touches no other
        // state value. That is the difference from clearQueue(), which also forgets the shuffle
        // state.
        db()->setQueueMusic({}, -1);
        QVERIFY(db()->getQueue().isEmpty());
        QCOMPARE(db()->getQueueCurrentIndex(), -1);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("single"));
        QCOMPARE(db()->getQueueStateValue(QStringLiteral("shuffleState"), QString()),
                 QStringLiteral("{\"bag\":[1,2]}"));
    }

    void addToQueueOrderAndDuplicates()
    {
        db()->addToQueue(track(1));
        QCOMPARE(scalar(QStringLiteral("SELECT queue_order FROM play_queue WHERE music_id = 1")).toInt(), 1);

        db()->setQueueMusic({track(10), track(11), track(12), track(13), track(14)}, 0);
        db()->addToQueue(track(20));
        // A new entry gets the largest queue_order plus one. The five tracks set above hold 0 to
        // 4, so track 20 gets 5.
        QCOMPARE(scalar(QStringLiteral("SELECT queue_order FROM play_queue WHERE music_id = 20")).toInt(), 5);

        db()->addToQueue(track(12, QStringLiteral("Changed title"))); // already queued: nothing written
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({10, 11, 12, 13, 14, 20}));
        // A track counts as queued by its id alone, so the entry keeps its first title and its
        // place when the same id arrives with other data.
        QCOMPARE(db()->getQueue().at(2).title, QStringLiteral("Song 12"));
    }

    void addAllToQueue_data()
    {
        QTest::addColumn<QString>("queued");   // ids already in the queue, appended one by one
        QTest::addColumn<QString>("batch");    // ids given to addAllToQueue
        QTest::addColumn<QString>("expected"); // ids read back
        QTest::addColumn<QString>("orders");   // their queue_order

        // On an empty queue 7 gets 1 and 8 gets 2; the second 7 is skipped because the first one,
        // from the same batch, already counts as queued.
        QTest::newRow("repeat inside the batch") << "" << "7,8,7" << "7,8" << "1,2";
        QTest::newRow("skips queued") << "7" << "7,8" << "7,8" << "1,2";
        // Tracks 3 and 4 hold orders 1 and 2. From the batch 5 gets 3, the repeated 3 is skipped
        // without using up a number, and 6 gets 4, so no gap appears.
        QTest::newRow("continues after the largest") << "3,4" << "5,3,6" << "3,4,5,6" << "1,2,3,4";
        QTest::newRow("empty batch") << "1" << "" << "1" << "1";
    }

    void addAllToQueue()
    {
        QFETCH(QString, queued);
        QFETCH(QString, batch);
        QFETCH(QString, expected);
        QFETCH(QString, orders);

        for (int id : intList(queued))
            db()->addToQueue(track(id));
        QList<MusicInfo> list;
        for (int id : intList(batch))
            list << track(id);
        db()->addAllToQueue(list);

        QCOMPARE(TestTracks::idsOf(db()->getQueue()), intList(expected));
        QCOMPARE(column(QStringLiteral("SELECT queue_order FROM play_queue ORDER BY queue_order")).join(','), orders);
    }

    // A failure half-way through replacing the queue leaves the previous
    // queue and index as they were.
    void setQueueMusicFailureKeepsOldQueue()
    {
        const QList<MusicInfo> old = {track(1), track(2, QString(), QStringLiteral("/m/2.ogg")), track(3)};
        db()->setQueueMusic(old, 1);
        // ABORT undoes just the failing insert and leaves a surrounding transaction open, so the
        // store itself has to roll back the rest. Track 666 is third of four in the new list,
        // which puts accepted tracks before it.
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER reject_666 BEFORE INSERT ON play_queue "
                                    "WHEN NEW.music_id = 666 BEGIN SELECT RAISE(ABORT, 'injected failure'); END")));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to set queue music: \".*injected failure.*\"$")));
        db()->setQueueMusic({track(10), track(11), track(666), track(12)}, 3);

        // The full records are compared, including the path of track 2, so a queue rebuilt from
        // partial data would not pass. The index must be the old 1 and not the 3 given with the
        // refused list.
        QCOMPARE(db()->getQueue(), QList<MusicInfo>({stored(old[0], true), stored(old[1], true), stored(old[2], true)}));
        QCOMPARE(db()->getQueueCurrentIndex(), 1);

        // The connection is usable afterwards: no transaction was left open.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER reject_666")));
        // SQLite does not nest transactions started with BEGIN, so replacing the queue again would
        // fail if the refused call had left one open.
        db()->setQueueMusic({track(10)}, 0);
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({10}));
    }

    void removeFromQueue()
    {
        db()->setQueueMusic({track(1), track(2), track(3)}, 0);
        // Removal goes by queue_id, the key of the row, and not by the track's id. The key is
        // assigned by the database, so it has to be looked up first.
        const int queueId = scalar(QStringLiteral("SELECT queue_id FROM play_queue WHERE music_id = 2")).toInt();
        db()->removeFromQueue(queueId);
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 3}));
    }

    // Clearing forgets the queue's own state but keeps the play mode, which
    // is the user's choice, not part of the queue; kept entries become the
    // queue with their current index, in the same step.
    void clearQueueKeepsThePlayMode()
    {
        db()->setQueueMusic({track(1), track(2)}, 1);
        db()->setQueuePlayMode(QStringLiteral("random"));
        db()->setQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("s"));
        QVERIFY(db()->clearQueue());
        QVERIFY(db()->getQueue().isEmpty());
        QCOMPARE(db()->getQueueCurrentIndex(), -1);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("random"));
        // The caller's default comes back, which shows that the shuffle state is gone and not
        // merely emptied.
        QCOMPARE(db()->getQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("d")), QStringLiteral("d"));

        db()->setQueueMusic({track(1), track(2), track(3)}, 2);
        // Track 3 was at index 2 of the old queue and is now the sole entry, so its index has to
        // become 0. Passing the kept entries and the index in one call avoids a moment in which
        // the old index points past the new queue.
        QVERIFY(db()->clearQueue({track(3)}, 0));
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({3}));
        QCOMPARE(db()->getQueueCurrentIndex(), 0);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("random"));
    }

    // A write the file refuses (a full disk, a read-only file) answers false,
    // stores nothing of the change, and says why.
    void refusedQueueWrites_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("operation");
        for (const char* op : {"add", "add all", "set music", "clear", "remove", "play mode", "current index"})
            QTest::newRow(qPrintable(QStringLiteral("read-only, %1").arg(QLatin1String(op)))) << false << QString::fromLatin1(op);
        // The full-disk rows leave out removal, play mode and current index, because these need no
        // additional page and so would not be refused.
        for (const char* op : {"add", "add all", "set music", "clear"})
            QTest::newRow(qPrintable(QStringLiteral("full, %1").arg(QLatin1String(op)))) << true << QString::fromLatin1(op);
    }

    void refusedQueueWrites()
    {
        QFETCH(bool, full);
        QFETCH(QString, operation);
        const QList<MusicInfo> old = {track(1), track(2), track(3)};
        // The starting state is written before the fault is switched on, since afterwards it would
        // be refused as well.
        QVERIFY(db()->setQueueMusic(old, 1));
        QVERIFY(db()->setQueuePlayMode(QStringLiteral("single")));
        QVERIFY(full ? LibraryFault::full() : LibraryFault::readOnly());

        // Under a full disk only a change that needs room fails: each one here
        // stores a track that needs a page of its own.
        const MusicInfo big = track(50, LibraryFault::pageSizedTitle());
        // The pattern is loose because the operations word their warnings differently. It still
        // requires that a refused write logs something.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to ")));
        // Starts as true so that the check below fails unless an operation ran and reported the
        // refusal. In this function the name hides the helper stored().
        bool stored = true;
        if (operation == QLatin1String("add"))
            stored = db()->addToQueue(big);
        else if (operation == QLatin1String("add all"))
            stored = db()->addAllToQueue({track(40), big, track(41)});
        else if (operation == QLatin1String("set music"))
            stored = db()->setQueueMusic({track(40), big}, 0);
        else if (operation == QLatin1String("clear"))
            stored = db()->clearQueue({big}, 0);
        else if (operation == QLatin1String("remove"))
            stored = db()->removeFromQueue(scalar(QStringLiteral("SELECT MIN(queue_id) FROM play_queue")).toInt());
        else if (operation == QLatin1String("play mode"))
            stored = db()->setQueuePlayMode(QStringLiteral("random"));
        else
            stored = db()->setQueueCurrentIndex(2);
        QVERIFY(!stored);
        QCOMPARE(db()->lastWriteFailure(),
                 full ? PlaylistDatabase::WriteFailure::DiskFull : PlaylistDatabase::WriteFailure::ReadOnly);

        // Reading goes on working while writes are refused, and the three checks together cover
        // the queue, its index and the play mode whichever operation was tried.
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 2, 3}));
        QCOMPARE(db()->getQueueCurrentIndex(), 1);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("single"));

        // Room again: the same write goes through.
        QVERIFY(LibraryFault::lift());
        QVERIFY(db()->addAllToQueue({track(40), big}));
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 2, 3, 40, 50}));
    }

    // The queue's state values (the shuffle state) say why they were
    // refused too, not the reason of an earlier refusal.
    void refusedStateValuesSayWhy_data()
    {
        QTest::addColumn<bool>("several");
        QTest::newRow("one value") << false;
        QTest::newRow("several values") << true;
    }

    void refusedStateValuesSayWhy()
    {
        QFETCH(bool, several);
        // Provokes a DiskFull refusal first so that an older reason is on record. The state write
        // that follows fails for another reason, and finding ReadOnly afterwards proves that it
        // recorded its own.
        QVERIFY(LibraryFault::full());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to ")));
        QVERIFY(!db()->addToQueue(track(50, LibraryFault::pageSizedTitle())));
        QCOMPARE(db()->lastWriteFailure(), PlaylistDatabase::WriteFailure::DiskFull);
        QVERIFY(LibraryFault::lift());

        QVERIFY(LibraryFault::readOnly());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Failed to set queue state")));
        const QString key = QStringLiteral("shuffleState");
        // Both forms are covered because one value and several values go through different
        // methods, and each has to record the failure reason.
        QVERIFY(several ? !db()->setQueueStateValues({{key, QStringLiteral("a")}, {QStringLiteral("other"), QStringLiteral("b")}})
                        : !db()->setQueueStateValue(key, QStringLiteral("a")));
        QCOMPARE(db()->lastWriteFailure(), PlaylistDatabase::WriteFailure::ReadOnly);
        QCOMPARE(db()->getQueueStateValue(key, QStringLiteral("none")), QStringLiteral("none"));
        QVERIFY(LibraryFault::lift());
    }

    // A library that is there but cannot be written is opened for reading:
    // shown as it is, every write refused, the next start on a writable file
    // back to normal.
    void unwritableLibraryIsReadAsItIs_data()
    {
        QTest::addColumn<bool>("blockSharedMemory");
        // SQLite cannot create the file that readers of its write-ahead log
        // share, as in a read-only folder.
        QTest::newRow("journal cannot be shared") << true;
        // The file says it may only be read.
        QTest::newRow("read-only file") << false;
    }

    void unwritableLibraryIsReadAsItIs()
    {
        QFETCH(bool, blockSharedMemory);
        const int playlist = db()->createPlaylist(QStringLiteral("Mine"), QString());
        QVERIFY(db()->addMusic(playlist, track(7)));
        QVERIFY(db()->setQueueMusic({track(1), track(2)}, 1));
        QVERIFY(db()->setQueuePlayMode(QStringLiteral("random")));
        db()->close();
        // SQLite removes its shared-memory file when the last connection closes. It must be gone
        // here, because one of the cases puts a folder in its place.
        QVERIFY(!QFile::exists(dbPath() + QStringLiteral("-shm")));

        // A folder under this name keeps SQLite from creating the file, even for a user whom
        // read-only permissions would not stop.
        const QString shm = dbPath() + QStringLiteral("-shm");
        if (blockSharedMemory)
            QVERIFY(QDir().mkdir(shm));
        else
            QVERIFY(setWriteVersion(3));

        // init() returns false although the library can be read, so false alone does not mean that
        // there is nothing to show. access() tells the two apart.
        QVERIFY(!db()->init());
        QCOMPARE(db()->access(), PlaylistDatabase::Access::ReadOnly);
        QCOMPARE(db()->filePath(), dbPath());
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 2}));
        QCOMPARE(db()->getQueueCurrentIndex(), 1);
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("random"));
        QCOMPARE(db()->getAllPlaylists().size(), 1);
        QCOMPARE(TestTracks::idsOf(db()->getPlaylistMusic(playlist)), QList<int>({7}));

        // Refusals look the same as those of a writable library that hits a fault: a false or -1
        // result and the reason in lastWriteFailure(). The queue is read again afterwards to show
        // that nothing changed.
        QVERIFY(!db()->addToQueue(track(3)));
        QCOMPARE(db()->lastWriteFailure(), PlaylistDatabase::WriteFailure::ReadOnly);
        QVERIFY(!db()->setQueuePlayMode(QStringLiteral("list")));
        QCOMPARE(db()->createPlaylist(QStringLiteral("New"), QString()), -1);
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 2}));

        // The store has to let go of the file before the obstacle is removed, and a new init() is
        // needed because the access mode is decided when the library is opened.
        db()->close();
        if (blockSharedMemory)
            QVERIFY(QDir().rmdir(shm));
        else
            QVERIFY(setWriteVersion(2));
        QVERIFY(db()->init());
        QCOMPARE(db()->access(), PlaylistDatabase::Access::Writable);
        QVERIFY(db()->addToQueue(track(3)));
        QCOMPARE(TestTracks::idsOf(db()->getQueue()), QList<int>({1, 2, 3}));
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("random"));
        QCOMPARE(db()->getAllPlaylists().size(), 1);
    }

    // The index is kept as text, so it has to be parsed when read. Anything that is not entirely a
    // decimal int reads as 0, while a valid number is returned as it is, even -3 or 42 with an
    // empty queue. Callers must check the range themselves.
    void storedCurrentIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("hex is not decimal") << "0x10" << 0;
        QTest::newRow("beyond 32 bits") << "4294967296" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void storedCurrentIndex()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        // Writes through the general state setter under the key that getQueueCurrentIndex() reads,
        // which makes it possible to store texts that setQueueCurrentIndex() cannot produce.
        db()->setQueueStateValue(QStringLiteral("currentIndex"), text);
        QCOMPARE(db()->getQueueCurrentIndex(), index);
    }

    void queueStateValues()
    {
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("list"));
        db()->setQueuePlayMode(QString::fromLatin1("")); // stored as given, not checked
        QCOMPARE(db()->getQueuePlayMode(), QString());
        db()->setQueuePlayMode(QStringLiteral("random"));
        QCOMPARE(db()->getQueuePlayMode(), QStringLiteral("random"));

        // Keys and values are data, never statement text.
        const QString key = QStringLiteral("k'); DROP TABLE play_queue; --");
        db()->setQueueStateValue(key, QStringLiteral("v1"));
        // Writing an existing key replaces its value. The same odd key must also find it again, so
        // it has to be bound as a parameter both when writing and when reading.
        db()->setQueueStateValue(key, QStringLiteral("v2"));
        QCOMPARE(db()->getQueueStateValue(key, QString()), QStringLiteral("v2"));
        QVERIFY(columnsOf(QStringLiteral("play_queue")).contains(QStringLiteral("queue_order")));

        // The value column has no default: a null value is refused with the key named.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Failed to set queue state \"shuffleState\" : \".+\"$")));
        db()->setQueueStateValue(QStringLiteral("shuffleState"), QString());
        // The refused write leaves no row for the key, so the default is returned.
        QCOMPARE(db()->getQueueStateValue(QStringLiteral("shuffleState"), QStringLiteral("none")), QStringLiteral("none"));
    }

    // ---- Recent plays ----

    void recentPlays()
    {
        const MusicInfo local = track(-5, QStringLiteral("Local"), QStringLiteral("/m/local.wav"));
        MusicInfo bare;
        bare.id = 8;
        db()->recordRecentPlay(track(1));
        db()->recordRecentPlay(local);
        db()->recordRecentPlay(bare);
        // The three plays were recorded within moments and could share a timestamp. Fixed days
        // make the order certain: the bare record is newest, then the local file, then track 1.
        QVERIFY(exec(QStringLiteral("UPDATE recent_play SET played_at = CASE music_id WHEN 1 THEN '2020-01-01 00:00:00' "
                                    "WHEN -5 THEN '2020-01-02 00:00:00' ELSE '2020-01-03 00:00:00' END")));
        QCOMPARE(db()->getRecentPlays(10), QList<MusicInfo>({stored(bare, true), stored(local, true), stored(track(1), true)}));

        // Playing a track again moves its one row to the front.
        db()->recordRecentPlay(track(1, QStringLiteral("Renamed")));
        // music_id is the table's key, so a replay updates the existing row. The count stays at 3,
        // and the row also takes over the new title.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM recent_play")).toInt(), 3);
        const QList<MusicInfo> now = db()->getRecentPlays(10);
        QCOMPARE(TestTracks::idsOf(now), QList<int>({1, 8, -5}));
        QCOMPARE(now.at(0).title, QStringLiteral("Renamed"));

        QCOMPARE(TestTracks::idsOf(db()->getRecentPlays(2)), QList<int>({1, 8}));
        QVERIFY(db()->getRecentPlays(0).isEmpty());
        QCOMPARE(db()->getRecentPlays(-1).size(), 3); // a negative limit means no limit

        db()->clearRecentPlays();
        QVERIFY(db()->getRecentPlays(10).isEmpty());
    }

    // The table keeps the newest 65,535 plays; pruning runs only past that.
    void recentPlayPruning_data()
    {
        QTest::addColumn<int>("seeded");
        QTest::addColumn<int>("played");     // id recorded on top of the seed
        QTest::addColumn<int>("count");      // rows afterwards
        QTest::addColumn<bool>("oldestKept"); // seed row 1, the oldest play

        // With L as the limit: L-1 seeds plus a new track make exactly L, so nothing goes. L seeds
        // plus a new one exceed it by one, and seed 1 goes. Replaying track 500 adds no row, so
        // seed 1 stays. L+10 seeds plus one exceed it by eleven.
        const int limit = PlaylistDatabase::kRecentPlayLimit;
        QTest::newRow("one below the limit") << limit - 1 << 900000 << limit << true;
        QTest::newRow("at the limit, new track") << limit << 900000 << limit << false;
        QTest::newRow("at the limit, replayed track") << limit << 500 << limit << true;
        QTest::newRow("far above the limit") << limit + 10 << 900000 << limit << false;
    }

    void recentPlayPruning()
    {
        QFETCH(int, seeded);
        QFETCH(int, played);
        QFETCH(int, count);
        QFETCH(bool, oldestKept);

        // One statement, one transaction: row i played i seconds after a fixed start.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO recent_play (music_id, title, played_at) "
                                    "SELECT i, 'Seed ' || i, datetime('2020-01-01', '+' || i || ' seconds') FROM n")
                         .arg(seeded)));
        // The seeds span about 18 hours from the start of 2020, so this play, stamped with the
        // current time, is the newest and must survive the pruning it sets off.
        db()->recordRecentPlay(track(played));

        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM recent_play")).toInt(), count);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM recent_play WHERE music_id = 1")).toInt(), oldestKept ? 1 : 0);
        QCOMPARE(db()->getRecentPlays(1).value(0).id, played);
        // With ten seeds above the limit and one new play, eleven rows are surplus and seeds 1 to
        // 11 go. The smallest id left is 12, which is the difference of 10 plus 2.
        if (seeded > PlaylistDatabase::kRecentPlayLimit) // the whole surplus goes, oldest first
            QCOMPARE(scalar(QStringLiteral("SELECT MIN(music_id) FROM recent_play")).toInt(),
                     seeded - PlaylistDatabase::kRecentPlayLimit + 2);
    }

    // ---- Download records ----

    void downloads()
    {
        MusicInfo bare;
        bare.id = 30;
        db()->recordDownload(track(10), QStringLiteral("/dl/a.mp3"));
        db()->recordDownload(bare, QString());
        db()->recordDownload(track(20), QStringLiteral("/dl/b.flac"));
        // Turns the ids 10, 20 and 30 into the first, second and third of January 2020. The
        // division has to give a single digit, because it completes a day written with a leading
        // zero.
        QVERIFY(exec(QStringLiteral("UPDATE downloads SET downloaded_at = '2020-01-0' || (music_id / 10) || ' 00:00:00'")));

        // The expected records start without a path and then receive the one passed to
        // recordDownload(), since getDownloads() reports the downloaded file in localPath. The
        // track's own localPath plays no part.
        MusicInfo a = stored(track(10), false), b = stored(track(20), false), c = stored(bare, false);
        a.localPath = QStringLiteral("/dl/a.mp3");
        b.localPath = QStringLiteral("/dl/b.flac");
        QCOMPARE(db()->getDownloads(), QList<MusicInfo>({c, b, a}));
        // The bare record has null texts and was given a null path. The columns must hold empty
        // texts instead, which a comparison of QStrings could not show because null and empty
        // compare as equal.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM downloads WHERE title IS NULL OR file_path IS NULL")).toInt(), 0);

        // A second download of a track replaces its record and moves it to the front.
        db()->recordDownload(track(10), QStringLiteral("/dl/a2.mp3"));
        QCOMPARE(db()->getDownloadFilePath(10), QStringLiteral("/dl/a2.mp3"));
        QCOMPARE(db()->getDownloads().value(0).id, 10);
        QCOMPARE(db()->getDownloads().size(), 3);

        QVERIFY(db()->removeDownload(20));
        QVERIFY(!db()->removeDownload(20));
        // An unknown track gives an empty path, the same answer as with a closed store.
        QCOMPARE(db()->getDownloadFilePath(20), QString());
        QCOMPARE(TestTracks::idsOf(db()->getDownloads()), QList<int>({10, 30}));
    }

    // Removing one record and clearing the rest concern the database alone. The audio file and the
    // lyrics beside it must survive both, even when no record refers to them any longer.
    void clearingRecordsLeavesFiles()
    {
        const QString audio = QDir::temp().filePath(QStringLiteral("Artist - Song.mp3"));
        const QString lyrics = QDir::temp().filePath(QStringLiteral("Artist - Song.lrc"));
        QVERIFY(TestFiles::write(audio, "ID3"));
        QVERIFY(TestFiles::write(lyrics, "[00:01.00]la"));
        db()->recordDownload(track(1), audio);
        db()->recordDownload(track(2), audio);
        QVERIFY(db()->removeDownload(1));
        db()->clearDownloads();
        QVERIFY(db()->getDownloads().isEmpty());
        QVERIFY(QFileInfo::exists(audio));
        QVERIFY(QFileInfo::exists(lyrics));
    }
};

// The guiless variant creates a QCoreApplication, enough for SQL and standard paths, so no display
// is needed. The moc include after it is required because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlaylistDatabase)
#include "tst_playlistdatabase.moc"

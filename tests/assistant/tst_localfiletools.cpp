// The local file and history tools on the bridge harness: opening local
// files through the window's hook (with real files, a FIFO, a folder and a
// link to a device), clearing the recent plays of the real database file,
// resuming the play queue's current track; the catalogue entries of the
// four local tool families, and one call of each family through the server
// over a raw socket.

#include "assistant/McpBridge.h"
#include "assistant/McpToolRegistry.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "support/BridgeHarness.h"
#include "support/McpServedCall.h"
#include "support/SecondConnection.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

// Calls the tools by name on a BridgeHarness built anew in the test and compares the answer's
// success flag, text and structured part, then what the call left behind: hook calls, play queue
// and stored history. A slot ending in _data supplies rows, and Qt Test runs the slot of the same
// name once per row. The database is one instance shared by the whole run, so a test sets up the
// state it relies on. The catalogue test compares the registry and the tool list with literal
// texts, and the last test sends its calls through the server instead of straight to the bridge.
class TestLocalFileTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, ahead of the first init(). The names have to be set before the
    // database is opened, because the standard data and settings locations are built from them.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    // Runs before each data row, not just once per test slot, so the row after "table gone" finds
    // its table again. A failure here keeps the row from running.
    void init()
    {
        // Reopening the file recreates a table that a test dropped.
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    // ---- open_local_file

    // What `path` names is made first: "file", "fifo", "folder", "device"
    // (a link to /dev/null) or "none". The hook sees only what may be read
    // as a file on the GUI thread: a missing file is its to report.
    void openLocalFile_data()
    {
        // A leading REL: marks a path that is handed over as it stands: "REL:music/a.mp3" becomes
        // "music/a.mp3", while "SONG.MP3" becomes a path inside the row's temporary folder.
        QTest::addColumn<QString>("path"); // under the test folder unless absolute or relative on purpose
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text"); // %1: the path
        const QString refused = QStringLiteral("不支持的本地文件类型：%1");
        // The suffix is matched whatever its case, and a playlist suffix such as m3u8 counts as
        // much as an audio one.
        QTest::newRow("upper-case suffix") << "SONG.MP3" << "file" << true << true << "已打开本地文件：%1";
        QTest::newRow("playlist file") << "list.m3u8" << "file" << true << true << "已打开本地文件：%1";
        QTest::newRow("missing, supported") << "missing.flac" << "none" << true << true << "已打开本地文件：%1";
        QTest::newRow("text file") << "notes.txt" << "file" << true << false << refused;
        QTest::newRow("no suffix") << "noise" << "file" << true << false << refused;
        // This row and the next two carry supported suffixes, so the refusal can come from nothing
        // but the kind of the entry. Opening a FIFO for reading waits until something writes to
        // it, which would hold up the calling thread.
        QTest::newRow("FIFO") << "pipe.mp3" << "fifo" << true << false << refused;
        QTest::newRow("folder") << "x.mp3" << "folder" << true << false << refused;
        QTest::newRow("link to a device") << "dev.wav" << "device" << true << false << refused;
        QTest::newRow("relative") << "REL:music/a.mp3" << "none" << true << false << refused;
        // With "FIFO, no hook" this fixes the order of the checks: the path is judged first, and a
        // missing hook is reported for an acceptable path alone.
        QTest::newRow("no hook") << "a.ogg" << "file" << false << false << "当前未接入本地文件播放回调";
        QTest::newRow("FIFO, no hook") << "pipe.ogg" << "fifo" << false << false << refused;
    }

    void openLocalFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, make);
        QFETCH(bool, hooks);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        // One folder per row, removed with its contents when the slot returns, so entries of the
        // same name never meet.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (path.startsWith(QLatin1String("REL:")))
            path = path.mid(4);
        else
            path = dir.filePath(path);
        // mkfifo() takes bytes in the file system's encoding. The array is kept in a variable so
        // that the pointer from constData() stays valid.
        const QByteArray native = QFile::encodeName(path);
        if (make == QLatin1String("file"))
            QVERIFY(TestFiles::write(path, "bytes"));
        else if (make == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (make == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (make == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));

        // The entry is made before the call, as the tool looks at what the path names at that
        // moment.
        BridgeHarness h({.hooks = hooks});
        const BridgeHarness::Answer a = h.call(QStringLiteral("open_local_file"), QJsonObject{{QStringLiteral("path"), path}});
        // Refusals and successes alike are answered while the call is still running; nothing here
        // waits for the event loop.
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        // arg() warns when the text holds no marker, and the "no hook" text has none, so the path
        // is filled in just where %1 occurs.
        QCOMPARE(a.text, text.contains(QLatin1String("%1")) ? text.arg(path) : text);
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("path"), path}}) : QJsonObject());
        // The whole list is compared: an accepted path reaches the hook exactly once, a refused
        // one not at all.
        QCOMPARE(h.hooksCalled(), ok ? QStringList{QStringLiteral("openLocalFile")} : QStringList());
        // After a refusal hookCalls is empty, and first() on an empty list is undefined.
        if (ok)
            QCOMPARE(h.hookCalls.first().arguments, QVariantList{path});
    }

    void openLocalFileArgument_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        // An absent key, a text of blanks and a value that is not a text are all answered as a
        // missing argument.
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("blank") << QByteArray(R"({"path":"   "})");
        QTest::newRow("a number") << QByteArray(R"({"path":3})");
    }

    void openLocalFileArgument()
    {
        QFETCH(QByteArray, arguments);
        // The hook is connected, so the refusal cannot stem from its absence and a call to it
        // would show up below.
        BridgeHarness h({.hooks = true});
        const BridgeHarness::Answer a = h.call(QStringLiteral("open_local_file"), args(arguments));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("缺少参数 path"));
        QCOMPARE(h.hooksCalled(), QStringList());
    }

    // ---- clear_recently_played

    void clearRecentlyPlayed_data()
    {
        QTest::addColumn<int>("plays");
        QTest::addColumn<bool>("dropTable"); // through a second connection
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("three plays") << 3 << false << true << "已清空最近播放记录";
        // Clearing a history that holds nothing is a success too, with the same text.
        QTest::newRow("empty history") << 0 << false << true << "已清空最近播放记录";
        QTest::newRow("table gone") << 2 << true << false << "清空最近播放记录失败";
    }

    void clearRecentlyPlayed()
    {
        QFETCH(int, plays);
        QFETCH(bool, dropTable);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        BridgeHarness h;
        PlaylistDatabase* db = PlaylistDatabase::instance();
        // The history outlives a row, so it is emptied before plays are recorded; otherwise
        // leftovers would be counted below.
        QVERIFY(db->clearRecentPlays());
        for (int id = 1; id <= plays; ++id)
            db->recordRecentPlay(BridgeHarness::track(id));
        // Confirms the starting state. The limit of 10 lies above the largest number of plays, 3,
        // so it cannot hide an entry.
        QCOMPARE(db->getRecentPlays(10).size(), qsizetype(plays));
        // Dropped last, because recording and counting the plays need the table. The store's own
        // connection stays open and meets the loss when it tries to clear.
        if (dropTable)
            QVERIFY(SecondConnection::exec({QStringLiteral("DROP TABLE recent_play")}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("clear_recently_played"));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        // Not asked after a failure, where the table to read from is gone.
        if (ok)
            QCOMPARE(db->getRecentPlays(10).size(), 0);
    }

    // ---- resume_last_played

    void resumeRefused_data()
    {
        QTest::addColumn<QList<int>>("queue");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<QString>("text");
        const QString nothing = QStringLiteral("没有可恢复的上次播放记录");
        // The same text with and without a hook shows that the queue is examined before the hook
        // is. The hook's absence is reported only once there is a current entry, as in the last
        // row.
        QTest::newRow("empty queue, no hook") << QList<int>{} << -1 << false << nothing;
        QTest::newRow("empty queue") << QList<int>{} << -1 << true << nothing;
        QTest::newRow("no current entry") << QList<int>{4, 5} << -1 << true << nothing;
        QTest::newRow("no hook") << QList<int>{4, 5} << 1 << false << "当前未接入播放回调";
    }

    void resumeRefused()
    {
        QFETCH(QList<int>, queue);
        QFETCH(int, current);
        QFETCH(bool, hooks);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = hooks});
        QList<MusicInfo> tracks;
        for (int id : queue)
            tracks << BridgeHarness::track(id);
        // An index of -1 stands for no current entry. It is set once more on the next line, so
        // that the row's value holds whatever replacePlaylist() makes of it.
        h.queue().replacePlaylist(tracks, current);
        h.queue().setCurrentIndex(current);
        const BridgeHarness::Answer a = h.call(QStringLiteral("resume_last_played"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.hooksCalled(), QStringList());
        // A refusal must not move the queue to another entry, nor pick one where there was none.
        QCOMPARE(h.queue().currentIndex(), current);
    }

    // The current track goes to the window's play hook and stays the
    // current entry.
    void resume()
    {
        BridgeHarness h({.hooks = true});
        const QList<MusicInfo> tracks{BridgeHarness::track(5, QStringLiteral("甲")), BridgeHarness::track(6, QStringLiteral("乙")),
                                      BridgeHarness::track(7, QStringLiteral("丙"))};
        // The middle of three is current, so a tool that took the first or the last track would
        // fail on title and id.
        h.queue().replacePlaylist(tracks, 1);
        const BridgeHarness::Answer a = h.call(QStringLiteral("resume_last_played"));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已恢复上次播放：乙 - Artist"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("track"), McpBridge::trackJson(tracks.at(1))}}));
        QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrack")});
        // The hook's argument is recorded as a QVariant and has to be unpacked as a MusicInfo
        // before its id can be read.
        QCOMPARE(h.hookCalls.first().arguments.first().value<MusicInfo>().id, 6);
        QCOMPARE(h.queue().currentIndex(), 1);
    }

    // ---- The catalogue

    // Each tool of the four local families at its position, with exactly its
    // description, properties ("name:type:description", ";"-separated) and
    // required arguments.
    void catalogue_data()
    {
        // The row's tag is the tool's name and serves as the key for the lookup in catalogue().
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QStringList>("required");
        const QString local = QStringLiteral("local_id:number:本地歌单 ID");
        const QString track = QStringLiteral("music_id:number:曲目 ID（可由 search_music 获得）");
        const QString anyTrack = QStringLiteral("music_id:number:曲目 ID（可由 search_music / get_favorites 等获得）");
        const QStringList localId{QStringLiteral("local_id")};
        const QStringList musicId{QStringLiteral("music_id")};
        QTest::newRow("list_downloads") << 46 << "列出已下载与正在下载的曲目。" << "" << QStringList();
        QTest::newRow("download_music") << 47 << "把指定曲目加入下载队列。" << track << musicId;
        QTest::newRow("cancel_download") << 48 << "取消指定曲目的下载。" << track << musicId;
        QTest::newRow("get_user_info") << 49 << "获取当前登录用户的资料。" << "" << QStringList();
        QTest::newRow("get_vip_status") << 50 << "获取当前用户的会员状态。" << "" << QStringList();
        QTest::newRow("get_notifications") << 51 << "获取站内消息列表（需登录）。" << "limit:number:返回数量，默认 20，最大 50"
                                           << QStringList();
        QTest::newRow("get_recently_played") << 52 << "获取最近播放记录。" << "limit:number:返回数量，默认 100，最大 1000"
                                             << QStringList();
        QTest::newRow("list_local_playlists") << 53 << "获取本地歌单列表。" << "" << QStringList();
        QTest::newRow("get_local_playlist_tracks") << 54 << "获取本地歌单内的曲目列表。" << local << localId;
        QTest::newRow("create_local_playlist") << 55 << "新建本地歌单。"
                                               << "name:string:歌单名称;description:string:歌单描述，可选"
                                               << QStringList{QStringLiteral("name")};
        QTest::newRow("delete_local_playlist") << 56 << "删除本地歌单（不可恢复）。" << local << localId;
        // Joining with ";" gives two properties, and adding the lists gives local_id, then
        // music_id. That order matters, since JSON arrays are compared element by element.
        QTest::newRow("add_music_to_local_playlist") << 57 << "把曲目加入本地歌单。" << local + ";" + anyTrack
                                                     << (localId + musicId);
        QTest::newRow("remove_music_from_local_playlist") << 58 << "把曲目移出本地歌单。" << local + ";" + anyTrack
                                                          << (localId + musicId);
        QTest::newRow("play_local_playlist") << 59 << "用本地歌单的曲目替换播放队列并开始播放。" << local << localId;
        QTest::newRow("open_local_file") << 80 << "用客户端打开本地音频/播放列表文件（绝对路径）。"
                                         << "path:string:本地文件绝对路径" << QStringList{QStringLiteral("path")};
        QTest::newRow("clear_recently_played") << 81 << "清空最近播放记录。" << "" << QStringList();
        QTest::newRow("resume_last_played") << 82 << "继续播放上次退出时正在播放的曲目。" << "" << QStringList();
        QTest::newRow("update_local_playlist") << 83 << "修改本地歌单名称/描述。"
                                               << local + ";name:string:新名称，可选;description:string:新描述，可选" << localId;
        QTest::newRow("download_playlist") << 84 << "把整张歌单加入下载队列。" << "playlist_id:number:歌单 ID"
                                           << QStringList{QStringLiteral("playlist_id")};
        QTest::newRow("remove_download") << 85 << "移除某曲目的下载记录。" << track << musicId;
    }

    void catalogue()
    {
        QFETCH(int, position);
        QFETCH(QString, description);
        QFETCH(QString, properties);
        QFETCH(QStringList, required);
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        BridgeHarness h;
        const QList<McpToolRow>& rows = McpToolRegistry::rows();
        const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const McpToolRow& r) { return r.name == name; });
        // Has to come before row is used: dereferencing the end iterator is undefined, and QVERIFY
        // leaves the slot when the tool is unknown.
        QVERIFY(row != rows.cend());
        QCOMPARE(row->position, position);
        const QJsonArray tools = h.bridge().listTools();
        // The tool's place in the list is its place in rows(), not its position value. The name
        // check that follows would catch the two running apart.
        const QJsonObject entry = tools.at(row - rows.cbegin()).toObject();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(entry.value(QStringLiteral("description")).toString(), description);
        QJsonObject expected;
        // Without SkipEmptyParts a tool with no properties would yield one empty part, and
        // parts.at(1) would be out of range.
        for (const QString& property : properties.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = property.split(QLatin1Char(':'));
            // Everything after the second colon is the description; joining the rest restores
            // colons of its own. "local_id:number:本地歌单 ID" gives the key local_id, the type number
            // and the text 本地歌单 ID.
            expected.insert(parts.at(0), QJsonObject{{QStringLiteral("type"), parts.at(1)},
                                                     {QStringLiteral("description"), parts.mid(2).join(QLatin1Char(':'))}});
        }
        QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), expected}};
        // A tool with nothing required has no "required" key at all; an empty array would fail the
        // exact comparison below.
        if (!required.isEmpty())
            schema.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
        QCOMPARE(entry.value(QStringLiteral("inputSchema")).toObject(), schema);
    }

    // ---- Through the server

    void throughTheServer_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("text");
        // The blanks around the name are gone in the answer, so the tool's own trimming is seen
        // through the server as well.
        QTest::newRow("local playlists") << QByteArray(R"({"name":"create_local_playlist","arguments":{"name":" 经由服务器 "}})")
                                         << "已创建本地歌单：经由服务器";
        QTest::newRow("downloads") << QByteArray(R"({"name":"cancel_download","arguments":{"music_id":5}})")
                                   << "已取消曲目 5 的下载";
        QTest::newRow("account") << QByteArray(R"({"name":"get_vip_status","arguments":{}})") << "当前不是会员";
        // Leaves "arguments" out altogether, which a tool without parameters has to accept.
        QTest::newRow("local files") << QByteArray(R"({"name":"clear_recently_played"})") << "已清空最近播放记录";
    }

    void throughTheServer()
    {
        QFETCH(QByteArray, call);
        QFETCH(QString, text);
        BridgeHarness h;
        const McpServedCall served = McpServedCall::run(h.bridge(), call);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.text(), text);
        // Checks for the key, not its value: a successful result carries no isError, not even a
        // false one.
        QVERIFY(!served.result.contains(QStringLiteral("isError")));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output is included here, after its
// definition.
QTEST_MAIN(TestLocalFileTools)
#include "tst_localfiletools.moc"

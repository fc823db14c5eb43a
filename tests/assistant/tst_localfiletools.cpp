// The local file and history tools on the bridge harness: opening local
// files through the window's hook (with real files, a FIFO, a folder and a
// link to a device), clearing the recent plays of the real database file,
// resuming the play queue's current track; and one call of each of the
// local tool families through the server over a raw socket.

#include "assistant/McpBridge.h"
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

#include <sys/stat.h>

namespace {

QJsonObject args(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestLocalFileTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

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
        QTest::addColumn<QString>("path"); // under the test folder unless absolute or relative on purpose
        QTest::addColumn<QString>("make");
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text"); // %1: the path
        const QString refused = QStringLiteral("不支持的本地文件类型：%1");
        QTest::newRow("upper-case suffix") << "SONG.MP3" << "file" << true << true << "已打开本地文件：%1";
        QTest::newRow("playlist file") << "list.m3u8" << "file" << true << true << "已打开本地文件：%1";
        QTest::newRow("missing, supported") << "missing.flac" << "none" << true << true << "已打开本地文件：%1";
        QTest::newRow("text file") << "notes.txt" << "file" << true << false << refused;
        QTest::newRow("no suffix") << "noise" << "file" << true << false << refused;
        QTest::newRow("FIFO") << "pipe.mp3" << "fifo" << true << false << refused;
        QTest::newRow("folder") << "x.mp3" << "folder" << true << false << refused;
        QTest::newRow("link to a device") << "dev.wav" << "device" << true << false << refused;
        QTest::newRow("relative") << "REL:music/a.mp3" << "none" << true << false << refused;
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
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (path.startsWith(QLatin1String("REL:")))
            path = path.mid(4);
        else
            path = dir.filePath(path);
        const QByteArray native = QFile::encodeName(path);
        if (make == QLatin1String("file"))
            QVERIFY(TestFiles::write(path, "bytes"));
        else if (make == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (make == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (make == QLatin1String("device"))
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));

        BridgeHarness h({.hooks = hooks});
        const BridgeHarness::Answer a = h.call(QStringLiteral("open_local_file"), QJsonObject{{QStringLiteral("path"), path}});
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text.contains(QLatin1String("%1")) ? text.arg(path) : text);
        QCOMPARE(a.structured, ok ? QJsonObject({{QStringLiteral("path"), path}}) : QJsonObject());
        QCOMPARE(h.hooksCalled(), ok ? QStringList{QStringLiteral("openLocalFile")} : QStringList());
        if (ok)
            QCOMPARE(h.hookCalls.first().arguments, QVariantList{path});
    }

    void openLocalFileArgument_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("blank") << QByteArray(R"({"path":"   "})");
        QTest::newRow("a number") << QByteArray(R"({"path":3})");
    }

    void openLocalFileArgument()
    {
        QFETCH(QByteArray, arguments);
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
        QVERIFY(db->clearRecentPlays());
        for (int id = 1; id <= plays; ++id)
            db->recordRecentPlay(BridgeHarness::track(id));
        QCOMPARE(db->getRecentPlays(10).size(), qsizetype(plays));
        if (dropTable)
            QVERIFY(SecondConnection::exec({QStringLiteral("DROP TABLE recent_play")}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("clear_recently_played"));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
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
        h.queue().replacePlaylist(tracks, current);
        h.queue().setCurrentIndex(current);
        const BridgeHarness::Answer a = h.call(QStringLiteral("resume_last_played"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.hooksCalled(), QStringList());
        QCOMPARE(h.queue().currentIndex(), current);
    }

    // The current track goes to the window's play hook and stays the
    // current entry.
    void resume()
    {
        BridgeHarness h({.hooks = true});
        const QList<MusicInfo> tracks{BridgeHarness::track(5, QStringLiteral("甲")), BridgeHarness::track(6, QStringLiteral("乙")),
                                      BridgeHarness::track(7, QStringLiteral("丙"))};
        h.queue().replacePlaylist(tracks, 1);
        const BridgeHarness::Answer a = h.call(QStringLiteral("resume_last_played"));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已恢复上次播放：乙 - Artist"));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("track"), McpBridge::trackJson(tracks.at(1))}}));
        QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrack")});
        QCOMPARE(h.hookCalls.first().arguments.first().value<MusicInfo>().id, 6);
        QCOMPARE(h.queue().currentIndex(), 1);
    }

    // ---- Through the server

    void throughTheServer_data()
    {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QString>("text");
        QTest::newRow("local playlists") << QByteArray(R"({"name":"create_local_playlist","arguments":{"name":" 经由服务器 "}})")
                                         << "已创建本地歌单：经由服务器";
        QTest::newRow("downloads") << QByteArray(R"({"name":"cancel_download","arguments":{"music_id":5}})")
                                   << "已取消曲目 5 的下载";
        QTest::newRow("account") << QByteArray(R"({"name":"get_vip_status","arguments":{}})") << "当前不是会员";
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
        QVERIFY(!served.result.contains(QStringLiteral("isError")));
    }
};

QTEST_MAIN(TestLocalFileTools)
#include "tst_localfiletools.moc"

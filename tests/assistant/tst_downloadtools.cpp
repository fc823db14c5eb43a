// The download tools on the bridge harness, with the program's real
// database file, the process-wide download manager writing into the test's
// own download folder and the fake service serving the demo audio (held back
// by the test where a download must stay pending).

#include "assistant/McpBridge.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/LibraryFault.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One manager serves the whole process and outlives each test's harness, so a queue or a failure
// left behind by one test would show up in the next. cleanup() empties it for that reason.
MusicDownloadManager* downloads()
{
    return MusicDownloadManager::instance();
}

// Keeps the order of the array, so a comparison with the result checks the order of the tracks as
// well as their ids. A value that is not an array gives an empty list, and a track without a
// numeric id counts as 0.
QList<int> idsOf(const QJsonValue& tracks)
{
    QList<int> ids;
    for (const QJsonValue& t : tracks.toArray())
        ids << t.toObject().value(QStringLiteral("id")).toInt();
    return ids;
}

// The demo audio requests wait here until the test lets them through.
struct HeldAudio
{
    // A QPointer turns null when its exchange is deleted while it waits, for instance after a
    // cancelled download; releaseOne() checks for that.
    QList<QPointer<FakeExchange>> waiting;

    // The handler only stores the exchange and sends nothing, which is what keeps a download
    // pending. It captures this object, so the object must stay in place while audio requests can
    // still arrive.
    explicit HeldAudio(FakeMusicService& service)
    {
        service.on("GET", QStringLiteral("/api/demo/audio/:file"), [this](FakeExchange* ex) { waiting.append(ex); });
    }

    // Answers the request that has waited longest, and only that one. False means that no request
    // came within 10 seconds or that its exchange is gone, so callers wrap it in QVERIFY.
    bool releaseOne()
    {
        // The request arrives through the event loop some time after the download is queued, so
        // the wait has to run the loop rather than look once.
        if (!QTest::qWaitFor([this] { return !waiting.isEmpty(); }, 10000))
            return false;
        // Taken out of the list before it is answered, so that no exchange gets two responses.
        const QPointer<FakeExchange> ex = waiting.takeFirst();
        if (!ex)
            return false;
        ex->respond(FakeResponse::bytes(FakeMusicCatalogue::sineWav(440, 300), "audio/wav"));
        return true;
    }
};

// The list is built once and lives until the program ends, so tests may keep the returned
// reference. The index must be within the list, since at() does not tolerate one outside it.
const FakeMusicCatalogue::Track& demo(int index)
{
    static const QList<FakeMusicCatalogue::Track> all = FakeMusicCatalogue::tracks();
    return all.at(index);
}

} // namespace

class TestDownloadTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;

    // A file of the given name in a folder of the test's own.
    QString existingFile(const QString& name)
    {
        // An empty path tells the caller that the file could not be written. The folder is shared
        // by all tests of the class, so tests that need separate files must pick different names.
        const QString path = m_files.filePath(name);
        return TestFiles::write(path, "audio") ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt derives per-application locations from these two names, so they are set here, before
        // init() opens the database for the first time.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // When this check fails in initTestCase(), Qt Test runs none of the test functions.
        QVERIFY(m_files.isValid());
    }

    // Runs before every test function and every data row, so the database's init() must succeed
    // when called again. Clearing the records lets each test count its downloads from 0.
    void init()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        PlaylistDatabase::instance()->clearDownloads();
    }

    // Runs after a failed test too, so it cannot assume how far the test came. The pending list
    // includes the running download, and failures are dismissed through the same cancelDownload()
    // call.
    void cleanup()
    {
        for (const MusicInfo& m : downloads()->pendingDownloads())
            downloads()->cancelDownload(m.id);
        downloads()->cancelCurrent();
        for (const MusicDownloadManager::Failure& f : downloads()->failedDownloads())
            downloads()->cancelDownload(f.music.id);
        // Waits with the event loop running, so that a cancelled download can wind up before the
        // next test looks at the queue.
        QTRY_VERIFY(!downloads()->hasPendingDownloads());
    }

    // Nothing downloaded and nothing pending: the folder is named all the
    // same, inside the test's home, and exists.
    void listEmpty()
    {
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("list_downloads"));
        // The list is answered from local state, so the answer has to be there before the call
        // returns. Compare downloadPlaylist(), which must wait for the service.
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已下载 0 首，下载中 0 首"));
        const QString folder = a.structured.value(QStringLiteral("download_dir")).toString();
        QCOMPARE(folder, downloads()->downloadDir());
        // The slash makes this a test for a path below home: with home "/home/a", the folder
        // "/home/ab/x" would not pass.
        QVERIFY(folder.startsWith(QDir::homePath() + QLatin1Char('/')));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(a.structured.value(QStringLiteral("downloaded")).toArray(), QJsonArray());
        QCOMPARE(a.structured.value(QStringLiteral("pending")).toArray(), QJsonArray());
    }

    // A call while the track is pending finds it queued; once the manager
    // has written the file, it is downloaded. A track waiting behind another
    // is "started" too.
    void secondCall()
    {
        BridgeHarness h;
        // Installed before the first download is asked for, so that the audio cannot arrive before
        // the pending state has been checked.
        HeldAudio held(h.service());
        const FakeMusicCatalogue::Track& first = demo(0);
        const QJsonObject ids{{QStringLiteral("music_id"), first.id}};

        BridgeHarness::Answer a = h.call(QStringLiteral("download_music"), ids);
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.text, QStringLiteral("已开始下载：%1 - %2").arg(first.title, first.artist));
        // The whole object is compared, so an additional key in the answer would fail the test as
        // well.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), first.id}, {QStringLiteral("status"), QStringLiteral("started")}}));

        a = h.call(QStringLiteral("download_music"), ids);
        QCOMPARE(a.text, QStringLiteral("曲目 %1 已在下载队列中").arg(first.id));
        QCOMPARE(a.structured.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));

        // The first track still holds the manager, so this one can only wait; the answer is
        // nevertheless "started", not "pending".
        const FakeMusicCatalogue::Track& second = demo(1);
        a = h.call(QStringLiteral("download_music"), QJsonObject{{QStringLiteral("music_id"), second.id}});
        QCOMPARE(a.text, QStringLiteral("已开始下载：%1 - %2").arg(second.title, second.artist));
        QCOMPARE(a.structured.value(QStringLiteral("status")).toString(), QStringLiteral("started"));
        a = h.call(QStringLiteral("list_downloads"));
        QCOMPARE(a.text, QStringLiteral("已下载 0 首，下载中 2 首"));
        // The running track comes first and the waiting one after it, in the order they were
        // queued.
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("pending"))), (QList<int>{first.id, second.id}));

        // The spy exists before the audio is released, so the signal cannot slip by unseen.
        QSignalSpy completed(downloads(), &MusicDownloadManager::downloadCompleted);
        QVERIFY(held.releaseOne());
        // The count stays at 1 because only one request was let through; the second track's audio
        // is still held.
        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(completed.first().first().toInt(), first.id);
        const QString file = PlaylistDatabase::instance()->getDownloadFilePath(first.id);
        // The path comes from the database, which shows that the manager recorded the finished
        // file as well as writing it.
        QVERIFY(file.startsWith(downloads()->downloadDir() + QLatin1Char('/')));
        QVERIFY(QFileInfo(file).isFile());

        // Same arguments as the two calls above, but the track has left the queue and has a record
        // with a file, which gives the third status.
        a = h.call(QStringLiteral("download_music"), ids);
        QCOMPARE(a.text, QStringLiteral("曲目 %1 已下载").arg(first.id));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), first.id}, {QStringLiteral("status"), QStringLiteral("downloaded")}}));
        a = h.call(QStringLiteral("list_downloads"));
        QCOMPARE(a.text, QStringLiteral("已下载 1 首，下载中 1 首"));
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("downloaded"))), QList<int>{first.id});
        // The track form, not the stored file path.
        QCOMPARE(a.structured.value(QStringLiteral("downloaded")).toArray().first().toObject().keys(),
                 (QStringList{"album", "artist", "cover_url", "duration", "id", "title"}));
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("pending"))), QList<int>{second.id});
    }

    // A download whose audio answers 500 is listed as failed with its
    // reason until it is dismissed, and no partial file stays.
    void aFailedDownloadIsListedWithItsReason()
    {
        BridgeHarness h;
        HeldAudio held(h.service());
        const FakeMusicCatalogue::Track& t = demo(2);
        const QJsonObject ids{{QStringLiteral("music_id"), t.id}};
        BridgeHarness::Answer a = h.call(QStringLiteral("download_music"), ids);
        QCOMPARE(a.structured.value(QStringLiteral("status")).toString(), QStringLiteral("started"));
        // Creating the spy after the call is early enough: the download cannot fail while its
        // audio request is held.
        QSignalSpy failed(downloads(), &MusicDownloadManager::downloadFailed);
        QVERIFY(QTest::qWaitFor([&held] { return !held.waiting.isEmpty(); }, 10000));
        // Answered by hand because releaseOne() would send proper audio.
        held.waiting.takeFirst()->respond(FakeResponse::fail(500, QStringLiteral("boom")));
        QVERIFY(failed.wait());

        a = h.call(QStringLiteral("list_downloads"));
        // The part about failures appears only when there are some; the last check of this test
        // expects the text without it.
        QCOMPARE(a.text, QStringLiteral("已下载 0 首，下载中 0 首，下载失败 1 首"));
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("pending"))), QList<int>());
        const QJsonArray failures = a.structured.value(QStringLiteral("failed")).toArray();
        QCOMPARE(idsOf(failures), QList<int>{t.id});
        QCOMPARE(failures.first().toObject().value(QStringLiteral("title")).toString(), t.title);
        const QString reason = failures.first().toObject().value(QStringLiteral("error")).toString();
        QVERIFY2(reason.contains(QStringLiteral("HTTP 500")), qPrintable(reason));
        // Unfinished downloads carry the suffix .part, and the failed one must not leave its file
        // in the folder.
        QVERIFY(QDir(downloads()->downloadDir()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

        // For a failed track nothing is left to stop; the same tool then removes the entry from
        // the list of failures.
        h.call(QStringLiteral("cancel_download"), ids);
        a = h.call(QStringLiteral("list_downloads"));
        QCOMPARE(a.text, QStringLiteral("已下载 0 首，下载中 0 首"));
        QCOMPARE(a.structured.value(QStringLiteral("failed")).toArray(), QJsonArray());
    }

    // A record whose file has gone is no download: the track is queued
    // again and, while it waits, listed under both lists.
    void recordWithoutFile()
    {
        BridgeHarness h;
        HeldAudio held(h.service());
        const FakeMusicCatalogue::Track& t = demo(2);
        MusicInfo record = BridgeHarness::track(t.id, t.title, t.artist);
        // The file gone.wav is never written, so the database holds a path that leads nowhere.
        PlaylistDatabase::instance()->recordDownload(record, m_files.filePath(QStringLiteral("gone.wav")));

        BridgeHarness::Answer a = h.call(QStringLiteral("download_music"), QJsonObject{{QStringLiteral("music_id"), t.id}});
        QCOMPARE(a.structured.value(QStringLiteral("status")).toString(), QStringLiteral("started"));
        a = h.call(QStringLiteral("list_downloads"));
        // The listing counts records without looking for their files, whereas download_music does
        // look. That is why the same track appears once in each count.
        QCOMPARE(a.text, QStringLiteral("已下载 1 首，下载中 1 首"));
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("downloaded"))), QList<int>{t.id});
        QCOMPARE(idsOf(a.structured.value(QStringLiteral("pending"))), QList<int>{t.id});

        a = h.call(QStringLiteral("cancel_download"), QJsonObject{{QStringLiteral("music_id"), t.id}});
        QCOMPARE(a.text, QStringLiteral("已取消曲目 %1 的下载").arg(t.id));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), t.id}}));
        QVERIFY(!downloads()->isPending(t.id));
    }

    // Cancelling answers alike whether the id was queued, running or neither.
    void cancel_data()
    {
        // The rows give indexes into the demo tracks, not ids; cancel() translates them.
        QTest::addColumn<int>("queuedBefore"); // tracks queued before the cancel
        QTest::addColumn<int>("target");       // index of the demo track cancelled; -1: an id never queued
        QTest::addColumn<QList<int>>("left");  // demo track indexes still pending
        QTest::newRow("never queued") << 2 << -1 << QList<int>{0, 1};
        QTest::newRow("running") << 2 << 0 << QList<int>{1};
        QTest::newRow("waiting") << 2 << 1 << QList<int>{0};
    }

    // Example "running": tracks 0 and 1 are queued, track 0 is cancelled, and the pending list
    // must hold just the id of track 1. The answer has the same form in every row; only the
    // remaining queue differs.
    void cancel()
    {
        QFETCH(int, queuedBefore);
        QFETCH(int, target);
        QFETCH(QList<int>, left);
        BridgeHarness h;
        HeldAudio held(h.service());
        for (int i = 0; i < queuedBefore; ++i)
            QVERIFY(downloads()->downloadMusic(BridgeHarness::track(demo(i).id)));
        // Without this wait the "running" row might cancel a track whose request had not yet gone
        // out.
        QTRY_VERIFY(!held.waiting.isEmpty()); // the first one is running
        // A target of -1 stands for the id 9042, which the test never queues.
        const int id = target < 0 ? 9042 : demo(target).id;
        const BridgeHarness::Answer a = h.call(QStringLiteral("cancel_download"), QJsonObject{{QStringLiteral("music_id"), id}});
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已取消曲目 %1 的下载").arg(id));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("music_id"), id}}));
        QList<int> pending;
        for (const MusicInfo& m : downloads()->pendingDownloads())
            pending << m.id;
        QList<int> expected;
        for (int i : left)
            expected << demo(i).id;
        // Compared as a list, so the tracks left over must also keep their order.
        QCOMPARE(pending, expected);
    }

    // music_id (and playlist_id) read first; nothing queued or removed on a
    // failure.
    void arguments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        // Three tools with four bad arguments each give 12 rows; the two for download_playlist
        // below make 14.
        for (const char* name : {"download_music", "cancel_download", "remove_download"}) {
            // Two char pointers cannot be joined with +, a QByteArray and a literal can.
            const QByteArray n(name);
            QTest::newRow(n + ", missing") << name << QByteArray("{}") << "缺少参数 music_id";
            QTest::newRow(n + ", null") << name << QByteArray(R"({"music_id":null})") << "缺少参数 music_id";
            QTest::newRow(n + ", 0") << name << QByteArray(R"({"music_id":0})") << "参数 music_id 必须是正整数";
            // A number written as text is refused rather than converted.
            QTest::newRow(n + ", text") << name << QByteArray(R"({"music_id":"1"})") << "参数 music_id 必须是正整数";
        }
        QTest::newRow("download_playlist, missing") << "download_playlist" << QByteArray("{}") << "缺少参数 playlist_id";
        QTest::newRow("download_playlist, 1.5") << "download_playlist" << QByteArray(R"({"playlist_id":1.5})")
                                                << "参数 playlist_id 必须是正整数";
    }

    void arguments()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        // Nothing reached the service, so the arguments were refused before any request.
        QCOMPARE(h.service().requestCount(), 0);
        QVERIFY(!downloads()->hasPendingDownloads());
    }

    // The kept tracks (id above 0) are queued unless downloaded or pending
    // already; "total" counts the kept ones.
    void downloadPlaylist_data()
    {
        QTest::addColumn<QList<int>>("onDisk");   // demo indexes with a record and a file
        QTest::addColumn<QList<int>>("pendingBefore");
        QTest::addColumn<int>("enqueued");
        // The rows in numbers: 3 kept tracks with none known give 3 queued; 3 on disk give 0; in
        // the last row track 1 is on disk and track 2 pending, which leaves only track 0.
        QTest::newRow("nothing yet") << QList<int>{} << QList<int>{} << 3;
        QTest::newRow("all downloaded") << QList<int>{0, 1, 2} << QList<int>{} << 0;
        QTest::newRow("one downloaded, one pending") << QList<int>{1} << QList<int>{2} << 1;
    }

    void downloadPlaylist()
    {
        QFETCH(QList<int>, onDisk);
        QFETCH(QList<int>, pendingBefore);
        QFETCH(int, enqueued);
        BridgeHarness h;
        HeldAudio held(h.service());
        // The demo tracks, and rows the tools drop.
        QJsonArray rows{QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("title"), QStringLiteral("坏")}},
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}};
        // Together with the two rows above this makes five, of which the first (id 0) and the
        // second (id as text) must not be counted.
        for (int i = 0; i < 3; ++i)
            rows.append(FakeMusicCatalogue::record(demo(i)));
        // The service claims a total of 99, yet the answer must say 3: the tool counts the kept
        // rows itself.
        h.service().on("GET", QStringLiteral("/api/user/playlist/music/:id"),
                       FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("total"), 99},
                                           {QStringLiteral("musicList"), rows}}));
        // Each record gets a real file, because a record alone would not stop the track from being
        // queued, as recordWithoutFile() shows.
        for (int i : onDisk)
            PlaylistDatabase::instance()->recordDownload(BridgeHarness::track(demo(i).id),
                                                         existingFile(QStringLiteral("%1.wav").arg(i)));
        for (int i : pendingBefore)
            QVERIFY(downloads()->downloadMusic(BridgeHarness::track(demo(i).id)));

        const BridgeHarness::Answer a = h.call(QStringLiteral("download_playlist"), args(R"({"playlist_id":6})"));
        // The tracks have to be fetched first, so this answer can only come after the call has
        // returned.
        QVERIFY(!a.beforeReturn);
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.text, QStringLiteral("已入队 %1 首（歌单共 3 首）").arg(enqueued));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("enqueued"), enqueued}, {QStringLiteral("total"), 3}}));
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/user/playlist/music/6")).size(), 1);
        // Counts the tracks pending before as well as those just queued: 3, 0 and 2 for the three
        // rows.
        QCOMPARE(downloads()->pendingDownloads().size(), qsizetype(3 - onDisk.size()));
    }

    // In the "refused" row the expected text is the tool's own, not the message that the service
    // sends along with its 403.
    void downloadPlaylistRefused_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << true << "获取歌单曲目失败";
        QTest::newRow("no client") << false << "接口不可用";
    }

    void downloadPlaylistRefused()
    {
        QFETCH(bool, service);
        QFETCH(QString, text);
        // With service set to false the bridge has no client, but the fake service itself can
        // still be given routes.
        BridgeHarness h({.service = service});
        h.service().on("GET", QStringLiteral("/api/user/playlist/music/:id"), FakeResponse::fail(403, QStringLiteral("私密歌单")));
        const BridgeHarness::Answer a = h.call(QStringLiteral("download_playlist"), args(R"({"playlist_id":6})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(!downloads()->hasPendingDownloads());
    }

    // Only the record goes; the file stays on disk. A library that cannot be
    // written keeps the record, and the answer says so.
    void removeDownload()
    {
        BridgeHarness h;
        const QString file = existingFile(QStringLiteral("kept.wav"));
        QVERIFY(PlaylistDatabase::instance()->recordDownload(BridgeHarness::track(31), file));
        // Comes after the record has been stored, since storing it needs a writable library.
        QVERIFY(LibraryFault::readOnly());
        BridgeHarness::Answer a = h.call(QStringLiteral("remove_download"), args(R"({"music_id":31})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("未能移除曲目 31 的下载记录（资料库不可写入：%1）")
                             .arg(PlaylistDatabase::instance()->filePath()));
        QCOMPARE(a.structured, QJsonObject());
        // The refused removal must leave the record exactly as it was, with its path.
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(31), file);
        QVERIFY(LibraryFault::lift());

        a = h.call(QStringLiteral("remove_download"), args(R"({"music_id":31})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已移除曲目 31 的下载记录"));
        QCOMPARE(a.structured, args(R"({"music_id":31})"));
        // An empty path is how the database says that it has no record for the id.
        QVERIFY(PlaylistDatabase::instance()->getDownloadFilePath(31).isEmpty());
        QVERIFY(QFileInfo(file).isFile());

        // Removing again is an error, unlike cancelling, which succeeds for an id that was never
        // queued.
        a = h.call(QStringLiteral("remove_download"), args(R"({"music_id":31})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("未找到曲目 31 的下载记录"));
        QCOMPARE(a.structured, QJsonObject());
    }
};

// Supplies main(). The class is declared in a .cpp file, so the moc output has to be included
// after it.
QTEST_MAIN(TestDownloadTools)
#include "tst_downloadtools.moc"

// The video render tools on the bridge harness and the fake service's render
// routes: what create sends (start second, watermark), the checks before
// the service, the status text, and where a video is saved: the download
// folder only, never over an existing file, never through a link out.

#include "assistant/McpBridge.h"
#include "assistant/tools/VideoRenderTools.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The length 12 has to be given because the data starts with zero bytes, at which a plain C string
// would end. The literal is split after \x18 because the f that follows is a hex digit and would
// be read as part of the escape. With the filler the video has 4108 bytes.
const QByteArray kVideo = QByteArray("\x00\x00\x00\x18" "ftypmp42", 12) + QByteArray(4096, 'v');

// Answers the three routes for a signed-in, successful run: every job id is reported as done and
// downloads the same bytes. A test that needs a refusal registers its own answer for a route after
// calling this.
void serveRender(FakeMusicService& service)
{
    service.on("POST", QStringLiteral("/api/video/render/create"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("r-1")},
                                            {QStringLiteral("status"), QStringLiteral("pending")},
                                            {QStringLiteral("remainingToday"), 4}}));
    service.on("GET", QStringLiteral("/api/video/render/:id"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("status"), QStringLiteral("done")}, {QStringLiteral("progress"), 100}}));
    service.on("GET", QStringLiteral("/api/video/render/:id/download"), FakeResponse::bytes(kVideo, "video/mp4"));
}

// The folder is created first because canonicalPath() gives an empty string for a path that does
// not exist. The canonical form has its links resolved, which lets the tests compare it as text
// with the paths the tool reports.
QString downloads()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(folder);
    return QDir(folder).canonicalPath();
}

} // namespace

// The cases write to the folders that QStandardPaths and QDir::homePath() return, and init()
// deletes there recursively, so the process must run with a home directory of its own.
class TestVideoRenderTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every case starts with an empty download folder and nothing elsewhere.
    void init()
    {
        // Runs before each data row as well, so no row sees another's files. Links inside the
        // folder are removed as links, without touching what they point to; that is why the
        // targets under the home directory are cleared separately.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).removeRecursively();
        // Either name could be a folder or a file, so both removals are tried and the one that
        // does not fit has no effect.
        for (const QString& other : {QStringLiteral("/elsewhere"), QStringLiteral("/x.mp4")}) {
            QDir(QDir::homePath() + other).removeRecursively();
            QFile::remove(QDir::homePath() + other);
        }
        // A sibling of the download folder, not a child: the suffix is joined to the folder's name
        // without a slash, so the first removal does not reach it.
        QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("-other")).removeRecursively();
    }

    void checks_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        const QString create = QStringLiteral("create_video_render");
        // Without a client, a valid call answers "接口不可用", as the "create, no client" row shows.
        // Getting the argument's error here proves that arguments are checked before the client.
        QTest::newRow("music_id 0 before the client") << false << create << QByteArray(R"({"music_id":0})")
                                                      << "参数 music_id 必须是正整数";
        QTest::newRow("music_id missing") << true << create << QByteArray("{}") << "缺少参数 music_id";
        QTest::newRow("create, no client") << false << create << QByteArray(R"({"music_id":3})") << "接口不可用";
        // A number is not turned into text: job_id 12 counts as missing, just like the blank
        // string in the next row.
        QTest::newRow("status, numeric job id") << true << "get_video_render_status" << QByteArray(R"({"job_id":12})")
                                                << "缺少参数 job_id";
        QTest::newRow("status, job id before the client") << false << "get_video_render_status" << QByteArray(R"({"job_id":"  "})")
                                                          << "缺少参数 job_id";
        QTest::newRow("status, no client") << false << "get_video_render_status" << QByteArray(R"({"job_id":"r"})") << "接口不可用";
        QTest::newRow("download, numeric job id") << true << "download_video_render" << QByteArray(R"({"job_id":12})")
                                                  << "缺少参数 job_id";
        QTest::newRow("download, no client") << false << "download_video_render" << QByteArray(R"({"job_id":"r"})") << "接口不可用";
    }

    void checks()
    {
        QFETCH(bool, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = service});
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        // The refusal has to arrive before the call returns. Together with the request count of 0
        // below, also in the rows that have a service, this shows that nothing was sent.
        QVERIFY(a.beforeReturn && !a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.service().requestCount(), 0);
    }

    // What create sends for its start second and watermark.
    void createSends_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<double>("startSec");
        QTest::addColumn<bool>("watermarked");
        // A negative start becomes 0, while a fractional one such as 30.5 goes out unrounded.
        QTest::newRow("start -10") << QByteArray(R"({"music_id":5,"start_sec":-10})") << 0.0 << true;
        QTest::newRow("start 30.5") << QByteArray(R"({"music_id":5,"start_sec":30.5})") << 30.5 << true;
        // The string "30" is not converted and falls back to the default of 0.
        QTest::newRow("start \"30\"") << QByteArray(R"({"music_id":5,"start_sec":"30"})") << 0.0 << true;
        // The JSON value false is what turns the watermark off in these rows; the string "false",
        // null and an absent field leave it on.
        QTest::newRow("watermarked false") << QByteArray(R"({"music_id":5,"watermarked":false})") << 0.0 << false;
        QTest::newRow("watermarked \"false\"") << QByteArray(R"({"music_id":5,"watermarked":"false"})") << 0.0 << true;
        QTest::newRow("watermarked null") << QByteArray(R"({"music_id":5,"watermarked":null})") << 0.0 << true;
        QTest::newRow("watermarked absent") << QByteArray(R"({"music_id":5,"start_sec":12})") << 12.0 << true;
    }

    void createSends()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(double, startSec);
        QFETCH(bool, watermarked);
        BridgeHarness h;
        serveRender(h.service());
        const BridgeHarness::Answer a = h.call(QStringLiteral("create_video_render"), args(arguments));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("视频渲染任务已创建"));
        QCOMPARE(a.structured, args(R"({"jobId":"r-1","status":"pending","remainingToday":4})"));
        const QJsonObject sent = h.service().lastRequest().json();
        QCOMPARE(sent.value(QStringLiteral("musicId")).toInt(), 5);
        QCOMPARE(sent.value(QStringLiteral("startSec")).toDouble(), startSec);
        // The fallback is the opposite of the expected value, so a field that is absent or not a
        // boolean fails the comparison: where true is expected, a missing field reads as false.
        QCOMPARE(sent.value(QStringLiteral("watermarked")).toBool(!watermarked), watermarked);
    }

    void createRefused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        // An empty token stops the call before any request, and the answer is the tool's general
        // text. In the next row the request does go out, and the service's own message reaches the
        // caller.
        QTest::newRow("signed out") << "" << false << "创建视频渲染任务失败" << 0;
        QTest::newRow("quota used up") << "demo-token" << true << "今日额度已用完" << 1;
    }

    void createRefused()
    {
        QFETCH(QString, token);
        QFETCH(bool, refuse);
        QFETCH(QString, text);
        QFETCH(int, requests);
        BridgeHarness h({.token = token});
        serveRender(h.service());
        // Must follow serveRender(), whose successful answer for the same route it replaces.
        if (refuse)
            h.service().on("POST", QStringLiteral("/api/video/render/create"), FakeResponse::fail(200, text));
        const BridgeHarness::Answer a = h.call(QStringLiteral("create_video_render"), args(R"({"music_id":5})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.service().requestCount(), requests);
    }

    void status()
    {
        BridgeHarness h;
        serveRender(h.service());
        // The outer blanks are trimmed and the inner one is percent-encoded as a path segment: " r
        // 9 " becomes "r 9" and goes out as r%209.
        BridgeHarness::Answer a = h.call(QStringLiteral("get_video_render_status"), args(R"({"job_id":" r 9 "})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("视频渲染状态：done"));
        QCOMPARE(a.structured, args(R"({"status":"done","progress":100})"));
        QCOMPARE(h.service().lastRequest().target, QByteArray("/api/video/render/r%209"));
        // Unlike the used-up quota in createRefused(), this failure's own message is not passed
        // on; the caller gets the tool's general text.
        h.service().on("GET", QStringLiteral("/api/video/render/:id"), FakeResponse::fail(404, QStringLiteral("任务不存在")));
        a = h.call(QStringLiteral("get_video_render_status"), args(R"({"job_id":"r-2"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("查询视频渲染状态失败"));
    }

    // The default name in the download folder, the job id kept to safe letters.
    void defaultPath_data()
    {
        QTest::addColumn<QString>("jobId");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "r-1_a" << "VezoRivev_r-1_a.mp4";
        // The literal stands for ..\x:y.z; the dots, the backslash and the colon are dropped and
        // xyz remains, so the id cannot lead to another folder.
        QTest::newRow("dots and marks") << "..\\x:y.z" << "VezoRivev_xyz.mp4";
        // Letters outside ASCII are kept, while the blank and the marks go.
        QTest::newRow("blanks and marks") << "任务 7?*" << "VezoRivev_任务7.mp4";
    }

    void defaultPath()
    {
        QFETCH(QString, jobId);
        QFETCH(QString, file);
        BridgeHarness h;
        serveRender(h.service());
        const QString folder = downloads();
        const BridgeHarness::Answer a = h.call(QStringLiteral("download_video_render"), QJsonObject{{QStringLiteral("job_id"), jobId}});
        const QString path = folder + QLatin1Char('/') + file;
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.text, QStringLiteral("视频已保存到 %1").arg(path));
        // The parentheses around the braces are needed: the preprocessor would otherwise split the
        // macro's arguments at the comma inside them.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("save_path"), path}}));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kVideo);
        // The video must be the one visible file in the folder, so a second copy or a partial file
        // left beside it fails the test.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{file});
    }

    // A save path is taken inside the download folder or refused.
    void savePath_data()
    {
        QTest::addColumn<QString>("savePath"); // "<dl>" stands for the download folder
        QTest::addColumn<QString>("written");  // relative to the download folder; empty: refused
        QTest::addColumn<QString>("text");     // the refusal
        const QString outside = QStringLiteral("保存路径必须位于下载目录内");
        QTest::newRow("relative") << "clip.mp4" << "clip.mp4" << "";
        QTest::newRow("relative, .mp4 added") << "clip" << "clip.mp4" << "";
        // Anything that does not end in .mp4 gets it appended, so another suffix is neither
        // replaced nor refused.
        QTest::newRow("relative, other suffix kept") << "clip.mov" << "clip.mov.mp4" << "";
        QTest::newRow("absolute inside") << "<dl>/sub/a.mp4" << "sub/a.mp4" << "";
        QTest::newRow("dots inside") << "sub/../b.mp4" << "b.mp4" << "";
        QTest::newRow("absolute elsewhere") << "<home>/x.mp4" << "" << outside;
        QTest::newRow("up and out") << "../x.mp4" << "" << outside;
        QTest::newRow("up and out, absolute") << "<dl>/../x.mp4" << "" << outside;
        // This path begins with the same characters as the download folder's, so a comparison of
        // plain prefixes would let it in; the match has to end at a path separator.
        QTest::newRow("a sibling folder with the same start") << "<dl>-other/x.mp4" << "" << outside;
        QTest::newRow("the folder itself") << "<dl>" << "" << outside;
        // As text this path lies inside the folder, but "out" links to a folder under the home
        // directory. It is refused because the link is resolved before the comparison.
        QTest::newRow("through a link out") << "out/x.mp4" << "" << outside;
        QTest::newRow("an existing file") << "old.mp4" << "" << "文件已存在：<dl>/old.mp4";
        // The link's target does not exist, and QFile::exists() follows links and would report
        // false. The name still has to count as taken, or the video would be written through the
        // link.
        QTest::newRow("a link in place of the file") << "link.mp4" << "" << "文件已存在：<dl>/link.mp4";
    }

    void savePath()
    {
        QFETCH(QString, savePath);
        QFETCH(QString, written);
        QFETCH(QString, text);
        BridgeHarness h;
        serveRender(h.service());
        const QString folder = downloads();
        const QString home = QDir(QDir::homePath()).canonicalPath();
        // Needed by the rows that go through sub, since the tool does not create missing folders,
        // as missingFolder() shows.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/elsewhere")));
        // The sibling exists, so the refusal of its row cannot come from a missing folder.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("-other")));
        QVERIFY(QFile::link(home + QStringLiteral("/elsewhere"), folder + QStringLiteral("/out")));
        QVERIFY(QFile::link(home + QStringLiteral("/elsewhere/target.mp4"), folder + QStringLiteral("/link.mp4")));
        QFile old(folder + QStringLiteral("/old.mp4"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        // Closing flushes the three bytes to disk, so the tool and the later read both see the
        // finished file.
        old.close();

        // The rows hold placeholders because the real folders are looked up in the test itself.
        // The path is then sent with a blank on each side, so every row also checks that it is
        // trimmed.
        savePath.replace(QStringLiteral("<dl>"), folder).replace(QStringLiteral("<home>"), home);
        const BridgeHarness::Answer a = h.call(QStringLiteral("download_video_render"),
                                               QJsonObject{{QStringLiteral("job_id"), QStringLiteral("r-1")},
                                                           {QStringLiteral("save_path"), QStringLiteral(" %1 ").arg(savePath)}});
        // An empty "written" marks a refusal. It must come before any request, leave the link's
        // target folder and the home directory without a new file, and keep the content of
        // old.mp4.
        if (written.isEmpty()) {
            QVERIFY(!a.ok);
            QCOMPARE(a.text, QString(text).replace(QStringLiteral("<dl>"), folder));
            QCOMPARE(a.structured, QJsonObject());
            QCOMPARE(h.service().requestCount(), 0);
            QVERIFY(QDir(home + QStringLiteral("/elsewhere")).entryList(QDir::Files).isEmpty());
            QVERIFY(!QFile::exists(home + QStringLiteral("/x.mp4")));
            QFile kept(folder + QStringLiteral("/old.mp4"));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("old"));
            return;
        }
        const QString path = folder + QLatin1Char('/') + written;
        QVERIFY2(a.ok, qPrintable(a.text));
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("save_path"), path}}));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kVideo);
    }

    // A folder that does not exist fails with the file system's text and
    // leaves nothing behind.
    void missingFolder()
    {
        BridgeHarness h;
        serveRender(h.service());
        const QString folder = downloads();
        const BridgeHarness::Answer a = h.call(QStringLiteral("download_video_render"),
                                               args(R"({"job_id":"r-1","save_path":"missing/clip.mp4"})"));
        QVERIFY(!a.ok);
        QVERIFY(!a.text.isEmpty());
        // The general text would hide the reason, so the answer has to be something more specific.
        // The exact wording is left open because it comes from the file system.
        QVERIFY(a.text != QStringLiteral("下载渲染视频失败"));
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/missing")));
        // Hidden entries are included so that a temporary file with a leading dot would be noticed
        // too. init() emptied the folder, so the expected list is empty.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

QTEST_MAIN(TestVideoRenderTools)
#include "tst_videorendertools.moc"

/*
 * Checks ApiClient's membership orders, video render jobs and render download against a fake HTTP
 * service. The request tests turn each callback into a line of text and compare the collected
 * lines, so the order of the answers counts as much as their content. The download test goes
 * through the ways a transfer can end and checks that the target holds either the whole new file
 * or its old content. Its write failure comes from a process-wide file size limit, which needs a
 * POSIX system and must be lifted again before other files are written.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "service/ReplyWatch.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Sends the body exactly as written, so a test can combine success false with data in one reply.
FakeResponse jsonBody(const QByteArray& body, int status = 200)
{
    return FakeResponse::text(body, status, QByteArrayLiteral("application/json"));
}

// Caps the size of files this process may write, for one scope.
class FileSizeLimit
{
public:
    // Check ok() before relying on the cap. The limit holds for the whole process, not just for
    // the code under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the cap fails instead of killing the process
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Only the soft limit is lowered and the hard one stays as it was, since a process without
        // privileges can raise the soft limit again only up to the hard one.
        rlimit capped = m_saved;
        capped.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &capped) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

} // namespace

class TestApiClientMembership : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_service.listen()); }

    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
    }

    // Every call here is refused before a request is made, and the callbacks run inside the calls,
    // so the answers are compared without waiting.
    void prechecksAnswerAtOnce()
    {
        ApiClient client;
        QStringList answers;
        client.downloadVideoRenderFile(QStringLiteral("j"), QString(), [&](bool ok, const QString& m) {
            answers << QStringLiteral("download %1 %2").arg(ok).arg(m);
        });
        client.fetchVideoRenderStatus(QString(), [&](bool ok, const QVariantMap& d) {
            answers << QStringLiteral("status %1 %2").arg(ok).arg(d.size());
        });
        // So far the user was signed in and an empty argument was the reason; from here on the
        // missing sign-in is.
        TestSession::signIn(QString());
        client.createVipPayOrder(1, QStringLiteral("alipay"), [&](bool ok, const QString& m, const QVariantMap& d) {
            answers << QStringLiteral("order %1 %2 %3").arg(ok).arg(m).arg(d.size());
        });
        client.createVideoRenderJob(1, 0, true, [&](bool ok, const QString& m, const QVariantMap& d) {
            answers << QStringLiteral("job %1 %2 %3").arg(ok).arg(m).arg(d.size());
        });
        client.fetchVideoRenderStatus(QStringLiteral("j"), [&](bool ok, const QVariantMap& d) {
            answers << QStringLiteral("status %1 %2").arg(ok).arg(d.size());
        });
        // The two spaces in "order 0  0" enclose an empty message: signed out, the refusal gives
        // no text.
        QCOMPARE(answers, (QStringList{QStringLiteral("download 0 invalid path"), QStringLiteral("status 0 0"),
                                       QStringLiteral("order 0  0"), QStringLiteral("job 0  0"),
                                       QStringLiteral("status 0 0")}));
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestCount(), 0);
    }

    void pricing()
    {
        // The first request gets the first body, the second request the second one.
        m_service.onSequence("GET", QStringLiteral("/api/vip/pricing"),
                             {jsonBody(R"({"success":true,"data":[{"id":3},{"id":1},7]})"),
                              jsonBody(R"({"success":false,"message":"closed","data":[{"id":3}]})")});
        ApiClient client;
        QList<QList<QVariantMap>> lists;
        QStringList messages;
        for (int i = 0; i < 2; ++i) {
            client.fetchVipPricing([&](bool, const QString& m, const QList<QVariantMap>& plans) {
                lists << plans;
                messages << m;
            });
            QTRY_COMPARE_WITH_TIMEOUT(lists.size(), i + 1, 10000);
        }
        // The 7 is no object but keeps its place as an empty map, which makes 3 entries. The
        // service's order stays as it is, 3 before 1.
        QCOMPARE(lists.at(0).size(), 3);
        QCOMPARE(lists.at(0).at(0).value(QStringLiteral("id")).toInt(), 3);
        QCOMPARE(lists.at(0).at(1).value(QStringLiteral("id")).toInt(), 1);
        QVERIFY(lists.at(0).at(2).isEmpty());
        // With success false the plan in data is withheld and only the message comes through.
        QVERIFY(lists.at(1).isEmpty());
        QCOMPARE(messages.at(1), QStringLiteral("closed"));
    }

    void ordersJobsAndStatus()
    {
        // Unlike pricing, an order passes its data on even when success is false, hence "order 0
        // no plan i".
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"),
                     jsonBody(R"({"success":false,"message":"no plan","data":{"img":"i"}})"));
        m_service.on("POST", QStringLiteral("/api/video/render/create"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("jobId"), QStringLiteral("j1")}}));
        m_service.on("GET", QStringLiteral("/api/video/render/:id"),
                     jsonBody(R"({"success":false,"data":{"status":"failed"}})"));
        ApiClient client;
        QStringList answers;
        client.createVipPayOrder(4, QStringLiteral("wxpay"), [&](bool ok, const QString& m, const QVariantMap& d) {
            // The two texts are filled in by one arg() call, so a % in the message can't be taken
            // for a marker.
            answers << QStringLiteral("order %1 %2 %3").arg(ok).arg(m, d.value(QStringLiteral("img")).toString());
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
        FakeRequest sent = m_service.lastRequest();
        // The bytes are compared, so the compact form matters; QJsonObject sorts its keys, which
        // puts payType before pricingId.
        QCOMPARE(sent.body, QByteArray(R"({"payType":"wxpay","pricingId":4})"));
        QCOMPARE(sent.header("Authorization"), QByteArray("tk"));

        client.createVideoRenderJob(8, 12.5, false, [&](bool ok, const QString&, const QVariantMap& d) {
            answers << QStringLiteral("job %1 %2").arg(ok).arg(d.value(QStringLiteral("jobId")).toString());
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        sent = m_service.lastRequest();
        const QJsonObject job{{QStringLiteral("musicId"), 8}, {QStringLiteral("startSec"), 12.5},
                              {QStringLiteral("watermarked"), false}};
        // A render job is sent as indented JSON, unlike the compact order above.
        QCOMPARE(sent.body, QJsonDocument(job).toJson(QJsonDocument::Indented));

        client.fetchVideoRenderStatus(QStringLiteral("j1"), [&](bool ok, const QVariantMap& d) {
            answers << QStringLiteral("status %1 %2").arg(ok).arg(d.value(QStringLiteral("status")).toString());
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, 10000);
        QCOMPARE(m_service.lastRequest().path, QStringLiteral("/api/video/render/j1"));
        QCOMPARE(answers, (QStringList{QStringLiteral("order 0 no plan i"), QStringLiteral("job 1 j1"),
                                       QStringLiteral("status 0 failed")}));
    }

    // The only row that succeeds is the one whose body arrives whole and isn't empty; all the
    // others must leave the target as it was.
    void downloadReplacesTheTargetOnlyWhenComplete_data()
    {
        QTest::addColumn<QString>("route");  // how the service answers
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // "*": any non-empty text

        QTest::newRow("streamed in pieces") << "pieces" << true << "";
        QTest::newRow("empty body") << "empty" << false << "下载的文件为空";
        QTest::newRow("HTTP 404") << "404" << false << "*";
        QTest::newRow("cut off mid-body") << "cut" << false << "*";
        QTest::newRow("silent past the timeout") << "stall" << false << ReplyWatch::timeoutText();
        QTest::newRow("a write fails") << "big" << false << "*";
        QTest::newRow("folder missing") << "missing" << false << "*";
    }

    void downloadReplacesTheTargetOnlyWhenComplete()
    {
        QFETCH(QString, route);
        QFETCH(bool, ok);
        QFETCH(QString, message);

        // 80123 bytes in three pieces, each with its own letter, so a lost or swapped piece
        // changes the result.
        const QList<QByteArray> pieces{QByteArray(40000, 'a'), QByteArray(40000, 'b'), QByteArray(123, 'c')};
        const QString path = QStringLiteral("/api/video/render/j/download");
        if (route == QLatin1String("pieces")) {
            FakeResponse r(200);
            r.chunks = pieces;
            r.chunkIntervalMs = 20;
            m_service.on("GET", path, r);
        } else if (route == QLatin1String("empty")) {
            m_service.on("GET", path, FakeResponse::bytes(QByteArray(), "video/mp4"));
        } else if (route == QLatin1String("404")) {
            m_service.on("GET", path, FakeResponse::fail(404, QStringLiteral("no job")));
        } else if (route == QLatin1String("cut")) {
            m_service.on("GET", path, FakeResponse::bytes(QByteArray(50000, 'x'), "video/mp4").closeAfter(20000));
        } else if (route == QLatin1String("stall")) {
            m_service.on("GET", path, FakeResponse::bytes(QByteArray(50000, 'x'), "video/mp4").stallAfter(1000));
        } else {
            // Serves both "big" and "missing". For "big" the 300000 bytes are three times the cap
            // set further down.
            m_service.on("GET", path, FakeResponse::bytes(QByteArray(300000, 'x'), "video/mp4"));
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // For "missing" the folder of the target doesn't exist, so the file can't be created
        // there.
        const QString target = route == QLatin1String("missing") ? dir.filePath(QStringLiteral("nope/clip.mp4"))
                                                                 : dir.filePath(QStringLiteral("clip.mp4"));
        // The old content is what shows whether a failed download touched the target.
        if (route != QLatin1String("missing"))
            QVERIFY(TestFiles::write(target, "old"));

        ApiClient client;
        // Set for this row alone, so that the stalled transfer gives up well within the wait of 10
        // seconds.
        if (route == QLatin1String("stall"))
            client.setTransferTimeout(300);
        int calls = 0;
        // Starts as the opposite of what is expected, so a value that was never set can't pass.
        bool gotOk = !ok;
        QString gotMessage;
        {
            // Created only for the "big" row, and gone at the end of this block before files are
            // read back. A failed check inside the block returns and lifts the cap as well.
            std::unique_ptr<FileSizeLimit> limit;
            if (route == QLatin1String("big")) {
                limit = std::make_unique<FileSizeLimit>(100000);
                QVERIFY(limit->ok());
            }
            client.downloadVideoRenderFile(QStringLiteral("j"), target, [&](bool o, const QString& m) {
                ++calls;
                gotOk = o;
                gotMessage = m;
            });
            QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        }
        QCOMPARE(gotOk, ok);
        if (message == QLatin1String("*"))
            QVERIFY(!gotMessage.isEmpty());
        else
            QCOMPARE(gotMessage, message);
        // Success means all pieces in order. A missing folder must not have been created, and in
        // the other rows the old content must still be there.
        if (route == QLatin1String("pieces"))
            QCOMPARE(TestFiles::read(target), pieces.at(0) + pieces.at(1) + pieces.at(2));
        else if (route == QLatin1String("missing"))
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nope"))));
        else
            QCOMPARE(TestFiles::read(target), QByteArray("old"));
        // Nothing is left beside the target.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                                  route == QLatin1String("missing") ? 0 : 1, 5000);
    }
};

QTEST_MAIN(TestApiClientMembership)
#include "tst_apiclientmembership.moc"

/*
 * Exercises the demo side of the fake music service, both through the client's own classes and
 * through plain HTTP requests. Some tests talk to the in-process `m_service`, which `initTestCase`
 * equips and starts; others start a service of their own or the separate server program and point
 * the client there, with guards that put the address and environment back. The API base, the
 * environment and the session are shared by the whole process, and the notification feed is
 * carried from test to test. Qt Test runs the slots in declaration order, and the paging test
 * needs the feed as built, before marks and pushes change it.
 */
#include "account/MusicSourceVerifier.h"
#include "account/UpdateChecker.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "lyrics/LyricsParser.h"
#include "pages/browse/MusicListItem.h"
#include "service/ApiClient.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeDemoService.h"
#include "support/FakeMembershipRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/FakeNotificationFeed.h"
#include "support/FakeUpdateRoutes.h"
#include "support/QrReader.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

namespace {

// The result record of `fetch`, shared by the caller and the reply's handler. Poll `done` first:
// the other fields keep their defaults until the reply has finished.
struct Fetched
{
    bool done = false;
    // Stays 0 when the request ended without any HTTP answer, since the missing attribute converts
    // to 0.
    int status = 0;
    QByteArray body;
    // Measured from just before the request is issued until the whole body has been read, so
    // connection time is included.
    qint64 elapsedMs = 0;
};

// A GET through Qt's network stack, answered into the returned record.
std::shared_ptr<Fetched> fetch(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& range = {})
{
    // Held by both the caller and the lambda below, so a reply that finishes after a test has
    // given up still writes to a live record.
    auto out = std::make_shared<Fetched>();
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = manager.get(request);
    // The reply is its own context object, so the handler goes away with it. It is released with
    // `deleteLater` because an object must not be deleted directly while it is emitting a signal.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, out, clock] {
        out->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out->body = reply->readAll();
        out->elapsedMs = clock->elapsed();
        out->done = true;
        reply->deleteLater();
    });
    return out;
}

QList<int> idsOf(const QVariantMap& data)
{
    // Keeps the order of the answer, which the paging checks rely on. A missing "items" entry
    // gives an empty list, and an item without an id counts as 0.
    QList<int> ids;
    for (const QVariant& item : data.value(QStringLiteral("items")).toList())
        ids << item.toMap().value(QStringLiteral("id")).toInt();
    return ids;
}

QList<int> range(int from, int downTo)
{
    // Counts down with both ends included, to match pages sorted newest first: `range(24, 23)` is
    // 24, 23 and `range(30, 11)` holds twenty ids. A start below `downTo` gives an empty list.
    QList<int> ids;
    for (int id = from; id >= downTo; --id)
        ids << id;
    return ids;
}

// The standalone server as `dev.sh demo` starts it, with the lines it prints
// before serving ("base address", "outside hosts", ...) read.
struct Standalone
{
    QProcess process;
    // Filled by `start`, keyed by the text before the first ": " of a printed line.
    QHash<QString, QString> lines;

    // Returns once the "demo room" line has been read, so the lines that tests look up must be
    // printed before that one. It gives false when the program does not start, or when no output
    // comes within 30 seconds of a wait; that limit applies to each wait, not to the whole start.
    bool start(const QStringList& arguments)
    {
        process.setProgram(QStringLiteral(VZ_BUILD_BIN_DIR "/fake-music-service"));
        process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
        // Ends with this process, also when a failed check aborts it.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        while (!lines.contains(QStringLiteral("demo room"))) {
            // One chunk of output can hold several lines. Lines already buffered are taken first,
            // because `waitForReadyRead` waits for new data and could time out with the wanted
            // line already here.
            if (!process.canReadLine() && !process.waitForReadyRead(30000))
                return false;
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            const qsizetype colon = line.indexOf(QLatin1String(": "));
            if (colon > 0)
                lines.insert(line.left(colon), line.mid(colon + 2));
        }
        return true;
    }

    // Points this process's outside hosts where the program under `dev.sh
    // demo` has them; undone when the guard goes.
    auto useOutsideHosts() const
    {
        // The old values are read before being overwritten and copied into the guard, which
        // outlives this call.
        const QByteArray hosts = qgetenv("VESK_OUTSIDE_HOSTS");
        const QByteArray authority = qgetenv("VESK_OUTSIDE_CA");
        qputenv("VESK_OUTSIDE_HOSTS", lines.value(QStringLiteral("outside hosts")).toUtf8());
        qputenv("VESK_OUTSIDE_CA", lines.value(QStringLiteral("outside authority")).toUtf8());
        // The caller has to keep the guard in a named variable. A discarded one would run at once
        // and undo the change before the test could use it.
        return qScopeGuard([hosts, authority] {
            qputenv("VESK_OUTSIDE_HOSTS", hosts);
            qputenv("VESK_OUTSIDE_CA", authority);
        });
    }

    // Asks the server to end, gives it ten seconds and then kills it. This also works after a
    // failed `start`, as ending a process that is not running does nothing. Guards declared after
    // the `Standalone` in a test run before this, so the client is pointed elsewhere before the
    // server stops.
    ~Standalone()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }
};

// Root-mean-square level of 16-bit mono samples [fromMs, toMs) of a WAV.
double level(const QByteArray& wav, int sampleRate, qint64 fromMs, qint64 toMs)
{
    // Turns milliseconds into a sample index: 1500 ms at 22050 Hz is sample 33075. Only the end is
    // clamped to the audio, so `fromMs` must not be negative.
    const qint64 first = fromMs * sampleRate / 1000;
    // The WAV header takes 44 bytes and each sample two, so this is the number of samples present.
    // A range reaching past the end is cut short there.
    const qint64 last = std::min<qint64>(toMs * sampleRate / 1000, (wav.size() - 44) / 2);
    double sum = 0;
    for (qint64 i = first; i < last; ++i) {
        // Dividing by 32768 scales a sample to the range from -1 up to just below 1, so the result
        // does not depend on the integer format.
        const double v = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i) / 32768.0;
        sum += v * v;
    }
    // An empty range counts as silence instead of dividing by zero.
    return last > first ? std::sqrt(sum / double(last - first)) : 0.0;
}

} // namespace

// The standalone server's demo answers the client as the real service would:
// membership, notifications, slow audio, the user's playlists, the sung
// tracks, and, through the outside hosts it plays itself, the source check
// and an offered update.
class TestFakeDemoRoutes : public QObject
{
    Q_OBJECT

private:
    // Serves the account, membership and notification routes for the tests that need no service of
    // their own.
    FakeMusicService m_service;
    // Thirty notifications with ids 1 to 30, six of them unread, the newest dated at the given
    // time. The paging test spells these numbers out, so changing them here means changing them
    // there.
    FakeNotificationFeed m_feed{30, 6, QDateTime(QDate(2026, 3, 4), QTime(12, 0))};
    // The server's own record of the orders it made, appended by the callback given in
    // `initTestCase` and compared with what the client received.
    QList<QJsonObject> m_orders;
    QNetworkAccessManager m_manager;

    // Makes an order and runs the event loop until the callback answers, so tests can use it like
    // a plain function. A refused order and one unanswered after ten seconds both give an empty
    // map.
    QVariantMap order(int planId, const QString& payType)
    {
        ApiClient client;
        QVariantMap answer;
        bool done = false;
        bool ok = false;
        client.createVipPayOrder(planId, payType, [&](bool success, const QString&, const QVariantMap& data) {
            ok = success;
            answer = data;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000) || !ok)
            return {};
        return answer;
    }

    // Points the client at `base` until the guard goes.
    auto serviceAt(const QString& base)
    {
        // The guard goes back to the address of `m_service`, not to whichever one was set before,
        // so nested calls would not restore the outer one.
        Theme::setApiBase(base);
        return qScopeGuard([this] { Theme::setApiBase(m_service.baseUrl().toString()); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Routes are in place before the service listens, and the client gets the address only
        // after listening has succeeded, when the port is known.
        FakeAccountRoutes::install(m_service);
        FakeMembershipRoutes::install(m_service, [this](const QJsonObject&, const QJsonObject& o) { m_orders << o; });
        m_feed.install(m_service);
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Runs before each test function and each data row. The paging test ends with an empty token,
    // so without this the tests after it would be refused.
    void init() { TestSession::signIn(QString::fromLatin1(FakeAccountRoutes::kToken)); }

    // Each plan answers in its own form; a picture reads back as the order text.
    void ordersByPlan_data()
    {
        // `keys` must be in alphabetical order, because the test sorts the answer's keys before
        // comparing. `image` selects the picture check: a row where it is empty stops after the
        // text form.
        QTest::addColumn<int>("planId");
        QTest::addColumn<QString>("payType");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("image");
        QTest::newRow("qrcode") << 1 << "alipay" << QStringList{"qrcode"} << "";
        QTest::newRow("payurl") << 2 << "wxpay" << QStringList{"payurl"} << "";
        QTest::newRow("payurl2") << 3 << "alipay" << QStringList{"payurl2"} << "";
        QTest::newRow("img") << 4 << "wxpay" << QStringList{"img"} << "normal";
        QTest::newRow("slow img") << 5 << "alipay" << QStringList{"img"} << "slow";
        // The unreadable picture comes together with a "qrcode" text, which gives the client
        // something to fall back on.
        QTest::newRow("broken img") << 6 << "wxpay" << QStringList{"img", "qrcode"} << "broken";
    }
    void ordersByPlan()
    {
        QFETCH(int, planId);
        QFETCH(QString, payType);
        QFETCH(QStringList, keys);
        QFETCH(QString, image);
        // The list grows across rows and tests, so it is emptied to let the count below prove that
        // this call made exactly one order.
        m_orders.clear();
        const QVariantMap answer = order(planId, payType);
        QStringList answered = answer.keys();
        answered.sort();
        QCOMPARE(answered, keys);
        QCOMPARE(m_orders.size(), 1);
        QCOMPARE(m_orders.first().toVariantMap(), answer);

        // For the broken picture `keys` is "img", "qrcode", so the key is "img" here too: the
        // "qrcode" text of that row is expected to end in key=img, not key=qrcode.
        const QString key = keys.last() == QLatin1String("img") ? QStringLiteral("img") : keys.first();
        // For plan 2 paid with wxpay the path is /pay/wxpay/ and a number, followed by
        // ?plan=2&key=payurl. The anchors at both ends reject extra text around it.
        const QRegularExpression form(QStringLiteral("^https://example\\.invalid/pay/%1/\\d+\\?plan=%2&key=%3$")
                                          .arg(payType)
                                          .arg(planId)
                                          .arg(key));
        if (image.isEmpty()) {
            QVERIFY2(form.match(answer.value(key).toString()).hasMatch(), qPrintable(answer.value(key).toString()));
            return;
        }
        // The picture has to come from the local service, although the order text inside it names
        // another host.
        const QUrl picture(answer.value(QStringLiteral("img")).toString());
        QCOMPARE(picture.host(), QStringLiteral("127.0.0.1"));
        const auto got = fetch(m_manager, picture);
        QTRY_VERIFY_WITH_TIMEOUT(got->done, 15000);
        QCOMPARE(got->status, 200);
        // `fromData` gives a null image for data it cannot decode. The broken picture is also sent
        // with status 200, so decoding is the step that tells it apart.
        const QImage decoded = QImage::fromData(got->body);
        if (image == QLatin1String("broken")) {
            QVERIFY(decoded.isNull());
            QVERIFY(form.match(answer.value(QStringLiteral("qrcode")).toString()).hasMatch());
            return;
        }
        QVERIFY(!decoded.isNull());
        if (image == QLatin1String("slow"))
            // (the server's coarse timer may fire up to 5 % early)
            QVERIFY2(got->elapsedMs >= FakeMembershipRoutes::kSlowImageMs * 9 / 10, qPrintable(QString::number(got->elapsedMs)));
        // Skips just the reading of the code; status, decoding and delay have been checked by now.
        if (QrReader::zbarimg().isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QVERIFY(form.match(QString::fromUtf8(QrReader::decode(decoded))).hasMatch());
    }

    void orderRefusals()
    {
        QVERIFY(order(99, QStringLiteral("alipay")).isEmpty()); // no such plan
        QVERIFY(order(1, QStringLiteral("cash")).isEmpty());    // no such pay type
        // Without the demo token.
        QNetworkRequest post(m_service.url(QStringLiteral("/api/vip/pay/create")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // This plan and pay type are accepted in `ordersByPlan`, and `m_manager` adds none of the
        // client's sign-in data, so the missing token is what the 401 answers.
        QNetworkReply* reply = m_manager.post(post, R"({"pricingId":1,"payType":"alipay"})");
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        reply->deleteLater();
        // An order never made has no picture.
        const auto got = fetch(m_manager, m_service.url(QStringLiteral("/api/demo/vip/qr/999.png")));
        QTRY_VERIFY_WITH_TIMEOUT(got->done, 10000);
        QCOMPARE(got->status, 404);
    }

    // Pages newest first, by "since" and "before", then read marks.
    void notificationPagesAndReadMarks()
    {
        ApiClient client;
        QList<QVariantMap> pages;
        // A failed call still adds a page, so the wait for four pages ends promptly and the id
        // checks then show the failure.
        const auto collect = [&pages](bool ok, const QString&, const QVariantMap& data) {
            pages << (ok ? data : QVariantMap{{QStringLiteral("failed"), true}});
        };
        // The numbers are "since", "before" and page size, with 0 leaving one unset; an unset size
        // gives twenty. So 20, 25, 2 means ids above 20 and below 25, two at most: 24 and 23, with
        // 22 and 21 left over and `hasMore` true. Pages are stored as they arrive, and the checks
        // by index expect that to be the order of the calls.
        client.fetchNotifications(0, 0, 0, collect);
        client.fetchNotifications(0, 11, 20, collect);
        client.fetchNotifications(25, 0, 20, collect);
        client.fetchNotifications(20, 25, 2, collect);
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 4, 10000);
        QCOMPARE(idsOf(pages.at(0)), range(30, 11));
        QCOMPARE(pages.at(0).value(QStringLiteral("hasMore")).toBool(), true);
        QCOMPARE(pages.at(0).value(QStringLiteral("unread")).toInt(), 6);
        QCOMPARE(idsOf(pages.at(1)), range(10, 1));
        QCOMPARE(pages.at(1).value(QStringLiteral("hasMore")).toBool(), false);
        QCOMPARE(idsOf(pages.at(2)), range(30, 26));
        QCOMPARE(idsOf(pages.at(3)), range(24, 23));
        QCOMPARE(pages.at(3).value(QStringLiteral("hasMore")).toBool(), true);
        const QVariantMap newest = pages.at(0).value(QStringLiteral("items")).toList().first().toMap();
        QCOMPARE(newest.value(QStringLiteral("read")).toBool(), false);
        QCOMPARE(newest.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-04 12:00:00"));

        QList<int> unread;
        // A failure is noted as -1, which no real count can equal.
        const auto count = [&unread](bool ok, const QString&, const QVariantMap& data) {
            unread << (ok ? data.value(QStringLiteral("unread")).toInt() : -1);
        };
        // Of these two only 30 changes state, so six unread become five.
        client.markNotificationsRead({30, 1}, count); // 1 was read already
        QTRY_COMPARE_WITH_TIMEOUT(unread, QList<int>{5}, 10000);
        // An empty list marks everything as read. It is sent after the first answer has come, so
        // the two counts have a fixed order.
        client.markNotificationsRead({}, count);
        QTRY_COMPARE_WITH_TIMEOUT(unread, (QList<int>{5, 0}), 10000);
        QCOMPARE(m_feed.unread(), 0);

        // With an empty token the same request has to be refused. `init` signs in again before the
        // next test.
        TestSession::signIn(QString());
        bool refused = false;
        client.fetchNotifications(0, 0, 0, [&](bool ok, const QString&, const QVariantMap&) { refused = !ok; });
        QTRY_VERIFY_WITH_TIMEOUT(refused, 10000);
    }

    // The stream opens with "ready", then carries every pushed notification.
    void streamReadyThenMessages()
    {
        ApiClient client;
        // Both numbers of a "ready" event go into one flat list, so the comparison below also
        // fails if the event comes twice.
        QList<int> ready;
        QList<QVariantMap> messages;
        QNetworkReply* stream = client.streamNotifications([&](int unread, int latestId) { ready << unread << latestId; },
                                                           [&](const QVariantMap& item) { messages << item; });
        // The feed keeps its newest item last, the reverse of the order in which pages are
        // answered. The expected values are read from the feed because earlier tests have changed
        // it.
        const int latest = m_feed.items().last().value(QStringLiteral("id")).toInt();
        QTRY_COMPARE_WITH_TIMEOUT(ready, (QList<int>{m_feed.unread(), latest}), 10000);
        // The stream must be open on the server before anything is pushed; a notification pushed
        // earlier would not show that the stream carries it.
        QTRY_COMPARE_WITH_TIMEOUT(m_feed.openStreams(), 1, 10000);

        m_feed.push(QStringLiteral("直接推送"), QStringLiteral("正文"));
        // Has the right path but the wrong method. The ids checked below follow each other without
        // a gap, so this request must not have added a notification.
        const auto pushed = fetch(m_manager, m_service.url(QStringLiteral("/api/demo/notifications/push")));
        QTRY_VERIFY_WITH_TIMEOUT(pushed->done, 10000);
        QCOMPARE(pushed->status, 404); // a GET is not the push route
        QNetworkRequest post(m_service.url(QStringLiteral("/api/demo/notifications/push")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Sent without the client's token, which the push route does not ask for.
        QNetworkReply* viaRoute = m_manager.post(post, R"({"title":"经由路由","body":""})");
        connect(viaRoute, &QNetworkReply::finished, viaRoute, &QObject::deleteLater);

        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
        QCOMPARE(messages.at(0).value(QStringLiteral("id")).toInt(), latest + 1);
        QCOMPARE(messages.at(0).value(QStringLiteral("title")).toString(), QStringLiteral("直接推送"));
        QCOMPARE(messages.at(0).value(QStringLiteral("read")).toBool(), false);
        QCOMPARE(messages.at(1).value(QStringLiteral("id")).toInt(), latest + 2);
        QCOMPARE(messages.at(1).value(QStringLiteral("title")).toString(), QStringLiteral("经由路由"));
        // Ended here, before `ready` and `messages`, which the stream's callbacks write to, go out
        // of scope.
        stream->abort();
        stream->deleteLater();

        // Asks a second client, to show that pushed notifications are also kept in the feed and
        // paged newest first, not just sent down the stream.
        ApiClient fresh;
        QList<int> first;
        fresh.fetchNotifications(0, 0, 2, [&](bool, const QString&, const QVariantMap& data) { first = idsOf(data); });
        QTRY_COMPARE_WITH_TIMEOUT(first, (QList<int>{latest + 2, latest + 1}), 10000);
    }

    // Playlists the user makes are listed with the account's own, along with
    // the membership the service sends on that list.
    void createdPlaylistsAreListed()
    {
        // A service of its own, so the list starts with exactly the account's two playlists. It is
        // declared before the guard, which therefore runs while the service still exists.
        FakeDemoService demo;
        QVERIFY(demo.listen(0));
        const auto restore = serviceAt(demo.baseUrl().toString());
        ApiClient client;
        // 0 means no answer yet, -1 a refusal, and a positive number is the id of the new
        // playlist.
        int made = 0;
        client.createPlaylist(QStringLiteral("通勤"), QString(), [&](bool ok, const QString&, const QVariantMap& p) {
            made = ok ? p.value(QStringLiteral("id")).toInt() : -1;
        });
        QTRY_VERIFY_WITH_TIMEOUT(made != 0, 10000);
        QVERIFY(made > 0);

        QList<int> ids;
        bool listed = false;
        client.fetchUserPlaylists([&](bool ok, const QList<QVariantMap>& list) {
            for (const QVariantMap& p : list)
                ids << p.value(QStringLiteral("id")).toInt();
            // Stays false on a failure, so a refused list shows up as a timeout of the wait below.
            listed = ok;
        });
        // The callback adds two values, so a size of 2 means one complete answer.
        QList<bool> membership;
        client.syncSessionVipStatus([&](bool ok, bool isVip) { membership << ok << isVip; });
        QTRY_VERIFY_WITH_TIMEOUT(listed && membership.size() == 2, 10000);
        QCOMPARE(ids, (QList<int>{6, 7, made})); // the demo account's two, then the new one
        QCOMPARE(membership, (QList<bool>{true, true}));
        // The sync has to reach the shared user state as well, not just its own callback.
        QVERIFY(UserManager::instance()->isVip());
    }

    // Started on its own (its environment naming some other outside host),
    // the demo passes the program's background source check once the
    // program uses the outside hosts it prints: the source and the session
    // stay.
    void sourceCheckKeepsTheStandaloneDemo()
    {
        Standalone demo;
        QVERIFY(demo.start({}));
        QVERIFY(demo.lines.value(QStringLiteral("outside hosts")).startsWith(QLatin1String("https://127.0.0.1:")));
        // Set before the verifier is made, so that its requests go to the hosts played by the
        // demo.
        const auto restore = demo.useOutsideHosts();
        const QString base = demo.lines.value(QStringLiteral("base address"));
        const auto restoreBase = serviceAt(base);
        // The verifier's settings have to name the demo as the source before the check starts; the
        // entry is removed again at the end.
        QSettings().setValue(QLatin1String(MusicSourceVerifier::kSettingsKey), base);

        QNetworkAccessManager network;
        MusicSourceVerifier verifier(&network);
        // Both spies are attached before the step runs, so that no early signal is missed.
        QSignalSpy reasons(&verifier, &MusicSourceVerifier::verificationFailed);
        QSignalSpy busy(&verifier, &MusicSourceVerifier::busyChanged);
        verifier.backgroundStep();
        // `busyChanged` comes once when the check starts and once when it ends, so the second
        // marks the result as final.
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 30000);
        // `value()` gives an empty default where `at()` would fail, so the message can be formed
        // even when no failure was recorded.
        QVERIFY2(reasons.isEmpty(), qPrintable(reasons.value(0).value(0).toString()));
        QCOMPARE(verifier.status(), MusicSourceVerifier::Status::CompliancePassed);
        // The client must still use the demo and still be signed in, which a passed status alone
        // would not show.
        QCOMPARE(Theme::apiBase(), base);
        QVERIFY(UserManager::instance()->isLoggedIn());
        QSettings().remove(QLatin1String(MusicSourceVerifier::kSettingsKey));
    }

    // Only with --offer-update: the version, its changelog section and its
    // whole package, all through the outside hosts the demo prints.
    void offersAnUpdateWhenAsked_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::newRow("not asked") << "";
        QTest::newRow("newer version") << "2099.101.1";
    }
    void offersAnUpdateWhenAsked()
    {
        QFETCH(QString, offered);
        Standalone demo;
        QVERIFY(demo.start(offered.isEmpty() ? QStringList() : QStringList{QStringLiteral("--offer-update"), offered}));
        const auto restore = demo.useOutsideHosts();
        const auto restoreBase = serviceAt(demo.lines.value(QStringLiteral("base address")));

        UpdateChecker checker(QStringLiteral(VZ_APP_VERSION));
        QTemporaryDir downloads;
        checker.setDownloadFolder(downloads.path());
        // Either signal ends the wait, and the sum of 1 also rules out getting both.
        QSignalSpy none(&checker, &UpdateChecker::noUpdate);
        QSignalSpy available(&checker, &UpdateChecker::updateAvailable);
        checker.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(none.size() + available.size() == 1, 10000);
        if (offered.isEmpty()) {
            QCOMPARE(none.size(), 1);
            return;
        }
        QCOMPARE(available.size(), 1);
        // The first argument of the first recorded signal, unpacked from its QVariant.
        const UpdateInfo info = available.first().first().value<UpdateInfo>();
        QCOMPARE(info.version, offered);
        // The package address has to lie on the printed host, which keeps the download on this
        // machine.
        QCOMPARE(info.downloadUrl, demo.lines.value(QStringLiteral("outside hosts"))
                                       + QStringLiteral("/releases/VezoRivev-%1.AppImage").arg(offered));

        // Success and failure are both watched, so a failure ends the wait at once and its text
        // can be reported.
        QSignalSpy changelog(&checker, &UpdateChecker::changelogReady);
        QSignalSpy changelogFailed(&checker, &UpdateChecker::changelogFailed);
        QSignalSpy saved(&checker, &UpdateChecker::downloadFinished);
        QSignalSpy downloadFailed(&checker, &UpdateChecker::downloadFailed);
        checker.fetchChangelog(info.version);
        checker.downloadUpdate(info.downloadUrl);
        QTRY_VERIFY_WITH_TIMEOUT(changelog.size() + changelogFailed.size() == 1, 10000);
        // The error text is the second argument here but the first one of `downloadFailed` further
        // down, hence the different index.
        QVERIFY2(changelogFailed.isEmpty(), qPrintable(changelogFailed.value(0).value(1).toString()));
        QVERIFY(changelog.first().at(1).toString().contains(QStringLiteral("更长的演示曲目")));
        QTRY_VERIFY_WITH_TIMEOUT(saved.size() + downloadFailed.size() == 1, 30000);
        QVERIFY2(downloadFailed.isEmpty(), qPrintable(downloadFailed.value(0).value(0).toString()));
        // Compares the saved file byte for byte with the package the routes generate for this
        // version. The temporary folder is still there, as it is removed when the test returns.
        QCOMPARE(TestFiles::read(saved.first().first().toString()), FakeUpdateRoutes::package(offered));

        // A version that could leave the package's path is refused.
        QProcess refused;
        // The program has to end by itself with exit code 2, so the test waits for its end and not
        // for any printed line.
        refused.start(QStringLiteral(VZ_BUILD_BIN_DIR "/fake-music-service"),
                      {QStringLiteral("--offer-update"), QStringLiteral("../1")});
        QVERIFY(refused.waitForFinished(10000));
        QCOMPARE(refused.exitCode(), 2);
    }

    // The sung tracks last long enough for the lists to show their length;
    // their word-timed lyrics end inside the track, and the tune is playing
    // under every line.
    void sungTracksFitTheirLyrics_data()
    {
        QTest::addColumn<int>("id");
        QTest::newRow("Chinese") << 4;
        QTest::newRow("English") << 5;
        QTest::newRow("longest") << 6;
    }
    void sungTracksFitTheirLyrics()
    {
        QFETCH(int, id);
        FakeDemoService demo;
        QVERIFY(demo.listen(0));
        const auto restoreBase = serviceAt(demo.baseUrl().toString());

        // Listed with a length the lists show.
        const auto ranking = fetch(m_manager, demo.service().url(QStringLiteral("/api/music/ranking")));
        QTRY_VERIFY_WITH_TIMEOUT(ranking->done, 10000);
        // Stays empty when the ranking does not list the id.
        QVariantMap record;
        const QVariantMap rankingRoot = QJsonDocument::fromJson(ranking->body).object().toVariantMap();
        for (const QVariant& item : rankingRoot.value(QStringLiteral("data")).toList()) {
            if (item.toMap().value(QStringLiteral("id")).toInt() == id)
                record = item.toMap();
        }
        const int listed = MusicListItem::durationFromMap(record);
        QVERIFY2(listed >= 30 && listed <= 90, qPrintable(QString::number(listed)));

        ApiClient client;
        QVariantMap info;
        bool done = false;
        // `done` takes the value of `ok`, so a refused request fails the wait below instead of
        // going on with empty lyrics.
        client.fetchMusicInfo(id, [&](bool ok, const QVariantMap& data) {
            done = ok;
            info = data;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        const QList<LyricLine> lines = LyricsParser::parsePayload(info);
        QVERIFY(lines.size() >= 3);
        const auto audio = fetch(m_manager, demo.service().url(QStringLiteral("/api/demo/audio/%1.wav").arg(id)));
        QTRY_VERIFY_WITH_TIMEOUT(audio->done, 10000);
        const QByteArray wav = audio->body;
        // One channel of 16-bit samples at 22050 Hz behind a 44-byte header: a length of 30
        // seconds would give 1323044 bytes. This ties the listed length to the real audio.
        QCOMPARE(wav.size(), 44 + 2 * 22050 * listed);
        // Carried across lines, so words may not overlap within a line or from one line to the
        // next; gaps are allowed.
        qint64 previousEnd = 0;
        // The words of a line, joined without separators, must give its text, so spaces belong to
        // the words. For loudness the line is compared with the 900 ms before it and must have
        // more than twice the level, about 6 dB; the first line therefore has to start at least
        // 900 ms into the track.
        for (const LyricLine& line : lines) {
            QVERIFY(!line.words.isEmpty());
            QString words;
            for (const LyricWord& w : line.words) {
                QVERIFY(w.startMs >= previousEnd && w.endMs > w.startMs);
                previousEnd = w.endMs;
                words += w.text;
            }
            QCOMPARE(words, line.text);
            QVERIFY(line.endMs <= qint64(listed) * 1000);
            // A sung line sounds louder than the rest before it.
            QVERIFY(level(wav, 22050, line.startMs, line.endMs) > 2 * level(wav, 22050, line.startMs - 900, line.startMs));
        }
    }

    // The slow mode spreads the whole body over the time asked; ranges still work.
    void slowAudioTrickles()
    {
        // The slow mode is chosen when the audio routes are installed, so it gets a service of its
        // own and leaves the others at full speed.
        FakeMusicService slow;
        FakeMusicCatalogue::installAudio(slow, 1500);
        QVERIFY(slow.listen());
        const FakeMusicCatalogue::Track track = FakeMusicCatalogue::tracks().first();
        const QUrl url = slow.url(QStringLiteral("/api/demo/audio/%1.wav").arg(track.id));
        // Both requests run side by side, the second asking for the first hundred bytes.
        const auto whole = fetch(m_manager, url);
        const auto part = fetch(m_manager, url, "bytes=0-99");
        QTRY_VERIFY_WITH_TIMEOUT(whole->done && part->done, 20000);
        QCOMPARE(whole->body, FakeMusicCatalogue::sineWav(track.frequencyHz, track.durationSec * 1000));
        // The body is spread over 1500 ms; the lower limit leaves room for timers that fire early.
        QVERIFY2(whole->elapsedMs >= 1200, qPrintable(QString::number(whole->elapsedMs)));
        QCOMPARE(part->status, 206);
        QCOMPARE(part->body, whole->body.left(100));
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated moc
// code has to be included after it.
QTEST_MAIN(TestFakeDemoRoutes)
#include "tst_fakedemoroutes.moc"

// The account, notification and recent-play tools on the bridge harness:
// the session of UserManager, the fake service's user and notification
// routes (scripted per case) and the recent plays of the real database file.

#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"
#include "support/SecondConnection.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString kUserInfo = QStringLiteral("/api/user/info");
const QString kNotifications = QStringLiteral("/api/user/notifications");

// The notification data with keys the program does not know.
const QByteArray kNotificationData =
    R"({"items":[{"id":4,"title":"<b>欢迎</b>","extra":{"k":[1,null]}}],"hasMore":false,"unread":3,"x-new":"y"})";

// Recent plays 1 to 1200, the highest id played last.
constexpr int kRecentPlays = 1200;

} // namespace

// Needed for the FakeResponse columns, whose values are stored in a QVariant and fetched by type.
Q_DECLARE_METATYPE(FakeResponse)

class TestAccountTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Seeds the recent plays once for the whole run. The rows stay in the database file, and
    // recentlyPlayed relies on them although each case there builds its own harness.
    void initTestCase()
    {
        BridgeHarness h;
        QVERIFY(h.ready());
        // Old rows must go first, otherwise the exact ids and counts expected later would not
        // hold.
        QVERIFY(PlaylistDatabase::instance()->clearRecentPlays());
        // The recursive query counts i from 1 to 1200 and inserts one row per value, played i
        // minutes after a fixed start. Id 1200 is thus the newest, 20 hours after that start. The
        // number of rows exceeds the tool's cap of 1000, so the cap can be observed.
        QVERIFY(SecondConnection::exec({QStringLiteral(
            "INSERT INTO recent_play (music_id, title, artist, local_path, played_at) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "SELECT i, 'T' || i, 'A', '/home/x/' || i || '.mp3', datetime('2026-01-01', '+' || i || ' minutes') FROM n")
                                            .arg(kRecentPlays)}));
    }

    // ---- get_user_info

    void userInfo_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("service");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("structured");
        QTest::addColumn<int>("requests");
        // Given to rows that expect no request. Should the tool ask anyway, this failure would
        // show up in the answer as well as in the request count.
        const FakeResponse unused = FakeResponse::fail(500, QStringLiteral("unused"));
        // The markup, the null and the roles list must pass through to the structured answer
        // unchanged.
        const QByteArray user = R"({"id":1,"nickname":"<i>演示</i>","isVip":true,"roles":["a",{"b":null}]})";
        QTest::newRow("signed out") << "" << true << unused << true << "当前未登录" << QByteArray(R"({"logged_in":false})") << 0;
        // The session is checked before the client: signed out without a client still succeeds as
        // not signed in, while the next row, signed in without a client, is an error.
        QTest::newRow("signed out, no client") << "" << false << unused << true << "当前未登录"
                                               << QByteArray(R"({"logged_in":false})") << 0;
        QTest::newRow("no client") << "demo-token" << false << unused << false << "接口不可用" << QByteArray("{}") << 0;
        QTest::newRow("signed in") << "demo-token" << true
                                   << FakeResponse::ok(QJsonObject{{QStringLiteral("user"), args(user)}}) << true
                                   << "已登录：<i>演示</i>" << QByteArray(R"({"logged_in":true,"user":)" + user + "}") << 1;
        // A missing nickname leaves nothing after the colon, and the call still succeeds.
        QTest::newRow("no nickname") << "demo-token" << true
                                     << FakeResponse::ok(QJsonObject{{QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 2}}}})
                                     << true << "已登录：" << QByteArray(R"({"logged_in":true,"user":{"id":2}})") << 1;
        // The service's message is used as the error text when there is one; the row below gets
        // the tool's fixed text.
        QTest::newRow("refused with a message")
            << "demo-token" << true
            << FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("维护中")}})
            << false << "维护中" << QByteArray("{}") << 1;
        QTest::newRow("refused without one") << "demo-token" << true
                                             << FakeResponse::json({{QStringLiteral("success"), false}}) << false
                                             << "获取用户信息失败" << QByteArray("{}") << 1;
    }

    // Runs get_user_info once per row against the scripted route and compares the success flag,
    // text, structured data and number of requests.
    void userInfo()
    {
        QFETCH(QString, token);
        QFETCH(bool, service);
        QFETCH(FakeResponse, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, structured);
        QFETCH(int, requests);
        BridgeHarness h({.service = service, .token = token});
        QVERIFY(h.ready());
        h.service().on("GET", kUserInfo, reply);
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_user_info"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, args(structured));
        // Counts requests on all routes, not just the user route, so a stray call elsewhere would
        // fail the case.
        QCOMPARE(h.service().requestCount(), requests);
    }

    // The service refuses the session: the client signs the user out, and
    // the membership reads as a signed-out one afterwards.
    void expiredSession()
    {
        BridgeHarness h;
        // Makes the user a member first; otherwise the non-member answer at the end would not show
        // that signing out cleared the membership.
        UserManager::instance()->updateVipStatus(true, QStringLiteral("2099-12-31"));
        h.service().on("GET", kUserInfo, FakeResponse::fail(401, QStringLiteral("令牌过期")));
        BridgeHarness::Answer a = h.call(QStringLiteral("get_user_info"));
        QVERIFY(!a.ok);
        // The text is a fixed one asking for a new sign-in, not the message the service sent with
        // the 401.
        QCOMPARE(a.text, QStringLiteral("登录状态已失效，请重新登录"));
        QCOMPARE(a.structured, QJsonObject());
        QVERIFY(UserManager::instance()->token().isEmpty());

        // A second tool call on the same harness reads the state left behind: no session, no
        // membership and an empty expiry.
        a = h.call(QStringLiteral("get_vip_status"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("当前不是会员"));
        QCOMPARE(a.structured, args(R"({"logged_in":false,"is_vip":false,"vip_expires_at":""})"));
    }

    // A reply that comes after the session changed shows nothing of the
    // account that asked.
    void staleReply_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("after"); // the session when the reply comes; empty: signed out
        QTest::addColumn<QString>("text");
        QTest::newRow("user info, signed out") << "get_user_info" << "" << "获取用户信息失败";
        QTest::newRow("user info, another account") << "get_user_info" << "other-token" << "获取用户信息失败";
        QTest::newRow("notifications, signed out") << "get_notifications" << "" << "获取消息失败（可能未登录）";
        QTest::newRow("notifications, another account") << "get_notifications" << "other-token"
                                                        << "获取消息失败（可能未登录）";
    }

    // Starts a tool, changes the session while the reply is pending, then collects the answer.
    // Both routes are scripted to succeed, so the failure can only come from the session change.
    void staleReply()
    {
        QFETCH(QString, name);
        QFETCH(QString, after);
        QFETCH(QString, text);
        BridgeHarness h;
        h.service().on("GET", kUserInfo, FakeResponse::ok(QJsonObject{{QStringLiteral("user"), args(R"({"nickname":"甲"})")}}));
        h.service().on("GET", kNotifications, FakeResponse::ok(args(kNotificationData)));
        const auto pending = h.start(name);
        // No answer may have arrived yet, or the session change below would come too late to
        // matter.
        QCOMPARE(pending->count, 0);
        TestSession::signIn(after);
        const BridgeHarness::Answer a = h.finish(pending, name);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        // The error must not carry the old account's data in structured form either.
        QCOMPARE(a.structured, QJsonObject());
    }

    // ---- get_vip_status

    void vipStatus_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<QString>("expires");
        QTest::addColumn<QString>("text");
        QTest::newRow("signed out") << "" << false << "" << "当前不是会员";
        QTest::newRow("member") << "demo-token" << true << "2099-12-31" << "当前是会员";
        // An empty expiry does not cancel the membership; it is passed on as an empty text.
        QTest::newRow("member, expiry unknown") << "demo-token" << true << "" << "当前是会员";
        QTest::newRow("not a member") << "demo-token" << false << "" << "当前不是会员";
    }

    // Runs without a client, so the status has to come from what UserManager holds and not from a
    // request.
    void vipStatus()
    {
        QFETCH(QString, token);
        QFETCH(bool, vip);
        QFETCH(QString, expires);
        QFETCH(QString, text);
        BridgeHarness h({.service = false, .token = token});
        // The signed-out row sets nothing, so its false and empty values must come from the state
        // of having no session.
        if (!token.isEmpty())
            UserManager::instance()->updateVipStatus(vip, expires);
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_vip_status"));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, text);
        // Built from the row's inputs, so the answer must reflect exactly the session, flag and
        // expiry set above.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("logged_in"), !token.isEmpty()},
                                            {QStringLiteral("is_vip"), vip},
                                            {QStringLiteral("vip_expires_at"), expires}}));
    }

    // ---- get_notifications

    // The limit sent, clamped; the service's data passed on whole.
    void notificationLimit_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("limit");
        // Whole numbers are clamped to 1 to 50: 0 and -3 give 1, 80 gives 50, and 7 stays.
        QTest::newRow("0") << QByteArray(R"({"limit":0})") << "1";
        QTest::newRow("-3") << QByteArray(R"({"limit":-3})") << "1";
        QTest::newRow("80") << QByteArray(R"({"limit":80})") << "50";
        QTest::newRow("7") << QByteArray(R"({"limit":7})") << "7";
        QTest::newRow("none") << QByteArray("{}") << "20";
        // Values that are not whole numbers are neither converted nor rounded nor refused. Both
        // "9" and 2.5 fall back to the default of 20, just like an absent limit.
        QTest::newRow("a text") << QByteArray(R"({"limit":"9"})") << "20";
        QTest::newRow("2.5") << QByteArray(R"({"limit":2.5})") << "20";
    }

    // Calls the tool with each argument and looks at the query that reached the service. The reply
    // is the same for all rows, so only the limit sent may differ.
    void notificationLimit()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, limit);
        BridgeHarness h;
        h.service().on("GET", kNotifications, FakeResponse::ok(args(kNotificationData)));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_notifications"), args(arguments));
        QVERIFY(a.ok);
        // The 3 comes from the unread field, not from the length of the list, which holds one
        // item.
        QCOMPARE(a.text, QStringLiteral("未读消息 3 条"));
        QCOMPARE(a.structured, args(kNotificationData));
        const FakeRequest sent = h.service().lastRequest();
        QCOMPARE(sent.path, kNotifications);
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("limit")), limit);
        // Neither paging key may be sent, not even empty, when the caller gave none.
        QVERIFY(!sent.query.hasQueryItem(QStringLiteral("since")));
        QVERIFY(!sent.query.hasQueryItem(QStringLiteral("before")));
    }

    void notificationAnswers_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("service");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // A reply without an unread field is still a success and counts as 0.
        QTest::newRow("no unread count") << "demo-token" << true << FakeResponse::ok(args(R"({"items":[]})")) << true
                                         << "未读消息 0 条";
        QTest::newRow("refused with a message")
            << "demo-token" << true
            << FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("请先登录")}})
            << false << "请先登录";
        QTest::newRow("refused without one") << "demo-token" << true
                                             << FakeResponse::json({{QStringLiteral("success"), false}}) << false
                                             << "获取消息失败（可能未登录）";
        // Signed out, the request goes out all the same.
        QTest::newRow("signed out") << "" << true << FakeResponse::json({{QStringLiteral("success"), false}}) << false
                                    << "获取消息失败（可能未登录）";
        QTest::newRow("no client") << "demo-token" << false << FakeResponse::ok() << false << "接口不可用";
    }

    // Covers success and failure texts. The structured data is compared only on failure, where it
    // must be empty.
    void notificationAnswers()
    {
        QFETCH(QString, token);
        QFETCH(bool, service);
        QFETCH(FakeResponse, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        BridgeHarness h({.service = service, .token = token});
        h.service().on("GET", kNotifications, reply);
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_notifications"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        if (!ok)
            QCOMPARE(a.structured, QJsonObject());
        // One request whenever there is a client, whatever the session; the tool leaves it to the
        // service to refuse a signed-out user.
        QCOMPARE(h.service().requestsTo(kNotifications).size(), service ? 1 : 0);
    }

    // ---- get_recently_played

    void recentlyPlayed_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<int>("count");
        // Whole numbers are clamped to 1 to 1000, so 0 and -3 give 1 and 5000 gives 1000. A text,
        // a fraction or no limit gives the default of 100.
        QTest::newRow("0") << QByteArray(R"({"limit":0})") << 1;
        QTest::newRow("-3") << QByteArray(R"({"limit":-3})") << 1;
        QTest::newRow("5000") << QByteArray(R"({"limit":5000})") << 1000;
        QTest::newRow("a text") << QByteArray(R"({"limit":"5"})") << 100;
        QTest::newRow("2.5") << QByteArray(R"({"limit":2.5})") << 100;
        QTest::newRow("none") << QByteArray("{}") << 100;
        QTest::newRow("7") << QByteArray(R"({"limit":7})") << 7;
    }

    // Reads the plays seeded in initTestCase with neither session nor client, which shows that the
    // list needs only the local database.
    void recentlyPlayed()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(int, count);
        BridgeHarness h({.service = false, .token = QString()});
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_recently_played"), args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("最近播放 %1 首").arg(count));
        const QJsonArray tracks = a.structured.value(QStringLiteral("tracks")).toArray();
        // With 1200 rows stored, 1000 tracks for the largest limit come from the cap and not from
        // running out of rows.
        QCOMPARE(tracks.size(), count);
        // Newest first, in the track form (no local path).
        QCOMPARE(tracks.first().toObject(), args(R"({"album":"","artist":"A","cover_url":"","duration":0,"id":1200,"title":"T1200"})"));
        // Ids fall by one from 1200, so the last of 7 tracks is 1194 and the last of 1000 is 201.
        // With a count of 1 the first and last are the same track.
        QCOMPARE(tracks.last().toObject().value(QStringLiteral("id")).toInt(), kRecentPlays + 1 - count);
    }
};

QTEST_MAIN(TestAccountTools)
#include "tst_accounttools.moc"

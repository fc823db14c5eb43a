// The account, pricing, update and playlist-page tools: the session of
// UserManager against the fake service's logout and pricing routes (scripted
// per case), and the real main window's update-check and playlist-page hooks.

#include "account/OutsideHosts.h"
#include "account/UpdateChecker.h"
#include "account/UpdateDialog.h"
#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "i18n/I18n.h"
#include "pages/library/PlaylistDetailPage.h"
#include "shell/MainWindow.h"
#include "shell/UpdateCheckFlow.h"
#include "shell/UpdateCheckFlowTestAccess.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"
#include "support/FakeUpdateRoutes.h"
#include "support/TestSession.h"
#include "support/WindowHookedBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

namespace {

const QString kLogout = QStringLiteral("/api/user/logout");
const QString kPricing = QStringLiteral("/api/vip/pricing");
// The structured answer expected from logout in both the data-driven cases and the double call,
// whether or not the service agreed.
const QByteArray kSignedOut = R"({"logged_in":false})";

} // namespace

// Lets a FakeResponse travel through QVariant, which the data columns and QFETCH need.
Q_DECLARE_METATYPE(FakeResponse)

class TestAccountActionTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The version feed serves the running version: no update to offer.
        QCoreApplication::setApplicationVersion(QStringLiteral(VZ_APP_VERSION));
    }

    // ---- logout

    void logout_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("service");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        // With no session the tool succeeds without asking the service, hence zero requests.
        QTest::newRow("signed out") << "" << true << FakeResponse::ok() << "当前未登录" << 0;
        QTest::newRow("signed in") << "demo-token" << true << FakeResponse::ok() << "已退出登录" << 1;
        // A 401 from the service does not stop the local sign-out, so the text matches the
        // accepted case.
        QTest::newRow("refused") << "demo-token" << true << FakeResponse::fail(401, QStringLiteral("no")) << "已退出登录" << 1;
        // Without a client there is nobody to ask, yet the local session is still dropped.
        QTest::newRow("no client") << "demo-token" << false << FakeResponse::ok() << "已退出登录" << 0;
    }

    // Runs one logout per row and checks the answer, the emptied token and how many requests
    // reached the route. The reply is scripted in each row, including those that expect no
    // request.
    void logout()
    {
        QFETCH(QString, token);
        QFETCH(bool, service);
        QFETCH(FakeResponse, reply);
        QFETCH(QString, text);
        QFETCH(int, requests);
        BridgeHarness h({.service = service, .token = token});
        QVERIFY(h.ready());
        h.service().on("POST", kLogout, reply);
        const BridgeHarness::Answer a = h.call(QStringLiteral("logout"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, args(kSignedOut));
        QVERIFY(UserManager::instance()->token().isEmpty());
        QCOMPARE(h.service().requestsTo(kLogout).size(), requests);
        // The session is already empty at this point, so the header shows that the request was
        // sent with the token the user had before signing out.
        if (requests)
            QCOMPARE(h.service().requestsTo(kLogout).first().header("Authorization"), QByteArray("Bearer demo-token"));
    }

    // The service down: once the network error arrives the user is signed
    // out locally all the same.
    void logoutWithTheServiceDown()
    {
        BridgeHarness h;
        h.service().close();
        // Created after the harness, so that signals from setting up the session are not counted.
        QSignalSpy state(UserManager::instance(), &UserManager::loginStateChanged);
        const BridgeHarness::Answer a = h.call(QStringLiteral("logout"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已退出登录"));
        QVERIFY(UserManager::instance()->token().isEmpty());
        // Only a lower bound: the test does not fix how often the signal fires during one
        // sign-out.
        QVERIFY(state.count() >= 1);
    }

    // Two in a row both find the session, both ask the service and both
    // answer as signed out.
    void logoutTwiceInARow()
    {
        BridgeHarness h;
        h.service().on("POST", kLogout, FakeResponse::ok());
        const auto first = h.start(QStringLiteral("logout"));
        const auto second = h.start(QStringLiteral("logout"));
        // Neither call has answered yet, so the second one started while the first was still
        // waiting and the session was still there.
        QCOMPARE(first->count + second->count, 0);
        for (const auto& pending : {first, second}) {
            const BridgeHarness::Answer a = h.finish(pending, QStringLiteral("logout"));
            QVERIFY(a.ok);
            QCOMPARE(a.text, QStringLiteral("已退出登录"));
            QCOMPARE(a.structured, args(kSignedOut));
        }
        // The second logout is not merged with the first; each sends its own request.
        QCOMPARE(h.service().requestsTo(kLogout).size(), 2);
        QVERIFY(UserManager::instance()->token().isEmpty());
    }

    // A sign-in made while the service call is out is not undone by it.
    void logoutLeavesALaterSessionAlone()
    {
        BridgeHarness h;
        // The handler stores the exchange without replying, which keeps the logout open until the
        // test responds. The QPointer does not own the exchange and turns null if it is destroyed.
        QList<QPointer<FakeExchange>> held;
        h.service().on("POST", kLogout, [&held](FakeExchange* ex) { held << ex; });
        const auto pending = h.start(QStringLiteral("logout"));
        // Waits for the request to reach the service, so that the new sign-in falls between the
        // request and its reply.
        QTRY_COMPARE(held.size(), 1);
        TestSession::signIn(QStringLiteral("other-token"));
        held.first()->respond(FakeResponse::ok());
        const BridgeHarness::Answer a = h.finish(pending, QStringLiteral("logout"));
        // The tool still reports success, although a different session is now active.
        QVERIFY(a.ok);
        QCOMPARE(UserManager::instance()->token(), QStringLiteral("other-token"));
    }

    // ---- get_vip_pricing

    void pricing_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("structured");
        // Markup in the name, a fractional price, a nested null and a plan with only an id: all
        // must come back exactly as sent, neither escaped nor filled in.
        const QByteArray plans = R"([{"id":2,"name":"<b>年卡</b>","price":99.5,"x-tag":[1,null]},{"id":1}])";
        // An empty list is a success with a count of 0, not an error.
        QTest::newRow("no plan") << true << FakeResponse::ok(QJsonArray()) << true << "共 0 个套餐"
                                 << QByteArray(R"({"pricing":[]})");
        QTest::newRow("two plans, keys as sent")
            << true << FakeResponse::ok(QJsonDocument::fromJson(plans).array()) << true << "共 2 个套餐"
            << QByteArray(R"({"pricing":)" + plans + "}");
        // The service's own message becomes the error text; the next row, without a message, gets
        // the tool's fixed text instead.
        QTest::newRow("refused with a message") << true
            << FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("请先登录")}})
            << false
                                                << "请先登录" << QByteArray("{}");
        QTest::newRow("refused without one")
            << true << FakeResponse::json({{QStringLiteral("success"), false}}) << false << "获取会员套餐失败" << QByteArray("{}");
        QTest::newRow("no client") << false << FakeResponse::ok() << false << "接口不可用" << QByteArray("{}");
    }

    // Calls the tool once per row. Failed rows expect an empty structured object, so no partial
    // data may come with an error.
    void pricing()
    {
        QFETCH(bool, service);
        QFETCH(FakeResponse, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, structured);
        BridgeHarness h({.service = service});
        h.service().on("GET", kPricing, reply);
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_vip_pricing"));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, args(structured));
    }

    // ---- hooks: arguments first, then the missing hook

    void withoutHooks_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("update") << "check_update" << QByteArray("{}") << "当前未接入更新检查回调";
        // The id is valid here, so the call gets as far as the missing hook. The rows below fail
        // on the argument first and never mention the hook.
        QTest::newRow("playlist, no hook") << "open_playlist_page" << QByteArray(R"({"playlist_id":5})")
                                           << "当前未接入页面跳转回调";
        QTest::newRow("playlist, absent") << "open_playlist_page" << QByteArray("{}") << "缺少参数 playlist_id";
        // An explicit null counts as absent, so it gets the missing-parameter text rather than the
        // wrong-type one.
        QTest::newRow("playlist, null") << "open_playlist_page" << QByteArray(R"({"playlist_id":null})")
                                        << "缺少参数 playlist_id";
        QTest::newRow("playlist, 0") << "open_playlist_page" << QByteArray(R"({"playlist_id":0})")
                                     << "参数 playlist_id 必须是正整数";
        QTest::newRow("playlist, 1.5") << "open_playlist_page" << QByteArray(R"({"playlist_id":1.5})")
                                       << "参数 playlist_id 必须是正整数";
        // A numeric text is refused, not converted: "5" fails although 5 is accepted.
        QTest::newRow("playlist, text") << "open_playlist_page" << QByteArray(R"({"playlist_id":"5"})")
                                        << "参数 playlist_id 必须是正整数";
    }

    // Uses a bare harness with neither window hooks nor client, so each error has to come from the
    // argument check or from the absent hook.
    void withoutHooks()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        BridgeHarness h({.service = false});
        const BridgeHarness::Answer a = h.call(tool, args(arguments));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
    }

    void openPlaylistPage()
    {
        WindowHookedBridge w;
        const BridgeHarness::Answer a = w.harness().call(QStringLiteral("open_playlist_page"), args(R"({"playlist_id":5})"));
        QVERIFY(a.beforeReturn);
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已打开歌单 5"));
        QCOMPARE(a.structured, args(R"({"playlist_id":5})"));
        // Polled, because the answer may be in before the stacked widget has switched pages.
        QTRY_COMPARE(w.window().pageStack()->currentWidget(), static_cast<QWidget*>(w.window().playlistDetailPage()));
    }

    // A manual check: the version feed is asked and, with no update, the
    // window says it is the latest.
    void checkUpdate()
    {
        WindowHookedBridge w;
        FakeUpdateRoutes::install(w.harness().service());
        UpdateCheckFlow* flow = w.window().updateFlow();
        UpdateCheckFlowTestAccess access(flow);
        // Points the five outside hosts set here at one local address, so lookups on them stay on
        // this machine. The version feed itself is answered by the fake routes installed above.
        access.setPrepareChecker([](UpdateChecker* checker) {
            OutsideHosts hosts;
            hosts.githubWeb = hosts.githubApi = hosts.githubRaw = hosts.cdn = hosts.aurWeb =
                QUrl(QStringLiteral("http://127.0.0.1:9"));
            checker->setHosts(hosts);
        });
        int dialogs = 0;
        // Takes the place of showing the dialog: it counts the attempt and discards the dialog.
        // Deletion is deferred because the caller may still be using the dialog when this returns.
        access.setShowDialog([&dialogs](UpdateDialog* dialog) {
            ++dialogs;
            dialog->deleteLater();
        });
        // Attached before the call, so a toast raised during the call itself is recorded too.
        QSignalSpy toasts(flow, &UpdateCheckFlow::toastRequested);
        const BridgeHarness::Answer a = w.harness().call(QStringLiteral("check_update"));
        QVERIFY(a.ok);
        // The answer only says that the check has begun; its outcome arrives later through the
        // toast.
        QCOMPARE(a.text, QStringLiteral("已开始检查更新，如有新版本会弹窗提示"));
        QCOMPARE(a.structured, QJsonObject());
        QTRY_VERIFY(!toasts.isEmpty());
        QCOMPARE(toasts.first().first().toString(), I18n::instance()->tr(QStringLiteral("isLatest")));
        // Checked after the toast has arrived, when the check has reached its result; earlier, a
        // count of 0 would prove nothing.
        QCOMPARE(dialogs, 0);
    }
};

QTEST_MAIN(TestAccountActionTools)
#include "tst_accountactiontools.moc"

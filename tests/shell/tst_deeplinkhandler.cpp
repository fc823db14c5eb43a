/*
 * Feeds links to a DeepLinkHandler and checks what comes of them: a room joined, a session token
 * stored, a toast or a question. A hand-over passes the pending sign-on mark and, for a signed-in
 * user, the confirm hook before it becomes a claim request; a room link passes the sign-in or the
 * leave-room question before it reaches the TogetherRoomClient. The session and the pending mark
 * belong to the whole process, so init signs out and clears the mark before each test. Every test
 * then builds its own Rig, which records what the handler asks of the window.
 */
#include "account/PendingSsoSignOn.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/DeepLinkHandler.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

// Links from outside: the room-link table, the sign-on hand-over that only a
// sign-on of this client may complete, and room links while signed out or
// while in another room.
class TestDeepLinkHandler : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    FakeTogetherRoom m_room;

    // A handler with everything it needs, recording its effects. Members are built in the order
    // they are declared and destroyed in reverse, so api and client have to stand before the
    // handler that takes their addresses, and the handler before the spy on it. The hooks capture
    // this and write into the Rig that made them.
    struct Rig
    {
        ApiClient api;
        TogetherRoomClient client;
        DeepLinkHandler handler{&api, &client};
        QSignalSpy toasts{&handler, &DeepLinkHandler::toastRequested};
        QStringList questions;
        QStringList titles;
        // The reply given to each question while holdQuestions is off. It starts as a no, so a
        // test that wants consent has to set it.
        bool answer = false;
        // Questions left open until answered by hand.
        bool holdQuestions = false;
        // Replies not yet given, oldest first; a test takes one off the list and calls it with the
        // user's answer.
        QList<std::function<void(bool)>> openQuestions;
        int signInDialogs = 0;
        int raised = 0;

        Rig()
        {
            DeepLinkHandler::Hooks hooks;
            hooks.raiseWindow = [this] { ++raised; };
            hooks.openSignIn = [this] { ++signInDialogs; };
            hooks.confirm = [this](const QString& title, const QString& question, std::function<void(bool)> reply) {
                titles << title;
                questions << question;
                // When the question is not held, the reply runs before confirm returns. Question,
                // answer and outcome then fit into one call of the handler, and a test can check
                // right after it.
                if (holdQuestions)
                    openQuestions << reply;
                else
                    reply(answer);
            };
            handler.setHooks(hooks);
        }
        QStringList texts() const
        {
            QStringList out;
            for (const QList<QVariant>& args : toasts)
                out << args.at(0).toString();
            return out;
        }
    };

    // Counts the claim requests that reached the service in this test. Zero shows that a link was
    // turned down before anything was sent.
    int claims() const { return int(m_service.requestsTo(QStringLiteral("/api/user/sso/claim")).size()); }
    static QUrl sso(const QString& handoff = QStringLiteral("H-1"))
    {
        return QUrl(QStringLiteral("vezorivev://sso/complete?handoff=") + handoff);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
        // The address comes from the listening service, so listen has to come first.
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
        m_room.reset();
        m_room.install(m_service);
        // Only abc and other are created. Links to b, third or fourth are checked by the client's
        // room id alone, which is set as soon as a join begins.
        m_room.createRoom(QStringLiteral("abc"));
        m_room.createRoom(QStringLiteral("other"));
        // The token differs from the token-a of the signed-in tests, so the token alone tells
        // whether a hand-over went through.
        m_service.on("POST", QStringLiteral("/api/user/sso/claim"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("token"), QStringLiteral("sso-token")},
                                                  {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 9}}}}));
        // An empty token means signed out.
        TestSession::signIn(QString());
        PendingSsoSignOn::clear();
    }

    // An empty room marks a link that must be refused. In the app's own scheme the first path
    // segment is the id, so together/abc/def gives abc; in a web link the last one is, so
    // together/a/b gives b.
    void roomLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("room");
        const QString own = QStringLiteral("127.0.0.1");
        QTest::newRow("deep link") << "vezorivev://together/abc" << "abc";
        // QUrl puts scheme and host into lower case when it parses, and TOGETHER is the host here.
        // The path keeps its case, which is why /Together/abc in a web link below is refused.
        QTest::newRow("capitals, trailing slash") << "VEZORIVEV://TOGETHER/abc/" << "abc";
        QTest::newRow("first segment") << "vezorivev://together/abc/def" << "abc";
        QTest::newRow("no path") << "vezorivev://together" << "";
        QTest::newRow("blank id") << "vezorivev://together/%20%20" << "";
        QTest::newRow("web, trailing slash") << "https://" + own + "/together/abc/" << "abc";
        // Plain http and a port are accepted: only the host is compared with the own one.
        QTest::newRow("web http, last segment") << "http://" + own + ":8080/together/a/b" << "b";
        QTest::newRow("web, no id") << "https://" + own + "/together/" << "";
        QTest::newRow("web, capital path") << "https://" + own + "/Together/abc" << "";
        // The path has to begin with /together/, so a prefix before it spoils the link.
        QTest::newRow("web under a base path") << "https://" + own + "/base/together/abc" << "";
        QTest::newRow("web from another host") << "https://rooms.example/together/abc" << "";
        QTest::newRow("sign-on link") << "vezorivev://sso/complete?handoff=x" << "";
        QTest::newRow("other scheme") << "ftp://" + own + "/together/abc" << "";
    }

    void roomLinks()
    {
        QFETCH(QString, link);
        QFETCH(QString, room);
        // Here the own host is handed in. The handler below is given none and must still arrive at
        // the same room.
        QCOMPARE(DeepLinkHandler::togetherRoomCode(QUrl(link), QStringLiteral("127.0.0.1")), room);

        // Signed in: a good link joins, a bad one says so.
        TestSession::signIn(QStringLiteral("token-a"));
        Rig rig;
        rig.handler.handleTogetherLink(QUrl(link));
        if (room.isEmpty()) {
            QCOMPARE(rig.texts(), QStringList{QStringLiteral("一起听房间地址无效")});
            QCOMPARE(rig.client.roomId(), QString());
        } else {
            QCOMPARE(rig.client.roomId(), room);
            QCOMPARE(rig.raised, 1);
        }
    }

    void aHandOverWithoutAPendingSignOnIsRefused()
    {
        Rig rig;
        rig.handler.handleSsoCallback(sso());
        QCOMPARE(rig.texts(), QStringList{QStringLiteral("没有进行中的网页登录，已拒绝该登录链接")});
        QCOMPARE(rig.toasts.at(0).at(1).toInt(), 1);

        // Expired: set more than fifteen minutes ago.
        PendingSsoSignOn::markAt(QDateTime::currentMSecsSinceEpoch() - PendingSsoSignOn::kExpiryMs - 1000);
        rig.handler.handleSsoCallback(sso());
        QCOMPARE(rig.toasts.count(), 2);
        // A mark from the future is no mark either.
        PendingSsoSignOn::markAt(QDateTime::currentMSecsSinceEpoch() + 60000);
        rig.handler.handleSsoCallback(sso());
        QCOMPARE(rig.toasts.count(), 3);
        // Gives work that was put off to the event loop a turn before the claims are counted.
        QTest::qWait(0);
        QCOMPARE(claims(), 0);
        QVERIFY(UserManager::instance()->token().isEmpty());
    }

    void aPendingSignOnIsCompletedOnce()
    {
        Rig rig;
        PendingSsoSignOn::mark();
        QVERIFY(PendingSsoSignOn::isPending());
        // Links that are no hand-over are ignored without a word.
        rig.handler.handleSsoCallback(QUrl(QStringLiteral("vezorivev://sso/Complete?handoff=x")));
        rig.handler.handleSsoCallback(QUrl(QStringLiteral("vezorivev://sso/complete/?handoff=x")));
        QCOMPARE(rig.toasts.count(), 0);
        // A missing hand-over value brings a toast but leaves the mark in place: the good link
        // below succeeds without a new mark.
        rig.handler.handleSsoCallback(QUrl(QStringLiteral("vezorivev://sso/complete")));
        QCOMPARE(rig.texts(), QStringList{QStringLiteral("登录交接参数缺失，请重新登录")});

        // Capitals in scheme and host do no harm, while the path has to match exactly, as the
        // ignored /Complete above shows.
        rig.handler.handleSsoCallback(QUrl(QStringLiteral("VEZORIVEV://SSO/complete?handoff=H-1")));
        // The token arrives with the service's answer, some turns of the event loop later.
        QTRY_COMPARE(UserManager::instance()->token(), QStringLiteral("sso-token"));
        QCOMPARE(rig.texts().last(), QStringLiteral("VeskAuth 登录成功"));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/sso/claim")).first().json().value(QStringLiteral("handoff")).toString(),
                 QStringLiteral("H-1"));
        QVERIFY(!PendingSsoSignOn::isPending());

        // The same link again: nothing is pending any more.
        rig.handler.handleSsoCallback(sso());
        QCOMPARE(rig.texts().last(), QStringLiteral("没有进行中的网页登录，已拒绝该登录链接"));
        // Still the one claim from before: the repeated link was refused without a request.
        QCOMPARE(claims(), 1);
    }

    void aSignedInSessionIsReplacedOnlyWhenTheUserAgrees()
    {
        TestSession::signIn(QStringLiteral("token-a"));
        Rig rig;
        PendingSsoSignOn::mark();
        // The Rig's answer is still no, so token-a stays and nothing is claimed.
        rig.handler.handleSsoCallback(sso());
        QCOMPARE(rig.questions.size(), 1);
        QCOMPARE(rig.titles, QStringList{QStringLiteral("登录")});
        QCOMPARE(rig.texts(), QStringList{QStringLiteral("已保留当前登录")});
        QCOMPARE(claims(), 0);
        QCOMPARE(UserManager::instance()->token(), QStringLiteral("token-a"));

        // Marked afresh, so the second try does not depend on whether the refusal used up the
        // first mark.
        PendingSsoSignOn::mark();
        rig.answer = true;
        rig.handler.handleSsoCallback(sso());
        QTRY_COMPARE(UserManager::instance()->token(), QStringLiteral("sso-token"));
        QCOMPARE(claims(), 1);
    }

    void aFailedExchangeSaysWhy()
    {
        // Replaces the good answer set in init. The failure carries an empty message, so the toast
        // has to fall back on a fixed text.
        m_service.on("POST", QStringLiteral("/api/user/sso/claim"), FakeResponse::fail(200, QString()));
        Rig rig;
        PendingSsoSignOn::mark();
        rig.handler.handleSsoCallback(sso());
        QTRY_COMPARE(rig.toasts.count(), 1);
        QCOMPARE(rig.texts(), QStringList{QStringLiteral("登录交接失败，请重新登录")});
        QVERIFY(UserManager::instance()->token().isEmpty());
    }

    void aRoomLinkWhileSignedOutWaitsForTheSignIn()
    {
        Rig rig;
        // Each of the two links shows the toast and opens the sign-in, but only the later room,
        // abc, is remembered.
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/other")));
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/abc")));
        QCOMPARE(rig.texts(), QStringList(2, QStringLiteral("登录后即可加入一起听房间")));
        QCOMPARE(rig.signInDialogs, 2);
        QCOMPARE(rig.handler.pendingTogetherRoomId(), QStringLiteral("abc"));
        QCOMPARE(rig.client.roomId(), QString());

        TestSession::signIn(QStringLiteral("token-a"));
        rig.handler.onSignedIn();
        // One turn of the event loop later, once.
        QCOMPARE(rig.client.roomId(), QString());
        QTRY_COMPARE(rig.client.roomId(), QStringLiteral("abc"));
        // The join uses up the remembered room, so another sign-in would find nothing to join.
        QVERIFY(rig.handler.pendingTogetherRoomId().isEmpty());
    }

    // A room link dropped at the sign-in it opened stays dropped: a later
    // sign-in joins nothing.
    void aRoomLinkDroppedAtTheSignInStaysDropped()
    {
        Rig rig;
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/abc")));
        QCOMPARE(rig.signInDialogs, 1);
        rig.handler.dropPendingRoom();
        QVERIFY(rig.handler.pendingTogetherRoomId().isEmpty());
        TestSession::signIn(QStringLiteral("token-a"));
        rig.handler.onSignedIn();
        // The join after a sign-in comes one turn of the event loop late, so that turn has to run
        // before an empty room id means anything.
        QCoreApplication::processEvents();
        QCOMPARE(rig.client.roomId(), QString());
        QVERIFY(rig.questions.isEmpty());
    }

    // Links that come while the leave-room question is open ask nothing
    // more; its yes joins the last of them.
    void oneLeaveRoomQuestionAtATime()
    {
        TestSession::signIn(QStringLiteral("token-a"));
        Rig rig;
        rig.holdQuestions = true;
        rig.client.joinRoom(QStringLiteral("abc"));
        // The question is about leaving a room, so the client has to be in one before the links
        // arrive.
        QTRY_VERIFY(rig.client.isConnected());

        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/other")));
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/third")));
        QCOMPARE(rig.questions.size(), 1);
        // Both links raise the window, though only the first one asks.
        QCOMPARE(rig.raised, 2);
        // The question was asked for other, but third came in while it was open, so the yes leads
        // to third.
        rig.openQuestions.takeFirst()(true);
        QCOMPARE(rig.client.roomId(), QStringLiteral("third"));

        // Answered, the next link asks again.
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/fourth")));
        QCOMPARE(rig.questions.size(), 2);
        rig.openQuestions.takeFirst()(false);
        QCOMPARE(rig.client.roomId(), QStringLiteral("third"));
    }

    void aLinkToAnotherRoomAsksBeforeLeaving()
    {
        TestSession::signIn(QStringLiteral("token-a"));
        Rig rig;
        rig.client.joinRoom(QStringLiteral("abc"));
        QTRY_VERIFY(rig.client.isConnected());

        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/other")));
        QCOMPARE(rig.questions.size(), 1);
        QCOMPARE(rig.titles, QStringList{QStringLiteral("离开当前一起听房间")});
        QCOMPARE(rig.client.roomId(), QStringLiteral("abc"));

        // The same room again asks nothing and joins it anew.
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/abc")));
        QCOMPARE(rig.questions.size(), 1);
        QCOMPARE(rig.client.roomId(), QStringLiteral("abc"));

        rig.answer = true;
        rig.handler.handleTogetherLink(QUrl(QStringLiteral("vezorivev://together/other")));
        QCOMPARE(rig.questions.size(), 2);
        // The yes is given inside the call, so the client has changed rooms by the time
        // handleTogetherLink returns.
        QCOMPARE(rig.client.roomId(), QStringLiteral("other"));
    }
};

QTEST_MAIN(TestDeepLinkHandler)
#include "tst_deeplinkhandler.moc"

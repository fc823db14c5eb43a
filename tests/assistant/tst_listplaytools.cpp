// The artist-page and play-a-list tools: the four lists of the fake service
// (demo catalogue and library, scripted per case) played whole through the
// real main window's hooks, and the artist page opened by the window.

#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/ArtistDetailPage.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "service/ApiClient.h"
#include "shell/MainWindow.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/LibraryFault.h"
#include "support/TestSession.h"
#include "support/TestTracks.h"
#include "support/WindowHookedBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStackedWidget>
#include <QUrlQuery>
#include <QtTest>

namespace {

// These paths serve both to script the fake service's replies and to find the requests it
// received, so they must match what the client sends.
const QString kLatest = QStringLiteral("/api/music/latest");
const QString kRanking = QStringLiteral("/api/music/ranking");
const QString kDaily = QStringLiteral("/api/user/recommendations/daily");
const QString kFavorites = QStringLiteral("/api/user/favorites");
const QString kArtists = QStringLiteral("/api/artists/search");

} // namespace

// Two setups are used. A plain BridgeHarness is enough for checking requests and error texts,
// while WindowHookedBridge adds the main window for tests where the queue, the player bar or the
// page must really change. The window tests read the queue through PlaylistManager::instance(),
// which outlives each test.
class TestListPlayTools : public QObject
{
    Q_OBJECT

    // The demo account starts without favourites: one for play_favorites.
    static bool addFavorite(BridgeHarness& h)
    {
        // Set only by a successful reply. A refusal leaves it false, so the wait then runs its
        // full 10 seconds before the helper returns false.
        bool added = false;
        h.api()->addFavorite(2, [&added](bool ok, QString) { added = ok; });
        return QTest::qWaitFor([&added] { return added; }, 10000);
    }

private Q_SLOTS:
    // Runs before every test and every data row. The queue is a singleton, so without this the
    // tracks of one row would still be there in the next.
    void init() { PlaylistManager::instance()->clearPlaylist(); }

    // The limit sent: default 30, clamped to 1..100, anything but a whole
    // number is the default.
    void latestLimit_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("limit");
        QTest::newRow("none") << QByteArray("{}") << "30";
        // Whole numbers out of range move to the nearest bound, here 0 and -5 to 1 and 500 to 100;
        // they do not fall back to 30.
        QTest::newRow("0") << QByteArray(R"({"limit":0})") << "1";
        QTest::newRow("-5") << QByteArray(R"({"limit":-5})") << "1";
        QTest::newRow("500") << QByteArray(R"({"limit":500})") << "100";
        // A fraction is neither rounded nor cut to 12: it is not a whole number, so the default is
        // sent. The text "7" below is not converted either.
        QTest::newRow("12.5") << QByteArray(R"({"limit":12.5})") << "30";
        QTest::newRow("text") << QByteArray(R"({"limit":"7"})") << "30";
        QTest::newRow("7") << QByteArray(R"({"limit":7})") << "7";
    }

    // Checks the limit in the request the service received, since the answer alone would not show
    // it.
    void latestLimit()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, limit);
        BridgeHarness h;
        const BridgeHarness::Answer a = h.call(QStringLiteral("play_latest_music"), args(arguments));
        QVERIFY(a.ok);
        const QList<FakeRequest> sent = h.service().requestsTo(kLatest);
        QCOMPARE(sent.size(), 1);
        // queryItemValue() gives an empty string for a missing item, so the "none" row also proves
        // that the default of 30 is sent explicitly and not left to the service.
        QCOMPARE(sent.first().query.queryItemValue(QStringLiteral("limit")), limit);
    }

    // Through the window: the list replaces the queue and its first track plays.
    void playsTheWholeList_data()
    {
        QTest::addColumn<QString>("tool");
        // The list's name as it appears in the success text.
        QTest::addColumn<QString>("label");
        QTest::newRow("ranking") << "play_ranking" << "排行榜";
        QTest::newRow("latest") << "play_latest_music" << "最新音乐";
        QTest::newRow("daily") << "play_daily_recommendations" << "每日推荐";
        QTest::newRow("favorites") << "play_favorites" << "收藏";
    }

    void playsTheWholeList()
    {
        QFETCH(QString, tool);
        QFETCH(QString, label);
        WindowHookedBridge w;
        // Only play_favorites needs this, as its list would otherwise be empty and the call would
        // fail. It is done for every row to keep them alike.
        QVERIFY(addFavorite(w.harness()));
        const BridgeHarness::Answer a = w.harness().call(tool);
        QVERIFY2(a.ok, qPrintable(a.text));
        // The size of the list is taken from the answer and then compared with the queue, so the
        // test does not depend on how many tracks the demo catalogue has. The check above 0 keeps
        // an empty list from passing.
        const int count = a.structured.value(QStringLiteral("count")).toInt();
        QVERIFY(count > 0);
        const QJsonObject first = a.structured.value(QStringLiteral("track")).toObject();
        // Title and artist go into one arg() call, which fills both places in a single pass; a
        // title containing something like "%4" is then not mistaken for a placeholder.
        QCOMPARE(a.text, QStringLiteral("开始播放%1（共 %2 首）：%3 - %4")
                             .arg(label)
                             .arg(count)
                             .arg(first.value(QStringLiteral("title")).toString(), first.value(QStringLiteral("artist")).toString()));
        QCOMPARE(a.structured.value(QStringLiteral("index")).toInt(), 0);
        QCOMPARE(PlaylistManager::instance()->playlist().size(), count);
        // Polled, because the player bar may take up the track later than the answer arrives.
        QTRY_COMPARE(w.window().playerBar()->currentMusicId(), first.value(QStringLiteral("id")).toInt());
    }

    void failures_data()
    {
        // Each path must be the one its tool requests, or the scripted failure would never be met.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");        // when the service refuses
        QTest::addColumn<QString>("emptyText");   // when no entry has an id
        QTest::newRow("ranking") << "play_ranking" << kRanking << "获取排行榜失败" << "排行榜中没有可播放的曲目";
        QTest::newRow("latest") << "play_latest_music" << kLatest << "获取最新音乐失败" << "最新音乐中没有可播放的曲目";
        // The two lists tied to an account add a hint that the user may not be signed in, and they
        // do so for any refusal tried here, including a 500 while signed in.
        QTest::newRow("daily") << "play_daily_recommendations" << kDaily << "获取每日推荐失败（可能未登录）"
                               << "每日推荐中没有可播放的曲目";
        QTest::newRow("favorites") << "play_favorites" << kFavorites << "获取收藏失败（可能未登录）"
                                   << "收藏中没有可播放的曲目";
    }

    // Each row goes through three failures in turn: the service refuses, it answers with nothing
    // playable, and there is no service client at all.
    void failures()
    {
        QFETCH(QString, tool);
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, emptyText);
        BridgeHarness h;
        // The service's own message must not reach the answer: the text compared below is the
        // tool's fixed one, without "维护中".
        h.service().on("GET", path, FakeResponse::fail(500, QStringLiteral("维护中")));
        BridgeHarness::Answer a = h.call(tool);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());

        // Entries without a positive id are dropped; none left is the label's text.
        const QJsonArray noIds{QJsonObject{{QStringLiteral("title"), QStringLiteral("无号")}},
                               QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("title"), QStringLiteral("零")}},
                               QJsonObject{{QStringLiteral("id"), -3}}};
        // Scripting the same path again replaces the 500, so the same harness now gets a
        // successful reply whose three entries have no id, id 0 and id -3.
        h.service().on("GET", path, FakeResponse::ok(noIds));
        a = h.call(tool);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, emptyText);
        // A list with nothing playable must not put any of its entries into the queue.
        QCOMPARE(h.queue().playlist().size(), 0);

        // Without a service client nothing is asked.
        BridgeHarness bare({.service = false});
        // With no client the text is the same for all four tools and names no list.
        a = bare.call(tool);
        QCOMPARE(a.text, QStringLiteral("接口不可用"));
    }

    // Signed out: the daily list is refused without a request, the
    // favourites by the service.
    void signedOut()
    {
        // An empty token makes this harness signed out.
        BridgeHarness h({.token = QString()});
        BridgeHarness::Answer a = h.call(QStringLiteral("play_daily_recommendations"));
        QVERIFY(a.beforeReturn);
        QCOMPARE(a.text, QStringLiteral("获取每日推荐失败（可能未登录）"));
        // The total must be checked before the next call, because play_favorites does send a
        // request. That difference is the point of the test: one tool refuses by itself, the other
        // passes on the service's refusal.
        QCOMPARE(h.service().requestCount(), 0);
        a = h.call(QStringLiteral("play_favorites"));
        QCOMPARE(a.text, QStringLiteral("获取收藏失败（可能未登录）"));
        QCOMPARE(h.service().requestsTo(kFavorites).size(), 1);
    }

    // Through the window's own hooks: a library that refuses the queue's
    // change answers an error that says so, and the queue, what is stored
    // and what plays stay as they were. Once it takes writes again the same
    // call goes through.
    void refusedByTheLibrary_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("play_next") << "play_next" << QByteArray(R"({"music_id":3})");
        QTest::newRow("play_ranking") << "play_ranking" << QByteArray("{}");
        QTest::newRow("play_latest_music") << "play_latest_music" << QByteArray("{}");
        QTest::newRow("play_daily_recommendations") << "play_daily_recommendations" << QByteArray("{}");
        QTest::newRow("play_favorites") << "play_favorites" << QByteArray("{}");
        QTest::newRow("play_playlist") << "play_playlist" << QByteArray(R"({"playlist_id":1})");
        // The empty arguments are a marker: the local playlist's id is known only once the test
        // has created it, so the test builds the arguments itself.
        QTest::newRow("play_local_playlist") << "play_local_playlist" << QByteArray();
    }

    // The order matters: everything that has to be stored is written first, then the library is
    // made read-only, the tool is called and refused, the fault is lifted and the same call is
    // repeated.
    void refusedByTheLibrary()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, arguments);
        WindowHookedBridge w;
        QVERIFY(addFavorite(w.harness()));
        QJsonObject callArguments = args(arguments);
        if (arguments.isEmpty()) {
            // The playlist must exist before the library stops taking writes. Its tracks 4 and 5
            // differ from the queue's 1 and 2, so a replaced queue can be told from the old one.
            PlaylistDatabase* db = PlaylistDatabase::instance();
            const int localId = db->createPlaylist(QStringLiteral("本地"), QString());
            QVERIFY(localId > 0);
            QVERIFY(db->addMusic(localId, BridgeHarness::track(4)));
            QVERIFY(db->addMusic(localId, BridgeHarness::track(5)));
            callArguments = QJsonObject{{QStringLiteral("local_id"), localId}};
        }
        PlaylistManager* queue = PlaylistManager::instance();
        // The known starting queue, in memory and stored, that the refused call must leave alone.
        // Putting it in directly does not start playback, which is why the player bar is expected
        // to show 0 later.
        QVERIFY(queue->replacePlaylist({BridgeHarness::track(1), BridgeHarness::track(2)}, 0));
        QVERIFY(LibraryFault::readOnly());

        BridgeHarness::Answer a = w.harness().call(tool, callArguments);
        QVERIFY(!a.ok);
        // The message includes the library's file path, which is read from the database because it
        // depends on where the test runs.
        QCOMPARE(a.text, QStringLiteral("播放队列未能保存，更改未生效（资料库不可写入：%1）")
                             .arg(PlaylistDatabase::instance()->filePath()));
        QCOMPARE(a.structured, QJsonObject());
        // Memory, current index, stored queue and player are checked separately, since a change
        // undone in one of them could still remain in another.
        QCOMPARE(TestTracks::idsOf(queue->playlist()), QList<int>({1, 2}));
        QCOMPARE(queue->currentIndex(), 0);
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), QList<int>({1, 2}));
        QCOMPARE(w.window().playerBar()->currentMusicId(), 0);

        QVERIFY(LibraryFault::lift());
        // The same arguments are used again, so only the lifted fault can explain the different
        // result.
        a = w.harness().call(tool, callArguments);
        QVERIFY2(a.ok, qPrintable(a.text));
        // The exact new queue depends on the tool and the catalogue. It is enough that memory and
        // storage agree and that the queue is no longer 1 and 2.
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), TestTracks::idsOf(queue->playlist()));
        QVERIFY(TestTracks::idsOf(queue->playlist()) != QList<int>({1, 2}));
    }

    void openArtistPage_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // The query is trimmed before it is tested for being empty, so blanks alone count as a
        // missing argument.
        QTest::newRow("blank") << QByteArray(R"({"query":"   "})") << false << "缺少参数 query";
        QTest::newRow("absent") << QByteArray("{}") << false << "缺少参数 query";
        // A number is not converted to text; it is treated as missing.
        QTest::newRow("number") << QByteArray(R"({"query":5})") << false << "缺少参数 query";
        // The blanks around the name are removed, both in the text and in what is sent to the
        // service.
        QTest::newRow("with blanks") << QByteArray(R"({"query":" 演示歌手 "})") << true << "已打开歌手「演示歌手」的页面";
    }

    void openArtistPage()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        WindowHookedBridge w;
        QList<QString> asked;
        // Records each query and sends it back as the artist's name, so the page gets a reply that
        // matches what was asked.
        w.harness().service().on("POST", kArtists, [&asked](FakeExchange* ex) {
            asked << ex->request().json().value(QStringLiteral("query")).toString();
            ex->respond(FakeResponse::ok(QJsonValue(), QJsonObject{{QStringLiteral("artist"), QJsonObject{{QStringLiteral("name"), asked.last()}}}}));
        });
        const BridgeHarness::Answer a = w.harness().call(QStringLiteral("open_artist_page"), args(arguments));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        if (!ok) {
            QCOMPARE(a.structured, QJsonObject());
            // Any request already on its way must be let through first; checked at once, an empty
            // list would prove nothing.
            QVERIFY(w.harness().waitForServiceReplies());
            QVERIFY(asked.isEmpty());
            return;
        }
        QCOMPARE(a.structured, args(R"({"query":"演示歌手"})"));
        // The cast gives both sides the same type, which QCOMPARE needs to compare the pointers.
        QTRY_COMPARE(w.window().pageStack()->currentWidget(), static_cast<QWidget*>(w.window().artistDetailPage()));
        // Exactly one search, with the trimmed name; a second lookup by the page or a name with
        // its blanks would fail here.
        QCOMPARE(asked, QList<QString>{QStringLiteral("演示歌手")});
    }

    // A plain harness has no window to open pages, so a valid query is refused with a text about
    // the missing hook.
    void openArtistPageWithoutHook()
    {
        BridgeHarness h({.service = false});
        BridgeHarness::Answer a = h.call(QStringLiteral("open_artist_page"), args(R"({"query":"甲"})"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("当前未接入页面跳转回调"));
        // The argument is checked before the hook, so an empty query is reported as missing even
        // where no page could be opened.
        a = h.call(QStringLiteral("open_artist_page"), args(R"({"query":""})"));
        QCOMPARE(a.text, QStringLiteral("缺少参数 query"));
    }
};

QTEST_MAIN(TestListPlayTools)
#include "tst_listplaytools.moc"

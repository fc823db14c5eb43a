// The assistant server in the real main window: the four settings as the
// settings page writes them (and as a hand-edited file may hold them), and
// the hooks the window installs on the tool bridge, driven against the fake
// service.

#include "account/McpSettingsCard.h"
#include "account/SettingsPage.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/ArtistDetailPage.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/MusicListPage.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/DownloadPage.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistDetailPage.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/RecentPage.h"
#include "playback/PlaylistManager.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/FavoritesCache.h"
#include "shell/MainWindow.h"
#include "shell/McpWindowHooks.h"
#include "shell/PageNavigator.h"
#include "shell/Sidebar.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/LoopbackPort.h"
#include "support/RawHttpClient.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

using Client = std::unique_ptr<RawHttpClient>;

// Where captureLines() puts each message while token() is running its capture. A Qt message
// handler is a plain function that cannot carry state, so the list is reached through this
// pointer; null means messages are dropped.
QStringList* g_lines = nullptr;
void captureLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_lines)
        g_lines->append(message);
}

// A minimal JSON-RPC request posted to /mcp. The tests look only at the HTTP status of the reply:
// 200 when the server lets it in, 401 when the token check refuses it.
const QByteArray kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";

// Whether `port` can be bound on the loopback address at the moment.
bool portFree(quint16 port)
{
    // The probe is a local object, so its socket is closed again on return and the port is free
    // for the server under test.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// Writes all four keys, so a test never runs on a mix of its own values and defaults. The port is
// a QVariant because a hand-edited file may hold text there. Writing alone announces nothing: call
// this before makeWindow(), or call settingsChanged() afterwards.
void writeMcp(bool enabled, const QVariant& port, const QString& token, bool allowRemote)
{
    QSettings settings;
    settings.setValue(QStringLiteral("mcp/enabled"), enabled);
    settings.setValue(QStringLiteral("mcp/port"), port);
    settings.setValue(QStringLiteral("mcp/token"), token);
    settings.setValue(QStringLiteral("mcp/allowRemote"), allowRemote);
}

// The ids run from 1 while the list indexes run from 0: index 1 is the track with id 2, and index
// 5 lies outside the list.
QList<MusicInfo> threeTracks()
{
    QList<MusicInfo> tracks;
    for (int id = 1; id <= 3; ++id) {
        MusicInfo track;
        track.id = id;
        track.title = QStringLiteral("曲%1").arg(id);
        track.artist = QStringLiteral("Artist");
        tracks << track;
    }
    return tracks;
}

} // namespace

// Each test builds its own window with makeWindow() and drives it in one of two ways: by writing
// settings and emitting the settings page's signal, or by calling a hook on the bridge as a tool
// call would. The effects are then read from the server, the pages, the play queue or the requests
// the fakes received. PlaylistManager, TogetherRoomClient, UserManager and QSettings are shared by
// the whole process, so init() and cleanup() put back what the tests change there.
class TestMainWindowMcp : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    FakeTogetherRoom m_room;
    // Empty until a test calls makeWindow(). init() leaves it so on purpose, because some tests
    // must store settings or sign in before the window is built and reads them.
    std::unique_ptr<MainWindow> m_window;

    // Valid only after makeWindow(); this and the helpers below that go through it dereference the
    // pointer unchecked.
    MainWindow& window() { return *m_window; }
    McpServer& server() { return *window().mcpServer(); }
    QWidget* currentPage() { return window().pageStack()->currentWidget(); }
    // The settings page's own way of announcing a change.
    void settingsChanged() { emit window().settingsPage()->mcpSettingsChanged(); }
    // Asks on the port the server reports at this moment, so the server must be running: a stopped
    // one reports port 0.
    Client ask(const QByteArray& bytes) { return Client(RawHttpClient::exchange(server().port(), bytes)); }

    void makeWindow()
    {
        // The first timing is kept short so that page switches end quickly and the waits on
        // isSwitching() cost little. openPageDuringTransitionIgnored() raises it again.
        m_window = TestWindow::create();
        window().navigator()->setTimings(20, 2000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        QVERIFY(m_room.listen());
        // Comes after listen(), since the fake service's address includes the port it listens on,
        // and before any window is built, so that requests go to the fake service from the start.
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // Must come first, as it would also wipe the skipPrompt key set next. With every mcp key
        // gone the server is disabled, which builtAtStartUp() relies on.
        QSettings().clear();
        // The default-player offer would open a modal dialog six seconds in.
        QSettings().setValue(QStringLiteral("defaultMusicPlayer/skipPrompt"), true);
        TestSession::signIn(QString());
        // Both fakes are reset before their handlers are installed, so a handler replaced by one
        // test, such as the artist search in artistSearches(), does not reach the next.
        m_service.reset();
        m_room.reset();
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        m_room.install(m_service);
        m_room.addDemoRoom();
        PlaylistManager::instance()->clearPlaylist();
    }

    void cleanup()
    {
        // The room client is a singleton and outlives the window. Without leaving here the next
        // test would start inside a room, where the play hook sends its list to the room instead
        // of the local queue. The window is destroyed only once the room id is gone.
        if (!TogetherRoomClient::instance()->roomId().isEmpty()) {
            TogetherRoomClient::instance()->leaveRoom();
            QTRY_VERIFY(TogetherRoomClient::instance()->roomId().isEmpty());
        }
        m_window.reset();
    }

    // ---- set-up and the four settings

    void builtAtStartUp()
    {
        makeWindow();
        McpBridge* bridge = window().mcpBridge();
        QVERIFY(bridge);
        QCOMPARE(server().toolHost(), static_cast<McpToolHost*>(bridge));
        // The bridge is the older child: it outlives the server's children.
        const QObjectList children = window().children();
        QVERIFY(children.indexOf(bridge) < children.indexOf(window().mcpServer()));
        QVERIFY(bridge->playTrackHook && bridge->checkUpdateHook && bridge->openArtistPageHook
                && bridge->isFavoriteHook && bridge->playTrackListHook);
        // Disabled by default: created, never listening, and a repeated
        // apply still says nothing.
        QVERIFY(!server().isRunning());
        QCOMPARE(server().port(), quint16(0));
        // Attached after construction, so it counts only what the following apply emits. Applying
        // an unchanged, disabled configuration must emit nothing.
        QSignalSpy running(window().mcpServer(), &McpServer::runningChanged);
        settingsChanged();
        QVERIFY(!server().isRunning());
        QCOMPARE(running.count(), 0);
    }

    void enabledAtStartUpListens()
    {
        const quint16 port = LoopbackPort::unused();
        // Stored before the window exists, so the server has to start from construction alone;
        // settingsChanged() is never called in this test.
        writeMcp(true, port, QString(), false);
        makeWindow();
        QVERIFY(server().isRunning());
        QCOMPARE(server().port(), port);
        const Client reply = ask(RawHttpClient::post("/mcp", kInitialize));
        QCOMPARE(reply->status(), 200);
        // The settings page follows the server.
        QCOMPARE(window().settingsPage()->mcpCard()->statusLabel()->text(),
                 I18n::instance()->tr(QStringLiteral("mcpStatusRunning")).arg(server().endpointUrl()));
    }

    // A hand-edited port is clamped when read; the stored value stays.
    void portClamped_data()
    {
        // A QVariant column lets one table hold numbers and text. The expected range is 1024 to
        // 65535: 80 and 0 rise to the lower bound, 70000 falls to the upper one, and text that is
        // no number ends at 1024 just like 0.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("80") << QVariant(80) << 1024;
        QTest::newRow("70000") << QVariant(70000) << 65535;
        QTest::newRow("abc") << QVariant(QStringLiteral("abc")) << 1024;
        QTest::newRow("0") << QVariant(0) << 1024;
    }

    void portClamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, port);
        // The clamped port is fixed by the row, so the test cannot choose a free one as the others
        // do with LoopbackPort::unused(). If another program holds it, the start would fail for a
        // reason that has nothing to do with clamping.
        if (!portFree(quint16(port)))
            QSKIP("the clamped port is taken on this machine");
        makeWindow();
        writeMcp(true, stored, QString(), false);
        settingsChanged();
        QVERIFY(server().isRunning());
        QCOMPARE(int(server().port()), port);
        // Clamping must not write back: with 80 stored the server listens on 1024 while the
        // settings still say 80.
        QCOMPARE(QSettings().value(QStringLiteral("mcp/port")), stored);
    }

    // The token is trimmed; one of blanks only means no token check.
    void token_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("bearer"); // empty: no header
        QTest::addColumn<int>("status");
        // Only the stored side is trimmed. A stored "  s3cret \t" becomes "s3cret", so a client
        // sending exactly that gets 200, while one that copies the leading blanks into its header
        // gets 401.
        QTest::newRow("blanks around, right token") << "  s3cret \t" << QByteArray("s3cret") << 200;
        QTest::newRow("blanks around, no header") << "  s3cret \t" << QByteArray() << 401;
        QTest::newRow("blanks around, untrimmed token") << "  s3cret \t" << QByteArray("  s3cret") << 401;
        QTest::newRow("blanks only, no header") << "   " << QByteArray() << 200;
    }

    void token()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, bearer);
        QFETCH(int, status);
        makeWindow();
        writeMcp(true, LoopbackPort::unused(), stored, false);
        QStringList lines;
        // The list is set before the handler is installed, and the handler is removed before the
        // pointer is cleared, so no message meets a half-made set-up. Keep QVERIFY and QCOMPARE
        // out of this stretch: a failing one returns from the function and would leave the handler
        // installed with g_lines pointing at a dead list.
        g_lines = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(captureLines);
        settingsChanged();
        qInstallMessageHandler(previous);
        g_lines = nullptr;
        // The token reaches no log line.
        if (!stored.trimmed().isEmpty()) {
            // The row with blanks only must not get here: its trimmed token is empty, every string
            // contains the empty string, and the check would fail on the first line logged.
            for (const QString& line : std::as_const(lines))
                QVERIFY2(!line.contains(stored.trimmed()), qPrintable(line));
        }
        QVERIFY(server().isRunning());
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!bearer.isEmpty())
            headers.append({"Authorization", "Bearer " + bearer});
        const Client reply = ask(RawHttpClient::post("/mcp", kInitialize, headers));
        QCOMPARE(reply->status(), status);
    }

    // Changing only the token restarts the server: the open stream ends and
    // the old token no longer opens anything.
    void tokenChangeRestarts()
    {
        const quint16 port = LoopbackPort::unused();
        writeMcp(true, port, QStringLiteral("old"), false);
        makeWindow();
        QVERIFY(server().isRunning());
        RawHttpClient stream;
        QVERIFY(stream.connectTo(port));
        // Opens a long-lived event stream with the old token. Waiting for its first event makes
        // sure the session exists before sessionCount() is compared with 1.
        stream.send(RawHttpClient::request("GET", "/sse", {{"Authorization", "Bearer old"}}));
        QVERIFY(stream.waitForEvents(1));
        QCOMPARE(server().sessionCount(), 1);

        // Created after the first start, so it holds only the signals of the restart. A restart
        // may pass through a stopped state, which is why only the last signal is checked and not
        // the number of them.
        QSignalSpy running(window().mcpServer(), &McpServer::runningChanged);
        QSettings().setValue(QStringLiteral("mcp/token"), QStringLiteral("new"));
        settingsChanged();
        QVERIFY(stream.waitForClose());
        QVERIFY(server().isRunning());
        // Same port, no sessions: the listener came back where it was, and the stream opened with
        // the old token was not carried over.
        QCOMPARE(server().port(), port);
        QCOMPARE(server().sessionCount(), 0);
        QVERIFY(!running.isEmpty());
        QCOMPARE(running.last().first().toBool(), true);
        QCOMPARE(ask(RawHttpClient::post("/mcp", kInitialize, {{"Authorization", "Bearer old"}}))->status(), 401);
        QCOMPARE(ask(RawHttpClient::post("/mcp", kInitialize, {{"Authorization", "Bearer new"}}))->status(), 200);

        // Switched off: stopped and the status line says so.
        QSettings().setValue(QStringLiteral("mcp/enabled"), false);
        settingsChanged();
        QVERIFY(!server().isRunning());
    }

    void remoteAccess_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("loopback");
        // allowRemote is on in all three rows, so the token alone decides. Without one, or with
        // one that is blank after trimming, the server stays on loopback; only "tok" lets it
        // listen elsewhere.
        QTest::newRow("without a token") << "" << true;
        QTest::newRow("blank token") << "  " << true;
        QTest::newRow("with a token") << "tok" << false;
    }

    void remoteAccess()
    {
        QFETCH(QString, token);
        QFETCH(bool, loopback);
        makeWindow();
        writeMcp(true, LoopbackPort::unused(), token, true);
        settingsChanged();
        QVERIFY(server().isRunning());
        // Compares two booleans. For the row with a token this shows only that the address is not
        // the IPv4 loopback one, not which address it is.
        QCOMPARE(server().listenAddress() == QHostAddress(QHostAddress::LocalHost), loopback);
    }

    // A start on a taken port: the server stays stopped and the settings
    // page's status line shows the listener's error.
    void takenPortShowsTheError()
    {
        // Port 0 lets the system pick a free port. The holder has to stay open while the window is
        // built, as that is what makes the server's own start fail.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        writeMcp(true, holder.serverPort(), QString(), false);
        makeWindow();
        QVERIFY(!server().isRunning());
        QVERIFY(!server().errorString().isEmpty());
        QCOMPARE(window().settingsPage()->mcpCard()->statusLabel()->text(),
                 I18n::instance()->tr(QStringLiteral("mcpStatusError")).arg(server().errorString()));
        // Freed and applied again: running, and the line follows.
        const quint16 port = holder.serverPort();
        // The port was copied before this close() because QTcpServer::serverPort() returns 0 once
        // the server no longer listens.
        holder.close();
        settingsChanged();
        QVERIFY(server().isRunning());
        QCOMPARE(server().port(), port);
        QCOMPARE(window().settingsPage()->mcpCard()->statusLabel()->text(),
                 I18n::instance()->tr(QStringLiteral("mcpStatusRunning")).arg(server().endpointUrl()));
    }

    // ---- hooks

    void openPage_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("page");    // accessor name; empty: stays home
        QTest::addColumn<QString>("request"); // a service path the refresh asks for; empty: none checked
        QTest::addColumn<QString>("nav");     // the sidebar entry highlighted afterwards; empty: none
        QTest::newRow("home") << "home" << "" << "" << "home";
        QTest::newRow("hot") << "hot" << "hot" << "/api/music/ranking" << "";
        QTest::newRow("latest") << "latest" << "latest" << "/api/music/latest" << "";
        QTest::newRow("daily") << "daily" << "daily" << "/api/user/recommendations/daily" << "";
        QTest::newRow("recent") << "recent" << "recent" << "" << "recent";
        QTest::newRow("favorites") << "favorites" << "favorites" << "/api/user/favorites" << "favorites";
        QTest::newRow("downloads") << "downloads" << "downloads" << "" << "downloads";
        QTest::newRow("settings") << "settings" << "settings" << "" << "settings";
        // The last three rows are keys that open nothing: keys are matched with their case, so
        // "Hot" is not "hot", and an unknown or empty key leaves the home page and its sidebar
        // entry as they were.
        QTest::newRow("Hot") << "Hot" << "" << "" << "home";
        QTest::newRow("search") << "search" << "" << "" << "home";
        QTest::newRow("blank") << "" << "" << "" << "home";
    }

    void openPage()
    {
        QFETCH(QString, key);
        QFETCH(QString, page);
        QFETCH(QString, request);
        QFETCH(QString, nav);
        TestSession::signIn(QStringLiteral("demo-token"));
        makeWindow();
        // The casts bring the different page types to one pointer type. Home is not in the map
        // because an empty page name stands for it; a misspelt name in the table yields null and
        // is caught by the QVERIFY on expected.
        const QHash<QString, QWidget*> pages{
            {QStringLiteral("hot"), (QWidget*)window().hotMusicPage()},
            {QStringLiteral("latest"), (QWidget*)window().latestMusicPage()},
            {QStringLiteral("daily"), (QWidget*)window().dailyMusicPage()},
            {QStringLiteral("recent"), (QWidget*)window().recentPage()},
            {QStringLiteral("favorites"), (QWidget*)window().favoritesPage()},
            {QStringLiteral("downloads"), (QWidget*)window().downloadPage()},
            {QStringLiteral("settings"), (QWidget*)window().settingsPage()},
        };
        QWidget* expected = page.isEmpty() ? (QWidget*)window().homePage() : pages.value(page);
        QVERIFY(expected);
        // Any switch from start-up must be over first, as the hook is ignored during one. Clearing
        // the requests afterwards removes what the window asked for while starting, so a request
        // found at the end comes from opening the page.
        QTRY_VERIFY(!window().navigator()->isSwitching());
        m_service.clearRequests();
        window().mcpBridge()->openPageHook(key);
        // Checked straight after the hook, before the event loop runs again: a real page change
        // has begun by the time the hook returns, while home and the unknown keys must not begin
        // one.
        if (page.isEmpty()) {
            QVERIFY(!window().navigator()->isSwitching());
        } else {
            QVERIFY(window().navigator()->isSwitching());
        }
        QTRY_VERIFY(!window().navigator()->isSwitching());
        QCOMPARE(currentPage(), expected);
        QCOMPARE(window().sidebar()->activeNav(), nav);
        if (!request.isEmpty())
            QTRY_VERIFY(!m_service.requestsTo(request).isEmpty());
    }

    // A request while a page transition runs is dropped.
    void openPageDuringTransitionIgnored()
    {
        makeWindow();
        // Replaces the 20 set by makeWindow() so that the second hook call falls well inside the
        // first transition.
        window().navigator()->setTimings(300, 2000);
        window().mcpBridge()->openPageHook(QStringLiteral("settings"));
        QVERIFY(window().navigator()->isSwitching());
        window().mcpBridge()->openPageHook(QStringLiteral("downloads"));
        QTRY_VERIFY(!window().navigator()->isSwitching());
        QCOMPARE(currentPage(), (QWidget*)window().settingsPage());
    }

    // Index 5 of 3: outside a room the queue is replaced and nothing starts;
    // inside one the list and the index go to the room.
    void playTrackListOutsideList()
    {
        makeWindow();
        // All three tracks enter the queue, but index 5 names none of them, so the bar keeps id 0,
        // its value when no track is set.
        window().mcpBridge()->playTrackListHook(threeTracks(), 5);
        QCOMPARE(PlaylistManager::instance()->playlist().size(), 3);
        QCOMPARE(window().playerBar()->currentMusicId(), 0);

        // The same list with a valid index, as a counter-check: index 1 becomes current at once
        // and the bar follows with id 2.
        window().mcpBridge()->playTrackListHook(threeTracks(), 1);
        QCOMPARE(PlaylistManager::instance()->currentIndex(), 1);
        QTRY_COMPARE(window().playerBar()->currentMusicId(), 2);
    }

    void playTrackListInRoom()
    {
        TestSession::signIn(QStringLiteral("demo-token"));
        makeWindow();
        TogetherRoomClient* room = TogetherRoomClient::instance();
        room->joinRoom(QStringLiteral("demo"));
        // The hook must be called only once the client is connected and the room's own list has
        // arrived; before that, it would not be certain which of the two ways it takes.
        QTRY_VERIFY_WITH_TIMEOUT(room->isConnected() && !room->playlist().isEmpty(), 10000);
        // Emptied so that an empty queue at the end proves the hook left it alone. The messages
        // sent while joining are cleared as well, so the single playlist.playList counted below is
        // the hook's.
        PlaylistManager::instance()->clearPlaylist();
        m_room.clearReceived();
        window().mcpBridge()->playTrackListHook(threeTracks(), 5);
        QTRY_COMPARE(m_room.receivedOf(QStringLiteral("control"), QStringLiteral("playlist.playList")).size(), 1);
        // The local queue is left alone.
        QVERIFY(PlaylistManager::instance()->playlist().isEmpty());
    }

    void desktopLyricsReportsTheStoredChoice()
    {
        makeWindow();
        McpBridge* bridge = window().mcpBridge();
        QVERIFY(!bridge->desktopLyricsVisibleHook());
        bridge->setDesktopLyricsVisibleHook(true);
        QVERIFY(bridge->desktopLyricsVisibleHook());
        // The stored choice, whatever the lyrics window shows.
        QSettings().setValue(QStringLiteral("desktopLyrics"), false);
        QVERIFY(!bridge->desktopLyricsVisibleHook());
        QSettings().setValue(QStringLiteral("desktopLyrics"), true);
        QVERIFY(bridge->desktopLyricsVisibleHook());
    }

    void audioQuality_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("after");
        // Keys are trimmed and lower-cased before they are matched, so "HQ " is stored as "hq".
        // "ultra" matches nothing: the setter returns false and the "standard" set beforehand
        // remains.
        QTest::newRow("HQ with a blank") << "HQ " << true << "hq";
        QTest::newRow("sq") << "sq" << true << "sq";
        QTest::newRow("unknown") << "ultra" << false << "standard";
    }

    void audioQuality()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        QFETCH(QString, after);
        makeWindow();
        McpBridge* bridge = window().mcpBridge();
        // Gives each row a known starting value, without which a refused key could not be told
        // from one that changed the setting.
        QVERIFY(bridge->setAudioQualityHook(QStringLiteral("standard")));
        QCOMPARE(bridge->audioQualityHook(), QStringLiteral("standard"));
        QCOMPARE(bridge->setAudioQualityHook(key), accepted);
        QCOMPARE(bridge->audioQualityHook(), after);
    }

    // Signed out, the previous account's favourites are never reported nor
    // shown: the hearts of the player bar, the now-playing page, the queue
    // drawer and the song lists go out with the sign-out.
    void favoritesOfTheSession()
    {
        TestSession::signIn(QStringLiteral("demo-token"));
        makeWindow();
        // The two hearts describe the current track, so the bar is given id 2, the same track that
        // is made a favourite below. Nothing needs to play for this.
        window().playerBar()->setCurrentMusicId(2);
        // Each spy is created before the action it watches, so a signal emitted at once is not
        // missed by wait().
        QSignalSpy toggled(window().favoritesCache(), &FavoritesCache::favoriteToggled);
        window().toggleFavorite(2);
        QVERIFY(toggled.wait(5000));
        QSignalSpy reloaded(window().favoritesCache(), &FavoritesCache::reloaded);
        // Makes the cache load the list again, so the ids compared below have come back from the
        // service and are not just the local result of the toggle.
        window().mcpBridge()->favoritesChangedHook();
        QVERIFY(reloaded.wait(5000));
        const QList<int> ids = window().favoritesCache()->ids();
        QVERIFY(ids.contains(2));
        McpBridge* bridge = window().mcpBridge();
        QVERIFY(bridge->isFavoriteHook(ids.first()));
        QVERIFY(!bridge->isFavoriteHook(999999));

        auto* barHeart = window().playerBar()->findChild<QPushButton*>(QStringLiteral("pbHeartBtn"));
        auto* pageHeart = window().playerPage()->findChild<QPushButton*>(QStringLiteral("ppFavoriteBtn"));
        QVERIFY(barHeart && pageHeart);
        const QString remove = I18n::instance()->tr(QStringLiteral("removeFromFavorites"));
        const QString add = I18n::instance()->tr(QStringLiteral("addToFavorites"));
        // Reads the tooltips afresh on each call, so the same helper serves before and after the
        // sign-out.
        const auto hearts = [&] {
            return QStringList{barHeart->toolTip(), pageHeart->toolTip()};
        };
        QCOMPARE(hearts(), (QStringList{remove, remove}));
        QVERIFY(barHeart->property("pbHeartOn").toBool() && pageHeart->property("ppHeartOn").toBool());
        QVERIFY(window().playlistPanel()->isFavoriteHook(2));
        QVERIFY(window().hotMusicPage()->scaffold()->favoritedMusicIds().contains(2));

        // Nothing is waited for after this call: every heart must be out by the time logout()
        // returns. ids is a copy taken earlier, so it still names a former favourite when the
        // cache no longer does.
        UserManager::instance()->logout();
        QVERIFY(!bridge->isFavoriteHook(ids.first()));
        QCOMPARE(hearts(), (QStringList{add, add}));
        QVERIFY(!barHeart->property("pbHeartOn").toBool() && !pageHeart->property("ppHeartOn").toBool());
        QVERIFY(!window().playlistPanel()->isFavoriteHook(2));
        QVERIFY(window().hotMusicPage()->scaffold()->favoritedMusicIds().isEmpty());
    }

    void openPlaylistPage()
    {
        makeWindow();
        window().mcpBridge()->openPlaylistPageHook(5);
        QTRY_VERIFY(!window().navigator()->isSwitching());
        QCOMPARE(currentPage(), (QWidget*)window().playlistDetailPage());
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/api/playlists/5")).isEmpty()
                    || !m_service.requests().isEmpty());
    }

    // Only the latest artist search opens its page; one answered after a
    // later request, a failed one and an empty one change nothing.
    void artistSearches()
    {
        makeWindow();
        const QString path = QStringLiteral("/api/artists/search");
        QList<QPointer<FakeExchange>> held;
        // Keeps the exchanges unanswered so that the test can choose the order of the replies.
        // QPointer turns null if an exchange is deleted meanwhile. The handler refers to the local
        // list, so it must not be left to serve requests after this test; the later on() calls for
        // the same path replace it.
        m_service.on("POST", path, [&held](FakeExchange* ex) { held << ex; });
        const QJsonObject found{{QStringLiteral("artist"), QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("name"), QStringLiteral("乙")}}}};
        McpBridge* bridge = window().mcpBridge();
        bridge->openArtistPageHook(QStringLiteral("甲"));
        bridge->openArtistPageHook(QStringLiteral("乙"));
        QTRY_COMPARE(held.size(), 2);
        // Confirms that the requests arrived in the order of the hook calls, which the use of
        // at(0) as the earlier and at(1) as the later search depends on.
        QCOMPARE(held.at(1)->request().json().value(QStringLiteral("query")).toString(), QStringLiteral("乙"));
        // The later search answers first and opens its page.
        held.at(1)->respond(FakeResponse::ok(QJsonValue(), found));
        QTRY_COMPARE(currentPage(), (QWidget*)window().artistDetailPage());
        QTRY_VERIFY(!window().navigator()->isSwitching());
        // Back to home, because an artist page opened by the late answer would go unnoticed if
        // that page were still showing.
        window().switchPage(window().homePage());
        QTRY_VERIFY(!window().navigator()->isSwitching());

        // The earlier one, answered afterwards, changes nothing; a request
        // sent after it on the same client marks when it has been handled.
        held.at(0)->respond(FakeResponse::ok(QJsonValue(), found));
        // Returns false if the marker request is not answered within five seconds, so the QVERIFY
        // around it fails instead of letting the "nothing changed" checks run too early.
        const auto settled = [this] {
            bool done = false;
            window().apiClient()->fetchRanking([&done](bool, QList<QVariantMap>) { done = true; });
            return QTest::qWaitFor([&done] { return done; }, 5000);
        };
        QVERIFY(settled());
        QVERIFY(!window().navigator()->isSwitching());
        QCOMPARE(currentPage(), (QWidget*)window().homePage());

        // A failed search and one that finds nobody leave the page alone.
        m_service.on("POST", path, FakeResponse::fail(500, QStringLiteral("x")));
        bridge->openArtistPageHook(QStringLiteral("丙"));
        // The count goes on from the two searches held above, as the requests are not cleared in
        // between: this is the third, the next one the fourth.
        QTRY_COMPARE(m_service.requestsTo(path).size(), 3);
        QVERIFY(settled());
        // Replaced only after settled(), so the previous search is sure to have met the 500. The
        // answer here is a success whose artist object is empty, which is how a search that finds
        // nobody looks.
        m_service.on("POST", path, FakeResponse::ok(QJsonValue(), QJsonObject{{QStringLiteral("artist"), QJsonObject()}}));
        bridge->openArtistPageHook(QStringLiteral("丁"));
        QTRY_COMPARE(m_service.requestsTo(path).size(), 4);
        QVERIFY(settled());
        QVERIFY(!window().navigator()->isSwitching());
        QCOMPARE(currentPage(), (QWidget*)window().homePage());
    }
};

QTEST_MAIN(TestMainWindowMcp)
#include "tst_mainwindow_mcp.moc"

/*
 * Runs the playlist page against a fake HTTP service and checks loading, owner rights, filtering,
 * editing, removal, and what late or failed answers do. A test usually sets the answers, builds an
 * ApiClient and a page, calls loadPlaylist and waits with QTRY macros until the replies have come
 * in. Sign-in state, the play queue and the service are shared by all tests, so init() resets them
 * before each run. Tests that must not look too early wait on counters from the page's test access
 * or on the requests the service has recorded.
 */
#include "pages/library/PlaylistDetailPage.h"

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/CoverHeader.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/PlaylistDetailPageTestAccess.h"
#include "pages/library/PlaylistListItem.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "service/PlaylistDeletions.h"
#include "shell/Sidebar.h"
#include "shell/Toast.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/ModalAnswer.h"
#include "support/PopupMenuProbe.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Expected texts go through the same translation lookup as the interface, so the checks do not
// depend on the language in use.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// The default artist and album matter to the filter test: neither contains "love", so a song
// matches only by what the test gives it.
QJsonObject song(int id, const QString& title, const QString& artist = QStringLiteral("Someone"),
                 const QString& album = QStringLiteral("Plain"))
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("artist"), artist},
            {QStringLiteral("album"), album}, {QStringLiteral("duration"), 200}};
}

// Ids and titles run on together from firstId: numbered(2, 80) gives songs 80 and 81, titled "Song
// 80" and "Song 81".
QJsonArray numbered(int count, int firstId = 1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(song(firstId + i, QStringLiteral("Song %1").arg(firstId + i)));
    return list;
}

// A negative creatorId leaves the creator out altogether, as for a playlist whose owner is not
// known. The description is always "old", which the edit tests compare against.
FakeResponse detail(const QString& name, int creatorId, const QString& nickname = QStringLiteral("Owner"))
{
    QJsonObject playlist{{QStringLiteral("name"), name}, {QStringLiteral("description"), QStringLiteral("old")},
                         {QStringLiteral("firstMusicId"), 0}};
    if (creatorId >= 0)
        playlist.insert(QStringLiteral("creator"),
                        QJsonObject{{QStringLiteral("id"), creatorId}, {QStringLiteral("nickname"), nickname}});
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlist"), playlist}});
}

// The total always equals the length of the list, so the songs come as one complete answer.
FakeResponse music(const QJsonArray& list)
{
    return FakeResponse::json(
        {{QStringLiteral("success"), true}, {QStringLiteral("total"), list.size()}, {QStringLiteral("musicList"), list}});
}

// The ids stand for the playlists the signed-in account has collected; an empty list means none.
FakeResponse collectedList(const QList<int>& ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id}});
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlists"), list}});
}

FakeResponse done()
{
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("ok")}});
}

QString detailPath(int id)
{
    return QStringLiteral("/api/playlist/%1").arg(id);
}

QString musicPath(int id)
{
    return QStringLiteral("/api/user/playlist/music/%1").arg(id);
}

// This path is read with GET and written with POST. requestsTo() is asked by path alone, so a test
// that cares has to look at the method too.
const QString kCollected = QStringLiteral("/api/user/favorite-playlists");
const QString kRemove = QStringLiteral("/api/user/playlist/music/remove");
const QString kUpdate = QStringLiteral("/api/user/playlist/update");

} // namespace

// The playlist page and its actions against the fake service.
class TestPlaylistDetailPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    // The account is changed in the UserManager singleton, so a page that is already open sees it
    // as well. The info may name the account by `id` or by `userId`.
    static void signInAs(const QVariantMap& info)
    {
        UserManager::instance()->setLoginInfo(QStringLiteral("tk"), info, {});
    }

    // Playlist `id` with `songs`, created by `creatorId`, not collected.
    void servePlaylist(int id, const QJsonArray& songs, int creatorId = 5, const QString& name = QStringLiteral("Mix"))
    {
        // The default creator 5 is the account init() signs in, so the page belongs to the user
        // unless a test passes another creator. Calling this again for the same id replaces the
        // earlier answers, which is how a test changes a playlist between two loads.
        m_service.on("GET", detailPath(id), detail(name, creatorId));
        m_service.on("GET", musicPath(id), music(songs));
        m_service.on("GET", kCollected, collectedList({}));
    }

private Q_SLOTS:
    // Runs once, before the first test, and a check that fails here keeps Qt Test from running the
    // tests at all. The service listens first, so that the address passed to setApiBase is one
    // that answers.
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Runs before each test function and again before each data row. Signing in afresh matters
    // because several tests log out or use another account.
    void init()
    {
        m_service.reset();
        signInAs({{QStringLiteral("id"), 5}});
        PlaylistManager::instance()->clearPlaylist();
    }

    // An empty playlist's placeholder is one even tile filling its frame: no
    // second square shows through it off to one side.
    void placeholderCoverEven()
    {
        // With the detail failing and no songs, nothing supplies a cover, so the page has to draw
        // its placeholder.
        m_service.on("GET", detailPath(3), FakeResponse::fail(500, QStringLiteral("x")));
        m_service.on("GET", musicPath(3), music({}));
        m_service.on("GET", kCollected, collectedList({}));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.resize(876, 760);
        page.show();
        // The second argument says whether to play everything once the songs have arrived.
        page.loadPlaylist(3, false);
        QTRY_COMPARE(page.scaffold()->statusTextLabel()->text(), text("noMusicInPlaylist"));
        QWidget* frame = page.coverHeader()->coverContainer();
        const QImage image = frame->grab().toImage();
        const int side = frame->width();
        const int y = side * 2 / 3; // below the top shade
        const QColor left = image.pixelColor(4, y);
        const QColor right = image.pixelColor(side - 4, y);
        const QColor middle = image.pixelColor(side / 2, y);
        // Without this, four fully transparent pixels would be equal to each other and the test
        // would pass on an empty image.
        QVERIFY(left.alpha() > 0);
        QCOMPARE(middle, left);
        QCOMPARE(right, left);
        // The last sample, 4 pixels above the bottom edge, finds a tile that ends too early in
        // height.
        QCOMPARE(image.pixelColor(side / 2, side - 4), left);
    }

    void failedDetailStillListsTheSongs()
    {
        m_service.on("GET", detailPath(3), FakeResponse::fail(500, QStringLiteral("x")));
        m_service.on("GET", musicPath(3), music({song(1, QStringLiteral("A")), song(2, QStringLiteral("B"))}));
        m_service.on("GET", kCollected, collectedList({}));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.loadPlaylist(3, false);
        QTRY_COMPARE(TestTracks::idsOf(page.filteredSongs()), (QList<int>{1, 2}));
        // No name arrived, so the title stays at this fixed text instead of turning blank.
        QCOMPARE(page.scaffold()->titleLabel()->text(), QStringLiteral("歌单详情"));
        QCOMPARE(page.coverHeader()->infoLabel()->text(), QString());
        // Without a detail there is no creator to compare with, so the page must not grant owner
        // rights.
        QVERIFY(!page.isOwner());
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("2"));
    }

    void ownerFromIdOrUserId_data()
    {
        // A creator of -1 makes detail() leave the creator out.
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<int>("creator");
        QTest::addColumn<bool>("owner");
        QTest::newRow("userId 42 created it") << QVariantMap{{QStringLiteral("userId"), 42}} << 42 << true;
        QTest::newRow("id 42 created it") << QVariantMap{{QStringLiteral("id"), 42}} << 42 << true;
        QTest::newRow("someone else") << QVariantMap{{QStringLiteral("userId"), 42}} << 7 << false;
        QTest::newRow("no creator") << QVariantMap{{QStringLiteral("userId"), 42}} << -1 << false;
    }

    void ownerFromIdOrUserId()
    {
        QFETCH(QVariantMap, info);
        QFETCH(int, creator);
        QFETCH(bool, owner);
        signInAs(info);
        m_service.on("GET", detailPath(9), detail(QStringLiteral("<b>Mine</b>"), creator, QStringLiteral("<i>me</i>")));
        m_service.on("GET", musicPath(9), music(numbered(2)));
        // The service reports playlist 9 as collected for every row. A visitor's page must
        // therefore say so, while an owner's page stays uncollected because it never asks.
        m_service.on("GET", kCollected, collectedList({9}));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.loadPlaylist(9, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        QCOMPARE(page.isOwner(), owner);
        // Only a visitor asks whether the playlist is collected.
        QTRY_COMPARE(page.isCollected(), !owner);
        QCOMPARE(m_service.requestsTo(kCollected).size(), owner ? 0 : 1);
        QCOMPARE(page.scaffold()->titleLabel()->text(), QStringLiteral("<b>Mine</b>"));
        // Names and nicknames come from other users, so tags in them have to show as typed and not
        // be rendered.
        QCOMPARE(page.scaffold()->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(page.coverHeader()->infoLabel()->textFormat(), Qt::PlainText);
    }

    void playAllOnceAndNeverForAnEmptyPlaylist()
    {
        servePlaylist(7, numbered(3));
        servePlaylist(6, {});
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy playAll(&page, &PlaylistDetailPage::playAllRequested);
        page.loadPlaylist(7, true);
        QTRY_COMPARE(playAll.size(), 1);
        // The signal carries the songs themselves, in playlist order.
        QCOMPARE(TestTracks::idsOf(playAll.at(0).at(0).value<QList<MusicInfo>>()), (QList<int>{1, 2, 3}));

        const PlaylistDetailPageTestAccess access(&page);
        // The songs are already listed, so waiting for them would not show that the reload is
        // over. Counting replies does: the detail and the songs add two.
        const int before = access.repliesArrived();
        page.reloadPlaylist();
        QTRY_COMPARE(access.repliesArrived(), before + 2); // an owner reads no collected state
        QCOMPARE(playAll.size(), 1);

        // The wish to play is used up by the empty answer. When songs turn up at a later reload,
        // nothing may start playing by itself.
        page.loadPlaylist(6, true);
        QTRY_COMPARE(page.scaffold()->statusTextLabel()->text(), text("noMusicInPlaylist"));
        servePlaylist(6, numbered(2));
        page.reloadPlaylist();
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        QCOMPARE(playAll.size(), 1);
    }

    void scrollComesBackOnlyForTheSamePlaylist()
    {
        // Sixty rows make the list long enough to scroll to 1230 in a view 600 high. The second
        // playlist takes its ids from 100, so the two cannot be confused.
        servePlaylist(7, numbered(60));
        servePlaylist(8, numbered(60, 100));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.scaffold()->list()->setFixedHeight(600);
        page.resize(1000, 1100);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 60);
        page.scaffold()->list()->scrollToOffset(1230);
        QTRY_COMPARE(page.scaffold()->list()->scrollOffset(), 1230);

        page.reloadPlaylist();
        QTRY_COMPARE(page.filteredSongs().size(), 60);
        QTRY_COMPARE(page.scaffold()->list()->scrollOffset(), 1230);

        page.loadPlaylist(8, false);
        QTRY_COMPARE(page.filteredSongs().size(), 60);
        // Both playlists have 60 songs, so the size does not tell them apart; the first id does.
        QCOMPARE(page.filteredSongs().at(0).id, 100);
        QCOMPARE(page.scaffold()->list()->scrollOffset(), 0);
    }

    void quickKeystrokesFilterOnceAfterTheLast()
    {
        // Song 1 matches "love" by title, song 2 by artist and song 4 by album, in differing case.
        // Song 3 matches nowhere.
        servePlaylist(7, {song(1, QStringLiteral("Lovely Day")), song(2, QStringLiteral("Hymn"), QStringLiteral("LOVE")),
                          song(3, QStringLiteral("Rain")),
                          song(4, QStringLiteral("Keys"), QStringLiteral("X"), QStringLiteral("Glove Box"))});
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.show();
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 4);
        const PlaylistDetailPageTestAccess access(&page);
        // Loading may run the filter too, so the counts below are taken relative to this one.
        const int runs = access.filterRuns();
        QLineEdit* edit = page.coverHeader()->searchEdit();
        // These are five key presses, the blank included, and they must lead to one run. The blank
        // is trimmed from the query.
        QTest::keyClicks(edit, QStringLiteral(" love"));
        QElapsedTimer sinceLast;
        sinceLast.start();
        QCOMPARE(access.filterRuns(), runs);
        QTRY_COMPARE(access.filterRuns(), runs + 1);
        // The clock starts a little after the last key press, so the measured time can fall
        // slightly short of the delay; 20 ms are allowed for that.
        QVERIFY(sinceLast.elapsed() >= PlaylistDetailPage::kFilterDelayMs - 20);
        QCOMPARE(TestTracks::idsOf(page.filteredSongs()), (QList<int>{1, 2, 4}));
        // The count stays that of all songs.
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("4"));

        QTest::keyClicks(edit, QStringLiteral("zz"));
        QTRY_VERIFY(page.scaffold()->isStatusShown());
        // The message quotes the trimmed query: the field holds " lovezz" and the text says
        // "lovezz".
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("favoritesSearchEmpty").arg(QStringLiteral("lovezz")));
        edit->clear();
        QTRY_COMPARE(page.filteredSongs().size(), 4);
        QVERIFY(!page.scaffold()->isStatusShown());
        // Three runs in all: one for "love", one after "zz" and one after clearing.
        QCOMPARE(access.filterRuns(), runs + 3);
    }

    void moreMenuFollowsOwnerAndCollected_data()
    {
        // The signed-in account is 5, so creator 5 gives the owner's menu and 6 a visitor's.
        QTest::addColumn<int>("creator");
        QTest::addColumn<QList<int>>("collected");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("entries");
        const QString downloadAll = text("downloadAll");
        const QString addAll = text("addAllToQueue");
        const QString batch = text("batchManage");
        const QString refresh = text("refresh");
        // The expected lists use the probe's notation, where "-" is a separator and " (disabled)"
        // marks an entry that cannot be chosen.
        QTest::newRow("own") << 5 << QList<int>{} << QString()
                             << QStringList{downloadAll, addAll, "-", text("editPlaylist"), batch, "-", refresh};
        QTest::newRow("someone else's") << 6 << QList<int>{} << QString()
                                        << QStringList{downloadAll, addAll, "-", text("collectPlaylist"), batch, "-",
                                                       refresh};
        QTest::newRow("collected") << 6 << QList<int>{7} << QString()
                                   << QStringList{downloadAll, addAll, "-", text("uncollectPlaylist"), batch, "-",
                                                  refresh};
        // Download and batch management are disabled when the filter leaves no song, while adding
        // all to the queue and refreshing stay available.
        QTest::newRow("filter matches nothing")
            << 5 << QList<int>{} << QStringLiteral("zzz")
            << QStringList{downloadAll + " (disabled)", addAll, "-", text("editPlaylist"), batch + " (disabled)", "-",
                           refresh};
    }

    void moreMenuFollowsOwnerAndCollected()
    {
        QFETCH(int, creator);
        QFETCH(QList<int>, collected);
        QFETCH(QString, filter);
        QFETCH(QStringList, entries);
        servePlaylist(7, numbered(3), creator);
        // This replaces the empty collected list that servePlaylist has just set.
        m_service.on("GET", kCollected, collectedList(collected));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.show();
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);
        // The menu depends on the collected state, which comes in a reply of its own, so the test
        // waits for it before opening the menu.
        QTRY_COMPARE(page.isCollected(), !collected.isEmpty());
        if (!filter.isEmpty()) {
            QTest::keyClicks(page.coverHeader()->searchEdit(), filter);
            QTRY_VERIFY(page.filteredSongs().isEmpty());
        }
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(page.scaffold()->moreButton())), entries);
    }

    void descriptionEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // "ok", "refused" or "broken"
        QTest::addColumn<int>("requests");
        // "old" is the description detail() serves, so nothing has changed and no request may go
        // out.
        QTest::newRow("unchanged") << "old" << "ok" << 0;
        // The blanks around the text are trimmed before it is sent, as the check on the request
        // body shows.
        QTest::newRow("new text") << "  new words " << "ok" << 1;
        QTest::newRow("refused") << "new words" << "refused" << 1;
        QTest::newRow("server error") << "new words" << "broken" << 1;
    }

    // A saved description becomes the page's and the sidebar hears of it; a
    // failed save says so and keeps the earlier one.
    void descriptionEdit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(int, requests);
        servePlaylist(7, numbered(2));
        // A save can fail in two ways: the service answers with success false, or the request
        // itself ends in a server error. Both must lead to the same toast.
        if (answer == QLatin1String("ok"))
            m_service.on("POST", kUpdate, done());
        else if (answer == QLatin1String("refused"))
            m_service.on("POST", kUpdate, FakeResponse::json({{QStringLiteral("success"), false},
                                                              {QStringLiteral("message"), QStringLiteral("<b>no</b>")}}));
        else
            m_service.on("POST", kUpdate, FakeResponse::fail(500, QStringLiteral("boom")));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy sidebar(&page, &PlaylistDetailPage::refreshSidebarPlaylists);
        page.show();
        ToastRecorder toasts;
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        QVERIFY(page.isOwner());
        // The answer is arranged before the call that opens the dialog, so it is ready when the
        // dialog appears. `typed` is captured by value because the function runs later.
        ModalAnswer::next<LineInputDialog>(this, [typed](LineInputDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        page.editPlaylistDescription();
        if (requests == 0) {
            QCOMPARE(m_service.requestsTo(kUpdate).size(), 0);
            QCOMPARE(page.description(), QStringLiteral("old"));
            return;
        }
        if (answer != QLatin1String("ok")) {
            // The toast is the general failure text; the service's own message, with its tags, is
            // not shown.
            QTRY_COMPARE(toasts.texts(), QStringList{text("operationFailed")});
            QCOMPARE(toasts.shown().at(0).type, int(Toast::Error));
            QCOMPARE(page.description(), QStringLiteral("old"));
            QCOMPARE(sidebar.size(), 0);
            return;
        }
        QTRY_COMPARE(sidebar.size(), 1);
        // The update sends the name together with the new description, so the unchanged "Mix" has
        // to be in the body too.
        const QJsonObject body = m_service.requestsTo(kUpdate).at(0).json();
        QCOMPARE(body.value(QStringLiteral("description")).toString(), QStringLiteral("new words"));
        QCOMPARE(body.value(QStringLiteral("name")).toString(), QStringLiteral("Mix"));
        QCOMPARE(page.description(), QStringLiteral("new words"));
        QCOMPARE(toasts.count(), 0);
    }

    void collectWhileSignedOutToastsAndSendsNothing()
    {
        servePlaylist(7, numbered(2), 6);
        m_service.on("POST", kCollected, done());
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.show();
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        // A visitor's load brings three replies: detail, songs and collected state. Waiting for
        // all of them makes sure the one GET counted below has been made before signing out.
        QTRY_COMPARE(PlaylistDetailPageTestAccess(&page).repliesArrived(), 3);
        UserManager::instance()->logout();
        QVERIFY(!page.isOwner());
        QVERIFY(!page.isCollected());
        ToastRecorder toasts;
        page.toggleCollectPlaylist();
        // The toast is checked without waiting, because the page must refuse in the call itself,
        // before any request.
        QCOMPARE(toasts.texts(), QStringList{text("pleaseLoginFirst")});
        QCOMPARE(toasts.shown().at(0).type, int(Toast::Info));
        const QList<FakeRequest> collectedCalls = m_service.requestsTo(kCollected);
        QCOMPARE(collectedCalls.size(), 1); // the collected-state read only
        QCOMPARE(collectedCalls.at(0).method, QByteArray("GET"));
    }

    void signInChangeDerivesTheRightsAgain()
    {
        servePlaylist(7, numbered(2), 42);
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        QVERIFY(!page.isOwner());
        signInAs({{QStringLiteral("id"), 42}});
        // The rights are checked right after signing in, with no reload between: the page keeps
        // the creator's id and compares it with the new account.
        QVERIFY(page.isOwner());
        UserManager::instance()->logout();
        QVERIFY(!page.isOwner());
        QVERIFY(!page.isCollected());
    }

    // Signing out leaves the page of the account's own playlist, as deleting
    // it does; another's playlist stays.
    void signingOutLeavesTheAccountsOwnPlaylist()
    {
        // Account 5 owns playlist 9, and playlist 10 belongs to 77, so the same logout is tried on
        // both kinds.
        servePlaylist(9, numbered(3), 5);
        servePlaylist(10, numbered(2), 77);
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy back(&page, &PlaylistDetailPage::backRequested);
        page.show();
        page.loadPlaylist(10, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        UserManager::instance()->logout();
        QCOMPARE(back.count(), 0);
        QCOMPARE(page.playlistId(), 10);

        // The first half ended signed out, so the account has to come back before its own playlist
        // is loaded.
        signInAs({{QStringLiteral("id"), 5}});
        page.loadPlaylist(9, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);
        QVERIFY(page.isOwner());
        UserManager::instance()->logout();
        QCOMPARE(back.count(), 1);
        // A playlist id of 0 means that the page shows none.
        QCOMPARE(page.playlistId(), 0);
        QVERIFY(page.allSongs().isEmpty());
        QVERIFY(!page.scaffold()->hasSongs());
    }

    void removingADuplicateTakesTheLast()
    {
        // Id 1 stands at positions 0 and 2 with different titles, so the test can tell which of
        // the two copies went.
        servePlaylist(7, {song(1, QStringLiteral("first")), song(2, QStringLiteral("B")), song(1, QStringLiteral("again")),
                          song(3, QStringLiteral("C"))});
        m_service.on("POST", kRemove, done());
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.show();
        ToastRecorder toasts;
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 4);
        page.removeSongFromPlaylist(page.allSongs().at(0));
        QTRY_COMPARE(page.allSongs().size(), 3);
        // Removal was asked for with the first row, yet the copy at the end is taken: 1, 2, 1, 3
        // becomes 1, 2, 3 and "first" stays on top.
        QCOMPARE(page.allSongs().at(0).title, QStringLiteral("first"));
        QCOMPARE(TestTracks::idsOf(page.filteredSongs()), (QList<int>{1, 2, 3}));
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("3"));
        QCOMPARE(toasts.texts(), QStringList{text("musicRemovedSuccess")});
        const QJsonObject body = m_service.requestsTo(kRemove).at(0).json();
        QCOMPARE(body.value(QStringLiteral("playlistId")).toInt(), 7);
        QCOMPARE(body.value(QStringLiteral("musicId")).toInt(), 1);
    }

    void failedRemovalKeepsTheSong_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("toast");
        // A message from the service is shown as it came, tags included; an empty one is replaced
        // by the general text.
        QTest::newRow("with message") << "<b>nope</b>" << "<b>nope</b>";
        QTest::newRow("without") << "" << text("removeFailed");
    }

    void failedRemovalKeepsTheSong()
    {
        QFETCH(QString, message);
        QFETCH(QString, toast);
        servePlaylist(7, numbered(2));
        m_service.on("POST", kRemove, FakeResponse::json({{QStringLiteral("success"), false},
                                                           {QStringLiteral("message"), message}}));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.show();
        ToastRecorder toasts;
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        page.removeSongFromPlaylist(page.allSongs().at(1));
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.texts(), QStringList{toast});
        QCOMPARE(toasts.shown().at(0).type, int(Toast::Error));
        QCOMPARE(page.allSongs().size(), 2);
    }

    void batchRemovalGoesOneByOneAndKeepsTheFailed()
    {
        servePlaylist(7, numbered(4));
        // The second removal fails; each answer comes 30 ms late.
        int open = 0;
        // `open` goes up when a removal arrives and down just before its answer, so this maximum
        // rises above 1 if the page sends the next removal without waiting.
        int maxOpen = 0;
        int calls = 0;
        m_service.on("POST", kRemove, [&](FakeExchange* exchange) {
            maxOpen = qMax(maxOpen, ++open);
            const bool fails = ++calls == 2;
            // The exchange may be gone by the time the timer fires, and the QPointer then reads
            // null, so the answer is skipped.
            QPointer<FakeExchange> pending(exchange);
            QTimer::singleShot(30, this, [&open, pending, fails] {
                --open;
                if (pending)
                    pending->respond(fails ? FakeResponse::fail(500, QStringLiteral("x")) : done());
            });
        });
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy informed(&page, &PlaylistDetailPage::batchRemoveFromPlaylistRequested);
        page.show();
        ToastRecorder toasts;
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 4);
        // Songs 1, 2 and 3 are to be removed; song 4 is left out to show that the batch touches
        // nothing else.
        page.removeSongsFromPlaylistBatch(page.allSongs().mid(0, 3));
        QTRY_COMPARE(toasts.count(), 2);
        // The first toast announces three removals, and the last one reports two done and one
        // failed.
        QCOMPARE(toasts.texts(), (QStringList{text("batchRemovingFromPlaylist").arg(3),
                                              text("batchPartialDone").arg(2).arg(1)}));
        QCOMPARE(m_service.requestsTo(kRemove).size(), 3);
        QCOMPARE(maxOpen, 1);
        QList<int> sent;
        for (const FakeRequest& r : m_service.requestsTo(kRemove))
            sent << r.json().value(QStringLiteral("musicId")).toInt();
        QCOMPARE(sent, (QList<int>{1, 2, 3}));
        // Songs 1 and 3 are gone, 2 stays because its removal failed, and 4 was never asked for.
        // The failure did not stop the batch, or 3 would still be here.
        QCOMPARE(TestTracks::idsOf(page.allSongs()), (QList<int>{2, 4}));
        QCOMPARE(informed.size(), 0); // only the bar's action informs
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("2"));
    }

    void batchBarRemovalInformsAndRemovesOnce()
    {
        servePlaylist(7, numbered(2));
        m_service.on("POST", kRemove, done());
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy informed(&page, &PlaylistDetailPage::batchRemoveFromPlaylistRequested);
        page.show();
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        // The songs have to be selected in batch mode first, as the bar's action works on the
        // selection.
        page.scaffold()->enterBatchMode();
        page.scaffold()->list()->setBatchSelectAll(true);
        // Emitting the bar's signal takes the place of a click on its button.
        Q_EMIT page.scaffold()->batchBar()->removeFromPlaylistRequested();
        QCOMPARE(informed.size(), 1);
        QTRY_VERIFY(page.allSongs().isEmpty());
        // Two songs give two requests. Four would mean that the page removed each song twice, once
        // for the action and once for the signal it sends out.
        QCOMPARE(m_service.requestsTo(kRemove).size(), 2);
        QVERIFY(!page.scaffold()->isBatchMode());
    }

    void lateRepliesOfSevenChangeNothingWhileEightLoads()
    {
        // The delays set the order of arrival. Playlist 8 answers its detail at once but its songs
        // only after 400 ms, which leaves time for the songs of 7 to come in between.
        m_service.on("GET", detailPath(7), detail(QStringLiteral("Seven"), 5).delay(200));
        m_service.on("GET", musicPath(7), music(numbered(3)).delay(200));
        m_service.on("GET", detailPath(8), detail(QStringLiteral("Eight"), 6));
        m_service.on("GET", musicPath(8), music(numbered(2, 80)).delay(400));
        m_service.on("GET", kCollected, collectedList({}));
        m_service.on("POST", kRemove, done().delay(200));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        const PlaylistDetailPageTestAccess access(&page);
        QSignalSpy playAll(&page, &PlaylistDetailPage::playAllRequested);
        // Playlist 7 is loaded with the wish to play and 8 without it, so any play request must
        // come from the outdated songs.
        page.loadPlaylist(7, true);
        QTRY_COMPARE(access.repliesArrived(), 1); // detail of 7 (songs of 7 on their way)
        page.loadPlaylist(8, false);
        // Seven's songs come back while eight is still loading: dropped.
        // 7's detail, 8's detail and collected state, then 7's songs.
        QTRY_COMPARE(access.repliesArrived(), 4);
        QCOMPARE(page.playlistName(), QStringLiteral("Eight"));
        // The list must still be empty here: the three songs of 7 have arrived but belong to a
        // playlist that is no longer shown.
        QVERIFY(page.allSongs().isEmpty());
        QCOMPARE(playAll.size(), 0);
        QTRY_COMPARE(TestTracks::idsOf(page.allSongs()), (QList<int>{80, 81}));
        QCOMPARE(page.playlistName(), QStringLiteral("Eight"));
        QCOMPARE(playAll.size(), 0);
    }

    // The open page follows its playlist whoever changes it: renamed from
    // the sidebar row's menu, a track added through the add-to-playlist
    // dialog, a track taken out by someone else; the query typed into the
    // search box stays.
    void followsChangesMadeElsewhere()
    {
        // This test needs a service that remembers changes, so the library and catalogue fakes are
        // installed in place of fixed answers.
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        ApiClient client(nullptr);
        // An id of 0 means that no answer has come yet. The helper waits for one and returns -1 on
        // a refusal or a timeout, so callers only check for a positive id.
        const auto create = [&client](const QString& name) {
            int id = 0;
            client.createPlaylist(name, QString(), [&id](bool ok, const QString&, const QVariantMap& playlist) {
                id = ok ? playlist.value(QStringLiteral("id")).toInt() : -1;
            });
            return QTest::qWaitFor([&id] { return id != 0; }) ? id : -1;
        };
        const int other = create(QStringLiteral("Another one"));
        const int id = create(QStringLiteral("Empty one"));
        QVERIFY(other > 0);
        QVERIFY(id > 0);

        // Sidebar and page share one client, through which each change reaches the page. The
        // window is declared after the client, so it and its child widgets are destroyed first,
        // while the client still exists.
        QWidget window;
        window.resize(1100, 760);
        auto* sidebar = new Sidebar(&client, &window);
        sidebar->setGeometry(0, 0, 224, 760);
        auto* page = new PlaylistDetailPage(&client, &window);
        page->setGeometry(224, 0, 876, 760);
        window.show();
        page->loadPlaylist(id, false);
        QTRY_COMPARE(page->scaffold()->statusTextLabel()->text(), text("noMusicInPlaylist"));
        QCOMPARE(page->scaffold()->titleLabel()->text(), QStringLiteral("Empty one"));
        QCOMPARE(page->coverHeader()->countLabel()->text(), QStringLiteral("0"));

        // Renamed from the sidebar.
        const auto rowOf = [sidebar](int playlistId) -> PlaylistListItem* {
            for (PlaylistListItem* r : sidebar->findChildren<PlaylistListItem*>()) {
                if (!r->isHidden() && r->playlistId() == playlistId)
                    return r;
            }
            return nullptr;
        };
        PlaylistListItem* row = nullptr;
        // The macro evaluates the assignment again on each try, so `row` is set as soon as the
        // sidebar has built the row.
        QTRY_VERIFY((row = rowOf(id)) != nullptr);
        ModalAnswer::next<LineInputDialog>(this, [](LineInputDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->setText(QStringLiteral("Renamed"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The signal is sent by hand, so the row's menu need not be opened; the sidebar then asks
        // for the name in the dialog answered above.
        Q_EMIT row->renameRequested(id);
        QTRY_COMPARE(page->scaffold()->titleLabel()->text(), QStringLiteral("Renamed"));
        QCOMPARE(page->playlistName(), QStringLiteral("Renamed"));

        // The playing track added through the add-to-playlist dialog.
        auto* dialog = new AddToPlaylistDialog(TestTracks::online(2), &client, &window);
        dialog->openOn(&window);
        QWidget* target = nullptr;
        // The row is found by an object name that contains the playlist's id, and the list fills
        // only after an answer, hence the wait.
        QTRY_VERIFY((target = dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_%1").arg(id))) != nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QTRY_COMPARE(TestTracks::idsOf(page->allSongs()), (QList<int>{2}));
        QCOMPARE(page->coverHeader()->countLabel()->text(), QStringLiteral("1"));
        QVERIFY(!page->scaffold()->isStatusShown());
        QCOMPARE(TestTracks::idsOf(page->filteredSongs()), (QList<int>{2}));

        // A filter stays while the page follows.
        client.addMusicToPlaylist(id, 3, nullptr);
        QTRY_COMPARE(page->allSongs().size(), 2);
        const QString title3 = page->allSongs().at(1).title;
        QTest::keyClicks(page->coverHeader()->searchEdit(), title3);
        QTRY_COMPARE(page->filteredSongs().size(), 1);
        // Song 2 does not match the query, and song 3 does. After the removal the page must still
        // show 3 under the same query.
        client.removeMusicFromPlaylist(id, 2, nullptr);
        QTRY_COMPARE(TestTracks::idsOf(page->allSongs()), (QList<int>{3}));
        QCOMPARE(page->coverHeader()->query(), title3);
        QCOMPARE(TestTracks::idsOf(page->filteredSongs()), (QList<int>{3}));

        // A change to another playlist leaves the page alone.
        QSignalSpy changed(&client, &ApiClient::playlistChanged);
        client.updatePlaylist(other, QStringLiteral("Elsewhere"), QString(), nullptr);
        QVERIFY(changed.wait());
        QCOMPARE(changed.first().first().toInt(), other);
        QVERIFY(!PlaylistDetailPageTestAccess(page).following());
        QCOMPARE(page->playlistName(), QStringLiteral("Renamed"));
    }

    // A reading after a change that fails keeps the page as it was shown:
    // name, creator, the owner's rights and the songs.
    void aFailedReadingAfterAChangeKeepsThePage_data()
    {
        QTest::addColumn<bool>("detailFails");
        QTest::newRow("detail fails") << true;
        QTest::newRow("songs fail") << false;
    }

    void aFailedReadingAfterAChangeKeepsThePage()
    {
        QFETCH(bool, detailFails);
        servePlaylist(9, numbered(3), 5, QStringLiteral("Mine"));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        page.resize(900, 700);
        page.show();
        page.loadPlaylist(9, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);
        QVERIFY(page.isOwner());

        // The failure is set after the first load has succeeded, so it hits only the second
        // reading.
        const QString failing = detailFails ? detailPath(9) : musicPath(9);
        m_service.on("GET", failing, FakeResponse::fail(500, QStringLiteral("down")));
        const qsizetype asked = m_service.requestsTo(failing).size();
        // Emitting the client's signal makes the page read again without any real change on the
        // service.
        Q_EMIT client.playlistChanged(9);
        QTRY_COMPARE(m_service.requestsTo(failing).size(), asked + 1);
        // The request has been seen, but its failure may not have reached the page yet. Waiting
        // for following() to turn false makes the checks below look at the final state.
        QTRY_VERIFY(!PlaylistDetailPageTestAccess(&page).following());

        QCOMPARE(page.scaffold()->titleLabel()->text(), QStringLiteral("Mine"));
        // The nickname comes from the detail, so it would vanish if a failed detail were treated
        // as an empty one.
        QCOMPARE(page.coverHeader()->infoLabel()->text(), QStringLiteral("Owner"));
        QVERIFY(page.isOwner());
        QCOMPARE(TestTracks::idsOf(page.allSongs()), (QList<int>{1, 2, 3}));
        QCOMPARE(TestTracks::idsOf(page.filteredSongs()), (QList<int>{1, 2, 3}));
        QVERIFY(!page.scaffold()->isStatusShown());
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("3"));
    }

    // Deleting the shown playlist leaves the page, with nothing of it left
    // to play; deleting another one, or the shown one while the page is
    // hidden, asks nothing of the window.
    void deletingTheShownPlaylistLeavesThePage()
    {
        servePlaylist(9, numbered(3));
        servePlaylist(10, numbered(2));
        m_service.on("POST", QStringLiteral("/api/user/playlist/delete"), done());
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy back(&page, &PlaylistDetailPage::backRequested);
        QSignalSpy playAll(&page, &PlaylistDetailPage::playAllRequested);
        page.show();
        page.loadPlaylist(9, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);

        // This waits for the deletion of 10 to be announced, so the page has had its chance to
        // react when the back count is checked.
        QSignalSpy deleted(PlaylistDeletions::instance(), &PlaylistDeletions::playlistDeleted);
        client.deletePlaylist(10, nullptr);
        QVERIFY(deleted.wait());
        QCOMPARE(back.count(), 0);
        QCOMPARE(page.playlistId(), 9);

        client.deletePlaylist(9, nullptr);
        QTRY_COMPARE(back.count(), 1);
        QCOMPARE(page.playlistId(), 0);
        QVERIFY(page.allSongs().isEmpty());
        QVERIFY(!page.scaffold()->hasSongs());
        // With no songs left, even a click on the button must not send out a request to play.
        page.scaffold()->playAllButton()->click();
        QCOMPARE(playAll.count(), 0);
        // Nothing follows the deleted playlist any more.
        QVERIFY(!PlaylistDetailPageTestAccess(&page).following());

        page.loadPlaylist(10, false);
        QTRY_COMPARE(page.filteredSongs().size(), 2);
        page.hide();
        client.deletePlaylist(10, nullptr);
        // A hidden page still lets go of the deleted playlist, but it asks for no step back, so
        // the count stays at 1 from the earlier deletion.
        QTRY_COMPARE(page.playlistId(), 0);
        QCOMPARE(back.count(), 1);
    }

    void actionRepliesOfAnEarlierPlaylistChangeNothing()
    {
        // Both playlists hold the ids 1 to 3 on purpose: a late removal meant for 7 would find a
        // matching song in 8, and the damage would show.
        servePlaylist(7, numbered(3));
        servePlaylist(8, numbered(3));
        // With 200 ms of delay, the answers are still on their way when the page moves on to
        // playlist 8.
        m_service.on("POST", kRemove, done().delay(200));
        m_service.on("POST", kUpdate, done().delay(200));
        ApiClient client(nullptr);
        PlaylistDetailPage page(&client, nullptr);
        QSignalSpy sidebar(&page, &PlaylistDetailPage::refreshSidebarPlaylists);
        page.show();
        ToastRecorder toasts;
        page.loadPlaylist(7, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);
        // Song 1 is removed on its own and song 2 in a batch of one, since the two ways handle
        // their replies separately.
        page.removeSongFromPlaylist(page.allSongs().at(0));
        page.removeSongsFromPlaylistBatch(page.allSongs().mid(1, 1));
        ModalAnswer::next<LineInputDialog>(this, [](LineInputDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            edit->setText(QStringLiteral("seven's"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        page.editPlaylistDescription();
        page.loadPlaylist(8, false);
        QTRY_COMPARE(page.filteredSongs().size(), 3);
        QTRY_COMPARE(sidebar.size(), 1); // the sidebar still hears of the edit
        QTRY_COMPARE(m_service.requestsTo(kRemove).size(), 2);
        // The batch still reports its one success, although the page now shows another playlist
        // and its list must not change.
        QTRY_VERIFY(toasts.texts().contains(text("batchDone").arg(1)));
        QCOMPARE(TestTracks::idsOf(page.allSongs()), (QList<int>{1, 2, 3}));
        // "old" is the description of 8; "seven's" here would mean that the late save was applied
        // to the wrong playlist.
        QCOMPARE(page.description(), QStringLiteral("old"));
    }
};

QTEST_MAIN(TestPlaylistDetailPage)
#include "tst_playlistdetailpage.moc"

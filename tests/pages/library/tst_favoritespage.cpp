/*
 * Drives a favourites page through its real widgets while a local fake HTTP service answers its
 * requests, and checks what ends up on screen, in the song lists and in emitted signals. A test
 * registers a canned reply, builds a client and a page, calls refresh() and then waits, because
 * the reply arrives through the event loop. The service, the signed-in user, the playlist and the
 * API base are shared by the whole run, so init() puts the first three back before each data row.
 * Route registration has to come before refresh(), or the request finds no reply prepared.
 */
#include "pages/library/FavoritesPage.h"

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/CoverHeader.h"
#include "pages/library/FavoritesPageTestAccess.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestTracks.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Looks the expected wording up through the same translator, so the checks hold in whichever
// language is active. Keys go through Latin-1 and must therefore stay plain ASCII.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// The default artist and album contain no "love", so in the filter test a song matches only
// through a field that was set on purpose.
QJsonObject song(int id, const QString& title, const QString& artist = QStringLiteral("Someone"),
                 const QString& album = QStringLiteral("Plain"))
{
    return {{QStringLiteral("id"), id},       {QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist}, {QStringLiteral("album"), album},
            {QStringLiteral("duration"), 200}, {QStringLiteral("maxQuality"), QStringLiteral("sq")}};
}

FakeResponse favorites(const QJsonArray& list)
{
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("favorites"), list}});
}

// Ids start at 1 and match the titles: numbered(3) gives ids 1, 2, 3 with "Song 1" to "Song 3".
// The song at index i thus has id i + 1, which later checks rely on.
QJsonArray numbered(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(song(i, QStringLiteral("Song %1").arg(i)));
    return list;
}

const QString kFavorites = QStringLiteral("/api/user/favorites");

} // namespace

// The favourites page against the fake service, driven as a user would.
class TestFavoritesPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    // The default nickname carries markup so that a label rendering it as rich text would be
    // caught.
    void signIn(const QString& nickname = QStringLiteral("<b>Ann</b>"))
    {
        UserManager::instance()->setLoginInfo(QStringLiteral("tk"), {{QStringLiteral("nickname"), nickname}}, {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failing QVERIFY here stops the run before any test function starts. The service
        // listens before its base URL is read and handed to the application.
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // Some tests compare the request count with an exact 0 or 1, so it must start afresh for
        // every row. Signing in again undoes the logout() that other tests leave behind in the
        // singleton.
        m_service.reset();
        signIn();
        PlaylistManager::instance()->clearPlaylist();
    }

    void filterKeepsOrderAndShowsTheQuery_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<bool>("statusWithQuery");
        // Blanks are trimmed and case is ignored: "love" is found in the title "Lovely Day" (2),
        // the artist "LOVE" (3) and the album "Glove Box" (5), while 1 and 4 have it nowhere.
        QTest::newRow("blanks around love") << " love " << QList<int>{2, 3, 5} << false;
        QTest::newRow("no match, markup kept as text") << "<i>zzz" << QList<int>{} << true;
        QTest::newRow("cleared") << "" << QList<int>{1, 2, 3, 4, 5} << false;
    }

    void filterKeepsOrderAndShowsTheQuery()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, shown);
        QFETCH(bool, statusWithQuery);
        m_service.on("GET", kFavorites,
                     favorites({song(1, QStringLiteral("Rain")), song(2, QStringLiteral("Lovely Day")),
                                song(3, QStringLiteral("Hymn"), QStringLiteral("LOVE")),
                                song(4, QStringLiteral("Blue"), QStringLiteral("Nobody")),
                                song(5, QStringLiteral("Keys"), QStringLiteral("Nobody"), QStringLiteral("Glove Box"))}));
        // Declared before the page so that it is destroyed after it; the page is given a raw
        // pointer to it.
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        page.resize(1000, 700);
        page.show();
        page.refresh();
        QTRY_COMPARE(page.allSongs().size(), 5);

        QLineEdit* edit = page.coverHeader()->searchEdit();
        // No song contains "xy", so this first empties the result. The next filter must start from
        // all songs again; narrowing the previous result would leave nothing to find.
        QTest::keyClicks(edit, QStringLiteral("xy"));
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(TestTracks::idsOf(page.filteredSongs()), shown);
        QCOMPARE(TestTracks::idsOf(page.scaffold()->list()->songs()), shown);
        QCOMPARE(page.scaffold()->isStatusShown(), statusWithQuery);
        QCOMPARE(page.scaffold()->playAllButton()->isEnabled(), !shown.isEmpty());
        if (statusWithQuery) {
            // The typed text is inserted as it stands, so "<i>zzz" must appear literally, which
            // the plain text format below guarantees.
            QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("favoritesSearchEmpty").arg(typed));
            QCOMPARE(page.scaffold()->statusTextLabel()->textFormat(), Qt::PlainText);
        }
        // The count is always that of all favourites.
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("5"));
    }

    void headerShowsNicknameAsTextAndTheFirstCover()
    {
        m_service.on("GET", kFavorites, favorites(numbered(3)));
        // The cover request fails on purpose: the key and URL checked below come from the song's
        // id and the service address, not from a loaded image.
        m_service.on("GET", QStringLiteral("/api/music/cover/:id"), FakeResponse(404));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        page.refresh();
        QTRY_COMPARE(page.allSongs().size(), 3);
        QLabel* user = page.coverHeader()->infoLabel();
        QCOMPARE(user->text(), QStringLiteral("<b>Ann</b>"));
        QCOMPARE(user->textFormat(), Qt::PlainText);
        QCOMPARE(page.coverHeader()->coverKey(), QStringLiteral("1"));
        QCOMPARE(page.allSongs().at(0).coverUrl, m_service.url(QStringLiteral("/api/music/cover/1")).toString());
        // The page is never shown in this test, so isVisible() would be false whatever the header
        // does. isVisibleTo() asks whether it would appear once the page is shown.
        QVERIFY(page.coverHeader()->header()->isVisibleTo(&page));
        QCOMPARE(page.coverHeader()->header()->objectName(), QStringLiteral("favListDetail"));
    }

    void headerCompactsOnlyWhenRowsOverflow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("scrollTop");
        QTest::addColumn<bool>("compact");
        // The rows pin the limit from both sides: an offset of 10 leaves the header open, 11
        // compacts it. With 8 rows the same 11 has no effect.
        QTest::newRow("20 rows at 11 px") << 20 << 11 << true;
        QTest::newRow("20 rows at 10 px") << 20 << 10 << false;
        QTest::newRow("8 rows at 11 px") << 8 << 11 << false;
    }

    void headerCompactsOnlyWhenRowsOverflow()
    {
        QFETCH(int, rows);
        QFETCH(int, scrollTop);
        QFETCH(bool, compact);
        m_service.on("GET", kFavorites, favorites(numbered(rows)));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        // A fixed list height keeps the viewport the same whether the header is open or compact,
        // so the row count alone decides if there is anything to scroll. The window is tall enough
        // to leave room for the header above it.
        page.scaffold()->list()->setFixedHeight(600);
        page.resize(1000, 1100);
        page.show();
        page.refresh();
        QTRY_COMPARE(page.allSongs().size(), rows);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(page.scaffold()->list()->height(), 600);
        page.scaffold()->list()->scrollToOffset(scrollTop);
        QTRY_COMPARE(page.coverHeader()->isCompact(), compact);
        if (compact) {
            // The height is polled because it may settle after the compact flag has changed; the
            // cover size is read only once it has.
            QTRY_COMPARE(page.coverHeader()->header()->height(), CoverHeader::kCompactHeight);
            QCOMPARE(page.coverHeader()->coverContainer()->size(), QSize(96, 96));
            QVERIFY(!page.coverHeader()->infoRow()->isVisible());
            // Back at the top the header opens again.
            page.scaffold()->list()->scrollToOffset(0);
            QTRY_VERIFY(!page.coverHeader()->isCompact());
            QTRY_COMPARE(page.coverHeader()->header()->height(), CoverHeader::kExpandedHeight);
        }
    }

    void countIsCompact_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("9999") << 9999 << "9999";
        // From 10000 the count is given in units of 万 (ten thousand) with one decimal, and the
        // last row uses 亿 (a hundred million): 123456 / 10000 = 12.3456 gives 12.3, and 150000000
        // / 100000000 gives 1.5.
        QTest::newRow("10000") << 10000 << QStringLiteral("1.0万");
        QTest::newRow("123456") << 123456 << QStringLiteral("12.3万");
        QTest::newRow("150000000") << 150000000 << QStringLiteral("1.5亿");
    }

    void countIsCompact()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        page.coverHeader()->setCount(count);
        QCOMPARE(page.coverHeader()->countLabel()->text(), shown);
    }

    void signedOutShowsNoHeaderAndAsksNothing()
    {
        UserManager::instance()->logout();
        m_service.on("GET", kFavorites, favorites(numbered(2)));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        // Showing the page makes the isVisible() check meaningful: a hidden header is then the
        // page's own doing.
        page.show();
        page.refresh();
        QVERIFY(!page.coverHeader()->header()->isVisible());
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("pleaseLoginFirst"));
        QCOMPARE(m_service.requestCount(), 0);
    }

    void replyFromBeforeASignOutIsDropped_data()
    {
        QTest::addColumn<bool>("refreshAfter");
        QTest::newRow("window refreshes") << true;
        QTest::newRow("no refresh") << false;
    }

    void replyFromBeforeASignOutIsDropped()
    {
        QFETCH(bool, refreshAfter);
        // The delay of 150 ms keeps the reply under way while the user signs out.
        m_service.on("GET", kFavorites, favorites(numbered(4)).delay(150));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        page.show();
        page.refresh();
        // Signing out waits until the request has reached the service; otherwise there might be no
        // outstanding reply to drop.
        QTRY_COMPARE(m_service.requestCount(), 1);
        UserManager::instance()->logout();
        if (refreshAfter)
            page.refresh();
        // The lists are empty before the reply too, so checking them earlier would prove nothing.
        // The count stays at 1 even after a second refresh(), as a signed-out page sends no
        // request.
        QTRY_COMPARE(FavoritesPageTestAccess(&page).repliesArrived(), 1);
        QVERIFY(page.allSongs().isEmpty());
        QVERIFY(page.scaffold()->list()->songs().isEmpty());
        QCOMPARE(page.coverHeader()->countLabel()->text(), QStringLiteral("0"));
    }

    void failedOrEmptyReplyShowsItsStatus_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("status");
        QTest::newRow("failure") << true << text("networkErrorRetry");
        QTest::newRow("empty") << false << text("emptyFavorites");
    }

    void failedOrEmptyReplyShowsItsStatus()
    {
        QFETCH(bool, fails);
        QFETCH(QString, status);
        m_service.on("GET", kFavorites, fails ? FakeResponse::fail(500, QStringLiteral("x")) : favorites({}));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        page.show();
        page.refresh();
        QTRY_COMPARE(page.scaffold()->statusTextLabel()->text(), status);
        QVERIFY(!page.scaffold()->playAllButton()->isEnabled());
        // Typing with nothing to filter keeps the status.
        QTest::keyClicks(page.coverHeader()->searchEdit(), QStringLiteral("a"));
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), status);
    }

    void heartAndPlayGoOutAsSignals()
    {
        m_service.on("GET", kFavorites, favorites(numbered(3)));
        ApiClient client(nullptr);
        FavoritesPage page(&client, nullptr);
        // The spies are attached before anything is triggered, and their sizes show that each
        // action emits its signal exactly once.
        QSignalSpy unfavorite(&page, &FavoritesPage::unfavoriteRequested);
        QSignalSpy playAll(&page, &FavoritesPage::playAllRequested);
        QSignalSpy play(&page, &FavoritesPage::playRequested);
        page.refresh();
        QTRY_COMPARE(page.allSongs().size(), 3);
        SongListWidget* list = page.scaffold()->list();
        QVERIFY(list->isFavorited(2));
        list->onHeartClicked(2);
        QCOMPARE(unfavorite.size(), 1);
        QCOMPARE(unfavorite.at(0).at(0).toInt(), 2);
        // Index 1 holds the song with id 2, and the signal carries the id first and the title
        // second.
        list->onPlay(page.allSongs().at(1));
        QCOMPARE(play.size(), 1);
        QCOMPARE(play.at(0).at(0).toInt(), 2);
        QCOMPARE(play.at(0).at(1).toString(), QStringLiteral("Song 2"));
        QTest::mouseClick(page.scaffold()->playAllButton(), Qt::LeftButton);
        QCOMPARE(playAll.size(), 1);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included at
// the end, after the class is complete.
QTEST_MAIN(TestFavoritesPage)
#include "tst_favoritespage.moc"

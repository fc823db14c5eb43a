/*
 * Drives MusicListPage through real requests to a fake music service and checks the rows, status
 * texts, menus and buttons that result. A test first scripts the replies, then builds a page,
 * calls refresh and lets the event loop run until the expected state appears. Since a dropped
 * reply changes nothing on screen, the test access class counts handled replies and gives the
 * tests something to wait for. The session, play queue, download records and language are shared
 * by the whole process, so init resets the service, session and queue before each test, and tests
 * that touch the others set them themselves.
 */
#include "pages/browse/MusicListPage.h"
#include "pages/browse/MusicListPageTestAccess.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlaylistManager.h"
#include "app/Icons.h"
#include "pages/browse/SongCardWidget.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/PopupMenuProbe.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"
#include "support/TestTracks.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Looks the key up at the moment of the call, so the expected text follows the language in force,
// even after a test has switched it.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// A reply list of songs with these ids; `wrap` puts each in a "music" object.
QJsonArray songList(const QList<int>& ids, bool wrap = false)
{
    QJsonArray list;
    for (int id : ids) {
        // The title holds markup and a non-Latin character so that a test can check that it
        // arrives unchanged. The play count is ten times the id, so song 2 has 20.
        const QJsonObject song{{QStringLiteral("id"), id},
                               {QStringLiteral("title"), QStringLiteral("<b>歌 %1</b>").arg(id)},
                               {QStringLiteral("artist"), QStringLiteral("Artist")},
                               {QStringLiteral("duration"), 200},
                               {QStringLiteral("playCount"), id * 10}};
        list.append(wrap ? QJsonValue(QJsonObject{{QStringLiteral("music"), song}}) : QJsonValue(song));
    }
    return list;
}

} // namespace

// The chart, latest and daily pages against the fake service.
class TestMusicListPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

private Q_SLOTS:
    // The service must be listening before its address is handed on, because the pages build their
    // requests on that base.
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Runs before each test and again before each data row. Scripted replies, the session and the
    // play queue would otherwise carry over from the row before.
    void init()
    {
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
        PlaylistManager::instance()->clearPlaylist();
    }

    void eachTypeAsksForItsListAndShowsItsColumn_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<int>("mode");
        QTest::newRow("hot") << int(MusicListPage::Hot) << "/api/music/ranking" << "hotMusicPage"
                             << int(SongListWidget::PlayCount);
        QTest::newRow("latest") << int(MusicListPage::Latest) << "/api/music/latest" << "latestMusicPage"
                                << int(SongListWidget::UploadTime);
        QTest::newRow("daily") << int(MusicListPage::Daily) << "/api/user/recommendations/daily" << "dailyMusicPage"
                               << int(SongListWidget::Album);
    }

    void eachTypeAsksForItsListAndShowsItsColumn()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        QFETCH(QString, objectName);
        QFETCH(int, mode);

        // Id 0 is no usable id, so of these four songs the page must keep three. Only the daily
        // list wraps its songs in a "music" object.
        m_service.on("GET", path, FakeResponse::ok(songList({1, 2, 0, 3}, type == MusicListPage::Daily)));
        // The daily page follows its list with one info request per song. An empty object answers
        // these without giving a duration.
        m_service.on("GET", QStringLiteral("/api/music/info/:id"), FakeResponse::ok(QJsonObject{}));
        MusicListPage page(MusicListPage::Type(type), nullptr);
        page.resize(900, 700);
        page.show();
        QCOMPARE(page.objectName(), objectName);
        QCOMPARE(m_service.requestCount(), 0); // nothing before the first refresh
        QVERIFY(page.scaffold()->isStatusShown());

        page.refresh();
        // The extra parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators between macro arguments. A list of one element does without them.
        QTRY_COMPARE(TestTracks::idsOf(page.songs()), (QList<int>{1, 2, 3}));
        QCOMPARE(int(page.scaffold()->list()->listDisplayMode()), mode);
        QVERIFY(!page.scaffold()->isStatusShown());
        // The label counts the songs that were kept, 3, not the 4 entries of the reply.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("musicListCount"))->text(),
                 text("favoritePageSongCount").arg(3));
        QCOMPARE(page.songs().at(0).title, QStringLiteral("<b>歌 1</b>"));
        if (type == MusicListPage::Hot)
            QCOMPARE(page.songs().at(1).playCount, 20);
        // Only the latest page is checked for a limit in its query.
        if (type == MusicListPage::Latest)
            QCOMPARE(m_service.requestsTo(path).at(0).query.queryItemValue(QStringLiteral("limit")),
                     QStringLiteral("300"));
    }

    void emptyOrFailedReplyShowsNoData_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonArray>("list");
        QTest::newRow("failure") << 500 << QJsonArray();
        QTest::newRow("empty") << 200 << QJsonArray();
        // The reply succeeds and is not empty, but both ids are unusable, so it has to end like an
        // empty list.
        QTest::newRow("no usable id") << 200 << songList({0, -3});
    }

    void emptyOrFailedReplyShowsNoData()
    {
        QFETCH(int, status);
        QFETCH(QJsonArray, list);
        m_service.on("GET", QStringLiteral("/api/music/ranking"),
                     status == 200 ? FakeResponse::ok(list) : FakeResponse::fail(status, QStringLiteral("x")));
        MusicListPage page(MusicListPage::Hot, nullptr);
        page.refresh();
        // The status area is already shown before a reply, with the loading text. Waiting for the
        // handled reply makes sure that the checks below see the final state.
        QTRY_COMPARE(MusicListPageTestAccess(&page).repliesHandled(), 1);
        QVERIFY(page.scaffold()->isStatusShown());
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("noData"));
        QVERIFY(!page.scaffold()->playAllButton()->isEnabled());
    }

    void twoQuickRefreshesShowOnlyTheSecondReply()
    {
        // The first reply comes back first, the second later.
        m_service.onSequence("GET", QStringLiteral("/api/music/ranking"),
                             {FakeResponse::ok(songList({1, 2})).delay(30), FakeResponse::ok(songList({3})).delay(300)});
        MusicListPage page(MusicListPage::Hot, nullptr);
        page.refresh();
        page.refresh();
        // Waits for any song at all and not for song 3. If the outdated first reply filled the
        // page, the wait would end with songs 1 and 2 and the next comparison would fail.
        QVERIFY(QTest::qWaitFor([&] { return !page.songs().isEmpty(); }, 5000));
        QCOMPARE(TestTracks::idsOf(page.songs()), QList<int>{3});
        // The first reply was handled too; it was counted and then dropped because a newer refresh
        // had replaced it.
        QCOMPARE(MusicListPageTestAccess(&page).repliesHandled(), 2);
    }

    void releasedPageDropsTheReplyOnItsWay()
    {
        m_service.on("GET", QStringLiteral("/api/music/latest"), FakeResponse::ok(songList({1, 2})).delay(150));
        MusicListPage page(MusicListPage::Latest, nullptr);
        page.refresh();
        // The reply is held back for 150 ms, so the release happens while the request is still
        // open.
        page.releaseCachedData();
        // Without this wait the list would be empty simply because nothing had arrived yet. The
        // reply has to be handled and still leave no songs behind.
        QTRY_COMPARE(MusicListPageTestAccess(&page).repliesHandled(), 1);
        QVERIFY(page.songs().isEmpty());
        QVERIFY(page.scaffold()->list()->songs().isEmpty());
    }

    void refreshKeepingContentKeepsTheRowsUntilTheReply()
    {
        m_service.onSequence("GET", QStringLiteral("/api/music/ranking"),
                             {FakeResponse::ok(songList({1})), FakeResponse::ok(songList({4, 5})).delay(150)});
        MusicListPage page(MusicListPage::Hot, nullptr);
        // With no rows to keep, the call works like a first load.
        page.refreshKeepingContent();
        QTRY_COMPARE(TestTracks::idsOf(page.songs()), QList<int>{1});
        page.refreshKeepingContent();
        // The event loop has not run since the second request went out, so these two checks see
        // the page between request and reply: song 1 still listed and no status over it.
        QVERIFY(!page.scaffold()->isStatusShown());
        QCOMPARE(TestTracks::idsOf(page.scaffold()->list()->songs()), QList<int>{1});
        QTRY_COMPARE(TestTracks::idsOf(page.songs()), (QList<int>{4, 5}));
    }

    void dailyPageSignedOutSendsNothing()
    {
        TestSession::signIn(QString());
        // The route is scripted although no request is expected at first, because the second half
        // of the test, after signing in, needs it.
        m_service.on("GET", QStringLiteral("/api/user/recommendations/daily"), FakeResponse::ok(songList({1}, true)));
        MusicListPage page(MusicListPage::Daily, nullptr);
        page.refresh();
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("pleaseLoginFirst"));
        // The page is never shown, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the icon would appear together with the page.
        QVERIFY(page.scaffold()->statusIconLabel()->isVisibleTo(&page));
        QCOMPARE(page.scaffold()->countLabel()->text(), text("favoritePageSongCount").arg(0));
        QCOMPARE(m_service.requestCount(), 0);

        TestSession::signIn(QStringLiteral("tk"));
        // The same page object must recover: the refresh refused a moment ago has to go through
        // once there is a session.
        page.refresh();
        QTRY_COMPARE(TestTracks::idsOf(page.songs()), QList<int>{1});
    }

    void dailyRowsGoWithTheAccount_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("sign-out") << QString();
        QTest::newRow("another account") << QStringLiteral("other");
    }

    // Leaves two replies on their way, a duration for song 1 and a second list, and changes the
    // session before either arrives. The rows must vanish at once, and the late replies must not
    // bring any back.
    void dailyRowsGoWithTheAccount()
    {
        QFETCH(QString, next);
        m_service.onSequence("GET", QStringLiteral("/api/user/recommendations/daily"),
                             {FakeResponse::ok(songList({1}, true)), FakeResponse::ok(songList({2}, true)).delay(150)});
        m_service.on("GET", QStringLiteral("/api/music/info/:id"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("duration"), 120}}).delay(150));
        MusicListPage page(MusicListPage::Daily, nullptr);
        page.refresh();
        // The list is shown before its durations are known, so this wait ends while the info reply
        // is still being held back.
        QTRY_COMPARE(TestTracks::idsOf(page.songs()), QList<int>{1});
        page.refreshKeepingContent(); // its list reply and the duration reply are still on their way

        TestSession::signIn(next);
        // Checked without waiting: the change of session itself has to clear the page and its list
        // widget, not some later reply.
        QVERIFY(page.songs().isEmpty());
        QVERIFY(page.scaffold()->list()->songs().isEmpty());
        QTRY_COMPARE(MusicListPageTestAccess(&page).repliesHandled(), 3); // first list, late duration, late list
        QVERIFY(page.songs().isEmpty());
        QVERIFY(page.scaffold()->list()->songs().isEmpty());
    }

    void dailyDurationPass_data()
    {
        QTest::addColumn<bool>("withDurations");
        QTest::addColumn<int>("setSongs");
        // With durations the list widget is filled twice, once for the list and once when the
        // durations are in. If none is found, there is nothing new to show and the second filling
        // is left out.
        QTest::newRow("durations found") << true << 2;
        QTest::newRow("none found") << false << 1;
    }

    void dailyDurationPass()
    {
        QFETCH(bool, withDurations);
        QFETCH(int, setSongs);
        m_service.on("GET", QStringLiteral("/api/user/recommendations/daily"),
                     FakeResponse::ok(songList({1, 2, 3, 4}, true)));
        // The replies are spread out, 20 ms for song 1 up to 80 ms for song 4. Song 3 gets no
        // duration even in the first row, so the pass also has to cope with a gap.
        m_service.on("GET", QStringLiteral("/api/music/info/:id"), [withDurations](FakeExchange* ex) {
            const int id = ex->request().params.value(QStringLiteral("id")).toInt();
            QJsonObject info{{QStringLiteral("id"), id}};
            // The value is in milliseconds: song 1 gets 101000, which has to show up as 101
            // seconds.
            if (withDurations && id != 3)
                info.insert(QStringLiteral("durationMs"), 100000 + id * 1000);
            ex->respond(FakeResponse::ok(info).delay(id * 20));
        });
        MusicListPage page(MusicListPage::Daily, nullptr);
        page.refresh();
        // One reply for the list and one for each of its four songs.
        QTRY_COMPARE(MusicListPageTestAccess(&page).repliesHandled(), 5);
        QStringList infoPaths;
        for (const FakeRequest& r : m_service.requests()) {
            if (r.path.startsWith(QLatin1String("/api/music/info/")))
                infoPaths << r.path;
        }
        // Sorted so that the check does not depend on the order in which the requests reached the
        // service.
        infoPaths.sort();
        QCOMPARE(infoPaths, (QStringList{"/api/music/info/1", "/api/music/info/2", "/api/music/info/3",
                                         "/api/music/info/4"}));
        // Four separate replies still lead to a single second filling, so the durations are
        // collected first and applied together.
        QCOMPARE(page.scaffold()->setSongsCount(), setSongs);
        QList<int> durations;
        for (const MusicInfo& m : page.scaffold()->list()->songs())
            durations << m.duration;
        // The list itself says 200 for each song, yet the daily page shows 0 until the info
        // replies supply a value. Song 3 stays at 0.
        QCOMPARE(durations, withDurations ? (QList<int>{101, 102, 0, 104}) : (QList<int>{0, 0, 0, 0}));
    }

    void contextMenuEntries_data()
    {
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("downloaded");
        // Translation keys in the order of the menu. They are translated only when the test
        // compares them.
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("plain") << false << false << false
                               << QStringList{"favorite", "addToQueue", "downloadMusic", "addToPlaylist"};
        QTest::newRow("favourite and queued") << true << true << false
                                              << QStringList{"unfavorite", "removeFromQueue", "downloadMusic",
                                                             "addToPlaylist"};
        QTest::newRow("downloaded") << false << false << true
                                    << QStringList{"favorite", "addToQueue", "addToPlaylist"};
    }

    void contextMenuEntries()
    {
        QFETCH(bool, favourite);
        QFETCH(bool, queued);
        QFETCH(bool, downloaded);
        QFETCH(QStringList, keys);

        const int id = 41;
        m_service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(songList({id})));
        // Download records sit in a shared database, so those of an earlier row would change which
        // entries the menu offers.
        PlaylistDatabase::instance()->clearDownloads();
        if (downloaded) {
            const QString file = MusicDownloadManager::instance()->downloadDir() + QStringLiteral("/a.mp3");
            // The record is backed by a real file of 100 bytes, so the path it names exists on
            // disk.
            QVERIFY(TestFiles::write(file, QByteArray(100, 'x')));
            MusicInfo m;
            m.id = id;
            PlaylistDatabase::instance()->recordDownload(m, file);
        }
        QWidget window;
        window.resize(900, 700);
        // The page belongs to the window, which deletes it. The popup is later looked up below
        // that same window, so the page needs a parent here, unlike in most other tests.
        auto* page = new MusicListPage(MusicListPage::Hot, &window);
        page->resize(900, 700);
        window.show();
        page->refresh();
        QTRY_COMPARE(page->songs().size(), 1);
        if (favourite)
            page->setFavoritedMusicIds({id});
        // The queue takes the song object as the page holds it, so this has to wait until the
        // reply has filled the page.
        if (queued)
            PlaylistManager::instance()->addToPlaylist(page->songs().at(0));

        QSignalSpy addToPlaylist(page, &MusicListPage::addToPlaylist);
        // Calls the list's handler directly with a song and a global position, so the test does
        // not depend on where the row is drawn.
        page->scaffold()->list()->onContextMenu(page->songs().at(0), window.mapToGlobal(QPoint(100, 100)));
        auto* popup = window.findChild<SongContextMenuPopup*>();
        QVERIFY(popup);
        QStringList texts;
        for (const SongContextMenuPopup::Entry& e : popup->entries())
            texts << e.text;
        QStringList expected;
        for (const QString& k : keys)
            expected << I18n::instance()->tr(k);
        QCOMPARE(texts, expected);
        QCOMPARE(popup->entries().last().icon, "AddList");
        // Runs the entry's callback without a click. "Add to playlist" is last in all three rows,
        // so this works whichever other entries are present.
        popup->entries().last().action();
        QCOMPARE(addToPlaylist.count(), 1);
        popup->close();
    }

    void moreMenuEntriesAndBatchMode()
    {
        // The first reply is empty so that the menu can be seen without songs. The second serves
        // the refresh chosen from that menu.
        m_service.onSequence("GET", QStringLiteral("/api/music/ranking"),
                             {FakeResponse::ok(QJsonArray()), FakeResponse::ok(songList({1, 2}))});
        MusicListPage page(MusicListPage::Hot, nullptr);
        page.resize(900, 700);
        page.show();
        page.refresh();
        QTRY_COMPARE(MusicListPageTestAccess(&page).repliesHandled(), 1);

        QPushButton* more = page.scaffold()->moreButton();
        const QString off = QStringLiteral(" (disabled)");
        // Opening the menu with a text also triggers the entry of that name. Without songs the
        // three entries that act on the list are disabled, while refresh stays available as the
        // way out; "-" marks a separator.
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(more, text("refresh"))),
                 (QStringList{text("downloadAll") + off, text("addAllToQueue") + off, "-", text("batchManage") + off,
                              "-", text("refresh")}));
        QTRY_COMPARE(page.songs().size(), 2); // the menu's refresh fetched again

        QSignalSpy downloadAll(&page, &MusicListPage::downloadAllRequested);
        // Now that there are songs, the same entries come without the disabled mark, and choosing
        // the first one must emit the signal exactly once.
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(more, text("downloadAll"))),
                 (QStringList{text("downloadAll"), text("addAllToQueue"), "-", text("batchManage"), "-",
                              text("refresh")}));
        QCOMPARE(downloadAll.count(), 1);

        PopupMenuProbe::open(more, text("batchManage"));
        QVERIFY(page.scaffold()->isBatchMode());
        // Batch mode hides the normal row of actions, and leaving it has to bring that row back.
        QVERIFY(page.scaffold()->actionRow()->isHidden());
        page.refresh(); // a refresh leaves batch mode
        QVERIFY(!page.scaffold()->isBatchMode());
        QVERIFY(page.scaffold()->actionRow()->isVisible());
    }

    void backButtonAndTexts()
    {
        MusicListPage page(MusicListPage::Latest, nullptr);
        QSignalSpy back(&page, &MusicListPage::backRequested);
        page.show();
        QTest::mouseClick(page.backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        QCOMPARE(page.scaffold()->titleLabel()->text(), text("latestMusic"));
        QCOMPARE(page.descriptionLabel()->text(), text("latestMusicDesc"));
        // The page was never refreshed, so this is the text it starts out with.
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("loading"));
    }

    // The page's back button reads as a way back, not as a player control:
    // the back arrow of the title bar (never the previous-track icon) and a
    // tool tip that says so, in the language of the moment.
    void backButtonIsABackArrow()
    {
        MusicListPage page(MusicListPage::Hot, nullptr);
        QPushButton* backButton = page.backButton();
        // Brings the icon to the same size and pixel format as the reference images below, because
        // comparing two images is meaningful only when both are made alike.
        const auto shown = [backButton] {
            return backButton->icon().pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        // The same icon may be drawn in a bright or a dark ink. The test does not fix which one
        // applies and accepts either.
        const QColor ink(244, 246, 255, 210);
        const QColor lightInk(33, 37, 41, 210);
        const auto icon = [](const char* name, const QColor& colour) {
            return QIcon(Icons::renderNamed(name, 20, colour))
                .pixmap(QSize(20, 20))
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        };
        const QImage image = shown();
        QVERIFY(image == icon("NavigateBefore", ink) || image == icon("NavigateBefore", lightInk));
        // The arrow must match in one of the inks, and the previous-track icon must match in
        // neither.
        QVERIFY(image != icon("SkipPrev", ink) && image != icon("SkipPrev", lightInk));
        QCOMPARE(backButton->toolTip(), text("back"));
        QCOMPARE(backButton->accessibleName(), text("back"));

        I18n::instance()->setLanguage(I18n::EnUS);
        page.retranslate();
        // Compared with the literal word, not with a lookup, so the test fails if the button
        // merely repeats whatever the translation table returns.
        QCOMPARE(backButton->toolTip(), QStringLiteral("Back"));
        // The language is shared by the process, so the test switches away from English again
        // before it ends.
        I18n::instance()->setLanguage(I18n::ZhCN);
        page.retranslate();
        QCOMPARE(backButton->toolTip(), text("back"));
    }

    // The floating buttons (locate the playing song, back to the top) never
    // lie over a row's controls: every button of every row in view stays
    // reachable, the fourth row's "···" included, at the chart page's sizes
    // in 1024x700 and 1200x800 windows.
    void floatingButtonsLeaveTheRowsControlsFree_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::newRow("1024x700 window") << QSize(800, 520);
        QTest::newRow("1200x800 window") << QSize(976, 620);
    }

    void floatingButtonsLeaveTheRowsControlsFree()
    {
        QFETCH(QSize, pageSize);
        QList<int> ids;
        // Forty songs make the list far longer than the page, so it can scroll and song 30 lies
        // out of view at the positions tried below.
        for (int id = 1; id <= 40; ++id)
            ids << id;
        m_service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(songList(ids)));
        MusicListPage page(MusicListPage::Hot, nullptr);
        page.resize(pageSize);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.refresh();
        QTRY_COMPARE(page.songs().size(), 40);
        SongListWidget* list = page.scaffold()->list();
        list->setCurrentPlayingId(30);
        QPushButton* locate = list->scrollToPlayingButton();
        QPushButton* toTop = list->scrollToTopButton();

        // The second position is 3 * 82 + 40 = 286. That is past the 100 from which the
        // back-to-top button is expected, so the first pass checks one floating button and the
        // second checks both.
        for (int scroll : {0, 3 * 82 + 40}) {
            list->scrollArea()->verticalScrollBar()->setValue(scroll);
            // Binds the cards to the rows now in view at once, so that the loop below does not
            // walk the cards of the previous position.
            list->updateVisibleRowsNow();
            QTRY_VERIFY(locate->isVisible());
            QCOMPARE(toTop->isVisible(), scroll > 100);
            QList<QPushButton*> floating{locate};
            if (toTop->isVisible())
                floating << toTop;
            QWidget* viewport = list->scrollArea()->viewport();
            // The viewport, the controls and the floating buttons have different parents. All
            // rectangles are mapped to the page first, since only then can they be compared.
            const QRect inView(viewport->mapTo(&page, QPoint(0, 0)), viewport->size());
            int checked = 0;
            for (int row : list->boundRows()) {
                SongCardWidget* card = list->cardForRow(row);
                for (QAbstractButton* control : card->findChildren<QAbstractButton*>()) {
                    // Controls that a card keeps hidden cannot be covered, and a bound row may lie
                    // partly or wholly outside the viewport; both kinds are skipped.
                    if (!control->isVisibleTo(card))
                        continue;
                    const QRect at(control->mapTo(&page, QPoint(0, 0)), control->size());
                    if (!inView.intersects(at))
                        continue;
                    ++checked;
                    for (QPushButton* button : floating) {
                        const QRect buttonAt(button->mapTo(&page, QPoint(0, 0)), button->size());
                        QVERIFY2(!buttonAt.intersects(at),
                                 qPrintable(QStringLiteral("row %1 %2 under a floating button")
                                                .arg(row)
                                                .arg(control->objectName())));
                    }
                }
            }
            // Guards against an empty pass: had every control been skipped, no overlap would have
            // been tested and the loop would prove nothing.
            QVERIFY(checked > 0);
        }

        // The fourth row's "···" takes the click.
        list->scrollArea()->verticalScrollBar()->setValue(0);
        list->updateVisibleRowsNow();
        // Rows count from 0, so 3 is the fourth row.
        QAbstractButton* more = list->cardForRow(3)->findChild<QAbstractButton*>(QStringLiteral("songCardMore"));
        QVERIFY(more && more->isVisible());
        const QPoint centre = more->mapTo(&page, more->rect().center());
        // childAt returns the widget that lies on top at that point, so a floating button over the
        // centre would be returned instead. The cast gives both sides of the comparison the same
        // type.
        QCOMPARE(page.childAt(centre), static_cast<QWidget*>(more));
    }

    // The demo service's chart rows: the durations the search page shows
    // (short tracks included) and, on the latest page, the upload times.
    void demoRowsShowDurationsAndUploadTimes_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("hot") << int(MusicListPage::Hot);
        QTest::newRow("latest") << int(MusicListPage::Latest);
    }

    void demoRowsShowDurationsAndUploadTimes()
    {
        QFETCH(int, type);
        const QList<FakeMusicCatalogue::Track> catalogue = FakeMusicCatalogue::demoTracks();
        FakeMusicCatalogue::install(m_service, catalogue);
        MusicListPage page(MusicListPage::Type(type), nullptr);
        // The page is made tall because the loop below expects a card for every row, and cards are
        // bound only to rows around the visible part.
        page.resize(1000, 900);
        page.show();
        page.refresh();
        QTRY_COMPARE(page.songs().size(), catalogue.size());
        SongListWidget* list = page.scaffold()->list();
        list->updateVisibleRowsNow();
        // Row numbers serve as index into the catalogue, the page and the cards alike, so this
        // also checks that the page keeps the order of the reply.
        for (int row = 0; row < catalogue.size(); ++row) {
            const FakeMusicCatalogue::Track& track = catalogue.at(row);
            const MusicInfo& song = page.songs().at(row);
            QCOMPARE(song.id, track.id);
            QCOMPARE(song.duration, track.durationSec);
            SongCardWidget* card = list->cardForRow(row);
            QVERIFY(card);
            const QString duration = card->findChild<QLabel*>(QStringLiteral("songCardDuration"))->text();
            // Minutes and seconds are both padded to two digits: a track of 4 seconds reads 00:04
            // and one of 215 seconds reads 03:35.
            QCOMPARE(duration, QStringLiteral("%1:%2")
                                   .arg(track.durationSec / 60, 2, 10, QLatin1Char('0'))
                                   .arg(track.durationSec % 60, 2, 10, QLatin1Char('0')));
            if (type == MusicListPage::Latest) {
                QCOMPARE(song.uploadTime, FakeMusicCatalogue::uploadedAt(row).toMSecsSinceEpoch());
                QVERIFY(!card->secondaryColumnText().isEmpty());
                // A dash in the column would mean that no time was shown, so being non-empty is
                // not enough.
                QVERIFY(card->secondaryColumnText() != QStringLiteral("—"));
            }
        }
    }
};

QTEST_MAIN(TestMusicListPage)
#include "tst_musiclistpage.moc"

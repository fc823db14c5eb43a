/*
 * Drives the search page as a user would and checks it against a fake music service that answers
 * with prepared replies. A search sends three requests, for songs, playlists and artists; the
 * tests set the routes, start the search, wait for the replies and then look at both the page and
 * the requests the service recorded. The service, the API client and several singletons are
 * shared, so init() puts routes, sign-in and play queue back before each test and data row. One
 * test also joins a room on a fake listen-together server and leaves it again.
 */
#include "pages/browse/SearchPage.h"

#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/CoverGridHost.h"
#include "pages/browse/CoverListCard.h"
#include "pages/browse/SearchPageTestAccess.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"
#include "support/ToastRecorder.h"

#include <QEnterEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Expected texts go through the same translation table as the page, so the tests do not depend on
// the language in use.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// `count` songs from `firstId` on, titled after `keyword`.
QJsonArray songs(const QString& keyword, int firstId, int count)
{
    // Ids run on without gaps: songs("k", 51, 50) gives ids 51 to 100, titled "k 51" to "k 100".
    // That lets a test see where a second page was joined on.
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), firstId + i},
                                {QStringLiteral("title"), QStringLiteral("%1 %2").arg(keyword).arg(firstId + i)},
                                {QStringLiteral("artist"), QStringLiteral("A")},
                                {QStringLiteral("duration"), 180}});
    return list;
}

// The total is independent of the number of results, so a test can let them disagree, as with
// total 0 and 30 results. The page fields stay the same, even when the reply stands for the second
// page.
FakeResponse songReply(int total, const QJsonArray& results)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("total"), total},
                                        {QStringLiteral("page"), 1},
                                        {QStringLiteral("pageSize"), 50},
                                        {QStringLiteral("results"), results}});
}

// Carries its success flag beside the results, unlike songReply(), which leaves the outer form to
// FakeResponse::ok().
FakeResponse playlistReply(const QJsonArray& list)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("results"), list}});
}

// Holds one artist object and no list; an empty object stands for "no such artist".
FakeResponse artistReply(const QJsonObject& artist)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("artist"), artist}});
}

// Reads the keyword from the JSON body of the request. A body without it gives an empty string,
// not an error.
QString queryOf(const FakeRequest& r)
{
    return r.json().value(QStringLiteral("query")).toString();
}

// Finds a button by its translated text, hidden ones included, and gives null if none matches. The
// page must therefore show the language that is set at the time of the call.
QPushButton* rowButton(SearchPage& page, const char* key)
{
    for (QPushButton* b : page.scaffold()->actionRow()->findChildren<QPushButton*>()) {
        if (b->text() == text(key))
            return b;
    }
    return nullptr;
}

// Delivers an enter event directly; the real pointer is not moved.
void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

// The same constants set the routes and count the requests, so the two cannot drift apart.
const QString kSongs = QStringLiteral("/api/music/search");
const QString kPlaylists = QStringLiteral("/api/playlists/search");
const QString kArtists = QStringLiteral("/api/artists/search");

} // namespace

// The search page against the fake service: the three requests of a search,
// song paging, the playlist grid, the artist tiles and batch mode.
class TestSearchPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    FakeTogetherRoom m_room;
    // Null until initTestCase() has pointed the API base at the fake service; the test object owns
    // it as its parent.
    ApiClient* m_api = nullptr;

    // A page with a 600 px song list, shown.
    std::unique_ptr<SearchPage> makePage()
    {
        auto page = std::make_unique<SearchPage>(m_api, nullptr);
        // The scroll positions in the paging tests are worked out from this height, so changing it
        // means changing those numbers too.
        page->scaffold()->list()->setFixedHeight(600);
        page->resize(900, 1100);
        // isVisible() is false for each child of a window that is not shown, so the visibility
        // checks need this.
        page->show();
        return page;
    }

    void scrollTo(SearchPage& page, int value)
    {
        QScrollBar* bar = page.scaffold()->list()->scrollArea()->verticalScrollBar();
        // The range grows only after new rows are laid out, and setValue() would silently stop at
        // the old maximum, so the range is awaited first. On a time-out the macro leaves just this
        // helper: the failure is recorded, but the calling test goes on.
        QTRY_VERIFY(bar->maximum() >= value);
        bar->setValue(value);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        // Both servers must listen before their addresses are used, hence the checks ahead of
        // setting the base.
        QVERIFY(m_room.listen());
        // Keeps the pause before a reconnection attempt short, so the room test need not sit one
        // out.
        TogetherRoomClient::instance()->setReconnectIntervalMs(10);
        Theme::setApiBase(m_service.baseUrl().toString());
        AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        m_api = new ApiClient(this);
    }

    void init()
    {
        // Qt Test calls this before each test and each data row. The reset comes first, because
        // the tests count requests exactly and the default routes are set on top of it.
        m_service.reset();
        // Playlists and artists get an empty answer by default, so a test about songs need not
        // care for them. Songs have no default: a test that searches sets that route itself.
        m_service.on("POST", kPlaylists, playlistReply({}));
        m_service.on("POST", kArtists, FakeResponse::fail(404, QStringLiteral("none")));
        TestSession::signIn(QStringLiteral("tk"));
        // The queue belongs to a singleton and would otherwise carry songs from one test into the
        // next; actionRowAndBatchMode() expects it empty.
        PlaylistManager::instance()->clearPlaylist();
    }

    void blankKeywordShowsHintAndAsksNothing()
    {
        m_service.on("POST", kSongs, songReply(1, songs(QStringLiteral("k"), 1, 1)));
        auto page = makePage();
        // Three spaces count as no keyword: the hint stays and the title is a dash.
        page->search(QStringLiteral("   "));
        QVERIFY(page->hintBlock()->isVisible());
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("—"));
        QVERIFY(!page->suffixLabel()->isVisible());
        QVERIFY(!page->scaffold()->actionRow()->isVisible());

        // The blanks around the keyword are trimmed, so the title and the query sent both read
        // "k".
        page->search(QStringLiteral(" k "));
        QVERIFY(!page->hintBlock()->isVisible());
        QVERIFY(page->suffixLabel()->isVisible());
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), 1);
        // The blank search sent nothing: the first request of each kind is k's.
        for (const QString& path : {kSongs, kPlaylists, kArtists}) {
            // Counted after the second search: a request sent for the blank keyword would make it
            // two, or come first with another query.
            QCOMPARE(m_service.requestsTo(path).size(), 1);
            QCOMPARE(queryOf(m_service.requestsTo(path).at(0)), QStringLiteral("k"));
        }
        QVERIFY(page->scaffold()->actionRow()->isVisible());
        // The fake song has no cover field, so the address is built from its id, here 1.
        QCOMPARE(page->songResults().at(0).coverUrl, m_service.baseUrl().toString() + "/api/music/cover/1");
    }

    void loadMoreFollowsTotal_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("more");
        // The button depends on the total being larger than what is loaded. A total of 0 beside 30
        // results means no more, 30 of 30 is complete, and 50 of 120 leaves 70 to fetch.
        QTest::newRow("total 0, 30 results") << 0 << 30 << false;
        QTest::newRow("total 30, 30 results") << 30 << 30 << false;
        QTest::newRow("total 120, 50 results") << 120 << 50 << true;
    }

    void loadMoreFollowsTotal()
    {
        QFETCH(int, total);
        QFETCH(int, count);
        QFETCH(bool, more);
        // A route set this way answers repeatedly, so the request for a second page gets the same
        // reply.
        m_service.on("POST", kSongs, songReply(total, songs(QStringLiteral("k"), 1, count)));
        auto page = makePage();
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), count);
        QCOMPARE(page->loadMoreButton()->isVisible(), more);
        if (more) {
            QCOMPARE(page->loadMoreButton()->text(), text("loadMore"));
            QVERIFY(page->loadMoreButton()->isEnabled());
        }
        // The end of the list: rows of 82 px plus 74 px, less the 600 px in view. That is 1934 for
        // 30 songs and 3574 for 50, well past the 3380 at which 50 songs ask for more.
        scrollTo(*page, count * 82 + 74 - 600);
        // Checked with no event loop in between, so the request must start within the scroll
        // itself, and must not start when there is nothing more.
        QCOMPARE(page->isSongRequestOutstanding(), more);
        QTRY_COMPARE(m_service.requestsTo(kSongs).size(), more ? 2 : 1);
    }

    // 50 songs in a 600 px list ask for page 2 at 3380 (50 × 82 − 120 − 600),
    // once, and nothing more while it is outstanding.
    void scrollingAsksForTheNextPageOnce()
    {
        // The second reply is held back 300 ms, which leaves time to look at the page while the
        // request is outstanding.
        m_service.onSequence("POST", kSongs,
                             {songReply(120, songs(QStringLiteral("k"), 1, 50)),
                              songReply(120, songs(QStringLiteral("k"), 51, 50)).delay(300)});
        auto page = makePage();
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), 50);
        // The positions below hold for this height alone, so it is confirmed before they are used.
        QCOMPARE(page->scaffold()->list()->height(), 600);

        // One pixel short of the limit asks for nothing; the next pixel does.
        scrollTo(*page, 3379);
        QVERIFY(!page->isSongRequestOutstanding());
        scrollTo(*page, 3380);
        QVERIFY(page->isSongRequestOutstanding());
        QVERIFY(!page->loadMoreButton()->isEnabled());
        QCOMPARE(page->loadMoreButton()->text(), text("loading"));
        scrollTo(*page, 3500); // outstanding: nothing more
        // The button is disabled while loading, and click() on a disabled button does nothing, so
        // neither this nor the scroll may add a request.
        page->loadMoreButton()->click();
        // With 100 rows the limit moves to 100 × 82 − 120 − 600 = 7480, so the position 3500 does
        // not at once ask for a third page.
        QTRY_COMPARE(page->songResults().size(), 100);
        QCOMPARE(m_service.requestsTo(kSongs).size(), 2);
        // The new songs are appended: index 50 holds the first song of the second page.
        QCOMPARE(page->songResults().at(50).id, 51);
        // 100 of 120 are loaded, so the button is offered again.
        QVERIFY(page->loadMoreButton()->isVisible());
        QVERIFY(page->loadMoreButton()->isEnabled());
    }

    // A failed further page keeps the rows and hides the button; scrolling
    // asks for it again. A further page that is ok but empty ends paging.
    void furtherPageFailsOrComesBackEmpty()
    {
        // The replies are used up in this order: a full first page, a failure, then a success
        // without songs.
        m_service.onSequence("POST", kSongs,
                             {songReply(120, songs(QStringLiteral("k"), 1, 50)),
                              FakeResponse::fail(500, QStringLiteral("busy")), songReply(120, {})});
        auto page = makePage();
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), 50);
        scrollTo(*page, 3400);
        QTRY_VERIFY(!page->isSongRequestOutstanding());
        QCOMPARE(page->songResults().size(), 50);
        QVERIFY(!page->scaffold()->isStatusShown());
        QVERIFY(!page->loadMoreButton()->isVisible());
        // The failure hides the button but does not end paging; this flag is what lets the next
        // scroll try again.
        QVERIFY(page->hasMoreSongs());

        // The bar already stands at 3400, and setting the same value again would signal no change.
        // Going back below 3380 first makes the limit be crossed anew.
        scrollTo(*page, 3300);
        scrollTo(*page, 3400);
        QTRY_COMPARE(m_service.requestsTo(kSongs).size(), 3);
        QTRY_VERIFY(!page->isSongRequestOutstanding());
        QCOMPARE(page->songResults().size(), 50);
        // The total still says 120, but an empty page overrides it; otherwise each scroll to the
        // end would ask again without result.
        QVERIFY(!page->hasMoreSongs());
        scrollTo(*page, 3300);
        scrollTo(*page, 3450);
        QVERIFY(!page->isSongRequestOutstanding());
        QCOMPARE(m_service.requestsTo(kSongs).size(), 3);
    }

    void failedOrEmptyFirstPageShowsEmptyText()
    {
        m_service.on("POST", kSongs, FakeResponse::fail(500, QStringLiteral("x")));
        auto page = makePage();
        // The keyword contains tags, to show that the empty texts repeat it literally and do not
        // render it as bold.
        page->search(QStringLiteral("<b>k</b>"));
        // A failed first page is treated like one without results: there are no rows to keep, so
        // the empty text takes their place.
        QTRY_VERIFY(page->scaffold()->isStatusShown());
        QCOMPARE(page->scaffold()->statusTextLabel()->text(), text("searchEmptySongs").arg("<b>k</b>"));
        QCOMPARE(page->scaffold()->statusTextLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!page->loadMoreButton()->isVisible());
        // The playlist tab is not the current one, so isVisible() would be false in any case.
        // isHidden() asks whether the block itself was hidden.
        QTRY_VERIFY(!page->playlistEmptyLabel()->parentWidget()->isHidden());
        QVERIFY(page->playlistScrollArea()->isHidden());
        QCOMPARE(page->playlistEmptyLabel()->text(), text("searchEmptyPlaylists").arg("<b>k</b>"));
        QCOMPARE(page->playlistEmptyLabel()->textFormat(), Qt::PlainText);
        // The artist route answers 404 by default, which the page shows as nothing found.
        QTRY_COMPARE(page->artistEmptyLabel()->text(), text("searchEmptyArtists").arg("<b>k</b>"));
    }

    // A short empty-state text on a wide page stays on one line: the label
    // gets the width of its block, not a guess that is a character short.
    void emptyTextsStayOnOneLine_data()
    {
        // The tab is kept as a number because it serves twice: cast back to choose the tab, and as
        // the index into the list of labels.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("songs") << int(SearchPage::Songs) << "zzqqxx";
        QTest::newRow("playlists") << int(SearchPage::Playlists) << "zzqqxx";
        QTest::newRow("artists") << int(SearchPage::Artists) << "zzqqxx";
        // An empty keyword means that no search is made and the start hint is measured instead.
        QTest::newRow("start hint") << int(SearchPage::Songs) << "";
    }

    void emptyTextsStayOnOneLine()
    {
        QFETCH(int, tab);
        QFETCH(QString, keyword);
        m_service.on("POST", kSongs, songReply(0, {}));
        auto page = makePage();
        QLabel* label = nullptr;
        if (keyword.isEmpty()) {
            label = page->hintBlock()->findChild<QLabel*>();
        } else {
            page->search(keyword);
            page->setActiveTab(SearchPage::Tab(tab));
            QTRY_VERIFY(page->scaffold()->isStatusShown());
            QTRY_VERIFY(!page->artistEmptyLabel()->parentWidget()->isHidden());
            // The order must be that of the Tab enum, as the row's tab number picks the label from
            // it.
            const QList<QLabel*> labels{page->scaffold()->statusTextLabel(), page->playlistEmptyLabel(),
                                        page->artistEmptyLabel()};
            label = labels.at(tab);
        }
        QVERIFY(label && !label->text().isEmpty());
        QTRY_VERIFY(label->isVisible());
        // Lets pending layout work finish, so that the label has its final size when measured.
        QApplication::processEvents();
        const QFontMetrics metrics(label->font());
        // Makes sure the case is the intended one: a text under half the page's width has room
        // enough, so a second line could not be excused by lack of space.
        QVERIFY(metrics.horizontalAdvance(label->text()) < page->width() / 2);
        // One line: as high as the text would be with all the room it wants.
        QCOMPARE(label->height(), label->heightForWidth(4 * page->width()));
        QVERIFY(label->contentsRect().width() >= metrics.horizontalAdvance(label->text()));
    }

    // The tabs name what each holds, in one number, and follow a language
    // switch.
    void tabsReadAsTheirContents()
    {
        auto page = makePage();
        // Takes the language by value before the first switch and puts it back on leaving, also
        // when a failed check returns early. Later tests look buttons up by their translated text.
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        const auto tabTexts = [&page] {
            QStringList texts;
            for (QPushButton* button : page->findChild<QWidget*>(QStringLiteral("searchTabBar"))->findChildren<QPushButton*>())
                texts << button->text();
            return texts;
        };
        I18n::instance()->setLanguage(I18n::EnUS);
        // The page is told to renew its texts after the switch, before they are read.
        page->retranslate();
        QCOMPARE(tabTexts(), (QStringList{QStringLiteral("Songs"), QStringLiteral("Playlists"), QStringLiteral("Artists")}));
        I18n::instance()->setLanguage(I18n::ZhCN);
        page->retranslate();
        QCOMPARE(tabTexts(), (QStringList{QStringLiteral("歌曲"), QStringLiteral("歌单"), QStringLiteral("歌手")}));
    }

    // A second search made while the first's replies are still on their way
    // sends its own requests; the first's late replies are dropped on every tab.
    void olderSearchRepliesAreDropped()
    {
        // The old search's replies are held until the new one has shown its own.
        QList<QPair<QPointer<FakeExchange>, FakeResponse>> held;
        // Wraps a reply maker into a route handler. Requests for "old" are set aside with their
        // finished reply, and others are answered at once, so the test itself decides when the
        // late replies go out.
        const auto byQuery = [&held](const std::function<FakeResponse(bool old)>& make) {
            return [&held, make](FakeExchange* ex) {
                const bool old = queryOf(ex->request()) == QLatin1String("old");
                if (old)
                    held.append({QPointer<FakeExchange>(ex), make(true)});
                else
                    ex->respond(make(false));
            };
        };
        // The two searches differ in number, ids and titles, so a reply that got mixed in would
        // show.
        m_service.on("POST", kSongs, byQuery([](bool old) {
            return songReply(old ? 3 : 2, old ? songs("old", 1, 3) : songs("new", 10, 2));
        }));
        m_service.on("POST", kPlaylists, byQuery([](bool old) {
            return playlistReply({QJsonObject{{QStringLiteral("id"), old ? 1 : 2},
                                              {QStringLiteral("name"), old ? "old" : "new"}}});
        }));
        m_service.on("POST", kArtists, byQuery([](bool old) {
            return artistReply(QJsonObject{{QStringLiteral("name"), old ? "old" : "new"}});
        }));
        auto page = makePage();
        const auto sent = [this] {
            return m_service.requestsTo(kSongs).size() + m_service.requestsTo(kPlaylists).size()
                + m_service.requestsTo(kArtists).size();
        };
        page->search(QStringLiteral("old"));
        // The old requests must have reached the service before the second search starts;
        // otherwise there would be no late replies to drop.
        QTRY_COMPARE(sent(), 3);
        page->search(QStringLiteral("new"));
        QTRY_COMPARE(sent(), 6);
        QTRY_COMPARE(page->songResults().size(), 2);
        QTRY_COMPARE(page->playlistCards().size(), 1);
        QTRY_COMPARE(page->artistTiles().size(), 1);
        QCOMPARE(held.size(), 3);
        for (auto& [exchange, response] : held) {
            // The pointer turns null if the exchange is gone. Here it must still be there, or the
            // late reply could not be sent at all.
            QVERIFY(exchange);
            exchange->respond(response);
        }
        // A dropped reply changes nothing to be seen, so this count is the one sign that all three
        // have arrived. Without the wait, the checks below could pass before the page had handled
        // them.
        QTRY_COMPARE(SearchPageTestAccess(page.get()).staleRepliesDropped(), 3);
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("new"));
        QCOMPARE(page->songResults().size(), 2);
        QCOMPARE(page->songResults().at(0).title, QStringLiteral("new 10"));
        QCOMPARE(page->playlistCards().size(), 1);
        QCOMPARE(page->playlistCards().at(0)->data().id, 2);
        QCOMPARE(page->artistTiles().size(), 1);
        QCOMPARE(page->artistTiles().at(0)->findChild<QLabel*>("searchArtistName")->text(), QStringLiteral("new"));
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cell");
        // Two cells of 236 px take 472 of 500 px and five of 162 px take 810 of 900; the rest goes
        // to gaps and margins. At least one column remains, and its cell stays 160 px even when
        // the width is just 40.
        QTest::newRow("500") << 500 << 2 << 236;
        QTest::newRow("900") << 900 << 5 << 162;
        QTest::newRow("168") << 168 << 1 << 160;
        QTest::newRow("40") << 40 << 1 << 160;
    }

    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(int, cell);
        int cellWidth = 0;
        // Returns the number of columns and writes the cell's width through the pointer.
        QCOMPARE(SearchPage::gridColumns(width, &cellWidth), columns);
        QCOMPARE(cellWidth, cell);
    }

    // Playlist cards: counts, covers that never resolve to a local file, a
    // grid laid out again (not rebuilt) on resize, and the play button opening.
    void playlistGrid()
    {
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("cover.png"));
        QImage img(8, 8, QImage::Format_RGB32);
        // A real, readable picture: if the page did open local files, the first two cards would
        // show it and hasRealCover() would be true.
        img.fill(Qt::red);
        QVERIFY(img.save(local));
        m_service.on("POST", kSongs, songReply(0, {}));
        // One card for each way a cover may be given: a file address, a bare local path, an empty
        // cover with song id 0, and no cover but song id 3.
        m_service.on("POST", kPlaylists,
                     playlistReply({QJsonObject{{"id", 5}, {"name", "<b>单</b>"}, {"musicCount", 12},
                                                {"firstMusicCover", QUrl::fromLocalFile(local).toString()}},
                                    QJsonObject{{"id", 6}, {"name", "b"}, {"firstMusicCover", local}},
                                    QJsonObject{{"id", 7}, {"name", "c"}, {"firstMusicCover", ""}, {"firstMusicId", 0}},
                                    QJsonObject{{"id", 8}, {"name", "d"}, {"firstMusicId", 3}}}));
        auto page = makePage();
        page->setActiveTab(SearchPage::Playlists);
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->playlistCards().size(), 4);
        const QList<CoverListCard*> cards = page->playlistCards();
        QCOMPARE(cards.at(0)->findChild<QLabel*>("coverListCount")->text(), QStringLiteral("12"));
        QCOMPARE(cards.at(0)->findChild<QLabel*>("coverListTitle")->text(), QStringLiteral("<b>单</b>"));
        // A file address is dropped altogether, whereas the bare path of the next card is taken as
        // a path on the service.
        QCOMPARE(cards.at(0)->data().coverUrl, QString());
        QVERIFY(cards.at(1)->data().coverUrl.startsWith(m_service.baseUrl().toString()));
        QCOMPARE(cards.at(2)->data().coverUrl, QString());
        // Without a cover of its own, the list borrows that of its first song. Id 0, on the card
        // before, does not count as a song.
        QCOMPARE(cards.at(3)->data().coverUrl, m_service.baseUrl().toString() + "/api/music/cover/3");
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/3")).size(), 1);
        // The local path turns up as a request to the service, which shows that it was not read
        // from disk.
        QTRY_VERIFY(!m_service.requestsTo(local).isEmpty());
        QVERIFY(!cards.at(0)->hasRealCover());
        QVERIFY(!cards.at(1)->hasRealCover());

        for (int width : {500, 900, 1300}) {
            page->resize(width + 48, 1100);
            // The layout follows a resize with some delay. Viewport and grid host must agree
            // before the cell width worked out from the viewport can be compared with a card.
            QTRY_COMPARE(page->playlistScrollArea()->viewport()->width(), page->playlistGridHost()->width());
            int cell = 0;
            SearchPage::gridColumns(page->playlistScrollArea()->viewport()->width(), &cell);
            QTRY_COMPARE(cards.at(0)->width(), std::max(120, cell));
        }
        QCOMPARE(page->playlistCards(), cards); // laid out again, not rebuilt

        QSignalSpy opened(page.get(), &SearchPage::openPlaylist);
        // Puts the pointer over the card before its play button is clicked, as in real use.
        hover(cards.at(2));
        QTest::mouseClick(cards.at(2)->findChild<QPushButton*>("coverListPlayBtn"), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        // The third card carries id 7.
        QCOMPARE(opened.at(0).at(0).toInt(), 7);
    }

    void artistTile()
    {
        m_service.on("POST", kSongs, songReply(0, {}));
        m_service.on("POST", kArtists, artistReply(QJsonObject{{"name", "<i>歌手</i>"}, {"musicCount", 0}}));
        auto page = makePage();
        page->setActiveTab(SearchPage::Artists);
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->artistTiles().size(), 1);
        QWidget* tile = page->artistTiles().at(0);
        QCOMPARE(tile->findChild<QLabel*>("searchArtistName")->text(), QStringLiteral("<i>歌手</i>"));
        QCOMPARE(tile->findChild<QLabel*>("searchArtistName")->textFormat(), Qt::PlainText);
        // A count of 0 makes no label at all, not one that reads 0.
        QVERIFY(!tile->findChild<QLabel*>("searchArtistCount"));
        QSignalSpy opened(page.get(), &SearchPage::openArtist);
        QTest::mousePress(tile, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(opened.count(), 0);
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(opened.count(), 1);
        // The signal carries the artist as a map, with the name exactly as the service sent it.
        QCOMPARE(opened.at(0).at(0).toMap().value("name").toString(), QStringLiteral("<i>歌手</i>"));

        m_service.on("POST", kArtists, artistReply(QJsonObject{{"name", "B"}, {"musicCount", 4}}));
        page->search(QStringLiteral("b"));
        // There is one tile before and after, so the number alone cannot tell the searches apart.
        // The old pointer is merely compared and not followed, as that tile may be deleted by now.
        QTRY_VERIFY(page->artistTiles().size() == 1 && page->artistTiles().at(0) != tile);
        QCOMPARE(page->artistTiles().at(0)->findChild<QLabel*>("searchArtistCount")->text(),
                 text("favoritePageSongCount").arg(4));

        m_service.on("POST", kArtists, artistReply(QJsonObject{}));
        page->search(QStringLiteral("c"));
        QTRY_VERIFY(!page->artistEmptyLabel()->parentWidget()->isHidden());
        QVERIFY(page->artistTiles().isEmpty());
    }

    void actionRowAndBatchMode()
    {
        m_service.on("POST", kSongs, songReply(4, songs(QStringLiteral("k"), 1, 4)));
        auto page = makePage();
        // Created before the clicks, so that it can also show when no toast came.
        ToastRecorder toasts;
        QSignalSpy addAll(page.get(), &SearchPage::addAllToQueueRequested);
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), 4);
        SongPageScaffold* s = page->scaffold();
        QPushButton* addAllButton = rowButton(*page, "addAllToQueue");
        QVERIFY(addAllButton);
        // The page just hands its four songs on in a signal: it neither queues them nor shows a
        // toast.
        addAllButton->click();
        QCOMPARE(addAll.count(), 1);
        QCOMPARE(addAll.at(0).at(0).value<QList<MusicInfo>>().size(), 4);
        QCOMPARE(toasts.count(), 0);
        QVERIFY(PlaylistManager::instance()->playlist().isEmpty()); // the window queues them

        // Batch mode stays on over a search that brings songs, ends with one
        // that brings none.
        QPushButton* batchButton = rowButton(*page, "batchManage");
        QVERIFY(batchButton);
        batchButton->click();
        QVERIFY(s->isBatchMode());
        QVERIFY(s->batchBar()->isVisible());
        QVERIFY(!s->actionRow()->isVisible());
        page->setActiveTab(SearchPage::Playlists);
        // Leaving the song tab hides the bar but does not end batch mode, so the bar is back on
        // return.
        QVERIFY(!s->batchBar()->isVisible());
        page->setActiveTab(SearchPage::Songs);
        QVERIFY(s->batchBar()->isVisible());
        page->search(QStringLiteral("k2"));
        // Both searches bring four songs, so the size alone would not prove that the second one
        // was sent; the request count does.
        QTRY_COMPARE(m_service.requestsTo(kSongs).size(), 2);
        QTRY_COMPARE(page->songResults().size(), 4);
        QVERIFY(s->isBatchMode());
        QVERIFY(!s->actionRow()->isVisible());

        m_service.on("POST", kSongs, songReply(0, {}));
        page->search(QStringLiteral("none"));
        QTRY_VERIFY(s->isStatusShown());
        QVERIFY(!s->isBatchMode());
        QVERIFY(!s->batchBar()->isVisible());
        QVERIFY(!s->actionRow()->isVisible());
        // click() works on a hidden button as long as it is enabled, so the branch for an empty
        // list can be reached.
        addAllButton->click(); // hidden, but its empty case toasts
        QCOMPARE(toasts.texts(), QStringList{text("queueAddAllEmpty")});
        QCOMPARE(toasts.shown().at(0).durationMs, 3000);
    }

    // In a listen-together room the batch add-to-queue toast names the count
    // the room was sent (distinct online songs), not the selection's size.
    void batchQueueInRoomToastsRoomCount()
    {
        // init() has reset the music service, so the room's routes have to be installed again,
        // before the client joins.
        m_room.reset();
        m_room.install(m_service);
        // Four rows with the ids 1, 2, 2 and 3. The selection has four entries, but the room is
        // sent three different songs, so the toast must say 3.
        m_service.on("POST", kSongs,
                     songReply(4, QJsonArray{songs("k", 1, 1).at(0), songs("k", 2, 1).at(0), songs("k", 2, 1).at(0),
                                             songs("k", 3, 1).at(0)}));
        const QString roomId = m_room.createRoom();
        m_room.setQueue(roomId, {});
        TogetherRoomClient* client = TogetherRoomClient::instance();
        client->joinRoom(roomId);
        // Waits for both sides: the client counts as connected, and the server has received its
        // clock message. Connecting may take longer than the usual wait, hence the 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(client->isConnected() && !m_room.receivedOf(QStringLiteral("clock")).isEmpty(), 10000);

        auto page = makePage();
        ToastRecorder toasts;
        page->search(QStringLiteral("k"));
        QTRY_COMPARE(page->songResults().size(), 4);
        SongPageScaffold* s = page->scaffold();
        rowButton(*page, "batchManage")->click();
        s->list()->setBatchSelectAll(true);
        // Emits the bar's signal in place of a click on its button, so what is tested is how the
        // page handles it.
        Q_EMIT s->batchBar()->addToQueueRequested();
        QCOMPARE(toasts.texts(), QStringList{text("batchQueueAdded").arg(3)});
        QVERIFY(!s->isBatchMode());
        QTRY_VERIFY(s->actionRow()->isVisible());

        // The client is a singleton and would stay in the room for the tests that follow. Waiting
        // for the socket to close ends the connection within this test.
        client->leaveRoom();
        QTRY_COMPARE(m_room.openSocketCount(), 0);
    }

    void musicFromMap()
    {
        // A missing id reads as 0 and still gives a cover address, a song counts as playable
        // unless told otherwise, and −1 keeps an unknown play count apart from a real 0.
        const MusicInfo empty = SearchPage::musicFromMap({});
        QCOMPARE(empty.id, 0);
        QCOMPARE(empty.coverUrl, m_service.baseUrl().toString() + "/api/music/cover/0");
        QVERIFY(empty.playable);
        QCOMPARE(empty.playCount, -1);
        // The given cover path is passed over: the address is built from the id, here 9. The
        // lyrics flag arrives under the key "lrc".
        const MusicInfo m = SearchPage::musicFromMap(
            {{"id", 9}, {"playable", false}, {"lrc", true}, {"maxQuality", "sq"}, {"coverUrl", "/x.jpg"}});
        QVERIFY(!m.playable);
        QVERIFY(m.hasLyrics);
        QCOMPARE(m.maxQuality, QStringLiteral("sq"));
        QCOMPARE(m.coverUrl, m_service.baseUrl().toString() + "/api/music/cover/9");
    }
};

// Runs the slots in their order of declaration under a QApplication, which the page's widgets
// need.
QTEST_MAIN(TestSearchPage)
#include "tst_searchpage.moc"

/*
 * Runs HomePage against fake music services and checks what it shows, which signals it emits and
 * which requests it sends. The helpers find the page's widgets by object name, build replies and
 * compare cover colours. A test registers its replies and session first, then opens the page,
 * since the first load starts from the event loop soon after. Checks made with plain QCOMPARE or
 * QVERIFY straight after an action need the page to have reacted at once; the QTRY forms run the
 * event loop until a reply has been handled. The services are shared by the tests, so init()
 * resets them and cleanup() puts back the session and the language.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "pages/browse/DailyArtwork.h"
#include "pages/browse/DailyMixButton.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/PlaylistCard.h"
#include "service/ApiClient.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The lookup uses the language set at the time of the call, so expected texts must be read after a
// setLanguage(), not before.
QString text(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// A client whose manager a test may watch.
class ProbeClient : public ApiClient
{
public:
    using ApiClient::manager;
};

// The id doubles as the music count, and an id of 0 gives an entry the page has to skip.
QJsonObject playlist(int id, const QString& name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("musicCount"), id}};
}

// Keeps the order of the ids, which the tests later expect from the cards.
QJsonArray playlists(const QList<int>& ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(playlist(id, QStringLiteral("歌单 %1").arg(id)));
    return list;
}

// The personalized flag decides the section status: true leads to the
// "recommendPlaylistsPersonalized" text, false to the "recommendPlaylistsPopular" one.
FakeResponse recommended(const QList<int>& ids, bool personalized)
{
    return FakeResponse::json({{QStringLiteral("success"), true},
                               {QStringLiteral("personalized"), personalized},
                               {QStringLiteral("data"), playlists(ids)}});
}

// The page uses the client without owning it here. Callers declare the client before the page, so
// the page is destroyed first. The delay has to be set before the event loop runs, and the width
// of 700 fixes how many cards fit in a row.
std::unique_ptr<HomePage> openPage(ApiClient* api)
{
    auto page = std::make_unique<HomePage>(api);
    page->setFirstLoadDelayMs(0);
    page->resize(700, 1400);
    page->show();
    return page;
}

// Reads the ids in layout order. Items that are not cards fail the cast and are skipped, so a page
// showing only its empty label gives an empty list.
QList<int> cardIds(HomePage& page)
{
    QList<int> ids;
    QLayout* flow = page.findChild<QWidget*>(QStringLiteral("hpCardContainer"))->layout();
    for (int i = 0; i < flow->count(); ++i) {
        if (auto* card = qobject_cast<PlaylistCard*>(flow->itemAt(i)->widget()))
            ids << card->playlistId();
    }
    return ids;
}

// The widgets belong to the page and a reload can replace them, so tests call this again instead
// of keeping the list.
QList<PlaylistCard*> cards(HomePage& page)
{
    QList<PlaylistCard*> list;
    QLayout* flow = page.findChild<QWidget*>(QStringLiteral("hpCardContainer"))->layout();
    for (int i = 0; i < flow->count(); ++i) {
        if (auto* card = qobject_cast<PlaylistCard*>(flow->itemAt(i)->widget()))
            list << card;
    }
    return list;
}

// Null while the page has no such label, which lets a test wait for it to appear or check that it
// is absent.
QLabel* emptyLabel(HomePage& page)
{
    return page.findChild<QLabel*>(QStringLiteral("hpEmpty"));
}

QPushButton* refreshButton(HomePage& page)
{
    return page.findChild<QPushButton*>(QStringLiteral("hpRefreshBtn"));
}

DailyMixButton* entryOf(HomePage& page)
{
    return page.findChild<DailyMixButton*>(QStringLiteral("hpDailyRecommendEntry"));
}

// Searches below the daily entry, so "hpSubtitle" means the description here and never the
// greeting.
QLabel* dailyLabel(HomePage& page, const char* name)
{
    return entryOf(page)->findChild<QLabel*>(QLatin1String(name));
}

DailyArtwork* artwork(HomePage& page)
{
    return page.findChild<DailyArtwork*>(QStringLiteral("hpDailyCover"));
}

// The greeting under the heading (the daily entry's description shares its
// object name).
QLabel* greeting(HomePage& page)
{
    // Looking at direct children only keeps the search from descending into the daily entry and
    // finding its label instead.
    return page.findChild<QWidget*>(QStringLiteral("hpContainer"))
        ->findChild<QLabel*>(QStringLiteral("hpSubtitle"), Qt::FindDirectChildrenOnly);
}

// Takes the top left pixel to stand for the whole cover; showsCover() compares it with the middle
// of the artwork, so the fake covers have to be of one colour.
QColor coverColour(int id)
{
    return QImage::fromData(FakeMusicCatalogue::coverPng(id)).pixelColor(0, 0);
}

// Allows each channel to differ by 8, so a wanted red of 100 accepts 92 to 108. Ids used with this
// need covers further apart than that.
bool showsCover(HomePage& page, int id)
{
    const QImage shown = artwork(page)->pixmap().toImage();
    // A null image has no pixel to sample; returning false lets QTRY_VERIFY go on waiting.
    if (shown.isNull())
        return false;
    const QColor c = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    const QColor want = coverColour(id);
    return qAbs(c.red() - want.red()) <= 8 && qAbs(c.green() - want.green()) <= 8 && qAbs(c.blue() - want.blue()) <= 8;
}

// A marker on the artwork, so that a test sees when the page set something.
QImage markArtwork(HomePage& page)
{
    QPixmap marker(70, 70);
    marker.fill(Qt::magenta);
    artwork(page)->setPixmap(marker);
    return marker.toImage();
}

// Spaces after the closing brace are valid JSON whitespace, so only the size changes and not the
// meaning. The size must be at least that of the JSON: a 35-byte body brought to 1048576 bytes
// gains 1048541 spaces.
QByteArray padded(const QByteArray& json, qint64 size)
{
    return json + QByteArray(size - json.size(), ' ');
}

} // namespace

// QtTest calls init() and cleanup() around each test function and, where there is a matching _data
// function, around each of its rows, so no row sees the routes or requests of the row before.
class TestHomePage : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    FakeMusicService m_other; // another origin
    const QString m_dailyPath = QStringLiteral("/api/user/recommendations/daily");
    const QString m_recommendedPath = QStringLiteral("/api/playlists/recommended");

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // A failure here ends initTestCase(), and QtTest then runs none of the tests.
        QVERIFY(m_service.listen());
        QVERIFY(m_other.listen());
        // Set after listen(), because the address of the service is known only once it is
        // listening.
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Gives every test a guest session, working covers and an empty recommendation list. A test
    // that needs another answer registers the same path again, after this has run.
    void init()
    {
        m_service.reset();
        m_other.reset();
        // Serves the same PNG bytes that coverColour() decodes, so a cover's colour tells which id
        // the page asked for.
        m_service.on("GET", QStringLiteral("/api/music/cover/:id"), [](FakeExchange* ex) {
            const int id = ex->request().params.value(QStringLiteral("id")).toInt();
            ex->respond(FakeResponse::bytes(FakeMusicCatalogue::coverPng(id), "image/png"));
        });
        m_service.on("GET", m_recommendedPath, recommended({}, false));
        TestSession::signIn(QString());
    }

    // QtTest runs this after a failed test as well, so a test that stops halfway leaves neither
    // its account nor its language to the next.
    void cleanup()
    {
        TestSession::signIn(QString());
        I18n::instance()->setLanguage(I18n::ZhCN);
    }

    // Eight playlists, the second without a usable id: five cards in reply
    // order, wrapping in the page's width, each opening or playing its list.
    void fiveCardsFromEight()
    {
        // The entry with id 0 must not use up one of the five places: cutting to five first and
        // then dropping it would leave 1, 3, 4 and 5, without 6.
        m_service.on("GET", m_recommendedPath, recommended({1, 0, 3, 4, 5, 6, 7, 8}, true));
        ApiClient api;
        auto page = openPage(&api);
        // Checked before the first wait runs the event loop, so no reply can have been handled
        // yet.
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("hpLoading")));
        QTRY_COMPARE(cardIds(*page), (QList<int>{1, 3, 4, 5, 6}));
        QVERIFY(!page->findChild<QLabel*>(QStringLiteral("hpLoading")));
        QVERIFY(!emptyLabel(*page));
        QVERIFY(refreshButton(*page)->isEnabled());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("hpSectionStatus"))->text(), text("recommendPlaylistsPersonalized"));
        QCOMPARE(m_service.requestsTo(m_recommendedPath).size(), 1);
        QVERIFY(!m_service.requestsTo(m_recommendedPath).first().query.hasQueryItem(QStringLiteral("refresh")));

        // 652 px for the cards: three on the first row, two on the second.
        QTRY_COMPARE(cards(*page).at(3)->pos(), QPoint(0, 252));
        // The third card starts at 392, twice a step of 196. A fourth would start at 588 with only
        // 64 of the 652 pixels left, so it moves to the next row, at y 252.
        QCOMPARE(cards(*page).at(2)->pos(), QPoint(392, 0));
        // The container has to grow with the second row: 252 above it plus 236 for the row make
        // 488.
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("hpCardContainer"))->height() >= 488);

        QSignalSpy open(page.get(), &HomePage::navigateToPlaylist);
        QSignalSpy play(page.get(), &HomePage::playPlaylist);
        // Indexes count the cards shown, not the entries of the reply: index 1 is id 3, because id
        // 0 was dropped, and index 4 is id 6. A click at this point opens the list, while Space on
        // the focused card plays it.
        QTest::mouseClick(cards(*page).at(1), Qt::LeftButton, {}, QPoint(90, 200));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().first().toInt(), 3);
        cards(*page).at(4)->setFocus();
        QTest::keyClick(cards(*page).at(4), Qt::Key_Space);
        QCOMPARE(play.size(), 1);
        QCOMPARE(play.first().first().toInt(), 6);
    }

    // A failed refresh after a good load: the old cards stay, the button
    // disabled, until the answer replaces them by the empty label.
    void failureAfterSuccess()
    {
        // The first request takes the first reply and the refresh the second. The delay leaves
        // time to look at the page while the refresh is still under way.
        m_service.onSequence("GET", m_recommendedPath,
                             {recommended({1, 2}, true), FakeResponse::fail(500, QStringLiteral("down")).delay(300)});
        ApiClient api;
        auto page = openPage(&api);
        QTRY_COMPARE(cardIds(*page), (QList<int>{1, 2}));

        QTest::mouseClick(refreshButton(*page), Qt::LeftButton);
        // Read right after the click with no wait, so the button has to be disabled inside the
        // click handler.
        QVERIFY(!refreshButton(*page)->isEnabled());
        QCOMPARE(cardIds(*page), (QList<int>{1, 2}));
        QTRY_VERIFY(emptyLabel(*page));
        QVERIFY(cardIds(*page).isEmpty());
        QCOMPARE(emptyLabel(*page)->size(), QSize(340, 90));
        QCOMPARE(emptyLabel(*page)->text(), text("discoverEmpty"));
        QVERIFY(refreshButton(*page)->isEnabled());
        // The status goes back to the popular text although the last good reply was personalized.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("hpSectionStatus"))->text(), text("recommendPlaylistsPopular"));
        // Two requests in all: the failure is not retried by itself.
        QCOMPARE(m_service.requestsTo(m_recommendedPath).size(), 2);
        QCOMPARE(m_service.requestsTo(m_recommendedPath).last().query.queryItemValue(QStringLiteral("refresh")),
                 QStringLiteral("true"));
    }

    // Without a client the empty label shows after the first load; the
    // button stays usable, and the texts follow a language switch.
    void noClient()
    {
        auto page = openPage(nullptr);
        // The first load comes from the event loop even without a client, so the label has to be
        // waited for.
        QTRY_VERIFY(emptyLabel(*page));
        QVERIFY(refreshButton(*page)->isEnabled());
        QTest::mouseClick(refreshButton(*page), Qt::LeftButton);
        // findChildren() would also count an old label that is still a child of the page, so a
        // second empty result must not add another one.
        QCOMPARE(page->findChildren<QLabel*>(QStringLiteral("hpEmpty")).size(), 1);
        QVERIFY(refreshButton(*page)->isEnabled());
        QCOMPARE(m_service.requestCount(), 0);

        I18n::instance()->setLanguage(I18n::EnUS);
        // The page is told to retranslate by hand, and the expected texts below are looked up
        // after the switch.
        page->retranslate();
        QCOMPARE(emptyLabel(*page)->text(), text("discoverEmpty"));
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("hpHeading"))->text(), text("discoverMusic"));
        QCOMPARE(refreshButton(*page)->toolTip(), text("refresh"));
        QCOMPARE(dailyLabel(*page, "hpDailyAction")->text(), text("dailyMixGuestAction") + QStringLiteral("  →"));
    }

    // The first daily item names the cover: its "music", "song" or "track"
    // object when it has one, its "id", else "musicId". Anything else, and
    // a body over 1 MiB, leaves the placeholder.
    void dailyEntry_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("coverId"); // 0: the placeholder

        QTest::newRow("music object") << QByteArray(R"({"success":true,"data":[{"music":{"id":42}},{"id":2}]})") << 200 << false << 42;
        QTest::newRow("musicId") << QByteArray(R"({"success":true,"data":[{"musicId":7}]})") << 200 << false << 7;
        QTest::newRow("id 0") << QByteArray(R"({"success":true,"data":[{"id":0}]})") << 200 << false << 0;
        // A "music" that is not an object is passed over and the item's own id counts: 9, not 5.
        QTest::newRow("music holding a number") << QByteArray(R"({"success":true,"data":[{"music":5,"id":9}]})") << 200 << false << 9;
        // An empty "data" does not end the search; the items are then taken from "results".
        QTest::newRow("song in results") << QByteArray(R"({"success":true,"data":[],"results":[{"song":{"id":11}}]})") << 200 << false << 11;
        QTest::newRow("track in recommendations")
            << QByteArray(R"({"success":true,"recommendations":[{"track":{"musicId":13}}]})") << 200 << false << 13;
        QTest::newRow("no items") << QByteArray(R"({"success":true,"data":[]})") << 200 << false << 0;
        QTest::newRow("no success") << QByteArray(R"({"success":false,"data":[{"id":3}]})") << 200 << false << 0;
        // Only a real boolean true counts as success; the text "true" does not.
        QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":[{"id":3}]})") << 200 << false << 0;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200 << false << 0;
        // The body alone would give cover 3, so the status is what rejects it.
        QTest::newRow("HTTP 500") << QByteArray(R"({"success":true,"data":[{"id":3}]})") << 500 << false << 0;
        const QByteArray big(R"({"success":true,"data":[{"id":12}]})");
        // The limit itself is still accepted; one byte more is refused.
        QTest::newRow("exactly 1 MiB") << padded(big, HomePage::kMaxDailyBodyBytes) << 200 << false << 12;
        QTest::newRow("1 MiB and a byte") << padded(big, HomePage::kMaxDailyBodyBytes + 1) << 200 << false << 0;
        // A chunked reply announces no length up front, so the limit has to hold for the bytes as
        // they arrive.
        QTest::newRow("1 MiB and a byte, chunked") << padded(big, HomePage::kMaxDailyBodyBytes + 1) << 200 << true << 0;
    }

    void dailyEntry()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, chunked);
        QFETCH(int, coverId);
        FakeResponse reply = FakeResponse::text(body, status, "application/json");
        if (chunked) {
            // The chunks take the place of the body, which is therefore cleared. For the row of
            // 1048577 bytes the halves are 524288 and 524289, each below the limit, so only their
            // sum goes over it.
            reply.chunks = {body.left(body.size() / 2), body.mid(body.size() / 2)};
            reply.body.clear();
        }
        m_service.on("GET", m_dailyPath, reply);
        // Signed in before the page opens, so that the first load already asks for the daily list.
        TestSession::signIn(QStringLiteral("alice"));

        ApiClient api;
        auto page = openPage(&api);
        // Copied before the marker goes on, as the picture to expect when no cover may show.
        const QImage placeholder = artwork(*page)->pixmap().toImage();
        markArtwork(*page);
        if (coverId > 0) {
            QTRY_VERIFY(showsCover(*page, coverId));
        } else {
            // The marker makes this check mean something: it passes only once the page has put the
            // placeholder back, not merely because nothing has happened yet.
            QTRY_COMPARE(artwork(*page)->pixmap().toImage(), placeholder);
        }
        const QList<FakeRequest> sent = m_service.requestsTo(m_dailyPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("Authorization"), QByteArray("alice"));
        // One header holding the bare token: it is neither prefixed nor added twice.
        QCOMPARE(sent.first().headerCount("Authorization"), 1);
    }

    // The raw token stays home: a redirect to another origin fails the
    // request before anything is sent there; one within the service is
    // followed with the token as it was.
    void dailyRedirect_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("to another origin") << true;
        QTest::newRow("within the service") << false;
    }

    void dailyRedirect()
    {
        QFETCH(bool, elsewhere);
        const QByteArray body(R"({"success":true,"data":[{"id":42}]})");
        // The other service has a good answer ready, so a followed redirect would show in its
        // request count and could bring up cover 42.
        m_other.on("GET", m_dailyPath, FakeResponse::text(body, 200, "application/json"));
        m_service.on("GET", QStringLiteral("/moved/daily"), FakeResponse::text(body, 200, "application/json"));
        m_service.on("GET", m_dailyPath,
                     FakeResponse::redirect(elsewhere ? m_other.url(m_dailyPath) : m_service.url(QStringLiteral("/moved/daily"))));
        TestSession::signIn(QStringLiteral("alice"));

        ApiClient api;
        auto page = openPage(&api);
        const QImage placeholder = artwork(*page)->pixmap().toImage();
        markArtwork(*page);
        if (elsewhere) {
            QTRY_COMPARE(artwork(*page)->pixmap().toImage(), placeholder);
            // Counts requests to any path, so nothing at all may have reached the other origin.
            QCOMPARE(m_other.requestCount(), 0);
        } else {
            QTRY_VERIFY(showsCover(*page, 42));
            const QList<FakeRequest> moved = m_service.requestsTo(QStringLiteral("/moved/daily"));
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved.first().header("Authorization"), QByteArray("alice"));
            QCOMPARE(moved.first().headerCount("Authorization"), 1);
        }
    }

    // A guest gets the guest texts and the placeholder, and no daily
    // request; the entry and the tiles still navigate.
    void guest()
    {
        ApiClient api;
        auto page = openPage(&api);
        const QImage placeholder = artwork(*page)->pixmap().toImage();
        // Waits until the first load has gone out and been answered; without that, finding no
        // daily request below would prove little.
        QTRY_COMPARE(m_service.requestsTo(m_recommendedPath).size(), 1);
        QTRY_VERIFY(emptyLabel(*page));
        QVERIFY(m_service.requestsTo(m_dailyPath).isEmpty());
        QCOMPARE(artwork(*page)->pixmap().toImage(), placeholder);
        QCOMPARE(dailyLabel(*page, "hpSubtitle")->text(), text("dailyMixGuest"));
        QCOMPARE(dailyLabel(*page, "hpDailyAction")->text(), text("dailyMixGuestAction") + QStringLiteral("  →"));
        QCOMPARE(entryOf(*page)->accessibleName(),
                 text("dailyRecommend") + QStringLiteral(" · ") + text("dailyMixGuestAction") + QStringLiteral("  →"));

        QSignalSpy daily(page.get(), &HomePage::navigateToDailyRecommendations);
        QSignalSpy lists(page.get(), &HomePage::navigateToMusicList);
        QTest::mouseClick(entryOf(*page), Qt::LeftButton);
        QCOMPARE(daily.size(), 1);
        // Its labels let the click through.
        QTest::mouseClick(dailyLabel(*page, "hpDailyAction"), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("hpHotEntry")), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("hpLatestEntry")), Qt::LeftButton);
        QCOMPARE(lists.size(), 2);
        // The argument tells the tiles apart: true for the hot list and false for the latest. The
        // clicks above fix the order in the spy.
        QCOMPARE(lists.at(0).first().toBool(), true);
        QCOMPARE(lists.at(1).first().toBool(), false);
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("hpHotEntry"))->accessibleName(), text("hot_music"));
    }

    // Signing in and out switches the daily texts at once and asks again
    // with refresh.
    void signInAndOut()
    {
        m_service.on("GET", m_dailyPath, FakeResponse::ok(QJsonArray{QJsonObject{{QStringLiteral("id"), 3}}}));
        ApiClient api;
        auto page = openPage(&api);
        QTRY_COMPARE(m_service.requestsTo(m_recommendedPath).size(), 1);

        TestSession::signIn(QStringLiteral("alice"));
        // No wait here: the texts must have changed by the time signIn() returns, before any
        // reply.
        QCOMPARE(dailyLabel(*page, "hpSubtitle")->text(), text("dailyMixDescription"));
        QCOMPARE(dailyLabel(*page, "hpDailyAction")->text(), text("dailyMixOpen") + QStringLiteral("  →"));
        QTRY_COMPARE(m_service.requestsTo(m_recommendedPath).size(), 2);
        const FakeRequest signedIn = m_service.requestsTo(m_recommendedPath).last();
        QCOMPARE(signedIn.query.queryItemValue(QStringLiteral("refresh")), QStringLiteral("true"));
        QCOMPARE(signedIn.header("Authorization"), QByteArray("alice"));
        QTRY_VERIFY(showsCover(*page, 3));

        TestSession::signIn(QString());
        QCOMPARE(dailyLabel(*page, "hpSubtitle")->text(), text("dailyMixGuest"));
        // The old account's cover has to be gone at once too, not when the next reply comes.
        QVERIFY(!showsCover(*page, 3));
        QTRY_COMPARE(m_service.requestsTo(m_recommendedPath).size(), 3);
        QCOMPARE(m_service.requestsTo(m_recommendedPath).last().query.queryItemValue(QStringLiteral("refresh")),
                 QStringLiteral("true"));
        // Still one, from the time signed in: signing out asks for recommendations only.
        QCOMPARE(m_service.requestsTo(m_dailyPath).size(), 1);
    }

    // Replies asked for the previous account never show: the daily request
    // is aborted, and a late playlist reply is dropped.
    void signOutDropsLateReplies()
    {
        // The handlers fill these lists by reference. The page and the client are declared later
        // and so go first, and init() resets the routes before the next test. QPointer turns null
        // if an exchange is deleted meanwhile.
        QList<QPointer<FakeExchange>> held;
        QList<QPointer<FakeExchange>> heldDaily;
        // Storing the exchange without answering keeps the request open until the test chooses to
        // respond.
        m_service.on("GET", m_recommendedPath, [&held](FakeExchange* ex) { held << ex; });
        m_service.on("GET", m_dailyPath, [&heldDaily](FakeExchange* ex) { heldDaily << ex; });
        TestSession::signIn(QStringLiteral("alice"));
        ProbeClient api;
        auto page = openPage(&api);
        QTRY_VERIFY(held.size() == 1 && heldDaily.size() == 1);
        // Made before the sign-out, as the spy would miss a disconnect that came earlier.
        QSignalSpy dailyGone(heldDaily.first().data(), &FakeExchange::clientGone);

        TestSession::signIn(QString());
        QTRY_COMPARE(held.size(), 2);
        QTRY_COMPARE(dailyGone.size(), 1);
        // The guest reload adds a playlist request but no daily one.
        QCOMPARE(heldDaily.size(), 1);

        // The newer request is answered first, so the older reply arrives when the page already
        // shows the right cards.
        held.at(1)->respond(recommended({20}, false));
        QTRY_COMPARE(cardIds(*page), (QList<int>{20}));

        QSignalSpy finished(&api.manager(), &QNetworkAccessManager::finished);
        held.at(0)->respond(recommended({10, 11}, true));
        // Waits for the client's network manager to finish a reply; without this the check below
        // could pass before the late one had arrived.
        QVERIFY(finished.wait());
        QCOMPARE(cardIds(*page), (QList<int>{20}));
        // The late reply was personalized, so this also shows that it left the status alone.
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("hpSectionStatus"))->text(), text("recommendPlaylistsPopular"));
    }

    // The greeting follows the hour at the last retranslate().
    void greetingByHour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("key");
        // The rows sit on both sides of each change, at 12:00 and 18:00, and at both ends of the
        // day.
        QTest::newRow("00:00") << QTime(0, 0) << "discoverMorning";
        QTest::newRow("11:59") << QTime(11, 59) << "discoverMorning";
        QTest::newRow("12:00") << QTime(12, 0) << "discoverAfternoon";
        QTest::newRow("17:59") << QTime(17, 59) << "discoverAfternoon";
        QTest::newRow("18:00") << QTime(18, 0) << "discoverEvening";
        QTest::newRow("23:59") << QTime(23, 59) << "discoverEvening";
    }

    void greetingByHour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, key);
        HomePage page(nullptr);
        page.setClock([time] { return time; });
        // Setting the clock does not redraw the text, so this call is what applies the row's time.
        page.retranslate();
        QCOMPARE(greeting(page)->text(), text(key.toLatin1().constData()));
        // 6:00 falls in the morning, so in the afternoon and evening rows a page that followed the
        // clock would change its text here.
        page.setClock([] { return QTime(6, 0); });
        QCOMPARE(greeting(page)->text(), text(key.toLatin1().constData())); // not the clock, the last retranslate
    }

    // The looks come from the application style sheet through the object names.
    void styleSheetHooks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("heading") << "hpHeading" << 28;
        QTest::newRow("eyebrow") << "hpEyebrow" << 10;
        QTest::newRow("daily title") << "hpDailyTitle" << 28;
        QTest::newRow("daily action") << "hpDailyAction" << 12;
        QTest::newRow("section title") << "hpSectionTitle" << 19;
        QTest::newRow("section status") << "hpSectionStatus" << 12;
        QTest::newRow("tile caption") << "hpShortcutCaption" << 14;
        QTest::newRow("tile arrow") << "hpTileArrow" << 24;
        QTest::newRow("card name") << "plName" << 13;
        QTest::newRow("card context") << "plMeta" << 11;
    }

    void styleSheetHooks()
    {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        // One playlist is enough to create a card, whose name and context labels two of the rows
        // look for.
        m_service.on("GET", m_recommendedPath, recommended({1}, false));
        qApp->setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
        ApiClient api;
        auto page = openPage(&api);
        QTRY_COMPARE(cardIds(*page).size(), 1);
        QLabel* label = page->findChild<QLabel*>(name);
        QVERIFY(label);
        // Style sheet fonts are applied when a widget is polished; this forces it, so the size
        // read next is the styled one.
        label->ensurePolished();
        QCOMPARE(label->font().pixelSize(), pixelSize);
        // The style sheet belongs to the whole application and would otherwise stay on for later
        // tests.
        qApp->setStyleSheet(QString());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestHomePage)
#include "tst_homepage.moc"

/*
 * Runs a FavoritesCache and its ApiClient against a fake service and judges the result by emitted
 * signals, cached ids and recorded requests. The one service object is shared by all tests, while
 * each test builds its own cache, so cached ids never carry over. The session is shared state too,
 * switched through TestSession::signIn, where an empty token means signed out. A test first
 * replaces the routes it cares about, then attaches its spies, then calls the cache and waits for
 * the answers.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "shell/FavoritesCache.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Expected toasts are looked up by key, so no test depends on the wording of a translation.
QString uiText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// Gives each id a title derived from it: {4, 5} becomes id 4 with "t4" and id 5 with "t5".
QJsonArray favouriteRecords(const QList<int>& ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("t%1").arg(id)}});
    return list;
}

} // namespace

// The favourites cache against the fake service: toggles, batches, reloads
// and their late answers after a sign-out.
class TestFavoritesCache : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    // The service's favourites list is `ids`, answered after `delayMs`.
    void serveFavorites(const QList<int>& ids, int delayMs = 0)
    {
        // The records travel in a "favorites" field of the answer. Calling this again changes what
        // later requests get, which the tests with two different lists rely on.
        m_service.on("GET", QStringLiteral("/api/user/favorites"),
                     FakeResponse::ok(QJsonValue(), {{QStringLiteral("favorites"), favouriteRecords(ids)}}).delay(delayMs));
    }
    // Argument 0 of toastRequested is the text; the integer in argument 1 is checked separately
    // where it matters.
    static QStringList texts(const QSignalSpy& toasts)
    {
        QStringList out;
        for (const QList<QVariant>& args : toasts)
            out << args.at(0).toString();
        return out;
    }
    static bool reloadWithin(FavoritesCache& cache)
    {
        // The spy has to exist before reload() is called, or an early signal would be missed. The
        // result is false when no signal comes within five seconds.
        QSignalSpy reloaded(&cache, &FavoritesCache::reloaded);
        cache.reload();
        return reloaded.wait(5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Qt Test calls this before every test function and every data row, so each begins with the
    // default routes installed and token-a signed in, whatever session the previous one left.
    void init()
    {
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        TestSession::signIn(QStringLiteral("token-a"));
    }

    void togglesAddAndRemoveOnlyOnSuccess()
    {
        ApiClient api;
        FavoritesCache cache(&api);
        QSignalSpy toggled(&cache, &FavoritesCache::favoriteToggled);
        QSignalSpy toasts(&cache, &FavoritesCache::toastRequested);

        // Twice in quick succession: two requests, the id once.
        cache.toggle(2);
        // The first answer is not in yet, so the cache does not hold 2 and this call is another
        // add rather than a removal. Both succeed and both are announced, but the id must not be
        // listed twice.
        cache.toggle(2);
        QTRY_COMPARE(toggled.count(), 2);
        QCOMPARE(cache.ids(), QList<int>{2});
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        QCOMPARE(texts(toasts), (QStringList{uiText("favoriteSuccess"), uiText("favoriteSuccess")}));

        // Now 2 is held, so the same call removes it and the signal's second argument turns false.
        cache.toggle(2);
        QTRY_COMPARE(toggled.count(), 3);
        QVERIFY(cache.ids().isEmpty());
        QCOMPARE(toggled.last().at(1).toBool(), false);
        QCOMPARE(toasts.last().at(0).toString(), uiText("cancelFavoriteSuccess"));

        // Ids below 1 send nothing.
        const int before = m_service.requestCount();
        cache.toggle(0);
        cache.toggle(-5);
        QCOMPARE(m_service.requestCount(), before);
    }

    // The first row separates the HTTP status from the verdict in the body: a 200 must still count
    // as a failure when the body says so.
    void aBodyThatSaysItFailedIsAFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("200 with success false") << 200 << QStringLiteral("曲目已下架");
        QTest::newRow("500 with a message") << 500 << QStringLiteral("服务繁忙");
    }

    void aBodyThatSaysItFailedIsAFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        m_service.on("POST", QStringLiteral("/api/user/favorites"), FakeResponse::fail(status, message));
        ApiClient api;
        FavoritesCache cache(&api);
        QSignalSpy toggled(&cache, &FavoritesCache::favoriteToggled);
        QSignalSpy toasts(&cache, &FavoritesCache::toastRequested);
        cache.toggle(3);
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), uiText("favoriteFailed") + QStringLiteral(": ") + message);
        QCOMPARE(toasts.at(0).at(1).toInt(), 1);
        // The failure toast has already arrived, so the answer was handled and a wrong toggle
        // would show here.
        QCOMPARE(toggled.count(), 0);
        QVERIFY(!cache.contains(3));
    }

    void aBatchRemovesEachFavouriteOnceOneAfterAnother()
    {
        ApiClient api;
        FavoritesCache cache(&api);
        // The service's list: 1, 2, 3.
        for (int id : {1, 2, 3}) {
            // Waiting for each add before starting the next fixes the order of the service's list
            // as 1, 2, 3.
            QSignalSpy toggled(&cache, &FavoritesCache::favoriteToggled);
            cache.toggle(id);
            QVERIFY(toggled.wait(5000));
        }
        QVERIFY(reloadWithin(cache));
        QCOMPARE(cache.ids(), (QList<int>{1, 2, 3}));

        // Track 2 cannot be removed; 99 is no favourite, 0 and -1 are no tracks.
        m_service.on("DELETE", QStringLiteral("/api/user/favorites/2"), FakeResponse::fail(500, QStringLiteral("忙")));
        // Drops the adds and the reload from the record, leaving only what the batch sends.
        m_service.clearRequests();
        QSignalSpy toasts(&cache, &FavoritesCache::toastRequested);
        QSignalSpy finished(&cache, &FavoritesCache::batchFinished);
        QSignalSpy reloaded(&cache, &FavoritesCache::reloaded);
        // How many requests were open when each removal arrived.
        QList<int> openAtDelete;
        // The lambda writes to a local list by reference, so it must be disconnected before this
        // function returns.
        const auto watch = connect(&m_service, &FakeMusicService::requestReceived, this, [&](const FakeRequest& r) {
            if (r.method == "DELETE")
                openAtDelete << m_service.inFlight();
        });
        // Traced through: 3 is removed, 2 fails, the second 3 is skipped as a duplicate, 99, 0 and
        // -1 are ignored, and 1 is removed. That makes two done and one failed.
        cache.unfavoriteBatch({3, 2, 3, 99, 0, -1, 1});
        QVERIFY(finished.wait(5000));
        disconnect(watch);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(finished.at(0).at(1).toInt(), 1);
        QCOMPARE(texts(toasts), QStringList{uiText("batchPartialDone").arg(2).arg(1)});
        QCOMPARE(toasts.at(0).at(1).toInt(), 2);

        QStringList deletes;
        for (const FakeRequest& r : m_service.requests()) {
            if (r.method == "DELETE")
                deletes << r.path.section(QLatin1Char('/'), -1);
        }
        QCOMPARE(deletes, (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
        // One open request at each arrival means a removal is sent only after the previous one was
        // answered, even when that answer was a failure. Parallel sending would show higher
        // numbers.
        QCOMPARE(openAtDelete, (QList<int>{1, 1, 1}));
        // The final reload brings the cache to the service's state.
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(cache.ids(), QList<int>{2});

        // Nothing of the selection is a favourite.
        cache.unfavoriteBatch({5, 0});
        QCOMPARE(texts(toasts).last(), uiText("batchUnfavoriteNone"));
    }

    void aBatchWithoutASessionAsksForASignIn()
    {
        TestSession::signIn(QString());
        ApiClient api;
        FavoritesCache cache(&api);
        QSignalSpy toasts(&cache, &FavoritesCache::toastRequested);
        cache.unfavoriteBatch({1});
        // Checked without waiting, so the toast has to come during the call itself.
        QCOMPARE(texts(toasts), QStringList{uiText("pleaseLoginFirst")});
        cache.unfavoriteBatch({});
        // An empty selection is silent even when signed out: the count stays at one.
        QCOMPARE(toasts.count(), 1);
    }

    void answersAfterASignOutAreDropped()
    {
        ApiClient api;
        FavoritesCache cache(&api);
        serveFavorites({4, 5}, 300);
        m_service.on("POST", QStringLiteral("/api/user/favorites"), FakeResponse::ok().delay(300));
        QSignalSpy reloaded(&cache, &FavoritesCache::reloaded);
        QSignalSpy toggled(&cache, &FavoritesCache::favoriteToggled);
        QSignalSpy toasts(&cache, &FavoritesCache::toastRequested);

        cache.reload();
        cache.toggle(6);
        // Both requests must have reached the service before the sign-out, otherwise there would
        // be no late answers to drop.
        QTRY_COMPARE(m_service.inFlight(), 2);
        TestSession::signIn(QString());
        cache.reload(); // what the window does on the sign-out
        QTRY_COMPARE(m_service.inFlight(), 0);
        // Both late answers landed; a last request proves they were handled.
        QSignalSpy counted(&cache, &FavoritesCache::favoriteCountFetched);
        cache.fetchFavoriteCount(1);
        QVERIFY(counted.wait(5000));
        QCOMPARE(reloaded.count(), 0);
        QCOMPARE(toggled.count(), 0);
        QCOMPARE(toasts.count(), 0);
        QVERIFY(cache.ids().isEmpty());

        // Another account signed in while the answer was on its way.
        TestSession::signIn(QStringLiteral("token-a"));
        cache.reload();
        // Unlike the sign-out above, no reload follows this switch, so the cache itself must
        // notice that the answer belongs to the earlier session.
        TestSession::signIn(QStringLiteral("token-b"));
        QTRY_COMPARE(m_service.inFlight(), 0);
        QSignalSpy counted2(&cache, &FavoritesCache::favoriteCountFetched);
        cache.fetchFavoriteCount(1);
        QVERIFY(counted2.wait(5000));
        QCOMPARE(reloaded.count(), 0);
        QVERIFY(cache.ids().isEmpty());
    }

    // The views are told at once when the ids they show are no longer the
    // session's: signed out, or another account whose list is on its way.
    // A reload within one session does not put the hearts out meanwhile.
    void theViewsLetGoOfAnotherSessionsIdsAtOnce()
    {
        ApiClient api;
        FavoritesCache cache(&api);
        QSignalSpy emptied(&cache, &FavoritesCache::emptied);
        serveFavorites({4, 5});
        QVERIFY(reloadWithin(cache));
        // The second reload starts with ids already cached, which is the case where emptied must
        // stay quiet.
        QVERIFY(reloadWithin(cache));
        QCOMPARE(cache.ids(), (QList<int>{4, 5}));
        QCOMPARE(emptied.count(), 0);

        serveFavorites({6}, 300);
        TestSession::signIn(QStringLiteral("token-b"));
        cache.reload();
        // The answer is still 300 ms away, so the signal and the empty list come from the reload()
        // call, not from the new data.
        QCOMPARE(emptied.count(), 1);
        QVERIFY(cache.ids().isEmpty());
        QTRY_COMPARE(cache.ids(), QList<int>{6});

        TestSession::signIn(QString());
        cache.reload();
        QCOMPARE(emptied.count(), 2);
        QVERIFY(cache.ids().isEmpty());
    }

    void onlyTheNewestReloadFillsTheCache()
    {
        ApiClient api;
        FavoritesCache cache(&api);
        QSignalSpy reloaded(&cache, &FavoritesCache::reloaded);
        serveFavorites({7, 8}, 400);
        cache.reload();
        // The first request must be in before the route changes, so that it keeps the slow {7, 8}
        // answer. The second is answered at once, which makes the older answer arrive last.
        QTRY_COMPARE(m_service.inFlight(), 1);
        serveFavorites({9});
        cache.reload();
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(cache.ids(), QList<int>{9});
        QTRY_COMPARE(m_service.inFlight(), 0);
        QSignalSpy counted(&cache, &FavoritesCache::favoriteCountFetched);
        cache.fetchFavoriteCount(1);
        QVERIFY(counted.wait(5000));
        // Still one signal: the late {7, 8} neither replaced {9} nor was announced.
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(cache.ids(), QList<int>{9});
    }
};

// Supplies main() and runs the private slots as tests. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFavoritesCache)
#include "tst_favoritescache.moc"

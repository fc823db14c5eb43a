// The client's playlist, favourite and search calls against the fake service's
// in-memory demo library, as the standalone fake service serves it.
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QtTest>

namespace {

// Keeps the order of the list, so comparisons with it check the order of the tracks as well. An
// entry without an id gives 0.
QList<int> idsOf(const QList<QVariantMap>& maps)
{
    QList<int> ids;
    for (const QVariantMap& m : maps)
        ids.append(m.value(QStringLiteral("id")).toInt());
    return ids;
}

} // namespace

// The library lives in the service and keeps its changes from one test to the next. The tests stay
// apart by signing in under different names, which the service treats as separate accounts; a new
// test should pick an unused name.
class TestApiClientDemoLibrary : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    // The handlers are installed before listening starts, and the address is read once the service
    // is listening. Setting the base address once is enough because no test here changes it.
    void initTestCase()
    {
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void cleanupTestCase() { TestSession::signIn(QString()); }

    // Walks one playlist through create, fill, change, read and a foreign delete. The counter is
    // never reset: each wait names the running total, which keeps a step from starting before the
    // answers it depends on have come.
    void ownPlaylistRoundTrip()
    {
        TestSession::signIn(QStringLiteral("alice"));
        ApiClient client;
        int calls = 0;
        int id = 0;
        client.createPlaylist(QStringLiteral("夜"), QString(), [&](bool ok, const QString&, const QVariantMap& p) {
            // Counting comes before the check because a failing QVERIFY returns from the lambda
            // alone; the wait outside would otherwise run into its timeout.
            ++calls;
            QVERIFY(ok);
            id = p.value(QStringLiteral("id")).toInt();
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        QVERIFY(id > 0);

        ApiClient::BatchAddResult added;
        // Four ids go in, but just 1 and 2 count as added: the second 1 is a duplicate and 99 is
        // unknown.
        client.batchAddMusicToPlaylist(id, {1, 2, 1, 99}, [&](bool, const ApiClient::BatchAddResult& r) {
            ++calls;
            added = r;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 10000);
        QVERIFY(added.success);
        QCOMPARE(added.addedCount, 2); // the unknown id is not counted by the service

        // The removal and the rename are sent without a wait between them. One touches the track
        // list and the other the playlist's own data, so the end state is the same whichever is
        // handled first.
        client.removeMusicFromPlaylist(id, 1, [&](bool ok, const QString&) { ++calls; QVERIFY(ok); });
        client.updatePlaylist(id, QStringLiteral("夜 2"), QStringLiteral(""), [&](bool ok, const QString&, const QVariantMap&) {
            ++calls;
            QVERIFY(ok);
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 4, 10000);

        int total = -1;
        QList<QVariantMap> tracks;
        QList<QVariantMap> own;
        // Of tracks 1 and 2, the removal of 1 leaves a total of 1 and the single id 2.
        client.fetchPlaylistMusic(id, [&](bool ok, int t, const QList<QVariantMap>& list) {
            ++calls;
            QVERIFY(ok);
            total = t;
            tracks = list;
        });
        client.fetchUserPlaylists([&](bool ok, const QList<QVariantMap>& list) {
            ++calls;
            QVERIFY(ok);
            own = list;
        });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 6, 10000);
        QCOMPARE(total, 1);
        QCOMPARE(idsOf(tracks), QList<int>{2});
        QCOMPARE(idsOf(own), QList<int>{id});
        QCOMPARE(own.value(0).value(QStringLiteral("name")).toString(), QStringLiteral("夜 2"));

        // Another account neither sees nor changes it.
        TestSession::signIn(QStringLiteral("bob"));
        QString refusal;
        client.deletePlaylist(id, [&](bool ok, const QString& m) { ++calls; QVERIFY(!ok); refusal = m; });
        // The variable still holds alice's playlist from the earlier fetch, so it ends up empty
        // only if bob's answer replaced it.
        client.fetchUserPlaylists([&](bool ok, const QList<QVariantMap>& list) { ++calls; QVERIFY(ok); own = list; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 8, 10000);
        QVERIFY(!refusal.isEmpty());
        QVERIFY(own.isEmpty());
    }

    void favouritesAndCollectedPlaylists()
    {
        TestSession::signIn(QStringLiteral("carol"));
        ApiClient client;
        int calls = 0;
        ApiClient::BatchAddResult added;
        client.addFavorite(3, [&](bool ok, const QString&) { ++calls; QVERIFY(ok); });
        // The wait matters for the count below: track 3 must already be a favourite when the batch
        // of 1 and 3 arrives, so that only 1 is new and addedCount is 1.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
        client.batchAddFavorites({1, 3}, [&](bool, const ApiClient::BatchAddResult& r) { ++calls; added = r; });
        // Collecting a playlist does not depend on the track favourites, so it can run alongside
        // the batch.
        client.favoritePlaylist(1, [&](bool ok, const QString&) { ++calls; QVERIFY(ok); });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 3, 10000);
        QCOMPARE(added.addedCount, 1);

        QList<QVariantMap> favourites;
        QList<QVariantMap> collected;
        int count = -1;
        client.removeFavorite(3, [&](bool ok, const QString&) { ++calls; QVERIFY(ok); });
        // Reading starts after the removal is confirmed; otherwise the list could still hold both
        // 1 and 3 instead of 1 alone.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 4, 10000);
        client.fetchFavorites([&](bool ok, const QList<QVariantMap>& list) { ++calls; QVERIFY(ok); favourites = list; });
        client.fetchFavoritePlaylists([&](bool ok, const QList<QVariantMap>& list) { ++calls; QVERIFY(ok); collected = list; });
        // The expected 3 is the number of tracks in the demo library's playlist 1, so a change to
        // that demo data has to be matched here.
        client.fetchFavoritePlaylistMusic(1, [&](bool ok, int c, const QList<QVariantMap>&) { ++calls; QVERIFY(ok); count = c; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 7, 10000);
        QCOMPARE(idsOf(favourites), QList<int>{1});
        QCOMPARE(idsOf(collected), QList<int>{1});
        QCOMPARE(count, 3);

        // The same client object is used on, so this also shows that the token is looked up per
        // request and not kept from construction.
        TestSession::signIn(QString());
        bool signedOutOk = true;
        client.fetchFavorites([&](bool ok, const QList<QVariantMap>&) { ++calls; signedOutOk = ok; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 8, 10000);
        QVERIFY(!signedOutOk);
    }

    void searchAndRecommendations()
    {
        TestSession::signIn(QStringLiteral("dave"));
        ApiClient client;
        int calls = 0;
        ApiClient::BatchSearchResult found;
        int total = -1;
        QList<QVariantMap> daily;
        bool personalized = false;
        // Three queries, two hits: ids 1 and 3 come back in query order, and the one left without
        // a match is counted in failedCount. The second query has an empty artist and does not
        // fail for it.
        client.batchSearchMusic({{QStringLiteral("晨光"), QStringLiteral("演示乐队")},
                                 {QStringLiteral("low tide"), QString()},
                                 {QStringLiteral("Night Drive"), QStringLiteral("Someone Else")}},
                                [&](bool ok, const ApiClient::BatchSearchResult& r) { ++calls; QVERIFY(ok); found = r; });
        client.searchMusic(QStringLiteral("demo"), 1, 20, [&](bool ok, int t, int, int, const QList<QVariantMap>&) {
            ++calls;
            QVERIFY(ok);
            total = t;
        });
        client.fetchDailyRecommendations([&](bool ok, const QList<QVariantMap>& list) { ++calls; QVERIFY(ok); daily = list; });
        client.fetchRecommendedPlaylists(false, [&](bool ok, bool p, const QList<QVariantMap>& list) {
            ++calls;
            QVERIFY(ok && !list.isEmpty());
            personalized = p;
        });
        // The four calls are independent reads, so one wait covers them all.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 4, 10000);
        QCOMPARE(found.matchedMusicIds, (QList<int>{1, 3}));
        QCOMPARE(found.failedCount, 1);
        QCOMPARE(total, 2);
        // The daily list is expected to hold the whole catalogue, so the size is taken from there
        // and not written as a number that would go stale when demo tracks are added.
        QCOMPARE(daily.size(), FakeMusicCatalogue::tracks().size());
        // The title must sit at the top level of the entry, where the client leaves a track
        // whether or not it came wrapped.
        QVERIFY(daily.value(0).contains(QStringLiteral("title")));
        QVERIFY(personalized);
    }
};

QTEST_MAIN(TestApiClientDemoLibrary)
#include "tst_apiclient_demolibrary.moc"

/*
 * Runs the program's ApiClient over HTTP against the fake routes, served from the same process and
 * event loop. One service is set up before the first test and shared by all of them, while each
 * test makes its own client. Replies come through callbacks that write to the test's locals, and
 * the QTRY macros keep the event loop turning until the expected values are there. The sign-in
 * outlives a test, so tests that need the demo token set it themselves.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QNetworkReply>
#include <QtTest>

// The standalone server's account routes answer the client as the real
// service would, so the program can be tried against it end to end.
class TestFakeAccountRoutes : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // The routes are in place before the service listens, and the client's address is set
        // after it, when the port is known.
        FakeMusicCatalogue::install(m_service);
        FakeAccountRoutes::install(m_service);
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        TestSession::signIn(QString());
    }

    // Walks through the sign-in in order, as each step needs the one before: the session gives the
    // id to watch and the delivery key, and the token is claimed only after the status is
    // "confirmed".
    void qrSignInRunsToAToken()
    {
        ApiClient client;
        ApiClient::QrLoginSession session;
        bool created = false;
        client.createQrLoginSession([&](bool ok, const QString&, const ApiClient::QrLoginSession& s) {
            // Flag and session are set in one callback, so the session is complete once the wait
            // below ends.
            created = ok;
            session = s;
        });
        QTRY_VERIFY_WITH_TIMEOUT(created, 10000);
        QVERIFY(session.qrImage.startsWith(QLatin1String("data:image/png;base64,")));

        QStringList statuses;
        QStringList errors;
        client.watchQrLoginStatus(session.sessionId, {[&](const ApiClient::QrLoginStatus& s) { statuses << s.status; },
                                                      [&](const QString& m) { errors << m; }});
        // Compares the whole list, so the two statuses must come in this order with no other
        // before or between them.
        QTRY_COMPARE_WITH_TIMEOUT(statuses, (QStringList{QStringLiteral("scanned"), QStringLiteral("confirmed")}), 15000);

        ApiClient::QrLoginStatus claimed;
        client.claimQrLoginToken(session.sessionId, session.deliveryKey,
                                 [&](const ApiClient::QrLoginStatus& s) { claimed = s; });
        QTRY_COMPARE_WITH_TIMEOUT(claimed.status, QStringLiteral("confirmed"), 10000);
        QCOMPARE(claimed.token, QString::fromLatin1(FakeAccountRoutes::kToken));
        QVERIFY(!claimed.user.isEmpty());
        // Checked last, so an error reported while the token was being claimed counts too.
        QVERIFY(errors.isEmpty());
    }

    void previewsAndImport()
    {
        TestSession::signIn(QString::fromLatin1(FakeAccountRoutes::kToken));
        ApiClient client;
        const int tracks = int(FakeMusicCatalogue::tracks().size());
        // The four previews may answer in any order, which does not matter because each should add
        // the same number. A failed one adds -1, so the comparison below can no longer match.
        QList<int> counts;
        client.fetchNeteasePlaylist(1, [&](bool ok, const QString&, const ApiClient::NeteasePlaylistInfo& i) {
            counts << (ok ? int(i.tracks.size()) : -1);
        });
        client.fetchQqPlaylist(QStringLiteral("1"), [&](bool ok, const QString&, const ApiClient::QqPlaylistInfo& i) {
            counts << (ok ? int(i.tracks.size()) : -1);
        });
        client.fetchKugouPlaylist(QStringLiteral("1"), [&](bool ok, const QString&, const ApiClient::KugouPlaylistInfo& i) {
            counts << (ok ? int(i.tracks.size()) : -1);
        });
        client.fetchQishuiPlaylist(QStringLiteral("1"), [&](bool ok, const QString&, const ApiClient::QishuiPlaylistInfo& i) {
            counts << (ok ? int(i.tracks.size()) : -1);
        });
        // Round brackets make a list of four copies of the track count; braces would make the two
        // numbers 4 and the count.
        QTRY_COMPARE_WITH_TIMEOUT(counts, (QList<int>(4, tracks)), 10000);

        int added = 0;
        bool done = false;
        QStringList errors;
        ApiClient::ExternalPullCallbacks callbacks;
        // Counts only the tracks reported as added to the playlist, so a track that arrives
        // without being added makes the total fall short.
        callbacks.track = [&](const ApiClient::ExternalPullTrack& t) { added += t.playlistAdded ? 1 : 0; };
        callbacks.summary = [&](const ApiClient::ExternalPullSummary&) { done = true; };
        callbacks.error = [&](const QString& m) { errors << m; };
        client.pullExternalPlaylist(QStringLiteral("kugou"), QStringLiteral("1"), 1, QString(), callbacks);
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(added, tracks);
        QVERIFY(errors.isEmpty());
    }

    // Reads two event streams: the separation ends by itself with "done", the notifications stay
    // open until the test aborts them.
    void stemsAndNotifications()
    {
        TestSession::signIn(QString::fromLatin1(FakeAccountRoutes::kToken));
        ApiClient client;
        QStringList events;
        client.streamStemSeparation(FakeMusicCatalogue::tracks().at(0).id,
                                    [&](const QString& name, const QVariantMap&) { events << name; },
                                    [&](int, const QString& m) { events << QStringLiteral("error ") + m; });
        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QLatin1String("done")), 15000);
        // The count includes "done" itself, so four events come before it.
        QCOMPARE(events.size(), 5);

        QList<int> ready;
        // Each call adds two numbers, so the expected list means exactly one call, with one unread
        // notification and 1 as the latest id.
        QNetworkReply* stream = client.streamNotifications([&](int unread, int latestId) { ready << unread << latestId; },
                                                           {});
        QTRY_COMPARE_WITH_TIMEOUT(ready, (QList<int>{1, 1}), 10000);
        // The stream would not end by itself here. It is aborted first, and deleteLater leaves the
        // deletion to the event loop.
        stream->abort();
        stream->deleteLater();
    }
};

QTEST_MAIN(TestFakeAccountRoutes)
#include "tst_fakeaccountroutes.moc"

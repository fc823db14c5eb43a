/*
 * Drives an opener, its dialog and the batch behind it through real widgets and a fake service,
 * and checks which dialog counts as current and what outlives a closed one. One window, host and
 * client serve the whole run, while the service's routes are set anew before a test. The cleanup
 * waits until no dialog and no reply is left, so that late traffic of one test can't be counted in
 * the next.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/AddToPlaylistOpener.h"
#include "pages/library/PlaylistBatchAdd.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/FakePlaylistReplies.h"
#include "support/TestSession.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// Expected texts come from the same table the program reads, so the checks hold in whatever
// language is active.
QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

MusicInfo online(int id)
{
    return TestTracks::online(id);
}

} // namespace

class TestAddToPlaylistOpener : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    QWidget* m_window = nullptr;
    // Child of m_window, as m_client is, so deleting the window ends both.
    QWidget* m_host = nullptr;
    ApiClient* m_client = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to be listening before its address is handed to the program.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        QVERIFY(PlaylistDatabase::instance()->init());
        m_window = new QWidget;
        m_window->resize(1280, 800);
        m_host = new QWidget(m_window);
        m_host->setGeometry(0, 0, 1280, 800);
        m_window->show();
        // A child widget reports isVisible() only while its window is shown, so the window must be
        // up before a test looks at a dialog.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_client = new ApiClient(m_window);
        TestSession::signIn(QStringLiteral("alice"));
    }

    void cleanupTestCase() { delete m_window; }

    void init()
    {
        m_service.reset();
        // The id 31 comes back below in the row name playlistAddRow_31.
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list({FakePlaylistReplies::playlist(31, QStringLiteral("target"), 0)}));
    }

    void cleanup()
    {
        for (AddToPlaylistDialog* d : m_host->findChildren<AddToPlaylistDialog*>())
            d->dismiss();
        // dismiss() may leave the dialog alive for a while, so this waits for its deletion.
        QTRY_VERIFY(m_host->findChildren<AddToPlaylistDialog*>().isEmpty());
        // findChildren() searches recursively, so replies parented to an object below the client
        // are found as well.
        QTRY_VERIFY(m_client->findChildren<QNetworkReply*>().isEmpty());
    }

    void nothingToOpen()
    {
        AddToPlaylistOpener opener;
        // The client and the host are good here, so it is the empty list that is refused; the next
        // call has a song but no host.
        QVERIFY(!opener.open(QList<MusicInfo>{}, m_client, m_host));
        QVERIFY(!opener.open(online(1), m_client, nullptr));
        QVERIFY(!opener.current());
    }

    // Opening replaces the open dialog at once; the replaced one's closed()
    // never makes the opener forget the new one, also when the replaced one
    // was already closing with its animation.
    void replaceKeepsTheNewOne_data()
    {
        QTest::addColumn<bool>("firstClosing");
        QTest::newRow("open") << false;
        QTest::newRow("closing") << true;
    }

    void replaceKeepsTheNewOne()
    {
        QFETCH(bool, firstClosing);
        AddToPlaylistOpener opener;
        // The QPointer turns null when the dialog is deleted, which lets the test watch its end
        // without touching a dead object.
        QPointer<AddToPlaylistDialog> first = opener.open(online(1), m_client, m_host);
        QVERIFY(first);
        QCOMPARE(opener.current(), first.data());
        QSignalSpy firstClosed(first.data(), &AddToPlaylistDialog::closed);
        if (firstClosing) {
            QTest::keyClick(first, Qt::Key_Escape);
            // The dialog still exists at this point, so the next open() meets one that is half
            // closed.
            QVERIFY(first->isClosing());
        }
        QPointer<AddToPlaylistDialog> second = opener.open(QList<MusicInfo>{online(2), online(3)}, m_client, m_host);
        QCOMPARE(firstClosed.count(), 1); // closed at once, without the animation
        QCOMPARE(opener.current(), second.data());
        // Waiting runs the event loop, which lets late work of the first dialog happen; current()
        // is checked again afterwards for that reason.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(firstClosed.count(), 1);
        QCOMPARE(opener.current(), second.data());
        QVERIFY(second->isVisible());
        QCOMPARE(m_host->findChildren<AddToPlaylistDialog*>().size(), 1);

        QTest::keyClick(second, Qt::Key_Escape);
        QTRY_VERIFY(second.isNull());
        QVERIFY(!opener.current());
    }

    // A dialog closed in the middle of a batch: the remaining songs are still
    // sent, the summary shows on the window, and the sidebar's reload is
    // asked for once.
    void batchOutlivesItsDialog()
    {
        ToastRecorder toasts;
        // The delay keeps the first request unanswered long enough for Escape to land while songs
        // are still to be sent.
        m_service.on("POST", QStringLiteral("/api/user/playlist/music/add"), FakePlaylistReplies::added().delay(80));
        AddToPlaylistOpener opener;
        QSignalSpy changed(&opener, &AddToPlaylistOpener::playlistsChanged);
        QPointer<AddToPlaylistDialog> dialog =
            opener.open(QList<MusicInfo>{online(1), online(2), online(3)}, m_client, m_host);
        QWidget* row = nullptr;
        // The row appears once the playlist reply has arrived, so the lookup itself is repeated
        // until it finds one.
        QTRY_VERIFY((row = dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_31"))));
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
        QPointer<PlaylistBatchAdd> batch = dialog->runningBatch();
        QVERIFY(batch);
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).size(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(!opener.current());

        // The batch deletes itself at its end, so from here on the list of requests is complete.
        QTRY_VERIFY(batch.isNull());
        QList<int> sent;
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")))
            sent << r.json().value(QStringLiteral("musicId")).toInt();
        QCOMPARE(sent, (QList<int>{1, 2, 3}));
        QCOMPARE(toasts.texts().last(), i18n("batchDone").arg(3));
        QCOMPARE(toasts.count(), 5);
        QCOMPARE(changed.count(), 1);
    }

    // The window's client going away ends a batch silently.
    void batchEndsWithItsClient()
    {
        // A client of its own, because the test deletes it and m_client is needed by the others.
        auto* client = new ApiClient;
        m_service.on("POST", QStringLiteral("/api/user/playlist/music/add"), FakePlaylistReplies::added().delay(200));
        QPointer<PlaylistBatchAdd> batch =
            new PlaylistBatchAdd(client, 31, {online(1), online(2)}, nullptr, nullptr);
        QVERIFY(batch->start());
        // With the request out and its answer 200 ms away, the client is deleted in the middle of
        // the batch.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).size(), 1);
        delete client;
        QVERIFY(batch.isNull());
        QVERIFY(!PlaylistBatchAdd(nullptr, 31, {online(1)}, nullptr, nullptr).start());
        // The one song is a local file, which leaves nothing to send, so start() refuses although
        // the client is good.
        PlaylistBatchAdd onlyLocal(m_client, 31, {TestTracks::localFile(-3)}, nullptr, nullptr);
        QVERIFY(!onlyLocal.start());
    }
};

QTEST_MAIN(TestAddToPlaylistOpener)
#include "tst_addtoplaylistopener.moc"

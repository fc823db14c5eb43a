/*
 * Runs the downloads page against the real manager and database, and checks which tab it is on,
 * which songs it lists and when it reloads. Tests prepare completed downloads as database records
 * and running ones as service routes, then start them through the manager, whose changes reach the
 * page by way of the event loop. Manager, database and play queue are singletons that outlive a
 * test, so init() empties what it can and cleanup() cancels what is pending or failed.
 */
#include "pages/library/DownloadPage.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlaylistManager.h"
#include "shell/QuestionBox.h"
#include "shell/Toast.h"
#include "support/FakeMusicService.h"
#include "support/PopupMenuProbe.h"
#include "support/QuestionBoxProbe.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

} // namespace

// The downloads page with the program's download manager against the fake
// service, over a real database file and the test's own download folder.
class TestDownloadPage : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // The manager's own folder; clearing downloads deletes files below it and leaves others alone.
    QString m_dir;

    // A completed download of `id` stored at `path` (written when `write`).
    void recordCompleted(int id, const QString& path, bool write = true)
    {
        // Without writing, the record points at a missing file or at something the test has put
        // there itself, such as a link. A failed QVERIFY leaves this helper alone: the calling
        // test goes on, already marked as failed.
        if (write)
            QVERIFY(TestFiles::write(path, QByteArray(64, 'a')));
        PlaylistDatabase::instance()->recordDownload(TestTracks::online(id), path);
    }

    // The media of `id` is served by `media`.
    void serve(int id, const FakeResponse& media)
    {
        // A download takes two requests. For id 20 the first, /api/music/file/20, answers with the
        // url /media/20, and the second fetches the bytes from there.
        m_service.on("GET", QStringLiteral("/api/music/file/%1").arg(id),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/%1").arg(id)}}));
        m_service.on("GET", QStringLiteral("/media/%1").arg(id), media);
    }

    // Cancels pending downloads and then dismisses the failed ones. The failures are read after
    // the wait, so a download that fails while the others are being cancelled is caught too.
    void cancelAll()
    {
        MusicDownloadManager* manager = MusicDownloadManager::instance();
        for (const MusicInfo& m : manager->pendingDownloads())
            manager->cancelDownload(m.id);
        QTRY_VERIFY(!manager->hasPendingDownloads());
        for (const MusicDownloadManager::Failure& f : manager->failedDownloads())
            manager->cancelDownload(f.music.id);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        m_dir = MusicDownloadManager::instance()->downloadDir();
    }

    void init()
    {
        m_service.reset();
        PlaylistDatabase::instance()->clearDownloads();
        PlaylistManager::instance()->clearPlaylist();
    }

    void cleanup()
    {
        cancelAll();
    }

    void opensOnTheCompletedTabWhenNothingIsPending()
    {
        recordCompleted(1, m_dir + QStringLiteral("/One.mp3"));
        // Until its first refresh() the page stands on the downloading tab with a count of 0,
        // although a completed record exists.
        DownloadPage page(nullptr);
        QCOMPARE(page.activeTab(), DownloadPage::Downloading);
        QCOMPARE(page.downloadingTabButton()->text(), text("downloadInProgress") + QStringLiteral(" (0)"));
        QVERIFY(page.scaffold()->playAllButton()->isHidden());

        // With nothing pending and one completed song, this refresh moves the page to the
        // completed tab.
        page.refresh();
        page.show();
        QCOMPARE(page.activeTab(), DownloadPage::Completed);
        QVERIFY(page.completedTabButton()->isChecked());
        QCOMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{1});
        QVERIFY(page.folderHintLabel()->isVisible());
        QVERIFY(page.scaffold()->playAllButton()->isEnabled());

        QSignalSpy play(&page, &DownloadPage::playRequested);
        // Calls the list's play callback directly, so no row has to be laid out and clicked.
        page.scaffold()->list()->onPlay(page.activeSongs().at(0));
        QCOMPARE(play.count(), 1);
        // A tab chosen by the user stays, even though it is empty and the other one has a song.
        QTest::mouseClick(page.downloadingTabButton(), Qt::LeftButton);
        QCOMPARE(page.activeTab(), DownloadPage::Downloading);
        page.scaffold()->list()->onPlay(TestTracks::online(1));
        QCOMPARE(play.count(), 1); // nothing plays from the downloading tab
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("emptyDownloading"));
    }

    void runningDownloadShowsLiveProgressThenCompletes()
    {
        // The length is given because the header holds zero bytes: taken as a plain C string it
        // would end after five of its twelve bytes.
        QByteArray body("RIFF\x24\0\0\0WAVE", 12);
        body.append(QByteArray(60000, 'x'));
        // The 60012 bytes are slowed down so that the download is still running while its card is
        // examined.
        serve(20, FakeResponse::bytes(body, "audio/wav").throttle(60000));
        DownloadPage page(nullptr);
        page.resize(900, 700);
        page.show();
        QVERIFY(MusicDownloadManager::instance()->downloadMusic(TestTracks::online(20)));
        // The page learns of the new download through the event loop, not within downloadMusic(),
        // hence the wait.
        QTRY_COMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{20});
        // Brings the visible rows up to date at once, so that cardForRow(0) has a card to return.
        page.scaffold()->list()->updateVisibleRowsNow();
        SongCardWidget* card = page.scaffold()->list()->cardForRow(0);
        QVERIFY(card);
        QVERIFY(card->isDownloadTaskMode());
        auto* bar = card->findChild<QProgressBar*>();
        QVERIFY(bar);
        // Any value above 0 will do: it shows that progress reaches the bar before the download is
        // complete.
        QTRY_VERIFY(bar->value() > 0);

        // The last running download done: the page moves to the completed tab.
        QTRY_COMPARE(page.activeTab(), DownloadPage::Completed);
        // The same song, now listed on the completed tab.
        QCOMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{20});
    }

    void aBurstOfChangesIsOneRefreshAndNoneWhileHidden()
    {
        // Media that is never answered keeps these downloads pending, so no completion or failure
        // can add a refresh to the counts below.
        for (int id : {31, 32, 33, 34})
            serve(id, FakeResponse::never());
        DownloadPage page(nullptr);
        page.show();
        MusicDownloadManager* manager = MusicDownloadManager::instance();
        QVERIFY(manager->downloadMusic(TestTracks::online(31)));
        // Lets the first download settle completely (media requested, song listed, events run)
        // before the count is taken; a late refresh of its own would otherwise be counted in the
        // burst.
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/media/31")).isEmpty());
        QTRY_COMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{31});
        QCoreApplication::processEvents();
        const int before = page.refreshCount();

        ToastRecorder toasts;
        // Three starts and one cancel happen without a return to the event loop, so the page sees
        // four changes before it can run a refresh.
        for (int id : {32, 33, 34})
            QVERIFY(manager->downloadMusic(TestTracks::online(id)));
        manager->cancelDownload(34);
        QCOMPARE(page.refreshCount(), before); // gathered, not yet run
        QTRY_COMPARE(TestTracks::idsOf(page.activeSongs()), (QList<int>{31, 32, 33}));
        // Gives a second queued refresh, if there were one, the chance to run before the count is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(page.refreshCount(), before + 1);
        // Of the four changes the cancel alone is announced, as plain information.
        QCOMPARE(toasts.texts(), QStringList{text("downloadCancelled")});
        QCOMPARE(toasts.shown().at(0).type, int(Toast::Info));

        page.hide();
        // While hidden the page leaves its count alone, but it has to remember that something
        // changed.
        manager->cancelDownload(33);
        QCoreApplication::processEvents();
        QCOMPARE(page.refreshCount(), before + 1);
        page.show();
        // Checked without waiting: the missed refresh runs within show(), and it runs once.
        QCOMPARE(page.refreshCount(), before + 2);
        QCOMPARE(TestTracks::idsOf(page.activeSongs()), (QList<int>{31, 32}));
        QCOMPARE(page.downloadingTabButton()->text(), text("downloadInProgress") + QStringLiteral(" (2)"));
    }

    void cancelButtonOfARowCancels()
    {
        serve(41, FakeResponse::never());
        DownloadPage page(nullptr);
        page.show();
        QVERIFY(MusicDownloadManager::instance()->downloadMusic(TestTracks::online(41)));
        QTRY_COMPARE(page.activeSongs().size(), 1);
        ToastRecorder toasts;
        // Calls the handler behind the row's cancel button with the song's id.
        page.scaffold()->list()->onCancelDownload(41);
        QTRY_VERIFY(page.activeSongs().isEmpty());
        QCOMPARE(toasts.texts(), QStringList{text("downloadCancelled")});
        // The last download was cancelled and there is no completed one, so the page stays on the
        // downloading tab and shows that tab's empty text.
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("emptyDownloading"));
    }

    // A failed download stays on the downloading tab as failed, with its
    // reason, until its row's close button dismisses it.
    void aFailedDownloadShowsItsReasonUntilDismissed()
    {
        // Gives the completed tab a song, so the page has somewhere to go once the failure is
        // dismissed.
        recordCompleted(1, m_dir + QStringLiteral("/One.mp3"));
        // The lookup of the media address still succeeds; the 500 comes from the media request, so
        // the failure happens in the transfer itself.
        serve(50, FakeResponse::fail(500, QStringLiteral("boom")));
        DownloadPage page(nullptr);
        page.resize(900, 700);
        page.show();
        QSignalSpy failed(MusicDownloadManager::instance(), &MusicDownloadManager::downloadFailed);
        const int before = page.refreshCount();
        QVERIFY(MusicDownloadManager::instance()->downloadMusic(TestTracks::online(50)));
        // wait() returns true only for a signal that arrives after it was called, so a failure
        // already recorded has to be looked for first.
        QVERIFY(failed.count() > 0 || failed.wait());
        // The reload the failure asked for (it may have run while the wait
        // above returned).
        QTRY_VERIFY(page.refreshCount() > before);
        QTRY_COMPARE(page.activeTab(), DownloadPage::Downloading);
        QTRY_COMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{50});
        // The failed download is still counted in the tab's number.
        QTRY_COMPARE(page.downloadingTabButton()->text(), text("downloadInProgress") + QStringLiteral(" (1)"));
        page.scaffold()->list()->updateVisibleRowsNow();
        SongCardWidget* card = page.scaffold()->list()->cardForRow(0);
        QVERIFY(card);
        auto* reason = card->findChild<QLabel*>(QStringLiteral("songCardTaskLabel"));
        QVERIFY(reason);
        // The reason is searched for its status part, as the label may hold more text; the macro
        // prints the whole label if the check fails.
        QTRY_VERIFY2(reason->isVisible() && reason->text().contains(QStringLiteral("HTTP 500")),
                     qPrintable(reason->text()));
        // A failed row uses the duration label for its status.
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("songCardDuration"))->text(), text("downloadFailedStatus"));
        // The partial file of the failed transfer must be gone from the folder.
        QVERIFY(QDir(m_dir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());

        // In a download row the button named songCardHeart is the close button that dismisses the
        // failure.
        auto* dismiss = card->findChild<QPushButton*>(QStringLiteral("songCardHeart"));
        QVERIFY(dismiss && dismiss->isVisible());
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QTRY_COMPARE(page.activeTab(), DownloadPage::Completed);
        QVERIFY(MusicDownloadManager::instance()->failedDownloads().isEmpty());
    }

    void missingFilesArePruned()
    {
        recordCompleted(1, m_dir + QStringLiteral("/Here.mp3"));
        // A record whose file was not written, as if it had been deleted behind the program's
        // back.
        recordCompleted(2, m_dir + QStringLiteral("/Gone.mp3"), false);
        DownloadPage page(nullptr);
        page.refresh();
        QCOMPARE(TestTracks::idsOf(page.activeSongs()), QList<int>{1});
        // The refresh removes the stale record from the database, not merely from the view, so the
        // tab's count is 1 as well.
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getDownloads()), QList<int>{1});
        QCOMPARE(page.completedTabButton()->text(), text("downloadCompletedTab") + QStringLiteral(" (1)"));
    }

    void clearingDeletesOnlyInsideTheFolder()
    {
        QTemporaryDir outside;
        const QString inSong = m_dir + QStringLiteral("/Song.mp3");
        // The lyrics beside a.b.flac are a.b.lrc: the name is cut at its last dot. Cut at the
        // first, it would give a.lrc and leave the real lyrics behind.
        const QString inDotted = m_dir + QStringLiteral("/a.b.flac");
        const QString outSong = outside.filePath(QStringLiteral("Elsewhere.mp3"));
        const QString target = outside.filePath(QStringLiteral("Target.mp3"));
        // The link lies inside the folder but leads out of it, so deleting through it would
        // destroy a file elsewhere.
        const QString link = m_dir + QStringLiteral("/Link.mp3");
        recordCompleted(1, inSong);
        recordCompleted(2, inDotted);
        recordCompleted(3, outSong);
        QVERIFY(TestFiles::write(target, "t"));
        // QFile::link() doesn't overwrite, so a link left by an interrupted run would make the
        // next line fail.
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
        // Recorded without writing, since a write to this path would go through the link into the
        // target.
        recordCompleted(4, link, false);
        for (const QString& lrc : {m_dir + QStringLiteral("/Song.lrc"), m_dir + QStringLiteral("/a.b.lrc"),
                                   outside.filePath(QStringLiteral("Elsewhere.lrc"))})
            QVERIFY(TestFiles::write(lrc, "[00:01.00]x\n"));

        DownloadPage page(nullptr);
        page.show();
        page.refresh();
        // Each of the four paths leads to an existing file, the link through its target, so the
        // refresh prunes none of them.
        QCOMPARE(page.activeSongs().size(), 4);

        // No keeps everything.
        PopupMenuProbe::open(page.scaffold()->moreButton(), text("clearDownloads"));
        QuestionBox* box = QuestionBoxProbe::waitForOpen(&page);
        QVERIFY(box);
        QCOMPARE(box->titleLabel()->text(), text("clearDownloads"));
        QCOMPARE(box->textLabel()->text(), text("clearDownloadsConfirm"));
        // The answer offered by default is the one that deletes nothing.
        QCOMPARE(box->defaultAnswer(), QuestionBox::Answer::No);
        box->noButton()->click();
        QVERIFY(QFile::exists(inSong));
        QCOMPARE(PlaylistDatabase::instance()->getDownloads().size(), 4);

        ToastRecorder toasts;
        PopupMenuProbe::open(page.scaffold()->moreButton(), text("clearDownloads"));
        // The first box has been answered, so the pointer must be taken anew from the second
        // question.
        box = QuestionBoxProbe::waitForOpen(&page);
        QVERIFY(box);
        box->yesButton()->click();
        // Checked without waiting, as the files are deleted within the click on Yes.
        QVERIFY(!QFile::exists(inSong));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/Song.lrc")));
        QVERIFY(!QFile::exists(inDotted));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/a.b.lrc")));
        // The outside song loses its record but keeps its file and its lyrics.
        QVERIFY(QFile::exists(outSong));
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("Elsewhere.lrc"))));
        QVERIFY(QFile::exists(target));
        QVERIFY(PlaylistDatabase::instance()->getDownloads().isEmpty());
        QCOMPARE(toasts.texts(), QStringList{text("clearDownloadsSuccess")});
        // Removes the link itself, not its target, so the folder is clean for later runs whether
        // or not clearing took it.
        QFile::remove(link);
    }

    void moreMenuByTab()
    {
        recordCompleted(1, m_dir + QStringLiteral("/M.mp3"));
        DownloadPage page(nullptr);
        page.show();
        // Shown without a refresh(), the page is still on the downloading tab, where the menu has
        // a single entry despite the completed song.
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(page.scaffold()->moreButton())),
                 QStringList{text("refresh")});
        page.setActiveTab(DownloadPage::Completed);
        // Naming an entry also chooses it, which is what turns batch mode on for the check below;
        // "-" stands for the separator.
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(page.scaffold()->moreButton(), text("batchManage"))),
                 (QStringList{text("addAllToQueue"), text("batchManage"), text("clearDownloads"), "-",
                              text("refresh")}));
        QVERIFY(page.scaffold()->isBatchMode());
        page.setActiveTab(DownloadPage::Downloading); // batch mode lives on the completed tab only
        QVERIFY(!page.scaffold()->isBatchMode());
    }
};

QTEST_MAIN(TestDownloadPage)
#include "tst_downloadpage.moc"

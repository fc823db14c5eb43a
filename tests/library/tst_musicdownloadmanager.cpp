/*
 * Follows track downloads from the queue to a listed file: the audio comes from the cache or from
 * a resolved address, gets its suffix from its content, has its lyrics put beside it and is
 * recorded in the library. Each test makes its own manager, but the download folder and the
 * database are shared and not emptied between tests. What one test saves is therefore still there
 * in the next. The later tests cover the queue's rules, failures and cancels, and how file names
 * are chosen and kept short.
 */
#include "library/MusicDownloadManager.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/LibraryWriteReason.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/LibraryFault.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The other fields keep their defaults. The local path stays empty, which matters because a track
// that has one is refused for download.
MusicInfo track(int id, const QString& artist, const QString& title)
{
    MusicInfo m;
    m.id = id;
    m.artist = artist;
    m.title = title;
    return m;
}

// The length is given because the text holds zero bytes: without it the array would end after the
// fifth byte and the WAVE mark at offset 8 would be lost.
const QByteArray kWave("RIFF\x24\0\0\0WAVE", 12);

// Starts with the given mark and fills up to the size with bytes worked out from their position:
// after a mark of 4 bytes the first is 4 * 7 = 28. The type is told by the mark alone, so the rest
// need not be real audio.
QByteArray audio(const QByteArray& magic, int size = 200000)
{
    QByteArray bytes = magic;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes.append(char((bytes.size() * 7) & 0xff));
    return bytes;
}

} // namespace

// Track downloads against the fake service, into the test's own download
// folder, with a real database file.
class TestMusicDownloadManager : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Handed to the managers whose lyrics are under test. Downloads without it still complete, as
    // most tests here show.
    ApiClient m_client;
    // Files stay here from one test to the next, so a new test needs an id and a title that no
    // other test has saved under.
    QString m_dir;

    // The resolver answers "/api/music/file/<id>" with "/media/<id>", served by `media`.
    void serve(int id, const FakeResponse& media, const QString& lyrics = QString())
    {
        // The address in the answer has no host, so the download works only if it is completed
        // with the service's base address.
        m_service.on("GET", QStringLiteral("/api/music/file/%1").arg(id),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/%1").arg(id)}}));
        m_service.on("GET", QStringLiteral("/media/%1").arg(id), media);
        m_service.on("GET", QStringLiteral("/api/music/info/%1").arg(id),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("lyrics"), lyrics}}));
    }

    QString file(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    // While a download runs, its audio lies in "<id>.part", so an empty list means that nothing
    // unfinished is left.
    QStringList partFiles() const { return QDir(m_dir).entryList({QStringLiteral("*.part")}, QDir::Files); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_service.listen());
        // The manager builds its service addresses from this base, so it is set before the first
        // test queues anything.
        Theme::setApiBase(m_service.baseUrl().toString());
        QVERIFY(PlaylistDatabase::instance()->init());
        // The managers made in the tests save into the same folder as the shared instance, so its
        // path serves for all of them.
        m_dir = MusicDownloadManager::instance()->downloadDir();
        QVERIFY(QFileInfo(m_dir).isDir());
        QVERIFY(m_dir.endsWith(QLatin1String("/VezoRivev")));
    }

    void init()
    {
        // Only the service starts afresh, with no answers and no counted requests.
        m_service.reset();
    }

    void wholeRoadNamesByContentWithLyricsAndRecord()
    {
        MusicDownloadManager manager;
        manager.setApiClient(&m_client);
        // The content begins like FLAC while the service calls it audio/mpeg. The saved name must
        // end in .flac, so the content wins over the declared type.
        const QByteArray body = audio("fLaC");
        serve(700, FakeResponse::bytes(body, "audio/mpeg"), QStringLiteral("[00:01.00]第一句\n"));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QSignalSpy progress(&manager, &MusicDownloadManager::downloadProgress);

        QVERIFY(manager.downloadMusic(track(700, QStringLiteral("AC/DC"), QStringLiteral("What?"))));
        // Nothing has run since the call, so the track must already count as pending by the time
        // downloadMusic() returns.
        QVERIFY(manager.isPending(700));
        QVERIFY(completed.wait());
        QCOMPARE(completed.at(0).at(0).toInt(), 700);

        // The slash and the question mark are not allowed in file names everywhere, so each
        // becomes an underscore.
        const QString saved = file(QStringLiteral("AC_DC - What_.flac"));
        QCOMPARE(TestFiles::read(saved), body);
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(700), saved);
        QVERIFY(manager.isDownloaded(700));
        QVERIFY(!manager.isPending(700));
        QVERIFY(!progress.isEmpty());
        // The last progress report must reach the full size, 200000 bytes, or a progress bar would
        // stop short of the end.
        QCOMPARE(progress.last().at(1).toLongLong(), qint64(body.size()));
        QVERIFY(partFiles().isEmpty());
        QTRY_COMPARE(TestFiles::read(file(QStringLiteral("AC_DC - What_.lrc"))),
                     QStringLiteral("[00:01.00]第一句\n").toUtf8());

        // Asked again: already there.
        QSignalSpy changed(&manager, &MusicDownloadManager::downloadsChanged);
        // Gives false because nothing was queued, but completed is still sent, and before the call
        // returns. A caller waiting for that signal is thus not left hanging.
        QVERIFY(!manager.downloadMusic(track(700, QStringLiteral("AC/DC"), QStringLiteral("What?"))));
        QCOMPARE(completed.count(), 2);
        QCOMPARE(changed.count(), 1);
    }

    void completeCacheFileIsCopiedWithoutARequest()
    {
        MusicDownloadManager manager;
        // Puts a complete "hq" file where the audio cache keeps it, which is the place the manager
        // looks before it asks the service.
        const QString cache = MusicDownloader::cachedAudioFilePath(701, QStringLiteral("hq"));
        const QByteArray body = audio("OggS", 5000);
        QVERIFY(TestFiles::write(cache, body));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QSignalSpy progress(&manager, &MusicDownloadManager::downloadProgress);

        QVERIFY(manager.downloadMusic(track(701, QStringLiteral("Cached"), QStringLiteral("Song"))));
        QTRY_COMPARE(completed.count(), 1);
        QCOMPARE(TestFiles::read(file(QStringLiteral("Cached - Song.ogg"))), body);
        // The cache file must still be there afterwards: it is copied and not moved, since
        // playback uses it as well.
        QCOMPARE(TestFiles::read(cache), body);
        QCOMPARE(m_service.requestCount(), 0);
        QVERIFY(progress.isEmpty());
        QVERIFY(partFiles().isEmpty());
    }

    void cancelRemovesThePartFileAndStartsTheNext()
    {
        MusicDownloadManager manager;
        // The first transfer stops after 50000 bytes and keeps the others waiting, so the queue
        // can be examined while it stands still.
        serve(702, FakeResponse::bytes(audio(kWave), "audio/wav").stallAfter(50000));
        serve(703, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        serve(704, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        QSignalSpy progress(&manager, &MusicDownloadManager::downloadProgress);
        QSignalSpy cancelled(&manager, &MusicDownloadManager::downloadCancelled);
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);

        // Five tracks go in and three are taken: the second 703 is a duplicate, and -5 is the id
        // of a local file.
        QCOMPARE(manager.enqueueAll({track(702, "A", "Stalls"), track(703, "A", "Next"), track(704, "A", "Dropped"),
                                     track(703, "A", "Next"), track(-5, "L", "Local")}),
                 3);
        QTRY_VERIFY(manager.progressReceived(702) > 0);
        // One partial file for three queued tracks: transfers run one at a time.
        QCOMPARE(partFiles(), QStringList{QStringLiteral("702.part")});

        // A queued item goes without touching the transfer.
        manager.cancelDownload(704);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(manager.isActiveDownload(702));
        // The running track counts as pending, so 702 and 703 are left.
        QCOMPARE(manager.pendingDownloads().size(), 2);

        manager.cancelDownload(702);
        QCOMPARE(cancelled.count(), 2);
        // Checked right after the call, so the partial file must be gone by the time
        // cancelDownload() returns.
        QVERIFY(!QFile::exists(file(QStringLiteral("702.part"))));
        // Nothing is queued again here. Cancelling the running track must by itself let the next
        // one start.
        QVERIFY(completed.wait());
        QCOMPARE(completed.at(0).at(0).toInt(), 703);
        QVERIFY(QFile::exists(file(QStringLiteral("A - Next.wav"))));
        QVERIFY(!QFile::exists(file(QStringLiteral("A - Stalls.wav"))));
        QVERIFY(!manager.hasPendingDownloads());
        QVERIFY(partFiles().isEmpty());
    }

    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<int>("id");
        // Chooses the fake answer in the test below, from 0 for a missing file to 5 for a
        // connection that closes early.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message"); // contained in the failure text
        // The text expected is the one that belongs to the status, not the "gone" given to the
        // fake answer.
        QTest::newRow("404") << 710 << 0 << "Not Found";
        // Here the service refuses to give an address at all, and its own message is what the user
        // should read.
        QTest::newRow("address not resolved") << 711 << 1 << "歌曲不存在";
        QTest::newRow("empty body") << 712 << 2 << "下载内容为空";
        QTest::newRow("nothing arrives") << 713 << 3 << "下载超时";
        QTest::newRow("500") << 714 << 4 << "HTTP 500";
        // Qt's own English words ("Connection closed") never reach the user.
        QTest::newRow("cut short") << 715 << 5 << "下载内容不完整";
    }

    void failuresLeaveNothingBehind()
    {
        QFETCH(int, id);
        QFETCH(int, kind);
        QFETCH(QString, message);
        MusicDownloadManager manager;
        // The short limit makes the row where nothing arrives fail after about 300 ms, well inside
        // the 10 seconds waited for the failure below.
        manager.setStallTimeoutMs(300);
        // In all but kind 1 the address is resolved and the fault lies in the audio answer. Kind 1
        // leaves serve() out, so the refusal comes from the resolver.
        if (kind == 0)
            serve(id, FakeResponse::fail(404, QStringLiteral("gone")));
        else if (kind == 1)
            m_service.on("GET", QStringLiteral("/api/music/file/%1").arg(id),
                         FakeResponse::fail(404, QStringLiteral("歌曲不存在")));
        else if (kind == 2)
            serve(id, FakeResponse::bytes(QByteArray(), "audio/mpeg"));
        else if (kind == 3)
            serve(id, FakeResponse::bytes(audio("ID3"), "audio/mpeg").stallAfter(0));
        else if (kind == 4)
            serve(id, FakeResponse::fail(500, QStringLiteral("boom")));
        else
            serve(id, FakeResponse::bytes(audio("ID3"), "audio/mpeg").closeAfter(50000));
        // A user's own file under the same name stays as it was.
        QVERIFY(TestFiles::write(file(QStringLiteral("F - %1.mp3").arg(id)), "mine"));
        QSignalSpy failed(&manager, &MusicDownloadManager::downloadFailed);

        QVERIFY(manager.downloadMusic(track(id, QStringLiteral("F"), QString::number(id))));
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.at(0).at(0).toInt(), id);
        const QString reason = failed.at(0).at(1).toString();
        QVERIFY2(!reason.isEmpty() && reason.contains(message), qPrintable(reason));
        QVERIFY2(!reason.contains(QStringLiteral("/media/")), qPrintable(reason)); // no address shown
        QVERIFY(partFiles().isEmpty());
        // The user's file has the name this download would have taken, so a failure that cleared
        // up by name would have deleted it.
        QCOMPARE(TestFiles::read(file(QStringLiteral("F - %1.mp3").arg(id))), QByteArray("mine"));
        QVERIFY(PlaylistDatabase::instance()->getDownloadFilePath(id).isEmpty());
        QVERIFY(!manager.hasPendingDownloads());

        // Kept as failed, with the reason, until dismissed.
        QCOMPARE(manager.failedDownloads().size(), 1);
        QCOMPARE(manager.failedDownloads().first().music.title, QString::number(id));
        QCOMPARE(manager.failureReason(id), reason);
        QSignalSpy changed(&manager, &MusicDownloadManager::downloadsChanged);
        // Cancelling a track that has already failed dismisses its entry, with one change signal
        // for the list on screen.
        manager.cancelDownload(id);
        QCOMPARE(changed.count(), 1);
        QVERIFY(manager.failedDownloads().isEmpty());
    }

    // Queueing a failed item again takes it out of the failed ones; a new
    // failure of the same track replaces its entry.
    void aFailedItemQueuedAgainIsNoLongerFailed()
    {
        MusicDownloadManager manager;
        serve(716, FakeResponse::fail(500, QStringLiteral("boom")));
        QSignalSpy failed(&manager, &MusicDownloadManager::downloadFailed);
        QVERIFY(manager.downloadMusic(track(716, "F", "Again")));
        QVERIFY(failed.wait());
        QVERIFY(manager.downloadMusic(track(716, "F", "Again")));
        // The old reason goes as soon as the track is queued, before it is known how the new
        // attempt ends.
        QVERIFY(manager.failureReason(716).isEmpty());
        QVERIFY(manager.isPending(716));
        QVERIFY(failed.wait());
        // Two failures of one track leave one entry, because the second replaces the first.
        QCOMPARE(manager.failedDownloads().size(), 1);
        // Answers for the same address replace the earlier ones, so the third attempt succeeds.
        serve(716, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        QCOMPARE(manager.enqueueAll({track(716, "F", "Again")}), 1);
        QVERIFY(manager.failedDownloads().isEmpty());
        // The spy can be made after queueing because the transfer needs the event loop, which
        // first runs in the wait below.
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QVERIFY(completed.wait());
        QVERIFY(manager.failedDownloads().isEmpty());
    }

    // A copy from the audio cache finishes on a later turn, so whoever
    // queued it hears "queued" before "completed".
    void aCachedCopyCompletesAfterTheQueueingCallReturns()
    {
        MusicDownloadManager manager;
        QVERIFY(TestFiles::write(MusicDownloader::cachedAudioFilePath(717, QStringLiteral("hq")), audio("OggS", 3000)));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QVERIFY(manager.downloadMusic(track(717, "C", "Later")));
        // No event loop has run yet, so a signal counted here would have been sent from inside the
        // queueing call.
        QCOMPARE(completed.count(), 0);
        QVERIFY(manager.isPending(717));
        QVERIFY(completed.wait());
        QCOMPARE(completed.at(0).at(0).toInt(), 717);
    }

    // A download is listed only once its lyrics file lies beside it; one
    // abandoned while its lyrics are on their way leaves neither file nor record.
    void listedOnlyWithItsLyricsFile()
    {
        MusicDownloadManager manager;
        manager.setApiClient(&m_client);
        serve(718, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        // Replaces the lyrics answer that serve() has just set, so it has to come after it. The
        // delay leaves a gap in which the audio is complete and the lyrics are not.
        m_service.on("GET", QStringLiteral("/api/music/info/718"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 718},
                                                  {QStringLiteral("lyrics"), QStringLiteral("[00:01.00]词\n")}})
                         .delay(300));
        const QString lyrics = file(QStringLiteral("L - Lyrics.lrc"));
        int listedWithout = 0;
        // Looks at the moment of each change signal and counts those where the track is already
        // recorded but its lyrics file is missing. A check made after completion could not see
        // such a short gap.
        connect(&manager, &MusicDownloadManager::downloadsChanged, this, [&] {
            if (!PlaylistDatabase::instance()->getDownloadFilePath(718).isEmpty() && !QFile::exists(lyrics))
                ++listedWithout;
        });
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QVERIFY(manager.downloadMusic(track(718, "L", "Lyrics")));
        QVERIFY(completed.wait());
        QCOMPARE(listedWithout, 0);
        QCOMPARE(TestFiles::read(lyrics), QStringLiteral("[00:01.00]词\n").toUtf8());
        QVERIFY(QFile::exists(file(QStringLiteral("L - Lyrics.wav"))));

        serve(719, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        m_service.on("GET", QStringLiteral("/api/music/info/719"), FakeResponse::never());
        QVERIFY(manager.downloadMusic(track(719, "L", "Abandoned")));
        // The lyrics request goes out only once the audio is in, so waiting for it puts the
        // download exactly in its last step.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/music/info/719")).size(), 1);
        // The audio keeps its temporary name while the lyrics are awaited, which is why the cancel
        // has just one file to remove.
        QCOMPARE(partFiles(), QStringList{QStringLiteral("719.part")});
        manager.cancelDownload(719);
        QVERIFY(partFiles().isEmpty());
        QVERIFY(PlaylistDatabase::instance()->getDownloadFilePath(719).isEmpty());
        QVERIFY(!QFile::exists(file(QStringLiteral("L - Abandoned.wav"))));
    }

    // What a run that was killed left behind goes; anything else stays.
    void stalePartFilesOfAnEarlierRunAreRemoved()
    {
        // Only digits before ".part", the form that a download's own temporary file has.
        const QStringList stale{QStringLiteral("5.part"), QStringLiteral("123456.part")};
        // Each name misses that form in one way: no digits, a letter after the digits, an ending
        // after ".part", or an ordinary saved song.
        const QStringList kept{QStringLiteral("notes.part"), QStringLiteral("12a.part"), QStringLiteral("7.part.mp3"),
                               QStringLiteral("Mine - Song.mp3")};
        for (const QString& name : stale + kept)
            QVERIFY(TestFiles::write(file(name), "left"));
        MusicDownloadManager manager;
        manager.removeStalePartFiles();
        for (const QString& name : stale)
            QVERIFY2(!QFile::exists(file(name)), qPrintable(name));
        for (const QString& name : kept) {
            QVERIFY2(QFile::exists(file(name)), qPrintable(name));
            // Two of these names end in .part and would be found by partFiles(), so the tests that
            // expect an empty list would fail if they stayed.
            QFile::remove(file(name));
        }
    }

    void sameArtistAndTitleNeverShareAFile()
    {
        MusicDownloadManager manager;
        serve(720, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        serve(721, FakeResponse::bytes(audio("OggS", 3000), "audio/ogg"));
        serve(722, FakeResponse::bytes(audio("OggS", 3000), "audio/ogg"));
        // This file has the name track 722 would take, but no record says it is a download.
        QVERIFY(TestFiles::write(file(QStringLiteral("Mine - Own.ogg")), "mine"));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        manager.enqueueAll({track(720, "Same", "Song"), track(721, "Same", "Song"), track(722, "Mine", "Own")});
        QTRY_COMPARE(completed.count(), 3);
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(720), file(QStringLiteral("Same - Song.wav")));
        // "Same - Song.ogg" would have been free, since track 720 is a .wav, yet the id is added.
        // The name without its suffix must be unique, because the lyrics file uses it with .lrc.
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(721), file(QStringLiteral("Same - Song (721).ogg")));
        QCOMPARE(TestFiles::read(file(QStringLiteral("Same - Song.wav"))).left(4), QByteArray("RIFF"));
        // A file that is not this track's download is never replaced.
        QCOMPARE(TestFiles::read(file(QStringLiteral("Mine - Own.ogg"))), QByteArray("mine"));
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(722), file(QStringLiteral("Mine - Own (722).ogg")));
    }

    // A download the library cannot list is not done: it fails with where
    // the audio lies and why it is not listed. Asked again once the library
    // takes writes, the same audio is found in its place and listed, not
    // written a second time.
    void aDownloadIsDoneOnlyWhenListed()
    {
        MusicDownloadManager manager;
        manager.setApiClient(&m_client);
        const QByteArray body = audio(kWave, 3000);
        serve(730, FakeResponse::bytes(body, "audio/wav"), QStringLiteral("[00:01.00]词\n"));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QSignalSpy failed(&manager, &MusicDownloadManager::downloadFailed);
        const MusicInfo song = track(730, QStringLiteral("Unlisted"), QStringLiteral("Song"));
        const QString saved = file(QStringLiteral("Unlisted - Song.wav"));

        // From here until lift() the library refuses writes, so the audio can be fetched and saved
        // but not recorded.
        QVERIFY(LibraryFault::readOnly());
        QVERIFY(manager.downloadMusic(song));
        QVERIFY(failed.wait());
        QCOMPARE(failed.at(0).at(0).toInt(), 730);
        // The message is put together from the same translated text and the same reason the
        // program uses, so the test holds in each language. It must name the saved file, so the
        // user can find the audio.
        QCOMPARE(failed.at(0).at(1).toString(),
                 I18n::text("downloadNotListed").arg(saved, LibraryWriteReason::text(PlaylistDatabase::instance())));
        QVERIFY(failed.at(0).at(1).toString().contains(PlaylistDatabase::instance()->filePath()));
        QCOMPARE(completed.count(), 0);
        QVERIFY(!manager.isDownloaded(730));
        // The audio already has its final name and is kept although the download counts as failed.
        QCOMPARE(TestFiles::read(saved), body);

        QVERIFY(LibraryFault::lift());
        // Accepted again because the track has no record, even though its file is in place.
        QVERIFY(manager.downloadMusic(song));
        QVERIFY(completed.wait());
        QCOMPARE(PlaylistDatabase::instance()->getDownloadFilePath(730), saved);
        QVERIFY(manager.isDownloaded(730));
        // One lyrics file and one audio file, in name order. Had the existing audio been taken for
        // someone else's, a second copy with "(730)" in its name would be listed here.
        QCOMPARE(QDir(m_dir).entryList({QStringLiteral("Unlisted - Song*")}, QDir::Files),
                 (QStringList{QStringLiteral("Unlisted - Song.lrc"), QStringLiteral("Unlisted - Song.wav")}));
        QVERIFY(partFiles().isEmpty());
    }

    void queueRules()
    {
        MusicDownloadManager manager;
        QSignalSpy changed(&manager, &MusicDownloadManager::downloadsChanged);
        MusicInfo local = track(-3, "L", "Local");
        // This id would be fine by itself. The local path set on the next line is what makes the
        // queue refuse it.
        MusicInfo withPath = track(730, "L", "Path");
        withPath.localPath = QStringLiteral("/music/x.mp3");
        QVERIFY(!manager.downloadMusic(local));
        QVERIFY(!manager.downloadMusic(withPath));
        QVERIFY(!manager.downloadMusic(track(0, "N", "None")));
        QCOMPARE(manager.enqueueAll({}), 0);
        // None of the refusals may send a change signal, since the list is the same as before.
        QCOMPARE(changed.count(), 0);

        // Recorded but the file was deleted: queued again.
        PlaylistDatabase::instance()->recordDownload(track(731, "G", "Gone"), file(QStringLiteral("G - Gone.mp3")));
        // The delay keeps the track pending long enough for the two repeated requests below to
        // meet it.
        serve(731, FakeResponse::bytes(audio("ID3", 3000), "audio/mpeg").delay(200));
        // The record made above points to a file that does not exist, so the record alone must not
        // count as downloaded.
        QVERIFY(manager.downloadMusic(track(731, "G", "Gone")));
        QVERIFY(!manager.downloadMusic(track(731, "G", "Gone")));
        QCOMPARE(manager.enqueueAll({track(731, "G", "Gone")}), 0);
        QCOMPARE(manager.pendingDownloads().size(), 1);
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QVERIFY(completed.wait());
        QVERIFY(QFile::exists(file(QStringLiteral("G - Gone.mp3"))));
    }

    void lateResolverAnswerOfACancelledAttemptIsIgnored()
    {
        MusicDownloadManager manager;
        serve(740, FakeResponse::bytes(audio(kWave, 3000), "audio/wav"));
        // Comes after serve() so that it replaces the quick answer. With 200 ms to wait, the first
        // attempt can be cancelled while its answer is still on the way.
        m_service.on("GET", QStringLiteral("/api/music/file/740"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/740")}}).delay(200));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QVERIFY(manager.downloadMusic(track(740, "R", "Race")));
        // The first request must have reached the service before the cancel, or there would be no
        // late answer to ignore.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/music/file/740")).size(), 1);
        manager.cancelDownload(740);
        // The same id is queued again, so a late answer cannot be told apart by the id: it has to
        // be tied to its own attempt.
        QVERIFY(manager.downloadMusic(track(740, "R", "Race")));
        QVERIFY(completed.wait());
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/music/file/740")).size(), 2);
        // Two address requests but one audio request: the first answer started nothing.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/media/740")).size(), 1);
        QCOMPARE(completed.count(), 1);
    }

    void longRunOfCachedItemsFinishesInOrder()
    {
        MusicDownloadManager manager;
        QList<MusicInfo> list;
        // Ids 800 to 999 make 200 tracks, each with a complete cache file, so none of them needs
        // the service.
        for (int id = 800; id < 1000; ++id) {
            QVERIFY(TestFiles::write(MusicDownloader::cachedAudioFilePath(id, QStringLiteral("hq")), "fLaC-data"));
            list.append(track(id, "Run", QString::number(id)));
        }
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QCOMPARE(manager.enqueueAll(list), 200);
        QTRY_COMPARE(completed.count(), 200);
        // The signal at position i must carry id 800 + i, so the tracks finish in the order they
        // were queued.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(completed.at(i).at(0).toInt(), 800 + i);
        QVERIFY(QFile::exists(file(QStringLiteral("Run - 999.flac"))));
    }

    void detectAudioExtension_data()
    {
        QTest::addColumn<QByteArray>("head"); // empty: no file
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("extension");
        QTest::newRow("flac beats the type") << QByteArray("fLaC\0\0\0\"", 8) << "audio/mpeg" << "flac";
        // RIFF alone is not enough: the word WAVE must follow at offset 8. The next row has AVI
        // there and falls back to mp3.
        QTest::newRow("wav") << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << "" << "wav";
        QTest::newRow("riff but not wave") << QByteArray("RIFF\x24\0\0\0AVI LIST", 16) << "" << "mp3";
        // The file ends before offset 8, so there is no second mark to compare and the answer is
        // mp3.
        QTest::newRow("short riff") << QByteArray("RIFF") << "" << "mp3";
        QTest::newRow("ogg") << QByteArray("OggS\0", 5) << "" << "ogg";
        // Once there is content, the declared type has no say: the bytes match no known mark, so
        // it is mp3 in spite of audio/flac.
        QTest::newRow("anything else") << QByteArray("ID3\x04") << "audio/flac" << "mp3";
        // Without a file the declared type decides, in upper or lower case.
        QTest::newRow("no file, flac type") << QByteArray() << "Audio/FLAC" << "flac";
        QTest::newRow("no file, mp4 type") << QByteArray() << "audio/mp4" << "m4a";
        QTest::newRow("no file, aac type") << QByteArray() << "audio/aac" << "aac";
        QTest::newRow("no file, mpeg type") << QByteArray() << "audio/mpeg" << "mp3";
        QTest::newRow("no file, no type") << QByteArray() << "" << "mp3";
    }

    void detectAudioExtension()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, hint);
        QFETCH(QString, extension);
        const QString path = file(QStringLiteral("probe.bin"));
        // The rows share one file name. Without the removal, a row that stands for "no file" would
        // read what the row before it left.
        QFile::remove(path);
        if (!head.isEmpty())
            QVERIFY(TestFiles::write(path, head));
        QCOMPARE(MusicDownloadManager::detectAudioExtension(path, hint), extension);
    }

    void downloadFileName_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("reserved characters") << "AC/DC" << "What?" << "AC_DC - What_.mp3";
        // Seven of the reserved characters; the slash and the question mark are in the row above.
        // Each is replaced by one underscore, so the length stays the same.
        QTest::newRow("all nine") << "a\\b:c*d" << "\"e<f>g|h" << "a_b_c_d - _e_f_g_h.mp3";
        // The separator stays when the artist is empty, which gives a name that starts with a
        // blank.
        QTest::newRow("empty artist") << "" << "Song" << " - Song.mp3";
        // The dots may stay because they are harmless without a slash: "../x" becomes ".._x", a
        // plain name in the download folder.
        QTest::newRow("no path climbing") << ".." << "../x" << ".. - .._x.mp3";
        QTest::newRow("control characters") << "a\nb" << "c\td" << "a_b - c_d.mp3";
        QTest::newRow("Chinese") << "周杰伦" << "晴天" << "周杰伦 - 晴天.mp3";
        // Nothing that reorders the name as it is shown: "x\u202Egnp.exe.mp3"
        // would read as an image.
        QTest::newRow("right-to-left override") << "A" << QStringLiteral("x\u202Egnp.exe") << "A - xgnp.exe.mp3";
        // These characters are dropped without an underscore in their place, since they show
        // nothing themselves.
        QTest::newRow("every bidirectional control")
            << QStringLiteral("a\u061C\u200E\u200F\u202A\u202Bb")
            << QStringLiteral("c\u202C\u202D\u2066\u2067\u2068\u2069d") << "ab - cd.mp3";
        // Cut between characters so that the name, and the lyrics file's
        // temporary name beside it (12 bytes more than the stem), stay
        // within 255 bytes in UTF-8.
        QTest::newRow("long Chinese title") << "周杰伦" << QStringLiteral("晴").repeated(100)
                                            << QStringLiteral("周杰伦 - %1.mp3").arg(QStringLiteral("晴").repeated(77));
        // The name without its suffix may take 243 bytes, as 243 + 12 = 255. In the row above that
        // is 12 bytes of artist and separator plus 77 * 3 = 231. Here it is 4 + 59 * 4 = 240, and
        // a 60th character would make 244. Each of these is two units in a QString, so a cut by
        // units could split one in half.
        QTest::newRow("long title of pairs") << "A" << QStringLiteral("😀").repeated(80)
                                             << QStringLiteral("A - %1.mp3").arg(QStringLiteral("😀").repeated(59));
        // The separator takes 3 bytes, so 241 letters give 244 and one has to go.
        QTest::newRow("one byte over") << "" << QString(241, QLatin1Char('x'))
                                       << QStringLiteral(" - %1.mp3").arg(QString(240, QLatin1Char('x')));
    }

    void downloadFileName()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(MusicDownloadManager::downloadFileName(track(1, artist, title), QStringLiteral("mp3")), name);
        // Checks the expected name from the table, which the line above has shown to be the real
        // one.
        QVERIFY(name.toUtf8().size() <= 255);
    }

    // A long Chinese title is saved, with its lyrics, under a name the file
    // system takes; a second track of the same name keeps its id in full.
    void longChineseTitleIsSaved()
    {
        MusicDownloadManager manager;
        manager.setApiClient(&m_client);
        // Five characters 30 times are 150, and at 3 bytes each that makes 450 bytes, far more
        // than one file name may hold.
        const QString title = QStringLiteral("很长的歌名").repeated(30);
        serve(760, FakeResponse::bytes(audio("fLaC"), "audio/mpeg"), QStringLiteral("[00:01.00]词\n"));
        serve(761, FakeResponse::bytes(audio("fLaC"), "audio/mpeg"));
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QSignalSpy failed(&manager, &MusicDownloadManager::downloadFailed);
        QVERIFY(manager.downloadMusic(track(760, QStringLiteral("歌手"), title)));
        // The first download is finished before the second is queued, so track 760 gets the plain
        // name and 761 has to give way.
        QVERIFY(completed.wait());
        QVERIFY(manager.downloadMusic(track(761, QStringLiteral("歌手"), title)));
        QVERIFY(completed.wait());
        QCOMPARE(failed.count(), 0);

        const QString first = PlaylistDatabase::instance()->getDownloadFilePath(760);
        const QString second = PlaylistDatabase::instance()->getDownloadFilePath(761);
        QVERIFY(QFile::exists(first));
        QVERIFY(QFile::exists(second));
        const QString firstName = QFileInfo(first).fileName();
        QVERIFY(firstName.toUtf8().size() <= 255);
        QVERIFY(firstName.startsWith(QStringLiteral("歌手 - 很长的歌名")));
        // The id must be added after the title is cut. Adding it first would let the cut take it
        // off, and both tracks would end up with the same name.
        QVERIFY(QFileInfo(second).fileName().endsWith(QStringLiteral(" (761).flac")));
        QVERIFY(QFileInfo(second).fileName().toUtf8().size() <= 255);
        // completeBaseName() takes off only the last suffix, so this is the audio name with .lrc
        // in place of .flac. The lyrics name must be cut at the same point, or the two files would
        // no longer belong together.
        QTRY_VERIFY(QFile::exists(QFileInfo(first).path() + QLatin1Char('/') + QFileInfo(first).completeBaseName()
                                  + QStringLiteral(".lrc")));
    }
};

QTEST_MAIN(TestMusicDownloadManager)
#include "tst_musicdownloadmanager.moc"

/*
 * Runs DownloadRequests with a MusicDownloadManager that fetches from a fake service and compares
 * the toasts the user would read; a last test checks the text from TrackShare. Results come back
 * later through the manager's completed and failed signals, so tests poll for them. Downloaded
 * files outlast a single test, which is why each test keeps to track ids of its own.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "shell/DownloadRequests.h"
#include "shell/TrackShare.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Looks the text up by its key, so the expected toasts follow the language in use.
QString uiText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// Without a local path the track counts as an online one; tests for local files set the path
// themselves.
MusicInfo track(int id)
{
    MusicInfo m;
    m.id = id;
    m.artist = QStringLiteral("Artist");
    m.title = QStringLiteral("Song %1").arg(id);
    return m;
}

QByteArray wave()
{
    // The length is given because the size field contains zero bytes: read as a C string, the
    // literal would end after five bytes.
    QByteArray bytes("RIFF\x24\0\0\0WAVE", 12);
    // Fills up to 4096 bytes with the position modulo 128, so byte 127 is 127 and byte 128 is 0.
    while (bytes.size() < 4096)
        bytes.append(char(bytes.size() & 0x7f));
    return bytes;
}

} // namespace

// The window's download requests and their toasts, with the download
// manager saving from the fake service; and the share text.
class TestDownloadRequests : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    // Sets up the three answers for one track: its file address, the file itself and its details.
    // With works off only the file request fails, so the failure comes after the address was
    // found.
    void serve(int id, bool works)
    {
        m_service.on("GET", QStringLiteral("/api/music/file/%1").arg(id),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("/media/%1").arg(id)}}));
        m_service.on("GET", QStringLiteral("/media/%1").arg(id),
                     works ? FakeResponse::bytes(wave(), "audio/wav") : FakeResponse::fail(500, QStringLiteral("坏了")));
        m_service.on("GET", QStringLiteral("/api/music/info/%1").arg(id),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("id"), id}}));
    }
    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList out;
        for (const QList<QVariant>& args : spy)
            out << args.at(0).toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    void aBatchShowsOneCompletionAndEveryFailure()
    {
        for (int id : {11, 12, 13, 14})
            serve(id, id != 14);
        MusicDownloadManager manager;
        DownloadRequests requests(&manager);
        QSignalSpy toasts(&requests, &DownloadRequests::toastRequested);
        QSignalSpy completed(&manager, &MusicDownloadManager::downloadCompleted);
        QSignalSpy failed(&manager, &MusicDownloadManager::downloadFailed);

        // A local file is never downloaded and says nothing.
        MusicInfo local = track(-4);
        local.localPath = QStringLiteral("/music/a.flac");
        requests.downloadMusic(local);
        requests.downloadMusicBatch({});
        QCOMPARE(toasts.count(), 0);

        // Three that work, the failing one last.
        requests.downloadAllMusic({track(11), track(12), track(13), track(14)});
        QCOMPARE(texts(toasts), QStringList{uiText("batchDownloadStarted").arg(4)});
        QCOMPARE(requests.pendingBatchDownloads(), 4);
        // All of them queued already.
        requests.downloadAllMusic({track(12), track(13)});
        // Tracks 12 and 13 are in the running batch, so they are not counted again: four stay
        // pending, not six.
        QCOMPARE(texts(toasts).last(), uiText("downloadingStatus"));
        QCOMPARE(requests.pendingBatchDownloads(), 4);

        // Failures count as results too: three completed and one failed make the four.
        QTRY_COMPARE_WITH_TIMEOUT(completed.count() + failed.count(), 4, 20000);
        QCOMPARE(failed.count(), 1);
        // Skips the two toasts already checked, the start of the batch and the one for queued
        // tracks. What is left of four results is a single toast, the failure of track 14.
        const QStringList shown = texts(toasts).mid(2);
        QVERIFY2(!shown.contains(uiText("downloadComplete")), qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith(uiText("downloadFailed") + QStringLiteral(": ")));
        QCOMPARE(toasts.last().at(1).toInt(), 1);
        // The failed track also leaves the batch; otherwise the count would stay at one.
        QCOMPARE(requests.pendingBatchDownloads(), 0);

        // Everything is on disk now; a single download says it is.
        requests.downloadAllMusic({track(11), track(12)});
        QCOMPARE(texts(toasts).last(), uiText("allSongsDownloaded"));
        requests.downloadMusic(track(11));
        QCOMPARE(texts(toasts).last(), uiText("alreadyDownloaded"));

        // One download outside a batch shows its completion.
        serve(15, true);
        requests.downloadMusic(track(15));
        QCOMPARE(texts(toasts).last(), uiText("downloadStarted"));
        QTRY_COMPARE_WITH_TIMEOUT(texts(toasts).last(), uiText("downloadComplete"), 20000);
    }

    // A track whose complete copy is in the audio cache finishes at once:
    // the user still hears that it started before that it is done.
    void aCachedTrackStartsBeforeItCompletes()
    {
        // No answer is set up for track 21, so its download can complete only from this cached
        // file.
        QVERIFY(TestFiles::write(MusicDownloader::cachedAudioFilePath(21, QStringLiteral("hq")), wave()));
        MusicDownloadManager manager;
        DownloadRequests requests(&manager);
        QSignalSpy toasts(&requests, &DownloadRequests::toastRequested);
        requests.downloadMusic(track(21));
        // The whole list is compared, so the order counts and a third toast would fail.
        QTRY_COMPARE(texts(toasts), (QStringList{uiText("downloadStarted"), uiText("downloadComplete")}));
    }

    void theShareText()
    {
        MusicInfo online = track(42);
        const QString text = TrackShare::text(online);
        // Line by line: header, empty, track, artist, empty, promotion. An album would add a line
        // after the artist.
        const QStringList lines = text.split(QLatin1Char('\n'));
        // No album: no album line, the empty line before the promotion stays.
        QCOMPARE(lines.at(0), uiText("shareClipboardHeaderOnline"));
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), uiText("shareClipboardTrack").arg(online.title));
        QCOMPARE(lines.at(3), uiText("shareClipboardArtist").arg(online.artist));
        QCOMPARE(lines.at(4), QString());
        QCOMPARE(lines.at(5), uiText("shareClipboardPromo"));
        QVERIFY(text.endsWith(QStringLiteral("%1/detail/42\n").arg(m_service.baseUrl().toString())));

        // No title is set, so the track line has to show the text for unknown.
        MusicInfo local;
        local.localPath = QStringLiteral("/music/a b.flac");
        local.album = QStringLiteral("Album");
        const QString localText = TrackShare::text(local);
        QVERIFY(localText.contains(uiText("shareClipboardTrack").arg(uiText("unknown"))));
        QVERIFY(localText.contains(uiText("shareClipboardAlbum").arg(QStringLiteral("Album")) + QStringLiteral("\n\n")));
        // The path stays as it is written: its space is not turned into %20.
        QVERIFY(localText.endsWith(QStringLiteral("file:///music/a b.flac\n")));
    }
};

QTEST_MAIN(TestDownloadRequests)
#include "tst_downloadrequests.moc"

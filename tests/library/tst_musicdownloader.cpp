/*
 * Runs the downloader that fills the audio cache against a local fake service, with real files on
 * disk. A download goes to a ".part" file named after track id and quality and takes its final
 * name only when complete, so the tests watch both names along with the finished, error and buffer
 * signals. The cache folder is emptied before each test, which then sets up the answers it needs.
 * Later tests cover replaced and cancelled downloads, addresses that must be resolved first, and
 * the two purges.
 */
#include "library/MusicDownloader.h"

#include "app/ApiBase.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The audio cache against the fake service: real files in the test's own home.
class TestMusicDownloader : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    // Set once in initTestCase(). The helpers below build their paths from it, so they cannot be
    // used earlier.
    QString m_folder;

    // Each byte follows from its position: 5, 18, 31 and so on, wrapping at 256, so position 20
    // gives 265 & 255 = 9. The same size always gives the same bytes, and a file with a piece lost
    // or moved would generally differ.
    static QByteArray body(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 13 + 5) & 0xff);
        return bytes;
    }

    // One byte is enough to stand for a complete cache file, since a finished file is known by its
    // name and not by its content.
    void touch(const QString& name) { QVERIFY(TestFiles::write(m_folder + QLatin1Char('/') + name, "x")); }
    bool exists(const QString& name) const { return QFile::exists(m_folder + QLatin1Char('/') + name); }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_service.listen());
        // The application names above are part of the cache location, so the folder can be asked
        // for only after they are set.
        m_folder = MusicDownloader::cacheDirectory();
        QVERIFY(!m_folder.isEmpty());
    }

    void init()
    {
        m_service.reset();
        // Takes away whole files and partial ones alike. A leftover complete file would answer the
        // next download without a request.
        QDir(m_folder).removeRecursively();
        // Asking for the directory also creates it again, which the tests rely on when they put
        // files into it.
        QVERIFY(!MusicDownloader::cacheDirectory().isEmpty());
    }

    void folderIsPrivateToTheUser()
    {
        QCOMPARE(TestFiles::mode(m_folder), 0700);
        // The cache must lie in the user's own cache location and not in the shared temporary
        // folder.
        QVERIFY(m_folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QVERIFY(!m_folder.startsWith(QDir::tempPath()));
        // A folder someone left open is closed again on use.
        QFile::setPermissions(m_folder, QFileDevice::Permissions(0x7777));
        // The folder was just opened to everyone. Looking up a path is enough to close it again,
        // so the returned path is not used.
        MusicDownloader::cachedAudioFilePath(1, QStringLiteral("hq"));
        QCOMPARE(TestFiles::mode(m_folder), 0700);
    }

    void cachedAudioFilePathNormalisesTheQuality_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("upper case with blanks") << QStringLiteral("  SQ ") << QStringLiteral("/42-sq");
        // No quality given means "hq". The next row shows that blanks alone count as none.
        QTest::newRow("empty") << QString() << QStringLiteral("/42-hq");
        QTest::newRow("blank") << QStringLiteral(" \t") << QStringLiteral("/42-hq");
        QTest::newRow("dolby") << QStringLiteral("Dolby") << QStringLiteral("/42-dolby");
        QTest::newRow("mixed case hires") << QStringLiteral(" HiRes\n") << QStringLiteral("/42-hires");
        // An unknown key has no cache file: never another quality's.
        QTest::newRow("unknown key") << QStringLiteral("ultra") << QString();
        // The quality becomes part of a file name, so text with path separators must give no name
        // at all, or the file could land outside the cache folder.
        QTest::newRow("path text") << QStringLiteral("../../x") << QString();
        QTest::newRow("key with inner blank") << QStringLiteral("h q") << QString();
    }

    void cachedAudioFilePathNormalisesTheQuality()
    {
        QFETCH(QString, quality);
        QFETCH(QString, suffix);
        const QString path = MusicDownloader::cachedAudioFilePath(42, quality);
        QCOMPARE(path, suffix.isEmpty() ? QString() : m_folder + suffix);
    }

    void unknownQualityIsNotCached()
    {
        touch(QStringLiteral("8-hq")); // a complete copy of another quality
        m_service.on("GET", QStringLiteral("/audio/8"), FakeResponse::bytes(body(1000), "audio/mpeg"));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        QSignalSpy errors(&downloader, &MusicDownloader::downloadError);
        // With the unknown quality the cache path is empty, so the download must end in an error.
        // The 8-hq copy must not be handed out in its place.
        downloader.download(m_service.url(QStringLiteral("/audio/8")), 8, QStringLiteral("ultra"));
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(finished.count(), 0);
        // The service has an answer ready for this address, so zero requests means the refusal
        // came before any network traffic.
        QCOMPARE(m_service.requestCount(), 0);
        // The folder still holds just the file put there above, so no partial file was started
        // either.
        QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("8-hq")});
    }

    void completeDownloadGrowsAPartFileThenTakesItsName()
    {
        const QByteArray audio = body(400000);
        // The answer is slowed down so that the partial file can be seen while it is still
        // growing.
        m_service.on("GET", QStringLiteral("/audio/5"), FakeResponse::bytes(audio, "audio/mpeg").throttle(800000));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        QSignalSpy errors(&downloader, &MusicDownloader::downloadError);
        QSignalSpy ready(&downloader, &MusicDownloader::bufferReady);
        downloader.download(m_service.url(QStringLiteral("/audio/5")), 5, QStringLiteral("SQ"));
        const QString target = m_folder + QStringLiteral("/5-sq");
        // Waits for the first bytes on disk. Only then does the check for a missing target below
        // say something: data is arriving and the final name is not yet taken.
        QTRY_VERIFY(QFileInfo(target + QStringLiteral(".part")).size() > 0);
        QVERIFY(!QFile::exists(target));
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toString(), target);
        // Compares the whole content, so a lost or repeated chunk at the switch from partial to
        // final file would show.
        QCOMPARE(TestFiles::read(target), audio);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(ready.count(), 1);
        // The buffer signal names the partial file, because that is where the data lies at the
        // time. A player that starts early reads from that path.
        QCOMPARE(ready.first().at(0).toString(), target + QStringLiteral(".part"));
    }

    void existingCompleteFileAnswersAtOnce()
    {
        touch(QStringLiteral("6-hq"));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        // An empty quality is taken as "hq", so the 6-hq file made above is the match.
        downloader.download(m_service.url(QStringLiteral("/audio/6")), 6, QString());
        // Checked with no event loop in between: the finished signal is sent from within
        // download(), so a caller must be connected before it calls.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toString(), m_folder + QStringLiteral("/6-hq"));
        // A request would need the event loop to reach the service, so some time passes before the
        // count of zero is trusted.
        QTest::qWait(50);
        QCOMPARE(m_service.requestCount(), 0);
    }

    void failuresNeverLeaveACompleteFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("closeAfter");
        // The size the partial file should have afterwards. QFileInfo gives 0 for a missing file,
        // so 0 stands for no partial file as well as an empty one.
        QTest::addColumn<qint64>("partSize");
        // The connection closes after 100000 of 300000 bytes, and those 100000 must still be on
        // disk.
        QTest::newRow("closed early") << 200 << 300000 << qint64(100000) << qint64(100000);
        // The 2000 bytes sent with a 404 are an error page and not audio, so nothing of them may
        // stay in the partial file.
        QTest::newRow("error status") << 404 << 2000 << qint64(-1) << qint64(0);
        // A success status with no content is still a failure. Otherwise an empty file would count
        // as a complete copy from then on.
        QTest::newRow("empty body") << 200 << 0 << qint64(-1) << qint64(0);
    }

    void failuresNeverLeaveACompleteFile()
    {
        QFETCH(int, status);
        QFETCH(int, size);
        QFETCH(qint64, closeAfter);
        QFETCH(qint64, partSize);
        m_service.on("GET", QStringLiteral("/audio/7"),
                     FakeResponse::text(body(size), status, "audio/mpeg").closeAfter(closeAfter));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        QSignalSpy errors(&downloader, &MusicDownloader::downloadError);
        downloader.download(m_service.url(QStringLiteral("/audio/7")), 7, QStringLiteral("hq"));
        QVERIFY(errors.wait(10000));
        // Nothing more once the exchange has ended: a short stretch after it.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(50);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!exists(QStringLiteral("7-hq")));
        // What arrived stays for a resume from the partial file.
        QCOMPARE(QFileInfo(m_folder + QStringLiteral("/7-hq.part")).size(), partSize);
    }

    void replacingDownloadSilencesTheFirst()
    {
        // Sends 50000 of 200000 bytes and then stalls, so the first download is certain to be
        // under way when the second replaces it.
        m_service.on("GET", QStringLiteral("/audio/8"), FakeResponse::text(body(200000), 200, "audio/mpeg").stallAfter(50000));
        m_service.on("GET", QStringLiteral("/audio/9"), FakeResponse::bytes(body(1000), "audio/mpeg"));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        QSignalSpy errors(&downloader, &MusicDownloader::downloadError);
        downloader.download(m_service.url(QStringLiteral("/audio/8")), 8, QStringLiteral("hq"));
        // Waiting for all 50000 bytes makes the size fixed, so the check further down can tell
        // whether the dropped download was left alone.
        QTRY_COMPARE(QFileInfo(m_folder + QStringLiteral("/8-hq.part")).size(), qint64(50000));
        downloader.download(m_service.url(QStringLiteral("/audio/9")), 9, QStringLiteral("hq"));
        QVERIFY(finished.wait(10000));
        // The first, stalled exchange ends as it is dropped; a short stretch
        // after that for anything it might still say.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toString(), m_folder + QStringLiteral("/9-hq"));
        // Dropping the first transfer is not a failure to report: its owner has already moved on
        // to another track.
        QCOMPARE(errors.count(), 0);
        QCOMPARE(QFileInfo(m_folder + QStringLiteral("/8-hq.part")).size(), qint64(50000));

        // A cancel emits nothing either.
        downloader.download(m_service.url(QStringLiteral("/audio/8")), 8, QStringLiteral("sq"));
        // The other quality gives this download its own partial file, so it neither continues nor
        // disturbs 8-hq.part.
        QTRY_COMPARE(QFileInfo(m_folder + QStringLiteral("/8-sq.part")).size(), qint64(50000));
        downloader.cancel();
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(100);
        // The counts run from the start of the test: one finished signal from track 9 and nothing
        // added by the cancel.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errors.count(), 0);
    }

    void serviceFileAddressIsResolvedFirst()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        const QByteArray audio = body(5000);
        // This address answers with JSON that holds the real audio address. Saving the reply as it
        // comes would put the JSON text into the cache, which the content check for track 11 would
        // catch.
        m_service.on("GET", QStringLiteral("/api/music/file/11"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), m_service.url(QStringLiteral("/cdn/11")).toString()}}));
        m_service.on("GET", QStringLiteral("/cdn/11"), FakeResponse::bytes(audio, "audio/mpeg"));
        m_service.on("GET", QStringLiteral("/api/music/file/12"), FakeResponse::fail(403, QStringLiteral("无版权")));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        QSignalSpy errors(&downloader, &MusicDownloader::downloadError);
        downloader.download(m_service.url(QStringLiteral("/api/music/file/11")), 11, QStringLiteral("hires"));
        QVERIFY(finished.wait(10000));
        QCOMPARE(TestFiles::read(m_folder + QStringLiteral("/11-hires")), audio);

        downloader.download(m_service.url(QStringLiteral("/api/music/file/12")), 12, QStringLiteral("hq"));
        QVERIFY(errors.wait(10000));
        // Also shows that track 11 gave no error, since the first error recorded is the one for
        // track 12, with the service's own message.
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("无版权"));
    }

    void idBelowOneUsesTheAddressDigest()
    {
        const QUrl url = m_service.url(QStringLiteral("/audio/x?sig=1"));
        m_service.on("GET", QStringLiteral("/audio/x"), FakeResponse::bytes(body(100), "audio/mpeg"));
        MusicDownloader downloader;
        QSignalSpy finished(&downloader, &MusicDownloader::downloadFinished);
        // An id of 0 names no track, so files of different addresses would share one name if it
        // were used. The quality is left out of the name here.
        downloader.download(url, 0, QStringLiteral("hq"));
        QVERIFY(finished.wait(10000));
        // The digest covers the encoded address with its query, so the same path with another
        // "sig" value gives another file.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(QUrl::FullyEncoded), QCryptographicHash::Md5).toHex());
        QCOMPARE(finished.first().at(0).toString(), m_folder + QLatin1Char('/') + digest);
        // A bare digest is just the kind of name this purge looks for, so files saved without an
        // id go with it.
        MusicDownloader::purgeLegacyMd5CacheFiles();
        QVERIFY(!exists(digest));
    }

    void purges()
    {
        const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
        // The names are near misses on purpose: 123 and 112 contain the digits 12, the upper case
        // digest has the right length but the wrong case, and the last is one digit short of 32.
        // Keeping the digest in both cases needs a file system that tells upper from lower case.
        const QStringList names = {QStringLiteral("12-hq"),       QStringLiteral("12-sq"),
                                   QStringLiteral("12-hires.part"), QStringLiteral("123-hq"),
                                   QStringLiteral("112-hq"),      digest,
                                   digest.left(31) + QLatin1Char('0') + QStringLiteral(".PaRt"),
                                   digest.toUpper(),              digest.left(31)};
        for (const QString& name : names)
            touch(name);

        // An id of 0 belongs to no track and must remove nothing.
        MusicDownloader::purgeCachedAudio(0);
        for (const QString& name : names)
            QVERIFY(exists(name));

        // All qualities of track 12 go, and its partial file too. A match on the bare digits
        // without the hyphen would also take 123-hq or 112-hq.
        MusicDownloader::purgeCachedAudio(12);
        QVERIFY(!exists(QStringLiteral("12-hq")));
        QVERIFY(!exists(QStringLiteral("12-sq")));
        QVERIFY(!exists(QStringLiteral("12-hires.part")));
        QVERIFY(exists(QStringLiteral("123-hq")));
        QVERIFY(exists(QStringLiteral("112-hq")));

        MusicDownloader::purgeLegacyMd5CacheFiles();
        QVERIFY(!exists(digest));
        // The ".part" ending is matched in either case, while the digest itself must be in lower
        // case.
        QVERIFY(!exists(digest.left(31) + QLatin1Char('0') + QStringLiteral(".PaRt")));
        QVERIFY(exists(digest.toUpper()));
        QVERIFY(exists(digest.left(31)));
        // Files named by id and quality are not touched by the digest purge.
        QVERIFY(exists(QStringLiteral("123-hq")));
    }
};

QTEST_MAIN(TestMusicDownloader)
#include "tst_musicdownloader.moc"

/*
 * Checks how a local audio file becomes a track record: an opened path is tidied, a playlist is
 * followed to a playable file, a negative id is worked out from the path, and tags and cover art
 * are read. Fixtures are real files in one temporary folder, which rows and tests share, so what
 * one row writes is still there for the next. Saved covers go to the cache folder instead, so the
 * cover tests work out the expected file name themselves, as the SHA-1 digest of the track path
 * plus ".png".
 */
#include "library/LocalMusic.h"

#include "library/CoverCache.h"
#include "library/LocalFileReads.h"
#include "library/MusicDownloader.h"
#include "support/FakeMusicCatalogue.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSignalSpy>
#include <QMediaMetaData>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

namespace {

// Gives true only for a program that ended by itself with exit code 0 within 60 seconds. One that
// could not be started counts as failed too, because waitForFinished() then returns false. What it
// wrote to standard error goes to the test log.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The wait comes first because the exit status and exit code mean something only once the
    // process has ended.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Long enough that a loaded machine never ends a probe early; a probe of a
// readable file ends as soon as it has loaded.
constexpr int kProbeMs = 20000;

} // namespace

// The temporary folder lives as long as the test object and is deleted with it, so no fixture
// outlasts a run.
class TestLocalMusic : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A failed QVERIFY here returns from this helper only. The test is marked as failed, but the
    // calling slot carries on with its next line.
    void touch(const QString& name) { QVERIFY(TestFiles::write(path(name), "x")); }
    QString embeddedCoverFolder() const { return MusicDownloader::cacheDirectory() + QStringLiteral("/embedded-covers"); }

    // A short real audio file with title, artist, album and a 64x32 cover.
    QString taggedFixture(const QString& format)
    {
        // The cover and the tone are inputs for both formats and are made once, by whichever row
        // comes first. The encoded file is made again on each call.
        const QString cover = path(QStringLiteral("cover.png"));
        if (!QFile::exists(cover)) {
            // Width and height differ, so a cover that came back turned or squared would not pass
            // the size check in the probe test.
            QImage image(64, 32, QImage::Format_RGB32);
            image.fill(QColor(200, 40, 40));
            if (!image.save(cover, "PNG"))
                return QString();
        }
        const QString wav = path(QStringLiteral("tone.wav"));
        if (!QFile::exists(wav) && !TestFiles::write(wav, FakeMusicCatalogue::sineWav(440, 1000, 44100)))
            return QString();
        const QString out = path(QStringLiteral("tagged.") + format);
        // FLAC takes two steps: flac encodes the tone, then metaflac adds the tags and the picture
        // to the finished file. The -f lets flac write over the output of an earlier row. For MP3
        // a single lame call encodes and tags.
        if (format == QLatin1String("flac")) {
            if (!run(QStringLiteral("flac"), {QStringLiteral("--silent"), QStringLiteral("-f"), QStringLiteral("-o"), out, wav})
                || !run(QStringLiteral("metaflac"),
                        {QStringLiteral("--set-tag=TITLE=晴天 Flac"), QStringLiteral("--set-tag=ARTIST=Tag Artist"),
                         QStringLiteral("--set-tag=ALBUM=Tag Album"), QStringLiteral("--import-picture-from=") + cover,
                         out}))
                return QString();
        } else if (!run(QStringLiteral("lame"),
                        {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("晴天 Mp3"),
                         QStringLiteral("--ta"), QStringLiteral("Tag Artist"), QStringLiteral("--tl"),
                         QStringLiteral("Tag Album"), QStringLiteral("--ti"), cover, wav, out})) {
            return QString();
        }
        // Reached only when each step worked. The failure paths return an empty string, which the
        // caller checks before it probes anything.
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Both names become part of the standard cache location, so they are set before a test
        // asks for the cover folder.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
    }

    void normalizeOpenPathArgument_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/music/a.mp3") << QStringLiteral("/music/a.mp3");
        QTest::newRow("blanks") << QStringLiteral("  /music/a.mp3 \n") << QStringLiteral("/music/a.mp3");
        // Blanks inside the quotes go as well: first the quotes are taken off, then the text
        // between them is trimmed, which leaves "/music/a b.mp3" with its inner blank.
        QTest::newRow("double quotes") << QStringLiteral("\" /music/a b.mp3 \"") << QStringLiteral("/music/a b.mp3");
        QTest::newRow("single quotes") << QStringLiteral("'/music/a.mp3'") << QStringLiteral("/music/a.mp3");
        // Quotes are removed only as a matching pair. This text opens with a single and ends with
        // a double quote, so both are taken as part of the name.
        QTest::newRow("unmatched quotes stay") << QStringLiteral("'/music/a.mp3\"")
                                               << QStringLiteral("'/music/a.mp3\"");
        // One character is both the first and the last of the text, so a check of the two ends
        // alone would take it for a pair.
        QTest::newRow("lone quote") << QStringLiteral("\"") << QStringLiteral("\"");
        QTest::newRow("dot segments") << QStringLiteral("/music//x/../a.mp3") << QStringLiteral("/music/a.mp3");
        // Tidying must not make the path absolute: "./x/../a.mp3" becomes "a.mp3", with no working
        // folder put in front.
        QTest::newRow("relative stays relative") << QStringLiteral("./x/../a.mp3") << QStringLiteral("a.mp3");
        // A file address is turned into a path with its percent codes decoded, so "%20" becomes a
        // blank. The rows below add an upper case scheme, dot segments and quotes around the
        // address.
        QTest::newRow("file url") << QStringLiteral("file:///music/a%20b.mp3") << QStringLiteral("/music/a b.mp3");
        QTest::newRow("file url upper case") << QStringLiteral("FILE:///music/a.mp3") << QStringLiteral("/music/a.mp3");
        QTest::newRow("file url with dots") << QStringLiteral("file:///music/x/../a.mp3")
                                            << QStringLiteral("/music/a.mp3");
        QTest::newRow("quoted file url") << QStringLiteral("'file:///music/a.mp3'") << QStringLiteral("/music/a.mp3");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only quotes") << QStringLiteral("\"\"") << QString();
    }

    void normalizeOpenPathArgument()
    {
        QFETCH(QString, arg);
        QFETCH(QString, path);
        QCOMPARE(LocalMusic::normalizeOpenPathArgument(arg), path);
    }

    void isSupportedLocalAudioFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("supported");
        // Playlists (m3u, m3u8, pls) count as supported beside the audio types, since opening one
        // can lead to a playable file.
        for (const char* s : {"mp3", "flac", "wav", "m4a", "aac", "ogg", "oga", "opus", "mp4", "wma", "mpc", "spx",
                              "ra", "ram", "m3u", "m3u8", "pls"})
            QTest::newRow(s) << QStringLiteral("/m/x.") + QLatin1String(s) << true;
        QTest::newRow("upper case") << QStringLiteral("/m/X.FLAC") << true;
        QTest::newRow("last dot counts") << QStringLiteral("/m/x.mp3.txt") << false;
        QTest::newRow("no suffix") << QStringLiteral("/m/mp3") << false;
        // The dot belongs to the folder "m.mp3". The file name "readme" has none, so a search for
        // the last dot in the whole path would give the wrong answer.
        QTest::newRow("dot in folder only") << QStringLiteral("/m.mp3/readme") << false;
        QTest::newRow("video") << QStringLiteral("/m/x.mkv") << false;
    }

    void isSupportedLocalAudioFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, supported);
        QCOMPARE(LocalMusic::isSupportedLocalAudioFile(path), supported);
    }

    void resolveToPlayableLocalPath_data()
    {
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // relative to the test folder; empty: nothing playable

        // Traced through: the # lines are skipped, missing.mp3 does not exist, the blank line is
        // skipped, and "  sub/../a.mp3  " is trimmed and tidied to a.mp3, which exists. b.flac
        // exists too but comes later.
        QTest::newRow("extended m3u8, first existing entry")
            << "list.m3u8"
            << QByteArray("#EXTM3U\n#EXTINF:12,Someone - Song\nmissing.mp3\n\n  sub/../a.mp3  \nb.flac\n") << "a.mp3";
        // inner.m3u exists and names a.mp3, yet the result is empty: a playlist inside a playlist
        // is not followed, so two lists that name each other cannot cause a loop.
        QTest::newRow("m3u of another playlist") << "nested.m3u" << QByteArray("inner.m3u\n") << QString();
        // notes.txt does exist, so it is the suffix that rules it out.
        QTest::newRow("m3u entry outside the lists") << "odd.m3u" << QByteArray("notes.txt\nsong.aiff\n") << QString();
        QTest::newRow("m3u web address") << "web.m3u" << QByteArray("http://example.com/a.mp3\n") << QString();
        // A byte order mark left on the first name would make it a file that does not exist, and
        // a.mp3 would come back instead of b.flac. The literal is split in two because "b" is a
        // hex digit and would otherwise be read as part of the \xBF escape.
        QTest::newRow("m3u with CRLF and a BOM") << "win.m3u" << QByteArray("\xEF\xBB\xBF" "b.flac\r\na.mp3\r\n") << "b.flac";
        QTest::newRow("m3u UTF-8 name") << "utf8.m3u" << QByteArray("歌曲.mp3\n") << "歌曲.mp3";
        // The order of the lines decides, not the number after File. NumberOfEntries says 3 while
        // two entries follow, and that does not matter either.
        QTest::newRow("pls in file order, File2 first")
            << "list.pls"
            << QByteArray("[playlist]\nNumberOfEntries=3\nFile2=b.flac\nTitle2=B\nFile1=a.mp3\nVersion=2\n") << "b.flac";
        // File1 is a web address, File2 is empty and the bare File has no number, so the fourth
        // line wins. It also shows that the key may be in upper case and have blanks around the
        // equals sign.
        QTest::newRow("pls skips web, empty and bare File")
            << "web.pls"
            << QByteArray("[playlist]\nFile1=https://example.com/x.mp3\nFile2=\nFile=a.mp3\nFILE3 = a.mp3\n") << "a.mp3";
        QTest::newRow("pls of nothing playable") << "none.pls" << QByteArray("[playlist]\nFile1=gone.mp3\n") << QString();
        // An empty content column writes nothing, so this row uses the a.mp3 that the test makes
        // for each row.
        QTest::newRow("audio file itself") << "a.mp3" << QByteArray() << "a.mp3";
        QTest::newRow("existing file of another type") << "song.aiff" << QByteArray("x") << QString();
        QTest::newRow("missing file") << "missing.mp3" << QByteArray() << QString();
    }

    void resolveToPlayableLocalPath()
    {
        QFETCH(QString, listName);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        // The entry "sub/../a.mp3" can be found on disk as written only if sub exists.
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        for (const char* name : {"a.mp3", "b.flac", "inner.m3u", "notes.txt", "歌曲.mp3"})
            touch(QString::fromUtf8(name));
        // Replaces the single "x" from the loop with a real entry, so that the nested playlist row
        // has something playable it could wrongly follow.
        QVERIFY(TestFiles::write(path(QStringLiteral("inner.m3u")), "a.mp3\n"));
        if (!content.isEmpty())
            QVERIFY(TestFiles::write(path(listName), content));
        QCOMPARE(LocalMusic::resolveToPlayableLocalPath(path(listName)),
                 expected.isEmpty() ? QString() : path(expected));
    }

    void resolveToPlayableLocalPathTakesFileAddressesAndAbsolutePaths()
    {
        touch(QStringLiteral("a b.mp3"));
        const QString target = path(QStringLiteral("a b.mp3"));
        // The blank in the name becomes "%20" in the encoded address, so the two lists that hold
        // it pass only if the entry is decoded.
        const QByteArray fileUrl = QUrl::fromLocalFile(target).toEncoded();
        QVERIFY(TestFiles::write(path(QStringLiteral("url.m3u")), "# comment\n" + fileUrl + "\n"));
        // There is no [playlist] line here: the File entries are read without it.
        QVERIFY(TestFiles::write(path(QStringLiteral("url.pls")), "File1=" + fileUrl + "\n"));
        QVERIFY(TestFiles::write(path(QStringLiteral("abs.m3u8")), target.toUtf8() + "\n"));
        for (const char* list : {"url.m3u", "url.pls", "abs.m3u8"})
            QCOMPARE(LocalMusic::resolveToPlayableLocalPath(path(QLatin1String(list))), target);
    }

    void stableLocalTrackIdIsNegativeAndFixed()
    {
        // Stored plays and queue rows hold this id: it must not change between runs or builds.
        QCOMPARE(LocalMusic::stableLocalTrackId(QStringLiteral("/music/a.mp3")), -1940659280);
        // An empty path and a path outside ASCII must give a usable id as well.
        for (const QString& p : {QString(), QStringLiteral("/music/a.mp3"), QStringLiteral("/音乐/歌.flac"),
                                 QStringLiteral("/music/b.mp3")}) {
            const int id = LocalMusic::stableLocalTrackId(p);
            // The lower bound is one above the smallest int, so negating an id can never overflow.
            QVERIFY2(id < 0 && id >= -2147483647, qPrintable(p));
            QCOMPARE(LocalMusic::stableLocalTrackId(p), id);
        }
        QVERIFY(LocalMusic::stableLocalTrackId(QStringLiteral("/music/a.mp3"))
                != LocalMusic::stableLocalTrackId(QStringLiteral("/music/b.mp3")));
    }

    void probeReadsTagsAndEmbeddedCover_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("onReaderThread"); // as the program reads it
        QTest::newRow("flac") << QStringLiteral("flac") << false;
        QTest::newRow("mp3") << QStringLiteral("mp3") << false;
        QTest::newRow("flac, reader thread") << QStringLiteral("flac") << true;
        QTest::newRow("mp3, reader thread") << QStringLiteral("mp3") << true;
    }

    void probeReadsTagsAndEmbeddedCover()
    {
        QFETCH(QString, format);
        QFETCH(bool, onReaderThread);
        const QString file = taggedFixture(format);
        QVERIFY(!file.isEmpty());
        // The cover folder outlives a row, and each format is probed in two rows. Without this
        // removal the reader thread row would find the cover of the direct row and prove nothing
        // about writing it. The name uses the canonical path, as the record's localPath does.
        QFile::remove(embeddedCoverFolder() + QLatin1Char('/')
                      + QString::fromLatin1(
                          QCryptographicHash::hash(QFileInfo(file).canonicalFilePath().toUtf8(), QCryptographicHash::Sha1)
                              .toHex())
                      + QStringLiteral(".png"));

        MusicInfo info;
        if (onReaderThread) {
            QObject context;
            bool answered = false;
            const QThread* gui = QThread::currentThread();
            // Written on the reader thread and read here only after the answer has arrived, so the
            // two threads do not touch it at the same time.
            const QThread* reader = nullptr;
            LocalFileReads::run(
                &context, file,
                [file, &reader] {
                    reader = QThread::currentThread();
                    return LocalMusic::probeAndBuildInfo(file, kProbeMs);
                },
                [&](const MusicInfo& read) {
                    // A failed comparison leaves the lambda before answered is set, so an answer
                    // on the wrong thread also shows up as a timeout below.
                    QCOMPARE(QThread::currentThread(), gui);
                    info = read;
                    answered = true;
                });
            // Waits 10 seconds longer than the probe may take, 30 in all, so that a slow probe can
            // end by its own limit first.
            QTRY_VERIFY_WITH_TIMEOUT(answered, kProbeMs + 10000);
            QVERIFY(reader && reader != gui);
        } else {
            info = LocalMusic::probeAndBuildInfo(file, kProbeMs);
        }
        QCOMPARE(info.title, QStringLiteral("晴天 ") + (format == QLatin1String("flac") ? "Flac" : "Mp3"));
        QCOMPARE(info.artist, QStringLiteral("Tag Artist"));
        QCOMPARE(info.album, QStringLiteral("Tag Album"));
        QCOMPARE(info.localPath, QFileInfo(file).canonicalFilePath());
        QCOMPARE(info.id, LocalMusic::stableLocalTrackId(info.localPath));
        // The tone has a real length, but the record carries 0 for it, and -1 as the play count.
        QCOMPARE(info.duration, 0);
        QCOMPARE(info.playCount, -1);

        const QUrl coverUrl(info.coverUrl);
        QVERIFY2(coverUrl.isLocalFile(), qPrintable(info.coverUrl));
        const QString png = coverUrl.toLocalFile();
        QCOMPARE(QFileInfo(png).absolutePath(), embeddedCoverFolder());
        QCOMPARE(QImage(png).size(), QSize(64, 32));
        QCOMPARE(TestFiles::mode(embeddedCoverFolder()), 0700);

        // Written once per path: a second probe gives the same record and keeps the file.
        QVERIFY(QFile::setPermissions(png, QFileDevice::ReadOwner));
        // The cover has just been made read only and its time is noted. A second probe that wrote
        // it again would change the time checked at the end.
        const QDateTime written = QFileInfo(png).lastModified();
        QCOMPARE(LocalMusic::probeAndBuildInfo(file, kProbeMs), info);
        QCOMPARE(QFileInfo(png).lastModified(), written);
    }

    // Art larger than the cover reader takes is saved at the largest size a
    // cover is shown at, so the cover reaches the widgets; a file an earlier
    // run saved at full size is written again.
    void largeEmbeddedArtIsSavedAtTheShownSize_data()
    {
        QTest::addColumn<bool>("leftByAnEarlierRun");
        QTest::newRow("new") << false;
        QTest::newRow("saved full size before") << true;
    }

    void largeEmbeddedArtIsSavedAtTheShownSize()
    {
        QFETCH(bool, leftByAnEarlierRun);
        // 5000 by 4000 is 20 million pixels at a ratio of 5 to 4. With the longer side brought
        // down to kMaxSide, the height must be kMaxSide * 4 / 5.
        QImage art(5000, 4000, QImage::Format_RGB32); // more pixels than the reader takes
        art.fill(QColor(30, 90, 160));
        const QString track = path(leftByAnEarlierRun ? QStringLiteral("old.flac") : QStringLiteral("new.flac"));
        // No track file exists at this path, so the digest is taken from the path text as given.
        // The saved cover must land under just this name.
        const QByteArray digest = QCryptographicHash::hash(track.toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString png = embeddedCoverFolder() + QLatin1Char('/') + QString::fromLatin1(digest) + ".png";
        if (leftByAnEarlierRun) {
            QVERIFY(QDir().mkpath(embeddedCoverFolder()));
            // Puts a full size picture where the new one belongs, so finding a file there is not
            // reason enough to keep it.
            QVERIFY(art.save(png, "PNG"));
        }

        const QString url = LocalMusic::cacheEmbeddedCover(art, track);
        QCOMPARE(QUrl(url).toLocalFile(), png);
        QCOMPARE(QImageReader(png).size(), QSize(CoverCache::kMaxSide, CoverCache::kMaxSide * 4 / 5));

        CoverCache covers;
        QSignalSpy loaded(&covers, &CoverCache::coverLoaded);
        covers.fetchCover(QStringLiteral("local-art"), url);
        // No event loop runs between the request and this check, so a cover from a local file must
        // be delivered within fetchCover() itself.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.at(0).at(1).value<QPixmap>().size(),
                 QSize(CoverCache::kMaxSide, CoverCache::kMaxSide * 4 / 5));

        // Art within the size is saved as it is.
        QImage small(300, 200, QImage::Format_RGB32);
        small.fill(Qt::white);
        // The added ".small" changes the path and with it the digest, so this picture does not
        // meet the large one's file.
        const QString smallUrl = LocalMusic::cacheEmbeddedCover(small, track + QStringLiteral(".small"));
        QCOMPARE(QImageReader(QUrl(smallUrl).toLocalFile()).size(), QSize(300, 200));
    }

    void probeSplitsUntaggedFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::newRow("artist - title") << "Some One - Song.wav" << "Some One" << "Song";
        QTest::newRow("two separators split at the first") << "A - B - C.wav" << "A" << "B - C";
        // The separator is found at the very start, which would leave an empty artist. The name is
        // then not split: all of it, trimmed, becomes the title "- Song".
        QTest::newRow("leading separator") << " - Song.wav" << "" << "- Song";
        QTest::newRow("starts with the hyphen") << "- Song.wav" << "" << "- Song";
        // With only a blank after the hyphen the title would be empty, so here too the whole name
        // is kept, trimmed to "Artist -".
        QTest::newRow("nothing after the separator") << "Artist - .wav" << "" << "Artist -";
        QTest::newRow("no separator") << "Plain-Name.wav" << "" << "Plain-Name";
        // Only the last suffix is dropped, so "A - B.live" is what gets split.
        QTest::newRow("dots in the name") << "A - B.live.wav" << "A" << "B.live";
    }

    void probeSplitsUntaggedFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QVERIFY(TestFiles::write(path(name), FakeMusicCatalogue::sineWav(440, 200)));
        const MusicInfo info = LocalMusic::probeAndBuildInfo(path(name), kProbeMs);
        QCOMPARE(info.artist, artist);
        QCOMPARE(info.title, title);
        QVERIFY(info.album.isEmpty());
        QVERIFY(info.id < 0);
        QVERIFY(info.coverUrl.isEmpty());
        const QByteArray digest = QCryptographicHash::hash(info.localPath.toUtf8(), QCryptographicHash::Sha1).toHex();
        // A track without art must not leave a cover file behind, not even an empty one.
        QVERIFY(!QFile::exists(embeddedCoverFolder() + QLatin1Char('/') + QString::fromLatin1(digest) + ".png"));
    }

    void probeOfMissingOrBrokenFileKeepsTheNameParts()
    {
        const QString missing = path(QStringLiteral("Gone - Away.mp3"));
        // A missing file has no canonical path, so the record keeps the path as given and the id
        // is worked out from that. Artist and title still come from the name.
        MusicInfo info = LocalMusic::probeAndBuildInfo(missing, kProbeMs);
        QCOMPARE(info.localPath, missing);
        QCOMPARE(info.id, LocalMusic::stableLocalTrackId(missing));
        QCOMPARE(info.artist, QStringLiteral("Gone"));
        QCOMPARE(info.title, QStringLiteral("Away"));

        // This file exists and has a known suffix, but its 4096 equal bytes are not audio. The
        // probe must come back with the name parts instead of failing.
        QVERIFY(TestFiles::write(path(QStringLiteral("Noise - Junk.flac")), QByteArray(4096, 'z')));
        info = LocalMusic::probeAndBuildInfo(path(QStringLiteral("Noise - Junk.flac")), kProbeMs);
        QCOMPARE(info.title, QStringLiteral("Junk"));
        QVERIFY(info.coverUrl.isEmpty());

        QVERIFY(LocalMusic::embeddedCoverForFile(missing, nullptr).isNull());
        // A null image gives an empty address, so a caller can pass on whatever the reader found
        // without checking it first.
        QVERIFY(LocalMusic::cacheEmbeddedCover(QImage(), missing).isEmpty());
    }
};

// The cover tests use QPixmap, which needs a GUI application object, and QTEST_MAIN creates one.
QTEST_MAIN(TestLocalMusic)
#include "tst_localmusic.moc"

/*
 * Drives a real player page against a fake HTTP service and checks the sound quality badge: its
 * text, its visibility, its contrast, and the requests spent to find it. A test sets up routes or
 * files, builds an engine and a Host, and shows a track, which starts the page's probe. It then
 * waits for the probe to settle and compares the tooltip with the expected tier and the request
 * log with the expected counts. One service, one temporary folder and one FLAC sample are shared
 * by all tests. The service and the theme are put back before each test, so a test has to register
 * its own routes.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "library/MusicDownloader.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageBlurredBackdrop.h"
#include "player/PlayerPageCover.h"
#include "player/PlayerPageQuality.h"
#include "service/MusicUrlResolver.h"
#include "support/AudioFixtures.h"
#include "support/ColourContrast.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/GuiStallMeter.h"
#include "support/HeldFileReads.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The folder macro has to be a string literal, since it is joined to the neighbouring literal at
// compile time.
QString fixture(const char* name)
{
    return QStringLiteral(VZ_TEST_DATA_DIR "/playback/") + QLatin1String(name);
}

// The tooltip expected wherever the sample's own header was read. The bit rate is that of
// uncompressed stereo: 44100 × 16 × 2 = 1411200 bit/s, shown as 1411 kbps.
const QString kLossless44 = QStringLiteral("无损 · 1411 kbps · 44.1 kHz · 16 bit");

// The page with its own resolver (no answer cached from another test) and a
// short probe timeout.
struct Host
{
    QWidget window;
    // Owned by the window through its parent, so nothing here deletes it.
    PlayerPage* page;
    MusicUrlResolver resolver;

    // The engine must outlive the Host, so tests declare it first. No track is shown yet at this
    // point, so the first probe already runs with this resolver and this timeout.
    Host(PlayerEngine* engine, int probeTimeoutMs)
    {
        window.resize(1280, 800);
        page = new PlayerPage(engine, nullptr, &window);
        page->setGeometry(0, 0, 1280, 800);
        quality()->setUrlResolver(&resolver);
        quality()->setProbeTimeoutMs(probeTimeoutMs);
    }
    PlayerPageQuality* quality() const { return page->quality(); }
    // Found by object name; a renamed badge gives null here, and tooltip() would dereference it.
    QLabel* badge() const { return page->findChild<QLabel*>(QStringLiteral("playerQualityBadge")); }
    QWidget* row() const { return page->findChild<QWidget*>(QStringLiteral("playerQualityRow")); }
    // Text on a hidden badge counts as no text. isVisibleTo() asks about the page alone, so this
    // also works in tests that leave the window unshown.
    QString tooltip() const { return badge()->isVisibleTo(page) ? badge()->toolTip() : QString(); }
};

// No fade (an opacity effect below 1) on `widget` or a widget around it.
bool fadedIn(QWidget* widget)
{
    // An opacity effect on a parent fades its children too, so the whole chain up to the window is
    // checked. The limit of 0.999 allows for rounding at the end of an animation.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()); fade && fade->isEnabled()
            && fade->opacity() < 0.999)
            return false;
    }
    return true;
}

// A pipe held open for writing, into which nothing is ever written, as a
// file that never answers: a reader waits until it goes (or 20 s pass).
class SilentFifo
{
public:
    // If the pipe can't be made, for instance because the path exists, no thread starts and the
    // destructor has nothing to join.
    explicit SilentFifo(const QString& path)
        : m_path(QFile::encodeName(path))
    {
        if (::mkfifo(m_path.constData(), 0600) != 0)
            return;
        // Opening a pipe for writing blocks until a reader opens it, so this needs a thread of its
        // own. Keeping the descriptor open is what makes the reader wait; closing it would give
        // the reader an end of file at once.
        m_thread = std::thread([this] {
            const int fd = ::open(m_path.constData(), O_WRONLY);
            std::unique_lock lock(m_mutex);
            // The condition covers a destructor that set the flag before this wait began. The 20 s
            // count from the moment a reader opened the pipe.
            m_gone.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; });
            if (fd >= 0)
                ::close(fd);
        });
    }
    // The order matters: set the flag, wake the writer, open a reading end, then join. The
    // non-blocking open returns without waiting for a writer, and the reading end stays open until
    // the join, so a writer still stuck in its own open can get through.
    ~SilentFifo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_gone.notify_all();
        // Lets the writer's open return when no reader ever came.
        const int reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        if (m_thread.joinable())
            m_thread.join();
        if (reader >= 0)
            ::close(reader);
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_gone;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

// QtTest runs all tests on one object of this class, so the members carry over from one test, and
// one data row, to the next.
class TestPlayerPageQuality : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    QTemporaryDir m_dir;
    // The sample's bytes, read once: served as the audio stream and written out as cache and local
    // files.
    QByteArray m_flac;

    // Matches by prefix, so "/audio/20" would also count requests for "/audio/201". The online ids
    // used here all have three digits, which keeps them apart.
    int count(const QByteArray& method, const QString& pathPrefix) const
    {
        int n = 0;
        for (const FakeRequest& r : m_service.requests())
            n += (r.method == method && r.path.startsWith(pathPrefix)) ? 1 : 0;
        return n;
    }
    int heads(int id) const { return count("HEAD", QStringLiteral("/audio/%1").arg(id)); }
    int gets(int id) const { return count("GET", QStringLiteral("/audio/%1").arg(id)); }
    // Sums address look-ups and audio requests over all tracks, so zero means the badge came from
    // disk alone.
    int fileRequests() const { return count("GET", QStringLiteral("/api/music/file/")) + count("HEAD", "/audio/")
                                      + count("GET", "/audio/"); }

    // The file address resolves to "/audio/<id>".
    void routeFileAddress()
    {
        // The answer is a path without a host, so the audio requests reach this same service,
        // where heads() and gets() count them.
        m_service.on("GET", QStringLiteral("/api/music/file/:id"), [](FakeExchange* ex) {
            ex->respond(FakeResponse::ok(QJsonObject{
                {QStringLiteral("url"), QStringLiteral("/audio/%1").arg(ex->request().params.value("id"))}}));
        });
    }

    // The zero bytes merely give the answer its size, which is how a row states a file length. An
    // empty type leaves the header out.
    static FakeResponse headAnswer(int status, const QByteArray& type, int length)
    {
        FakeResponse r(status);
        r.body = QByteArray(length, '\0');
        if (!type.isEmpty())
            r.header("Content-Type", type);
        return r;
    }

    // The path comes from MusicDownloader and not from m_dir, so callers remove the file
    // themselves. A failed check in here ends this helper, not the test that called it.
    void writeCacheFile(int id)
    {
        const QString path = MusicDownloader::cachedAudioFilePath(id, QStringLiteral("hq"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(TestFiles::write(path, m_flac));
    }

    // Shows track `id` as the main window does on a track change.
    static void showTrack(PlayerEngine& engine, PlayerPage* page, const MusicInfo& track)
    {
        // The engine comes first because only the MusicInfo given to it holds the local path;
        // setMusicInfo() has no argument for one.
        engine.setCurrentMusic(track);
        page->setMusicInfo(track.id, track.title, track.artist, track.album, QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        // Has to follow listen(), which settles the address the service can be reached at.
        Theme::setApiBase(m_service.baseUrl().toString());
        m_flac = TestFiles::read(fixture("flac-44100-16.flac"));
        // A missing or wrong sample stops the run here instead of showing up as many wrong
        // tooltips later.
        QVERIFY(m_flac.startsWith("fLaC"));
    }

    void init()
    {
        m_service.reset();
        // The theme manager is shared, and some tests end in the light look.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    // ---- The probe chain -------------------------------------------------------

    void chain_data()
    {
        QTest::addColumn<QString>("source");     // "local", "cache" or "stream"
        QTest::addColumn<int>("headStatus");     // 0: the HEAD never answers
        QTest::addColumn<QByteArray>("headType");
        QTest::addColumn<int>("headLength");
        QTest::addColumn<bool>("rangeHonoured");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<int>("headCount");
        QTest::addColumn<int>("getCount");

        QTest::newRow("local file, no request") << "local" << 200 << QByteArray() << 0 << true << kLossless44 << 0 << 0;
        // The HEAD route would answer as MP3 here, so a chain that went on past the cache file
        // would show in both the tooltip and the count.
        QTest::newRow("lossless cache file ends the chain")
            << "cache" << 200 << QByteArray("audio/mpeg") << 40000 << true << kLossless44 << 0 << 0;
        QTest::newRow("mpeg with a length needs no GET")
            << "stream" << 200 << QByteArray("audio/mpeg") << 40000 << true << QStringLiteral("极高 · 320 kbps") << 1
            << 0;
        QTest::newRow("mpeg without a length: very high, no GET")
            << "stream" << 200 << QByteArray("audio/mpeg") << 0 << true << QStringLiteral("极高") << 1 << 0;
        // Differs from the next row only in the length, 300000 against 0, and that alone turns the
        // tier from lossless to Hi-Res. The figures after it are still the ones from the sample's
        // header.
        QTest::newRow("flac gets the GET, lifted to the hint's tier")
            << "stream" << 200 << QByteArray("audio/flac") << 300000 << true
            << QStringLiteral("Hi-Res · 1411 kbps · 44.1 kHz · 16 bit") << 1 << 1;
        QTest::newRow("flac without a length: the GET decides")
            << "stream" << 200 << QByteArray("audio/flac") << 0 << true << kLossless44 << 1 << 1;
        QTest::newRow("failed HEAD falls to the GET")
            << "stream" << 500 << QByteArray("application/json") << 0 << true << kLossless44 << 1 << 1;
        QTest::newRow("server without Range: first 16 KiB of 5 MiB")
            << "stream" << 200 << QByteArray("audio/flac") << 0 << false << kLossless44 << 1 << 1;
        // Status 0 selects the route that stays silent and, in chain(), the short 500 ms timeout.
        QTest::newRow("stalled HEAD times out to the GET")
            << "stream" << 0 << QByteArray() << 0 << true << kLossless44 << 1 << 1;
    }

    void chain()
    {
        QFETCH(QString, source);
        QFETCH(int, headStatus);
        QFETCH(QByteArray, headType);
        QFETCH(int, headLength);
        QFETCH(bool, rangeHonoured);
        QFETCH(QString, tooltip);
        QFETCH(int, headCount);
        QFETCH(int, getCount);

        // Static, so it counts on across rows: 101, 102 and so on. With a new id for each row that
        // isn't local, nothing remembered for an earlier row can answer for a later one.
        static int nextId = 100;
        const int id = source == QLatin1String("local") ? -7 : ++nextId;
        routeFileAddress();
        m_service.on("HEAD", QStringLiteral("/audio/:id"),
                     headStatus == 0 ? FakeResponse::never() : headAnswer(headStatus, headType, headLength));
        // A whole 5 MiB file; one that ignores the range stalls after 1 MiB, so
        // a client that waits for all of it never finishes.
        const QByteArray file = m_flac + QByteArray(5 * 1024 * 1024 - m_flac.size(), '\0');
        FakeResponse body = FakeResponse::bytes(file, "audio/flac");
        if (!rangeHonoured) {
            body = FakeResponse(200);
            body.body = file;
            // The stall comes after 1048576 bytes, 64 times the 16384 the page asks for, so a page
            // that stops at its own limit is done long before it.
            body.header("Content-Type", "audio/flac").stallAfter(1024 * 1024);
        }
        m_service.on("GET", QStringLiteral("/audio/:id"), body);
        // Must be on disk before the track is shown, as that starts the probe.
        if (source == QLatin1String("cache"))
            writeCacheFile(id);

        MusicInfo track;
        track.id = id;
        track.title = QStringLiteral("t");
        if (source == QLatin1String("local"))
            track.localPath = fixture("flac-44100-16.flac");

        PlayerEngine engine;
        // The long timeout keeps a slow machine from giving up on a HEAD that would have answered,
        // which would add a GET and spoil the counts.
        Host host(&engine, headStatus == 0 ? 500 : 5000);
        showTrack(engine, host.page, track);
        QTRY_VERIFY_WITH_TIMEOUT(!host.quality()->probeInFlight(), 15000);
        QCOMPARE(host.tooltip(), tooltip);
        QVERIFY(host.row()->isVisibleTo(host.page));
        QCOMPARE(heads(id), headCount);
        QCOMPARE(gets(id), getCount);
        if (source != QLatin1String("stream"))
            QCOMPARE(fileRequests(), 0);
        if (getCount > 0) {
            // The GET follows the HEAD, so it is the last request in the list. Both ends of an
            // HTTP range are included: 0 to 16383 is 16384 bytes, or 16 KiB.
            QCOMPARE(m_service.requestsTo(QStringLiteral("/audio/%1").arg(id)).constLast().header("Range"),
                     QByteArray("bytes=0-16383"));
            // Matters most for the server that ignores the range and sends far more than was asked
            // for.
            QVERIFY(host.quality()->rangedBytesKept() <= PlayerPageQuality::kRangeBytes);
        }
        // A sample rate in the tooltip means a file header was read. The MP3 rows rest on the HEAD
        // alone and stay an estimate.
        QCOMPARE(host.quality()->qualityDefinitive(), tooltip.contains(QLatin1String("kHz")));
        if (source == QLatin1String("cache"))
            QFile::remove(MusicDownloader::cachedAudioFilePath(id, QStringLiteral("hq")));
    }

    // ---- Track switches --------------------------------------------------------

    // A switch aborts a running HEAD; a running GET finishes but its answer is
    // dropped.
    void trackSwitch()
    {
        routeFileAddress();
        // These pointers turn null if the service drops the exchange, so the waits below don't see
        // a dead one.
        QPointer<FakeExchange> heldHead;
        QPointer<FakeExchange> heldGet;
        // The id picks the case: 201 is held, 203 is FLAC without a length and so goes on to the
        // GET, and 202 and 204 are settled by the HEAD.
        m_service.on("HEAD", QStringLiteral("/audio/:id"), [&heldHead](FakeExchange* ex) {
            const QString id = ex->request().params.value("id");
            if (id == QLatin1String("201"))
                heldHead = ex;
            else if (id == QLatin1String("203"))
                ex->respond(headAnswer(200, "audio/flac", 0));
            else
                ex->respond(headAnswer(200, "audio/mpeg", 40000));
        });
        m_service.on("GET", QStringLiteral("/audio/:id"), [&heldGet](FakeExchange* ex) { heldGet = ex; });

        PlayerEngine engine;
        // Longer than the 5 s wait for the client to go, so the probe's own timeout can't pass for
        // an abort.
        Host host(&engine, 10000);
        showTrack(engine, host.page, TestTracks::online(201));
        QTRY_VERIFY(heldHead);
        // Set up before the switch, since the abort may be signalled while the new track is being
        // shown.
        QSignalSpy headGone(heldHead.data(), &FakeExchange::clientGone);
        showTrack(engine, host.page, TestTracks::online(202));
        QVERIFY(headGone.wait(5000));
        QTRY_VERIFY(!host.quality()->probeInFlight());
        QCOMPARE(host.tooltip(), QStringLiteral("极高 · 320 kbps"));
        // An aborted HEAD must not be taken for a failed one, which would fall through to the GET
        // as in chain().
        QCOMPARE(gets(201), 0);

        showTrack(engine, host.page, TestTracks::online(203));
        QTRY_VERIFY(heldGet);
        showTrack(engine, host.page, TestTracks::online(204));
        QTRY_VERIFY(!host.quality()->probeInFlight());
        QCOMPARE(host.tooltip(), QStringLiteral("极高 · 320 kbps"));
        heldGet->respond(FakeResponse::bytes(m_flac, "audio/flac"));
        // Waits until the late reply has been dealt with and deleted; comparing earlier would
        // prove nothing about it.
        QTRY_VERIFY(host.quality()->findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(host.tooltip(), QStringLiteral("极高 · 320 kbps"));
        // The dropped FLAC answer would have made the quality definitive.
        QVERIFY(!host.quality()->qualityDefinitive());
    }

    // The first bytes of a local file on a share that has gone to sleep, or
    // of a pipe nobody writes into, are read elsewhere: the page goes on with
    // no badge meanwhile, the next track's badge shows, and the late answer
    // for the earlier track changes nothing.
    void fileThatDoesNotAnswerNeverHoldsThePage_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("held read") << false;
        QTest::newRow("pipe nobody writes into") << true;
    }

    void fileThatDoesNotAnswerNeverHoldsThePage()
    {
        QFETCH(bool, pipe);
        MusicInfo asleep;
        asleep.id = -21;
        asleep.localPath = m_dir.filePath(pipe ? QStringLiteral("pipe.flac") : QStringLiteral("asleep.flac"));
        std::unique_ptr<SilentFifo> fifo;
        if (pipe)
            fifo = std::make_unique<SilentFifo>(asleep.localPath);
        else
            QVERIFY(TestFiles::write(asleep.localPath, m_flac));
        MusicInfo awake;
        awake.id = -22;
        awake.localPath = fixture("flac-44100-16.flac");

        // Holds the ordinary file's read back; the pipe needs no such help, as it blocks by
        // itself.
        HeldFileReads reads;
        if (!pipe)
            reads.hold(asleep.localPath);
        PlayerEngine engine;
        Host host(&engine, 5000);
        GuiStallMeter stall;
        stall.start();
        showTrack(engine, host.page, asleep);
        // Makes sure the read is under way before the track changes, so the switch meets a probe
        // that is stuck and not one that hasn't begun.
        if (!pipe)
            QTRY_COMPARE(reads.waiting(asleep.localPath), 1);
        QCOMPARE(host.tooltip(), QString());

        showTrack(engine, host.page, awake);
        QTRY_VERIFY(!host.quality()->probeInFlight());
        QCOMPARE(host.tooltip(), kLossless44);
        // Lets the late answer come in either case: the held read goes on, and the pipe's reader
        // gets an end of file once the writer closes. Resetting the empty pointer does nothing in
        // the held row.
        reads.release(asleep.localPath);
        fifo.reset();
        QVERIFY(HeldFileReads::answerAll());
        QCOMPARE(host.tooltip(), kLossless44);
        // Far below the 20 s the pipe holds a reader, so a page that read it on the GUI thread
        // would fail here. The count below also catches reads there that happened to be quick.
        QVERIFY2(stall.longestMs() < 5000, qPrintable(QString::number(stall.longestMs())));
        QCOMPARE(reads.onGuiThread(), 0);
    }

    // ---- Cache file and engine -------------------------------------------------

    // A completed cache download restarts the probe; its definitive answer
    // then outranks the engine's estimate of the playing media.
    void cacheFileOutranksEngine()
    {
        const QString mp3 = AudioFixtures::tone(m_dir.path(), QStringLiteral("engine"), 3, 440, QStringLiteral("mp3"));
        QVERIFY(!mp3.isEmpty());
        routeFileAddress();
        // MP3 without a length gives a tier but no bit rate, an answer that isn't definitive and
        // leaves room for the cache file.
        m_service.on("HEAD", QStringLiteral("/audio/:id"), headAnswer(200, "audio/mpeg", 0));
        PlayerEngine engine;
        Host host(&engine, 5000);
        showTrack(engine, host.page, TestTracks::online(301));
        QTRY_VERIFY(!host.quality()->probeInFlight());
        QCOMPARE(host.tooltip(), QStringLiteral("极高"));

        writeCacheFile(301);
        // The path names some other file on purpose: the page is expected to probe again and find
        // the track's own cache file, whatever path the signal carries.
        emit MusicDownloader::instance()->downloadFinished(QStringLiteral("/elsewhere/other.flac"));
        QTRY_COMPARE(host.tooltip(), kLossless44);
        QVERIFY(host.quality()->qualityDefinitive());

        engine.play(QUrl::fromLocalFile(mp3));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isActuallyPlaying() && engine.audioBitRateBps() > 0, 15000);
        // Past the page's restart 300 ms after playback began.
        QTRY_VERIFY(host.quality()->probeGeneration() >= 3);
        // Sent by hand so that the engine's estimate is offered to the badge at a known moment,
        // just before the comparison.
        emit engine.audioMetaReady();
        QCOMPARE(host.tooltip(), kLossless44);
        // Still the one HEAD from before the download: the later probes ended at the cache file.
        QCOMPARE(heads(301), 1);
        engine.stop();
        QFile::remove(MusicDownloader::cachedAudioFilePath(301, QStringLiteral("hq")));
    }

    // Without a definitive answer the engine's bit rate shows; the same rate
    // again draws nothing, and a theme change recolours without a probe.
    void engineEstimate()
    {
        const QString mp3 = AudioFixtures::tone(m_dir.path(), QStringLiteral("estimate"), 3, 440, QStringLiteral("mp3"));
        QVERIFY(!mp3.isEmpty());
        // Bytes that are no audio header, so the probe ends with a bare tier and no bit rate, and
        // the engine's figure may replace it.
        const QString odd = m_dir.filePath(QStringLiteral("odd.xyz"));
        QVERIFY(TestFiles::write(odd, QByteArray(256, 'x')));
        MusicInfo track;
        track.id = -9;
        track.localPath = odd;

        PlayerEngine engine;
        Host host(&engine, 5000);
        showTrack(engine, host.page, track);
        QTRY_COMPARE(host.tooltip(), QStringLiteral("极高"));
        int draws = 0;
        host.quality()->setRelayout([&draws] { ++draws; });

        engine.play(QUrl::fromLocalFile(mp3));
        QTRY_VERIFY_WITH_TIMEOUT(engine.audioBitRateBps() > 0, 15000);
        // Worked out from the rate the engine reports and not fixed in the test, since the encoder
        // decides what the tone's rate is.
        const int bps = AudioQuality::normalizeBitrateBps(engine.audioBitRateBps());
        AudioQuality::ProbeResult expected;
        expected.tier = AudioQuality::tierFromBitrateBps(bps);
        expected.bitrateBps = bps;
        // The media's metadata signal may come before its bit rate: the next
        // one carries it.
        emit engine.audioMetaReady();
        QCOMPARE(host.tooltip(), AudioQuality::tierTooltip(expected.tier, expected));
        // Taken after the estimate is on show, so the next signal brings an unchanged rate and
        // must leave the count alone.
        const int drawsAfterEstimate = draws;
        emit engine.audioMetaReady();
        QCOMPARE(draws, drawsAfterEstimate);

        const QImage dark = host.badge()->pixmap().toImage();
        const int requests = m_service.requestCount();
        // Compared right after the call without waiting, so the badge has to be redrawn before
        // setMode() returns.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        QVERIFY(host.badge()->pixmap().toImage() != dark);
        QCOMPARE(host.tooltip(), AudioQuality::tierTooltip(expected.tier, expected));
        QCOMPARE(m_service.requestCount(), requests);
        engine.stop();
    }

    // The badge's label reads (4.5:1) on its own box as the page shows it:
    // grabbed from the page over the demo service's covers, with the
    // backdrop the page paints (the blurred, dimmed cover), every tier in
    // either look. Measuring against the cover's average alone misses that
    // the page darkens what it draws behind its text.
    void badgeReadsOnTheCover_data()
    {
        QTest::addColumn<int>("coverId");
        QTest::newRow("olive cover") << 1;
        QTest::newRow("green cover") << 2;
        QTest::newRow("blue cover") << 3;
        QTest::newRow("purple cover") << 4;
        QTest::newRow("pink cover") << 5;
        QTest::newRow("gold cover") << 6;
        QTest::newRow("magenta cover") << 10;
        QTest::newRow("yellow cover") << 17;
    }
    void badgeReadsOnTheCover()
    {
        QFETCH(int, coverId);
        // A local file without a readable header keeps the probe off the network and its answer to
        // a known bare tier.
        const QString odd = m_dir.filePath(QStringLiteral("tinted.xyz"));
        QVERIFY(TestFiles::write(odd, QByteArray(256, 'x')));
        MusicInfo track;
        track.id = -11;
        track.localPath = odd;
        PlayerEngine engine;
        Host host(&engine, 5000);
        // Needed here, unlike in the other tests: isVisible() and the fade-in checked below depend
        // on a window on screen.
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        showTrack(engine, host.page, track);
        QPixmap cover;
        QVERIFY(cover.loadFromData(FakeMusicCatalogue::coverPng(coverId)));
        host.page->cover()->applyCoverPixmap(cover);
        auto* backdrop = static_cast<PlayerPageBlurredBackdrop*>(host.page->backdrop());
        // The blur isn't ready as soon as the cover is set; a grab before then would measure the
        // badge on the wrong backdrop.
        QTRY_VERIFY_WITH_TIMEOUT(!backdrop->coverBlur().isNull(), 15000);
        // The probe has to be done first, or its late answer could replace a tier set by hand in
        // the loop.
        QTRY_COMPARE(host.tooltip(), QStringLiteral("极高"));

        // Collected over all 12 cases, two looks by six tiers, so one run names each badge that is
        // hard to read.
        QStringList failures;
        for (const bool dark : {true, false}) {
            Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
            for (const AudioQuality::Tier tier : {AudioQuality::Standard, AudioQuality::High, AudioQuality::VeryHigh,
                                                  AudioQuality::Lossless, AudioQuality::HiRes, AudioQuality::Dolby}) {
                host.quality()->applyAudioQualityBadge(AudioQuality::ProbeResult{tier, 0, 0, 0});
                QTRY_VERIFY(host.badge()->isVisible() && host.badge()->width() > 0);
                // Past the meta panel's fade-in after the track change.
                QTRY_VERIFY(fadedIn(host.badge()));
                const QImage shot = host.page->grab().toImage();
                // In logical pixels: on a screen with a scale of 2 the pixmap has twice as many
                // pixels each way as it covers on the page.
                const QSize drawn = host.badge()->pixmap().deviceIndependentSize().toSize();
                // The pixmap sits at the label's left edge, centred in its height: 28 high in a
                // label of 32 starts 2 below the top.
                const QPoint at = host.badge()->mapTo(host.page, QPoint(0, (host.badge()->height() - drawn.height()) / 2));
                const QRect box(at, drawn);
                // The box's fill left of the label; the label in its middle.
                const QColor fill = shot.pixelColor(box.x() + box.width() * 6 / 72, box.center().y());
                const QRect label(box.x() + box.width() * 22 / 72, box.y() + box.height() * 8 / 28,
                                  box.width() * 28 / 72, box.height() * 11 / 28);
                const double ratio = ColourContrast::strongestIn(shot, label, fill);
                if (ratio < 4.5)
                    failures << QStringLiteral("%1 %2: %3 on %4")
                                    .arg(dark ? "dark" : "light", AudioQuality::tierIconName(tier))
                                    .arg(ratio, 0, 'f', 2)
                                    .arg(fill.name());
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // No track: the badge is hidden.
    void noTrackHidesBadge()
    {
        PlayerEngine engine;
        Host host(&engine, 5000);
        // Puts a badge up by hand first, so there is something for the empty track to hide.
        host.quality()->applyAudioQualityBadge(AudioQuality::ProbeResult{AudioQuality::HiRes, 0, 96000, 24});
        QVERIFY(host.row()->isVisibleTo(host.page));
        // The badge is drawn as a picture, so its size is checked in place of a text.
        QVERIFY(host.badge()->text().isEmpty());
        QVERIFY(host.badge()->width() >= 28 && host.badge()->height() >= 18);
        showTrack(engine, host.page, MusicInfo());
        QVERIFY(!host.row()->isVisibleTo(host.page));
        // The stored quality has to go as well, not just the widget, or the last track's tier
        // would linger.
        QCOMPARE(host.quality()->shownQuality().tier, AudioQuality::Undetermined);
        QCOMPARE(m_service.requestCount(), 0);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included after it.
QTEST_MAIN(TestPlayerPageQuality)
#include "tst_playerpagequality.moc"

/*
 * Loads tracks into a PlayerPage and checks the lyrics that come out: the parsed lines, the cache,
 * the bar signal, the desktop text and the state of the lyrics view. A test usually writes a local
 * file with an optional sidecar and tag, or sets a route on the fake HTTP service, then builds a
 * Host and calls loadLyricsForTrack. File reads and replies land later through the event loop, so
 * the tests wait before they compare. The service and the temporary folder are shared by the whole
 * run: init resets the service, but files stay on disk, so file names must not collide.
 */
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "lyrics/AmllLyricsView.h"
#include "lyrics/AmllLyricsViewPrivate.h"
#include "lyrics/AmllLyricsViewTestAccess.h"
#include "lyrics/LyricsParser.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageLyrics.h"
#include "service/ApiClient.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/HeldFileReads.h"
#include "support/LyricFixtures.h"
#include "support/TagBytes.h"
#include "support/TestFiles.h"
#include "support/TestTracks.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

// A page under a window that is never shown: the lyrics need no screen.
struct Host
{
    // Owns the page: as a child of this window it is deleted with it, so `page` needs no delete of
    // its own.
    QWidget window;
    PlayerPage* page;

    // Both pointers may be null; a service track then still loads, through a request the page
    // makes itself. The engine and client passed in must be declared before the Host, so that they
    // are destroyed after the page that uses them.
    Host(PlayerEngine* engine, ApiClient* api, QSize size = QSize(1280, 800))
    {
        window.resize(size);
        page = new PlayerPage(engine, api, &window);
        page->setGeometry(QRect(QPoint(0, 0), size));
    }
    PlayerPageLyrics* lyrics() const { return page->lyrics(); }
    QStringList texts() const
    {
        QStringList out;
        for (const LyricLine& line : lyrics()->lines())
            out << line.text;
        return out;
    }
    // The page's own track-information requests that are still held.
    int pendingManagers() const
    {
        // A request in flight shows as a network manager directly under the lyrics object, so the
        // count falls back to 0 once the request has ended and its manager is deleted. Managers
        // deeper in the object tree are left out.
        return int(lyrics()->findChildren<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly).size());
    }
};

// An ID3v2.3 tag holding unsynchronised lyrics, then a few bytes of "audio".
QByteArray taggedFile(const QByteArray& lyrics)
{
    // The length 1 is needed: a QByteArray built from "\0" alone stops at the terminator and would
    // be empty.
    const QByteArray frame =
        TagBytes::id3Frame(3, "USLT", TagBytes::lyricsContent(3, QByteArray("\0", 1), lyrics));
    return TagBytes::id3Tag(3, frame) + QByteArray(64, '\0');
}

// The client with its manager in reach, to see its replies end.
class TestApiClient : public ApiClient
{
public:
    using ApiClient::manager;
};

// An empty `lrc` still makes a successful answer, which is how a service that knows the track but
// has no lyrics is played.
QJsonObject lrcRecord(const QString& lrc)
{
    return QJsonObject{{QStringLiteral("lyrics"), lrc}};
}

// Writes `text` into the FIFO at `path` as soon as someone opens it for
// reading, so a reader that should not have opened it gets an answer instead
// of waiting for good; when nobody did, it is let go at the end.
class FifoWriter
{
public:
    // The path is stored in the system's encoding, and the thread takes its own copies of path and
    // text, so the caller's arguments may go away while it is still waiting.
    FifoWriter(const QString& path, const QByteArray& text)
        : m_path(QFile::encodeName(path))
        , m_thread([path = m_path, text] {
            // Opening a FIFO for writing blocks until a reader opens the other end, so the thread
            // waits here without polling.
            const int fd = ::open(path.constData(), O_WRONLY);
            if (fd < 0)
                return;
            const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
            Q_UNUSED(written);
            ::close(fd);
        })
    {
    }
    // If nobody has read the FIFO, the thread is still blocked in its open. Opening the reading
    // end here releases it, and only then can the join return.
    ~FifoWriter()
    {
        // With O_NONBLOCK this open returns at once even when no writer is there; without it the
        // destructor could block after the thread has already finished.
        const int reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        m_thread.join();
        // The reading end is closed only after the join. Closed earlier, it could leave the write
        // without a reader, which raises SIGPIPE and ends the process.
        if (reader >= 0)
            ::close(reader);
    }

private:
    // Must stay declared before m_thread: members are initialised in declaration order, and the
    // thread's lambda copies m_path while m_thread is being built.
    QByteArray m_path;
    std::thread m_thread;
};

} // namespace

// Qt Test runs the private slots on one object, in order, and calls a slot once for each row of
// its _data function. The service and folder therefore carry over from test to test, while a Host,
// and with it the lyrics cache, is new in each run.
class TestPlayerPageLyrics : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Deleted with its contents when the test object goes, so nothing written here needs cleaning
    // up by the tests.
    QTemporaryDir m_dir;

    // A local file `name` in the test folder, with its sidecar (null: none)
    // and its tags (empty: no tag).
    QString makeLocalFile(const QString& name, const QByteArray& sidecar, const QByteArray& tagLyrics)
    {
        // Null and empty differ for `sidecar`: QByteArray() writes no file, while "" writes an
        // empty one, which the page can find and has to pass over. For `tagLyrics` both mean 64
        // zero bytes without a tag.
        const QString path = m_dir.filePath(name);
        TestFiles::write(path, tagLyrics.isEmpty() ? QByteArray(64, '\0') : taggedFile(tagLyrics));
        if (!sidecar.isNull()) {
            // completeBaseName drops only the last suffix, so Song.Live.flac gets Song.Live.lrc.
            // baseName would cut at the first dot and give Song.lrc.
            const QFileInfo info(path);
            TestFiles::write(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".lrc"),
                             sidecar);
        }
        return path;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions. The service has to be listening
    // before its base URL is read and set, and the fixed language keeps translated texts
    // independent of the machine.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        I18n::instance()->setLanguage(I18n::EnUS);
    }

    void init()
    {
        // Runs before every data row too. The tests compare requestCount with absolute numbers, so
        // requests left over from an earlier row would break them.
        m_service.reset();
    }

    // ---- Sources ------------------------------------------------------------

    void sources_data()
    {
        QTest::addColumn<QString>("localName"); // empty: a service track
        // The sign matters: a local file with a negative id is never looked up on the service, one
        // with a positive id may be, and 0 without a file stands for no track.
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("sidecar"); // null: none
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QString>("reply"); // what /api/music/info answers
        QTest::addColumn<QStringList>("expected");
        // Also steers the waiting in sources(): with 0 only the file read is awaited, otherwise
        // the request and its outcome.
        QTest::addColumn<int>("requests");

        // Null, so makeLocalFile writes no sidecar, unlike the QByteArray("") of the rows below.
        const QByteArray none;

        // The file carries tag lyrics too, so this row also shows that a usable sidecar wins over
        // the tags.
        QTest::newRow("sidecar named with dots") << "Song.Live.flac" << -1 << QByteArray("[00:01.00]dotted\n")
                                                 << QByteArray("embedded") << "none" << QStringList{"dotted"} << 0;
        // The escape \xBF ends at the "p" because that is no hex digit. A text starting with a to
        // f would be swallowed into the escape and has to be split into two literals.
        QTest::newRow("sidecar with a byte-order mark")
            << "bom.mp3" << -2 << QByteArray("\xEF\xBB\xBFplain words\n") << QByteArray() << "none"
            << QStringList{"plain words"} << 0;
        // Without time marks the text is not split: the inner line break stays in the one line and
        // only the trailing one is dropped.
        QTest::newRow("untimed sidecar is one line")
            << "untimed.mp3" << -3 << QByteArray("first\nsecond\n") << QByteArray() << "none"
            << QStringList{"first\nsecond"} << 0;
        QTest::newRow("tag-like text without a time gives nothing")
            << "brackets.mp3" << -4 << QByteArray("[12:x] not a time\n[1:2") << QByteArray() << "none"
            << QStringList{} << 0;
        // Whitespace counts as empty. The order for a positive id shows here: the service is asked
        // before the tags, and its answer hides the embedded text.
        QTest::newRow("empty sidecar asks the service")
            << "empty1.mp3" << 11 << QByteArray(" \n\t") << QByteArray("embedded") << "lrc"
            << QStringList{"from service"} << 1;
        QTest::newRow("failed service answer falls to the tags")
            << "empty2.mp3" << 12 << QByteArray("") << QByteArray("embedded words") << "fail"
            << QStringList{"embedded words"} << 1;
        QTest::newRow("service answer without lines falls to the tags")
            << "empty3.mp3" << 13 << QByteArray("\n") << QByteArray("tagged") << "empty" << QStringList{"tagged"}
            << 1;
        QTest::newRow("nothing anywhere") << "empty4.mp3" << 14 << QByteArray("") << QByteArray() << "fail"
                                          << QStringList{} << 1;
        // The service would answer this row with lyrics, so both the text and the request count
        // would give away a lookup that should not happen.
        QTest::newRow("negative id reads the tags only")
            << "local.mp3" << -5 << none << QByteArray("[00:03.00]only tags") << "lrc" << QStringList{"only tags"}
            << 0;
        // One row of the text is 14 bytes. 3145728 / 14 is 224694 rounded down, and one more row
        // gives 224695 rows or 3145730 bytes, just past 3 MiB.
        QTest::newRow("3 MiB sidecar counts as absent")
            << "huge.mp3" << -6 << QByteArray("[00:01.00]big\n").repeated(3 * 1024 * 1024 / 14 + 1)
            << QByteArray("small tags") << "none" << QStringList{"small tags"} << 0;
        // The reply holds both forms with different texts; getting "rich line" shows that the rich
        // lyrics are preferred to the LRC text.
        QTest::newRow("service track, rich lyrics") << QString() << 21 << none << QByteArray() << "rich"
                                                    << QStringList{"rich line"} << 1;
        QTest::newRow("service track, LRC only") << QString() << 22 << none << QByteArray() << "lrc"
                                                 << QStringList{"from service"} << 1;
        QTest::newRow("service track, success false") << QString() << 23 << none << QByteArray() << "successFalse"
                                                      << QStringList{} << 1;
        // Nine million characters and more in a well-formed answer: the expected empty result
        // comes from its size, not from a parse error.
        QTest::newRow("service track, 9 MiB reply") << QString() << 24 << none << QByteArray() << "oversized"
                                                    << QStringList{} << 1;
        QTest::newRow("no track") << QString() << 0 << none << QByteArray() << "lrc" << QStringList{} << 0;
    }

    void sources()
    {
        QFETCH(QString, localName);
        QFETCH(int, id);
        QFETCH(QByteArray, sidecar);
        QFETCH(QByteArray, tags);
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        QFETCH(int, requests);

        // The `:id` part matches whatever id the row uses. Rows with the reply "none" register no
        // route at all, and they expect no request.
        const QString route = QStringLiteral("/api/music/info/:id");
        if (reply == QLatin1String("lrc"))
            m_service.on("GET", route, FakeResponse::ok(lrcRecord(QStringLiteral("[00:02.00]from service"))));
        else if (reply == QLatin1String("empty"))
            m_service.on("GET", route, FakeResponse::ok(lrcRecord(QString())));
        else if (reply == QLatin1String("fail"))
            m_service.on("GET", route, FakeResponse::fail(500, QStringLiteral("boom")));
        else if (reply == QLatin1String("successFalse"))
            m_service.on("GET", route,
                         FakeResponse::json(QJsonObject{{QStringLiteral("success"), false},
                                                        {QStringLiteral("message"), QStringLiteral("歌曲不存在")}}));
        else if (reply == QLatin1String("rich"))
            m_service.on("GET", route,
                         FakeResponse::ok(QJsonObject{
                             {QStringLiteral("lyricsRich"),
                              QJsonObject{{QStringLiteral("lines"),
                                           QJsonArray{QJsonObject{{QStringLiteral("startMs"), 1000},
                                                                  {QStringLiteral("text"),
                                                                   QStringLiteral("rich line")}}}}}},
                             {QStringLiteral("lyrics"), QStringLiteral("[00:01.00]lrc line")}}));
        else if (reply == QLatin1String("oversized"))
            m_service.on("GET", route,
                         FakeResponse::ok(lrcRecord(QStringLiteral("[00:01.00]") + QString(9 * 1024 * 1024, u'x'))));

        MusicInfo track;
        track.id = id;
        if (!localName.isEmpty())
            track.localPath = makeLocalFile(localName, sidecar, tags);

        PlayerEngine engine;
        ApiClient api;
        Host host(&engine, &api);
        // Created before the load, because the first payload is emitted inside loadLyricsForTrack
        // and a later spy would miss it.
        QSignalSpy payloads(host.page, &PlayerPage::lyricsPayloadReady);
        host.page->loadLyricsForTrack(track);
        // The view is emptied at once; a local file's own sources feed again
        // once read, a service lookup for it when the answer is in.
        const bool lookup = requests > 0 && !localName.isEmpty();
        // No event loop has run since the load, so exactly one payload proves that the view is
        // emptied synchronously.
        QCOMPARE(payloads.size(), 1);
        if (!localName.isEmpty() && !lookup)
            QTRY_COMPARE(payloads.size(), 2);
        // A lookup for a local file ends with a second payload, even when nothing was found. A
        // service track may end without one, so there the page's own request going away marks the
        // end; the longer timeout leaves room for the 9 MiB reply.
        if (requests > 0) {
            QTRY_COMPARE(m_service.requestCount(), requests);
            if (lookup)
                QTRY_COMPARE(payloads.size(), 2);
            else
                QTRY_COMPARE_WITH_TIMEOUT(host.pendingManagers(), 0, 20000);
        }
        QCOMPARE(host.texts(), expected);
        // Compared again after everything has settled: the wait above stops as soon as the number
        // is reached and would not notice a further request.
        QCOMPARE(m_service.requestCount(), requests);
        // Only a track that gave lines is cached, so one without lyrics is looked up again at its
        // next load.
        QCOMPARE(host.lyrics()->isCached(id), !expected.isEmpty());
        QCOMPARE(host.page->serializeLyricsForDesktop().isEmpty(), expected.isEmpty());
        if (!expected.isEmpty())
            QTRY_COMPARE(payloads.constLast().at(0).toString(), host.page->serializeLyricsForDesktop());
        if (requests > 0 && !localName.isEmpty()) {
            QCOMPARE(m_service.lastRequest().path, QStringLiteral("/api/music/info/%1").arg(id));
        }
    }

    // A sidecar that is no regular file is not opened: a FIFO would block the
    // GUI thread until something writes into it.
    void fifoSidecarIsSkipped()
    {
        // The tone's base name is "fifo", which makes fifo.lrc below its sidecar.
        const QString audio = AudioFixtures::tone(m_dir.path(), QStringLiteral("fifo"), 1.0, 440);
        QVERIFY(!audio.isEmpty());
        const QString sidecar = m_dir.filePath(QStringLiteral("fifo.lrc"));
        QCOMPARE(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
        // Started before the load. If the page did open the FIFO, it would read this line and the
        // comparison below would fail, instead of the whole test hanging.
        FifoWriter writer(sidecar, "[00:01.00]from the fifo\n");
        MusicInfo track;
        track.id = -70;
        track.localPath = audio;
        Host host(nullptr, nullptr);
        host.page->loadLyricsForTrack(track);
        // The reads have to be answered first; otherwise an empty list could merely mean that the
        // result has not arrived yet.
        QVERIFY(HeldFileReads::answerAll());
        QCOMPARE(host.texts(), QStringList());
        QVERIFY(!host.lyrics()->isCached(-70));
    }

    // Lyrics beside or inside a file on a share that has gone to sleep are
    // read elsewhere: the page goes on and shows none meanwhile, the next
    // track's show, and the late answer for the earlier track changes nothing.
    void heldReadNeverHoldsThePage_data()
    {
        QTest::addColumn<QByteArray>("sidecar"); // null: none
        QTest::addColumn<QByteArray>("tags");
        QTest::newRow("sidecar") << QByteArray("[00:01.00]asleep\n") << QByteArray();
        QTest::newRow("in the tags") << QByteArray() << QByteArray("[00:01.00]asleep in tags");
    }

    void heldReadNeverHoldsThePage()
    {
        QFETCH(QByteArray, sidecar);
        QFETCH(QByteArray, tags);
        MusicInfo asleep;
        // Gives the rows different ids and so different file names: 's' is 115 and yields -205,
        // 'i' is 105 and yields -195. With one shared name the tag row would find the sidecar that
        // the first row left in the folder.
        asleep.id = -90 - QTest::currentDataTag()[0];
        asleep.localPath = makeLocalFile(QStringLiteral("asleep-%1.mp3").arg(asleep.id), sidecar, tags);
        MusicInfo awake;
        awake.id = -91;
        awake.localPath = makeLocalFile(QStringLiteral("awake.mp3"), "[00:01.00]awake\n", QByteArray());

        // Declared before the Host, so it outlives the page, and the hold is set before the load,
        // so the read cannot slip through.
        HeldFileReads reads;
        reads.hold(asleep.localPath);
        Host host(nullptr, nullptr);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(5);

        host.page->loadLyricsForTrack(asleep);
        QTRY_COMPARE(reads.waiting(asleep.localPath), 1);
        // The read is known to be stuck at this point. Five more timeouts of a timer on this
        // thread show that the event loop keeps turning meanwhile.
        const int before = ticks;
        QTRY_VERIFY(ticks >= before + 5);
        QVERIFY(host.texts().isEmpty());

        host.page->loadLyricsForTrack(awake);
        QTRY_COMPARE(host.texts(), QStringList{"awake"});
        // Let go only after the next track's lyrics are shown, which makes this the late answer.
        // It must neither replace the lines nor enter the cache.
        reads.release(asleep.localPath);
        QVERIFY(HeldFileReads::answerAll());
        QCOMPARE(host.texts(), QStringList{"awake"});
        QVERIFY(!host.lyrics()->isCached(asleep.id));
        // Counts reads made on the GUI thread; a single one could freeze the page on a sleeping
        // share even if the texts came out right.
        QCOMPARE(reads.onGuiThread(), 0);
    }

    // A sidecar with one long line under many tags, or a long untimed text,
    // reaches the view, the bar and the desktop text cut to a bounded line,
    // and lines sharing the one text share its layout in the view.
    void longSidecarLinesAreBounded_data()
    {
        QTest::addColumn<QString>("sidecar");
        QTest::addColumn<int>("count");
        QTest::newRow("one line under 100 tags") << LyricFixtures::longLineUnderTags(100, 10000) << 100;
        QTest::newRow("untimed text") << LyricFixtures::untimedWords(100000) << 1;
    }

    void longSidecarLinesAreBounded()
    {
        QFETCH(QString, sidecar);
        QFETCH(int, count);
        // The count keeps the rows apart: long100.mp3 with id -180 and long1.mp3 with id -81.
        const QString name = QStringLiteral("long%1.mp3").arg(count);
        MusicInfo track;
        track.id = -80 - count;
        track.localPath = makeLocalFile(name, sidecar.toUtf8(), QByteArray());
        Host host(nullptr, nullptr);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy bar(host.page, &PlayerPage::barLyricLineChanged);
        host.page->loadLyricsForTrack(track);
        QVERIFY(HeldFileReads::answerAll());
        // There is no engine to report a position, so one is fed by hand to make the page send a
        // line to the bar.
        host.page->updateLyricHighlight(1500);

        const int cap = LyricsParser::kMaxLineChars;
        QCOMPARE(host.lyrics()->lines().size(), count);
        for (const LyricLine& line : host.lyrics()->lines())
            QVERIFY(line.text.size() <= cap);
        // A lower bound as well: the text is cut close to the limit, not dropped or shortened far
        // below it.
        QVERIFY(host.lyrics()->lines().first().text.size() > cap - 5);
        QVERIFY(bar.constLast().at(0).toString().size() <= cap);
        // The 16 characters per line leave room for what the desktop text adds, such as the 9 of
        // "[0:01.00]" and a line break.
        QVERIFY(host.page->serializeLyricsForDesktop().size() <= count * (cap + 16));
        AmllLyricsViewTestAccess view(host.page->lyricsView());
        QSet<const QTextLayout*> layouts;
        // Collects the distinct layout pointers. With 100 lines of one text a single entry means
        // they share the layout; separate ones would give 100.
        for (const auto& state : view.state()->lineStates)
            layouts.insert(state.mainBlock.layout.get());
        QCOMPARE(layouts.size(), 1);
    }

    // A track loaded before comes from the cache, even when its sidecar changed.
    void cacheWinsOverChangedSidecar()
    {
        const QString path = makeLocalFile(QStringLiteral("cached.mp3"), "[00:01.00]first\n", QByteArray());
        MusicInfo track;
        track.id = -40;
        track.localPath = path;
        Host host(nullptr, nullptr);
        host.page->loadLyricsForTrack(track);
        QVERIFY(HeldFileReads::answerAll());
        QCOMPARE(host.texts(), QStringList{"first"});
        TestFiles::write(m_dir.filePath(QStringLiteral("cached.lrc")), "[00:01.00]second\n");
        // An empty track clears the page's lines but not the cache, so the next load of the same
        // id has something to find.
        host.page->loadLyricsForTrack(MusicInfo());
        QVERIFY(host.texts().isEmpty());
        host.page->loadLyricsForTrack(track);
        // Compared without answering any reads: cached lines are there as soon as the load
        // returns.
        QCOMPARE(host.texts(), QStringList{"first"});
    }

    // 64 tracks fill the cache; the 65th evicts one; a track without lyrics
    // is never cached.
    void cacheHoldsSixtyFour()
    {
        Host host(nullptr, nullptr);
        for (int i = 1; i <= 65; ++i) {
            MusicInfo track;
            track.id = -100 - i;
            track.localPath = makeLocalFile(QStringLiteral("c%1.mp3").arg(i),
                                            QStringLiteral("[00:01.00]line %1\n").arg(i).toUtf8(), QByteArray());
            host.page->loadLyricsForTrack(track);
            QVERIFY(HeldFileReads::answerAll());
            // Follows the count up to the limit: 1, 2 and so on to 64, and still 64 after the 65th
            // track.
            QCOMPARE(host.lyrics()->cachedTrackCount(), std::min(i, PlayerPageLyrics::kCacheLimit));
        }
        // Checks that exactly one of the first 64 is gone, without fixing which; the test does not
        // depend on the eviction order.
        int missing = 0;
        for (int i = 1; i <= 64; ++i)
            missing += host.lyrics()->isCached(-100 - i) ? 0 : 1;
        QCOMPARE(missing, 1);
        QVERIFY(host.lyrics()->isCached(-165));

        MusicInfo bare;
        bare.id = -300;
        bare.localPath = makeLocalFile(QStringLiteral("bare.mp3"), QByteArray(), QByteArray());
        host.page->loadLyricsForTrack(bare);
        QVERIFY(HeldFileReads::answerAll());
        QVERIFY(!host.lyrics()->isCached(-300));
        QCOMPARE(host.lyrics()->cachedTrackCount(), 64);
    }

    // ---- Late and stalled replies ---------------------------------------------

    // The service answer for a local file arrives after the next track was
    // loaded: it changes nothing, not even the cache.
    void staleReplyChangesNothing()
    {
        // The handler only stores the exchange, so the request stays open until respond is called.
        // The QPointer turns null if the exchange is deleted first.
        QPointer<FakeExchange> held;
        m_service.on("GET", QStringLiteral("/api/music/info/31"), [&held](FakeExchange* ex) { held = ex; });
        m_service.on("GET", QStringLiteral("/api/music/info/32"),
                     FakeResponse::ok(lrcRecord(QStringLiteral("[00:01.00]new track"))));
        MusicInfo first;
        first.id = 31;
        // The empty sidecar sends this positive id to the service. The tags would be its fallback,
        // so their text must not show up later either.
        first.localPath = makeLocalFile(QStringLiteral("stale.mp3"), "", QByteArray("old tags"));

        PlayerEngine engine;
        TestApiClient api;
        Host host(&engine, &api);
        QSignalSpy bar(host.page, &PlayerPage::barLyricLineChanged);
        host.page->loadLyricsForTrack(first);
        // The request has to be at the service before the next load, or there would be no late
        // answer to test.
        QTRY_VERIFY(held);
        const int generation = host.lyrics()->generation();
        host.page->loadLyricsForTrack(TestTracks::online(32));
        QTRY_COMPARE(host.texts(), QStringList{"new track"});
        // One load raises the generation by exactly one, so an answer belonging to the earlier
        // load can be told from the current one.
        QCOMPARE(host.lyrics()->generation(), generation + 1);
        // Noted before the late answer, since a stale reply could also show itself as an extra bar
        // signal while the texts stay right.
        const int barSignals = int(bar.size());

        held->respond(FakeResponse::ok(lrcRecord(QStringLiteral("[00:01.00]old track"))));
        // The client's reply is gone once its callback has run.
        QTRY_VERIFY(api.manager().findChildren<QNetworkReply*>().isEmpty());
        QCOMPARE(host.texts(), QStringList{"new track"});
        QVERIFY(!host.lyrics()->isCached(31));
        QCOMPARE(bar.size(), barSignals);
    }

    // The page's own request is aborted by the next load or by its timeout;
    // either way its manager is released.
    void stalledRequestEnds_data()
    {
        QTest::addColumn<bool>("byNextTrack");
        QTest::newRow("next track") << true;
        QTest::newRow("timeout") << false;
    }

    void stalledRequestEnds()
    {
        QFETCH(bool, byNextTrack);
        QPointer<FakeExchange> held;
        m_service.on("GET", QStringLiteral("/api/music/info/41"), [&held](FakeExchange* ex) { held = ex; });
        m_service.on("GET", QStringLiteral("/api/music/info/42"),
                     FakeResponse::ok(lrcRecord(QStringLiteral("[00:01.00]next"))));
        Host host(nullptr, nullptr);
        // The unwanted cause is kept out: in the next-track row 60 seconds cannot run out within
        // the 10 second wait below, so only the new load can end the request. Set before the load
        // that starts it.
        host.lyrics()->setRequestTimeoutMs(byNextTrack ? 60000 : 300);
        host.page->loadLyricsForTrack(TestTracks::online(41));
        QTRY_VERIFY(held);
        // The spy needs the live exchange, and it is attached before the next track is loaded so
        // the disconnect cannot be missed.
        QSignalSpy gone(held.data(), &FakeExchange::clientGone);
        QCOMPARE(host.pendingManagers(), 1);
        if (byNextTrack)
            host.page->loadLyricsForTrack(TestTracks::online(42));
        QVERIFY(gone.wait(10000));
        if (byNextTrack)
            QTRY_COMPARE(host.texts(), QStringList{"next"});
        else
            QVERIFY(host.texts().isEmpty());
        QTRY_COMPARE(host.pendingManagers(), 0);
    }

    // ---- Position, bar line and desktop text ----------------------------------

    void highlight()
    {
        // Two lines share the start 1000 to test the tie, and only the second has words, split at
        // 2000, so a word change can be told from a line change. The spaces around the translation
        // are deliberate input.
        m_service.on("GET", QStringLiteral("/api/music/info/51"),
                     FakeResponse::ok(QJsonObject{
                         {QStringLiteral("lyricsRich"),
                          QJsonObject{{QStringLiteral("lines"),
                                       QJsonArray{
                                           QJsonObject{{QStringLiteral("startMs"), 1000},
                                                       {QStringLiteral("text"), QStringLiteral("first")}},
                                           QJsonObject{{QStringLiteral("startMs"), 1000},
                                                       {QStringLiteral("text"), QStringLiteral("Hello")},
                                                       {QStringLiteral("translation"), QStringLiteral(" Bonjour ")},
                                                       {QStringLiteral("words"),
                                                        QJsonArray{QJsonObject{{QStringLiteral("text"), "Hel"},
                                                                               {QStringLiteral("startMs"), 1000},
                                                                               {QStringLiteral("endMs"), 2000}},
                                                                   QJsonObject{{QStringLiteral("text"), "lo"},
                                                                               {QStringLiteral("startMs"), 2000},
                                                                               {QStringLiteral("endMs"), 4000}}}}},
                                           QJsonObject{{QStringLiteral("startMs"), 5000},
                                                       {QStringLiteral("text"), QStringLiteral("last")}}}}}}}));
        Host host(nullptr, nullptr);
        QSignalSpy bar(host.page, &PlayerPage::barLyricLineChanged);
        host.page->loadLyricsForTrack(TestTracks::online(51));
        // The extra parentheses keep the commas of the braced list inside one macro argument.
        QTRY_COMPARE(host.texts(), (QStringList{"first", "Hello", "last"}));
        // The signal carries the text, the line index and whether the track has lyrics. Right
        // after the feed no line is current yet, hence the empty text and -1.
        QCOMPARE(bar.constLast(), (QVariantList{QString(), -1, true}));
        bar.clear();

        host.page->updateLyricHighlight(500); // before the first line: nothing new
        QCOMPARE(bar.size(), 0);
        host.page->updateLyricHighlight(1500); // equal starts: the later line
        QCOMPARE(bar.size(), 1);
        // The bar shows the translation in full-width brackets with its spaces kept, while the
        // desktop text further down has it trimmed.
        QCOMPARE(bar.constLast(), (QVariantList{QStringLiteral("Hello（ Bonjour ）"), 1, true}));
        // 1800 still lies in the word from 1000 to 2000, so nothing is emitted. 3000 lies in the
        // next word, from 2000 to 4000, and emits although the line is unchanged.
        host.page->updateLyricHighlight(1800); // same line and word
        QCOMPARE(bar.size(), 1);
        host.page->updateLyricHighlight(3000); // next word: the same text again
        QCOMPARE(bar.size(), 2);
        QCOMPARE(bar.constLast(), bar.at(0));
        host.page->updateLyricHighlight(60000); // the last line stays to the end
        QCOMPARE(bar.constLast(), (QVariantList{QStringLiteral("last"), 2, true}));

        // Every line gets its time mark, and a translation follows as a line of its own with the
        // same time and a leading "=".
        QCOMPARE(host.page->serializeLyricsForDesktop(),
                 QStringLiteral("[0:01.00]first\n[0:01.00]Hello\n[0:01.00]=Bonjour\n[0:05.00]last\n"));
        QSignalSpy payload(host.page, &PlayerPage::lyricsPayloadReady);
        host.page->emitDesktopLyricsPayload();
        QCOMPARE(payload.constLast().at(0).toString(), host.page->serializeLyricsForDesktop());

        // A track without lyrics clears the bar once.
        host.page->loadLyricsForTrack(MusicInfo());
        // The last value is false now, which tells a track without lyrics from one whose first
        // line has not been reached.
        QCOMPARE(bar.constLast(), (QVariantList{QString(), -1, false}));
        QCOMPARE(payload.constLast().at(0).toString(), QString());
        bar.clear();
        host.page->updateLyricHighlight(2000);
        QCOMPARE(bar.size(), 0);
    }

    // After the feeding step the current line reaches the bar from the event
    // loop, at the engine's position, also while paused.
    void feedingFindsCurrentLine()
    {
        const QString path = makeLocalFile(QStringLiteral("feed.mp3"), "[00:00.00]zero\n[00:01.00]one\n", QByteArray());
        MusicInfo track;
        track.id = -60;
        track.localPath = path;
        // Nothing is played, so the position stays 0 and the line starting at 0 is the one to be
        // found.
        PlayerEngine engine;
        Host host(&engine, nullptr);
        QSignalSpy bar(host.page, &PlayerPage::barLyricLineChanged);
        host.page->loadLyricsForTrack(track);
        QTRY_VERIFY(bar.size() >= 2); // emptied, then fed once read
        // Entry 0 comes from emptying the page and entry 1 from the feed, which still reports no
        // current line; that one follows separately.
        QCOMPARE(bar.at(1), (QVariantList{QString(), -1, true}));
        QTRY_COMPARE(bar.constLast(), (QVariantList{QStringLiteral("zero"), 0, true}));
    }

    // A look switch while paused keeps the line at the engine's position
    // highlighted, as it was before the switch.
    void lookSwitchWhilePausedKeepsTheCurrentLine()
    {
        const QString path = AudioFixtures::tone(m_dir.path(), QStringLiteral("paused"), 6.0, 440);
        QVERIFY(!path.isEmpty());
        // The second line is current from 1000 to 4000, a wide target for pausing the 6 second
        // tone.
        TestFiles::write(m_dir.filePath(QStringLiteral("paused.lrc")),
                         "[00:00.00]zero\n[00:01.00]one\n[00:04.00]two\n");
        MusicInfo track;
        track.id = -62;
        track.localPath = path;
        const Theme::ThemeMode look = Theme::ThemeManager::instance()->currentMode();
        // The theme manager is shared by the whole process, so the look is put back even when a
        // check returns early. Declared before the engine and the Host, the guard runs after both
        // are gone.
        const auto restore = qScopeGuard([look] { Theme::ThemeManager::instance()->setMode(look); });
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);

        PlayerEngine engine;
        Host host(&engine, nullptr);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        AmllLyricsViewTestAccess view(host.page->lyricsView());
        // Returns the indices of the active lines rather than one index, so the comparisons also
        // fail when two lines are highlighted at once.
        const auto activeLines = [&] {
            QList<int> out;
            for (size_t i = 0; i < view.state()->lineStates.size(); ++i) {
                if (view.state()->lineStates[i].active)
                    out << int(i);
            }
            return out;
        };
        // The window feeds the page the engine's position.
        connect(&engine, &PlayerEngine::positionChanged, host.page, &PlayerPage::updateLyricHighlight);
        engine.setCurrentMusic(track);
        host.page->loadLyricsForTrack(track);
        engine.play(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(engine.isActuallyPlaying() && engine.position() > 1500, 10000);
        engine.pause();
        QTRY_VERIFY(!engine.isActuallyPlaying());
        QTRY_COMPARE(activeLines(), QList<int>{1});

        // Switched from another page: the player page is hidden meanwhile.
        host.page->hide();
        // The look changes while the page is hidden, and the paused engine reports no new position
        // to set the line again.
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        host.page->show();
        QTRY_COMPARE(activeLines(), QList<int>{1});
        // Once the motion has settled the line is still the highlighted one.
        QTRY_VERIFY(!view.frameTimerActive());
        QCOMPARE(activeLines(), QList<int>{1});
        // The mix reaches 1.0 only when the highlight has fully faded in; a line merely marked
        // active could still be drawn dimmed.
        QCOMPARE(view.state()->lineStates[1].activeMix, 1.0);
        engine.stop();
    }

    // The sizes fit 4.3 percent of the taller of page and viewport, rounded down and kept within
    // 28 to 52: 1080 gives 46.44 and so 46, 1200 gives 51.6 and so 51. A height of 600 gives 25.8
    // and is raised to 28, and 2000 gives 86 and is cut to 52.
    void fontSize_data()
    {
        QTest::addColumn<int>("pageHeight");
        QTest::addColumn<int>("viewportHeight"); // 0: as laid out
        QTest::addColumn<int>("size");
        QTest::newRow("short page, taller viewport below the minimum") << 400 << 600 << 28;
        QTest::newRow("short page takes the taller viewport") << 400 << 1000 << 43;
        QTest::newRow("1080") << 1080 << 0 << 46;
        QTest::newRow("1200") << 1200 << 0 << 51;
        QTest::newRow("capped") << 2000 << 0 << 52;
    }

    void fontSize()
    {
        QFETCH(int, pageHeight);
        QFETCH(int, viewportHeight);
        QFETCH(int, size);
        Host host(nullptr, nullptr, QSize(1280, pageHeight));
        host.window.show(); // a hidden scroll area sizes its viewport only when shown
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Resized only after the window is exposed, since laying out the page would set the scroll
        // area's size again. It comes before the load, so the load sees the new height.
        if (viewportHeight > 0)
            host.page->findChild<QScrollArea*>(QStringLiteral("lyricsScroll"))->resize(600, viewportHeight);
        host.page->loadLyricsForTrack(MusicInfo());
        AmllLyricsViewTestAccess view(host.page->lyricsView());
        QCOMPARE(view.state()->fontPixelSize, size);
        QCOMPARE(view.state()->activeColor, QColor(255, 255, 255));
        // White at about 30 percent opacity, 77 of 255; the accent below is white at 60 percent,
        // 153 of 255.
        QCOMPARE(view.state()->inactiveColor, QColor(255, 255, 255, 77));
        QCOMPARE(view.state()->accentColor, QColor(255, 255, 255, 153));
        QCOMPARE(view.state()->emptyText, I18n::instance()->tr(QStringLiteral("noLyrics")));
    }
};

// Supplies main with an application object for the widgets. The class is declared in a .cpp file,
// so its moc output has to be included after it.
QTEST_MAIN(TestPlayerPageLyrics)
#include "tst_playerpagelyrics.moc"

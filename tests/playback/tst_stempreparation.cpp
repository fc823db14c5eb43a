/*
 * Exercises StemPreparation against a scripted HTTP service, from cache file names and ages
 * through single downloads to the event stream that announces separated chunks. Tests that need a
 * preparation build a Rig, then either call one step directly or open the stream and write events
 * into it by hand. Outcomes are read from the mixer's registered chunks, the recorded status
 * texts, the files on disk and the requests the service saw. The service, the fixture audio and
 * the stream list are shared between tests, so init() resets the service and swaps the cache
 * folder, and a route has to be scripted before the rig is activated.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "playback/StemAudioMixer.h"
#include "playback/StemCache.h"
#include "playback/StemPreparation.h"
#include "service/ApiClient.h"
#include "service/VeskNetworkAccessManager.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/FakeStemRoutes.h"
#include "support/OpenStreams.h"
#include "support/TestFiles.h"
#include "support/TestSession.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Expected texts are looked up by key, so comparisons with status texts do not depend on the
// language in use.
QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// The preparation as the mixer dialog drives it, over a cache folder of its own.
struct Rig
{
    // Members are destroyed in reverse order, so prep goes before the client, the manager and the
    // mixer whose addresses it holds.
    ApiClient api;
    VeskNetworkAccessManager manager;
    StemAudioMixer mixer;
    StemPreparation prep{&api, &manager};
    QStringList statuses;

    // The status connection comes after resetForTrack(), so a text sent during the reset is not
    // recorded. Two rigs with the same root and music id work on the same cache folder, which is
    // how a restart is simulated.
    Rig(const QString& cacheRoot, int musicId = 5)
    {
        prep.setCacheRoot(cacheRoot);
        prep.setMixer(&mixer);
        prep.resetForTrack(musicId);
        QObject::connect(&prep, &StemPreparation::statusChanged, &prep,
                         [this](const QString& text) { statuses << text; });
        // Carries a decode failure in the mixer back to the preparation; decodeFailureAfterDone
        // depends on this path. With prep as the context object, the lambda is no longer called
        // once prep is destroyed.
        QObject::connect(&mixer, &StemAudioMixer::chunkDecodeFailed, &prep,
                         [this](int index, const QString& message) { prep.onMixerChunkFailure(index, message); });
    }
    // Seen chunks are forgotten first, so an event repeated by the new stream is handled again.
    // Chunks already on disk go to the mixer before decidePreparation(), which comes last because
    // a complete cache must lead to no request.
    void activate()
    {
        prep.setActive(true);
        prep.forgetSeenChunks();
        prep.registerReadyChunks();
        mixer.setEnabled(true);
        prep.decidePreparation();
    }
    // The recorded statuses are kept, so a test that counts texts across an off and on has to
    // allow for the earlier ones.
    void deactivate()
    {
        prep.setActive(false);
        prep.cancelStemRequests();
        mixer.setEnabled(false);
    }
    // Gives a null string before the first status, because last() must not be called on an empty
    // list.
    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last(); }
};

} // namespace

// Qt Test runs the private slots in order of declaration and calls init() before each test
// function and each of its data rows. A slot ending in _data supplies the rows for the slot of the
// same name without the suffix.
class TestStemPreparation : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    QTemporaryDir m_audio;
    QByteArray m_vocals;        // 2 s MP3s of one chunk
    QByteArray m_accompaniment;
    QByteArray m_fullVocals;    // 4 s MP3s of the whole song
    QByteArray m_fullAccompaniment;
    OpenStreams m_streams;
    // Replacing the pointer in init() deletes the previous folder with its files, so no test finds
    // chunks left by another.
    std::unique_ptr<QTemporaryDir> m_cache;

    // The separation stream stays open; the test writes its events.
    void scriptStream()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), [this](FakeExchange* ex) {
            m_streams.append(ex);
            ex->beginStream();
        });
    }
    // The index is not padded here, unlike in the cache: chunk 1 is served as vocals-1.mp3 and
    // stored as vocals-chunk-001.mp3. The paths have to match the addresses that the chunk events
    // carry.
    void serveChunk(int index)
    {
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/vocals-%1.mp3").arg(index), m_vocals);
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/accompaniment-%1.mp3").arg(index), m_accompaniment);
    }
    // These bodies differ from the chunk bodies, so comparing a stored file with m_fullVocals
    // shows that it came from the whole song.
    void serveFullTracks()
    {
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/full-vocals.mp3"), m_fullVocals);
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/full-accompaniment.mp3"), m_fullAccompaniment);
    }
    // Streams of an earlier activation are dropped before activating, otherwise requested() could
    // report one of those. Needs scriptStream() first; gives false when no stream request arrives
    // within 10 seconds.
    bool openStream(Rig& rig)
    {
        m_streams.clear();
        rig.activate();
        return QTest::qWaitFor([this] { return m_streams.requested(); }, 10000);
    }
    int requestsTo(const QString& path) const { return int(m_service.requestsTo(path).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(m_audio.isValid());
        const QString folder = m_audio.path();
        // The two parts use different pitches, 440 and 1000 Hz, so that their bytes differ and one
        // cannot pass for the other in a content check.
        m_vocals = TestFiles::read(AudioFixtures::tone(folder, QStringLiteral("v"), 2, 440, QStringLiteral("mp3")));
        m_accompaniment =
            TestFiles::read(AudioFixtures::tone(folder, QStringLiteral("a"), 2, 1000, QStringLiteral("mp3")));
        m_fullVocals = TestFiles::read(AudioFixtures::tone(folder, QStringLiteral("fv"), 4, 440, QStringLiteral("mp3")));
        m_fullAccompaniment =
            TestFiles::read(AudioFixtures::tone(folder, QStringLiteral("fa"), 4, 1000, QStringLiteral("mp3")));
        // An empty fixture would make later tests fail for the wrong reason, since an empty 200
        // answer counts as a failed download.
        QVERIFY(!m_vocals.isEmpty() && !m_accompaniment.isEmpty() && !m_fullVocals.isEmpty()
                && !m_fullAccompaniment.isEmpty());
    }

    void init()
    {
        // Set again before every test because addresses() points the global base somewhere else.
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
        m_cache = std::make_unique<QTemporaryDir>();
        QVERIFY(m_cache->isValid());
    }

    // ---- Cache ------------------------------------------------------------

    void cacheFileNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("vocals");
        QTest::addColumn<QString>("accompaniment");
        QTest::newRow("0") << 0 << "chunk-000.json" << "vocals-chunk-000.mp3" << "accompaniment-chunk-000.mp3";
        QTest::newRow("7") << 7 << "chunk-007.json" << "vocals-chunk-007.mp3" << "accompaniment-chunk-007.mp3";
        // Three digits are a minimum width: 7 becomes 007, while 1000 keeps all four digits
        // instead of being cut.
        QTest::newRow("1000") << 1000 << "chunk-1000.json" << "vocals-chunk-1000.mp3"
                              << "accompaniment-chunk-1000.mp3";
    }

    void cacheFileNames()
    {
        QFETCH(int, index);
        QFETCH(QString, manifest);
        QFETCH(QString, vocals);
        QFETCH(QString, accompaniment);
        // The default root differs between machines, so just the end of the folder is compared:
        // stem-cache, then the music id. The test asks for paths and writes no files there.
        const StemCache cache(StemCache::defaultRoot(), 42);
        QVERIFY(cache.musicCacheDir().endsWith(QLatin1String("/stem-cache/42")));
        QCOMPARE(cache.chunkManifestPath(index), cache.musicCacheDir() + QLatin1Char('/') + manifest);
        QCOMPARE(cache.chunkVocalsPath(index), cache.musicCacheDir() + QLatin1Char('/') + vocals);
        QCOMPARE(cache.chunkAccompanimentPath(index), cache.musicCacheDir() + QLatin1Char('/') + accompaniment);
        // The argument true selects the vocals.
        QCOMPARE(cache.fullTrackPath(true), cache.musicCacheDir() + QStringLiteral("/full-vocals.mp3"));
    }

    void cachedFileAge_data()
    {
        QTest::addColumn<int>("ageDays");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("downloaded");
        // The rows lie one day either side of 180. The limit itself is not tested, as a file's age
        // keeps growing while the test runs.
        QTest::newRow("179 days: reused") << 179 << false << false;
        QTest::newRow("181 days: downloaded again") << 181 << false << true;
        // With an age of 0 days, the missing content is the one reason left to download again.
        QTest::newRow("empty: downloaded again") << 0 << true << true;
    }

    void cachedFileAge()
    {
        QFETCH(int, ageDays);
        QFETCH(bool, empty);
        QFETCH(bool, downloaded);
        // Served in the reuse row too, so a mistaken download there would succeed and show up as a
        // request and as changed content.
        FakeStemRoutes::serve(m_service, QStringLiteral("/f.mp3"), m_vocals);
        Rig rig(m_cache->path());
        const QString path = rig.prep.cache().chunkVocalsPath(0);
        QVERIFY(QDir().mkpath(rig.prep.cache().musicCacheDir()));
        QVERIFY(TestFiles::write(path, empty ? QByteArray() : QByteArray("old")));
        QFile file(path);
        // setFileTime() needs an open file. ReadWrite keeps the content, whereas WriteOnly alone
        // would truncate "old" to nothing. The time is set after the writing, which would
        // otherwise move it to now.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-ageDays), QFileDevice::FileModificationTime));
        file.close();

        // A count instead of a flag, so that two answers in a row do not look like one.
        int answers = 0;
        bool ok = false;
        rig.prep.downloadFile(QStringLiteral("/f.mp3"), path, [&](bool o, const QString&) {
            ++answers;
            ok = o;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        QVERIFY(ok);
        QCOMPARE(requestsTo(QStringLiteral("/f.mp3")), downloaded ? 1 : 0);
        // The request count alone would not show whether the reused file was left as it was, so
        // its content is compared as well.
        QCOMPARE(TestFiles::read(path), downloaded ? m_vocals : QByteArray("old"));
    }

    void manifestsAtLoad()
    {
        Rig rig(m_cache->path());
        const StemCache& cache = rig.prep.cache();
        QVERIFY(QDir().mkpath(cache.musicCacheDir()));
        // Both chunks have complete audio on disk, so whether they are restored depends on their
        // manifests alone.
        for (int i : {0, 3}) {
            QVERIFY(TestFiles::write(cache.chunkVocalsPath(i), m_vocals));
            QVERIFY(TestFiles::write(cache.chunkAccompanimentPath(i), m_accompaniment));
        }
        QVERIFY(TestFiles::write(cache.chunkManifestPath(0),
                                 R"({"index":0,"startSec":0,"endSec":2,"totalChunks":4})"));
        // An index given as text, and one out of range, are not restored.
        QVERIFY(TestFiles::write(cache.chunkManifestPath(3), R"({"index":"3","startSec":6,"endSec":8})"));
        // The count of 2000000000 must be dropped along with the index; otherwise the total below
        // would not stay at the 4 given by chunk 0.
        QVERIFY(TestFiles::write(cache.musicCacheDir() + QStringLiteral("/chunk-x.json"),
                                 R"({"index":2000000000,"startSec":0,"endSec":2,"totalChunks":2000000000})"));
        rig.prep.loadCachedStems();
        QCOMPARE(rig.prep.readyChunks().keys(), QList<int>{0});
        QCOMPARE(rig.prep.totalChunks(), 4);
        QVERIFY(QFile::exists(cache.chunkManifestPath(3))); // rejected manifests stay
    }

    // ---- Downloads --------------------------------------------------------

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        // The test compares strings, so nothing has to listen at this base. It has no trailing
        // slash, and "stems/a.mp3" must gain one.
        const QString base = QStringLiteral("http://127.0.0.1:9");
        QTest::newRow("relative, no slash") << "stems/a.mp3" << base + QStringLiteral("/stems/a.mp3");
        QTest::newRow("relative, slash") << "/stems/a.mp3" << base + QStringLiteral("/stems/a.mp3");
        QTest::newRow("absolute, spaces") << "  https://cdn.example/a.mp3 " << "https://cdn.example/a.mp3";
        // The scheme is matched by case, so this text is treated as a path and put behind the base
        // and a slash.
        QTest::newRow("capital scheme is relative") << "HTTPS://cdn.example/a.mp3"
                                                    << base + QStringLiteral("/HTTPS://cdn.example/a.mp3");
        // A scheme that is not accepted as absolute ends up as a path on the service, so the
        // result asks the service and does not name a local file.
        QTest::newRow("file address stays on the service") << "file:///etc/passwd"
                                                           << base + QStringLiteral("/file:///etc/passwd");
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:9"));
        // A static call that needs no rig but reads the global base, which is why the base is set
        // on the line before.
        QCOMPARE(StemPreparation::resolveAddress(address), expected);
    }

    void downloadOutcomes_data()
    {
        QTest::addColumn<int>("delivery"); // FakeStemRoutes::Delivery, or -1 for a refusal
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // checked when not empty
        const QByteArray thousand(1000, 'x');
        QTest::newRow("with Content-Length") << int(FakeStemRoutes::Delivery::Declared) << thousand << true << QString();
        QTest::newRow("without Content-Length") << int(FakeStemRoutes::Delivery::Chunked) << thousand << true
                                                << QString();
        // The wording of this failure is left open by the empty message; the row requires just
        // that the missing byte is noticed.
        QTest::newRow("Content-Length 1000, 999 bytes")
            << int(FakeStemRoutes::Delivery::CutShort) << thousand << false << QString();
        // The body matches its declared length of 0, so comparing byte counts would accept it.
        // Emptiness has to be a failure in its own right.
        QTest::newRow("empty 200") << int(FakeStemRoutes::Delivery::Declared) << QByteArray() << false
                                   << QStringLiteral("分离音轨下载为空或不完整");
        // The service's own message must reach the callback unchanged.
        QTest::newRow("refusal with a message") << -1 << QByteArray() << false << QStringLiteral("文件已过期");
    }

    void downloadOutcomes()
    {
        QFETCH(int, delivery);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        // -1 is not a Delivery value, so it is sorted out before the cast.
        if (delivery < 0)
            m_service.on("GET", QStringLiteral("/f.mp3"), FakeResponse::fail(410, QStringLiteral("文件已过期")));
        else
            FakeStemRoutes::serve(m_service, QStringLiteral("/f.mp3"), body, FakeStemRoutes::Delivery(delivery));
        Rig rig(m_cache->path());
        // The music folder is not created here, so a successful row also shows that the
        // preparation makes it.
        const QString path = rig.prep.cache().chunkVocalsPath(1);
        int answers = 0;
        // Starts as the opposite of the expected result, so it can match only if the callback has
        // set it.
        bool gotOk = !ok;
        QString gotMessage;
        // No leading slash: the address has to be resolved to /f.mp3 to hit the route.
        rig.prep.downloadFile(QStringLiteral("f.mp3"), path, [&](bool o, const QString& m) {
            ++answers;
            gotOk = o;
            gotMessage = m;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        QCOMPARE(gotOk, ok);
        if (!message.isEmpty())
            QCOMPARE(gotMessage, message);
        QCOMPARE(QFile::exists(path), ok);
        if (ok)
            QCOMPARE(TestFiles::read(path), body);
        // Listing the whole folder also catches a partial file left under another name: after a
        // failure it must be empty, after a success it holds the final file and nothing else.
        QCOMPARE(QDir(rig.prep.cache().musicCacheDir()).entryList(QDir::Files), ok ? QStringList{QFileInfo(path).fileName()} : QStringList());
    }

    // A write that takes fewer bytes than it was given fails the download,
    // also when no Content-Length would tell.
    void shortWriteFails()
    {
        // Two pieces apart in time: the first write goes through, the second falls short.
        FakeResponse pieces(200);
        pieces.chunks = {QByteArray(2000, 'x'), QByteArray(2000, 'y')};
        pieces.chunkIntervalMs = 100;
        m_service.on("GET", QStringLiteral("/f.mp3"), pieces);
        Rig rig(m_cache->path());
        int writes = 0;
        // From the second write on, one byte is held back: of 2000 bytes 1999 are written, and
        // 1999 is returned. That return value is what the download has to compare with the size it
        // passed in.
        rig.prep.setFileWriter([&writes](QIODevice& file, const QByteArray& bytes) {
            return file.write(++writes == 1 ? bytes : bytes.left(bytes.size() - 1));
        });
        const QString path = rig.prep.cache().chunkVocalsPath(1);
        int answers = 0;
        bool ok = true;
        rig.prep.downloadFile(QStringLiteral("/f.mp3"), path, [&](bool o, const QString&) {
            ++answers;
            ok = o;
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        // Proves that the short write took place. Had both pieces arrived in one write, the first
        // branch would have passed them whole.
        QVERIFY(writes >= 2);
        QVERIFY(!ok);
        QVERIFY(!QFile::exists(path));
    }

    // ---- The stream -------------------------------------------------------

    void chunksReachTheMixerAsTheyLand()
    {
        scriptStream();
        serveChunk(0);
        serveChunk(1);
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::queued(QStringLiteral("job-1"), 3));
        QTRY_COMPARE_WITH_TIMEOUT(rig.lastStatus(), i18n("stemQueued").arg(3), 10000);
        m_streams.write(FakeStemRoutes::meta(2));
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 2));
        // Chunk 0 has to reach the mixer while the stream is still open, so playback need not wait
        // for the rest. With 1 of 2 chunks present, allChunksReady() must still be false.
        QTRY_COMPARE_WITH_TIMEOUT(rig.mixer.registeredChunks(), QList<int>{0}, 10000);
        QVERIFY(rig.prep.streamOpen());
        QVERIFY(!rig.prep.allChunksReady());

        m_streams.write(FakeStemRoutes::chunk(1, 2, 4, 2));
        // Sent right behind the chunk event, so done may be read while chunk 1 is still
        // downloading. The ready text has to wait, as both chunks must be registered by the time
        // it appears.
        m_streams.write(FakeStemRoutes::done());
        m_streams.finish();
        QTRY_COMPARE_WITH_TIMEOUT(rig.lastStatus(), i18n("stemReady"), 10000);
        QCOMPARE(rig.mixer.registeredChunks(), (QList<int>{0, 1}));
        // Two chunks out of two cover the song, so the whole-song files are not fetched.
        QCOMPARE(requestsTo(QStringLiteral("/stems/full-vocals.mp3")), 0);
        const QJsonObject manifest =
            QJsonDocument::fromJson(TestFiles::read(rig.prep.cache().chunkManifestPath(1))).object();
        QCOMPARE(manifest.value(QStringLiteral("index")).toInt(), 1);
        QCOMPARE(manifest.value(QStringLiteral("totalChunks")).toInt(), 2);
        QCOMPARE(manifest.value(QStringLiteral("vocalsUrl")).toString(), QStringLiteral("/stems/vocals-1.mp3"));

        // Played again later (a restart): everything comes from the cache.
        m_service.clearRequests();
        Rig again(m_cache->path());
        again.prep.loadCachedStems();
        again.activate();
        // Compared without waiting: a restore from the cache has to finish inside activate().
        QCOMPARE(again.lastStatus(), i18n("stemCacheRestored"));
        QCOMPARE(again.mixer.registeredChunks(), (QList<int>{0, 1}));
        // Lets pending events run, so a request posted during activate() has a chance to be seen.
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestCount(), 0);
    }

    void repeatedChunkEvent()
    {
        scriptStream();
        serveChunk(0);
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::queued(QStringLiteral("job-1"), 0));
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 2));
        QTRY_COMPARE_WITH_TIMEOUT(rig.mixer.registeredChunks(), QList<int>{0}, 10000);
        // The text counts from one: index 0 of a total of 2 reads as 1 and 2.
        const QString downloading = i18n("stemChunkDownloading").arg(1).arg(2);
        QCOMPARE(rig.statuses.count(downloading), 1);
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 2));
        m_streams.write(FakeStemRoutes::meta(3)); // a marker: the repeat was read before it
        QTRY_COMPARE_WITH_TIMEOUT(rig.prep.totalChunks(), 3, 10000);
        QCOMPARE(rig.statuses.count(downloading), 1);
        QCOMPARE(requestsTo(QStringLiteral("/stems/vocals-0.mp3")), 1);

        // Off and on: the same event is handled again and finds its files.
        rig.deactivate();
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::queued(QStringLiteral("job-1"), 0));
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 2));
        // The total stays at the 3 set by the marker although this event says 2. The text
        // therefore reads 1 and 3, which cannot be confused with the one recorded before the
        // switch.
        QTRY_COMPARE_WITH_TIMEOUT(rig.statuses.count(i18n("stemChunkDownloading").arg(1).arg(3)), 1, 10000);
        QCOMPARE(requestsTo(QStringLiteral("/stems/vocals-0.mp3")), 1);
        QVERIFY(QFile::exists(rig.prep.cache().chunkManifestPath(0)));
    }

    void chunkIndexes_data()
    {
        // The bytes go into the event as raw JSON, which is why the text rows carry their own
        // quotes.
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<int>("accepted"); // -1: ignored
        QTest::newRow("two billion") << QByteArray("2000000000") << -1;
        QTest::newRow("10000") << QByteArray("10000") << -1;
        QTest::newRow("negative") << QByteArray("-1") << -1;
        QTest::newRow("not a number") << QByteArray("\"x\"") << -1;
        // An event may give its index as text, whereas a stored manifest may not, as
        // manifestsAtLoad() checks.
        QTest::newRow("text 3") << QByteArray("\"3\"") << 3;
        // The highest index accepted; 10000 is already refused.
        QTest::newRow("9999") << QByteArray("9999") << 9999;
    }

    void chunkIndexes()
    {
        QFETCH(QByteArray, index);
        QFETCH(int, accepted);
        scriptStream();
        if (accepted >= 0)
            serveChunk(accepted);
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::chunk(index, 0, 2, 0));
        if (accepted < 0) {
            // An ignored event leaves nothing to wait for. Once the queue position 7 of this later
            // event shows up, the chunk event before it has been read.
            m_streams.write(FakeStemRoutes::queued(QStringLiteral("marker"), 7));
            QTRY_COMPARE_WITH_TIMEOUT(rig.lastStatus(), i18n("stemQueued").arg(7), 10000);
            QCOMPARE(rig.prep.totalChunks(), 0);
            for (const FakeRequest& request : m_service.requests())
                QVERIFY2(!request.path.startsWith(QLatin1String("/stems/")), qPrintable(request.path));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.mixer.registeredChunks(), QList<int>{accepted}, 10000);
            // The event gives a total of 0, so the total follows from the index: 3 makes 4, and
            // 9999 makes 10000.
            QCOMPARE(rig.prep.totalChunks(), accepted + 1);
        }
    }

    void doneWithoutCountUsesWholeSong()
    {
        scriptStream();
        serveFullTracks();
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::queued(QStringLiteral("job-1"), 0));
        // No meta or chunk event came before, so the number of chunks is unknown and the
        // whole-song files are the way left to get the audio.
        m_streams.write(FakeStemRoutes::done());
        m_streams.finish();
        QTRY_VERIFY_WITH_TIMEOUT(rig.prep.fullTracksLoaded(), 20000);
        QVERIFY(rig.mixer.hasReadyFullTracks());
        QCOMPARE(rig.lastStatus(), i18n("stemReady"));
        QCOMPARE(TestFiles::read(rig.prep.cache().fullTrackPath(true)), m_fullVocals);
    }

    void doneWithoutFilesStalls()
    {
        scriptStream();
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        // The stream is deliberately not finished here: the fallback text has to follow from the
        // done event, not from the connection closing.
        m_streams.write(FakeStemRoutes::done(false));
        QTRY_COMPARE_WITH_TIMEOUT(rig.lastStatus(),
                                  i18n("stemPlaybackFallbackDetail").arg(QStringLiteral("服务端未返回完整的分离音轨")),
                                  10000);
    }

    void switchedOffMidDownload()
    {
        scriptStream();
        // The exchange may be deleted once its client is gone, so a null pointer counts as an
        // aborted download just as a lost connection does.
        QPointer<FakeExchange> file;
        m_service.on("GET", QStringLiteral("/stems/vocals-0.mp3"), [&file, this](FakeExchange* ex) {
            file = ex;
            // Half of the vocals is sent and then nothing more, so this download is sure to be
            // unfinished when the rig is switched off.
            ex->respond(FakeResponse::text(m_vocals, 200, "audio/mpeg").stallAfter(m_vocals.size() / 2));
        });
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/accompaniment-0.mp3"), m_accompaniment);
        Rig rig(m_cache->path());
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 1));
        QTRY_VERIFY_WITH_TIMEOUT(!file.isNull(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.prep.activeDownloadCount(), 1, 10000); // the whole file landed
        // Cancelling must be silent: an aborted download may not be reported as a failure, so the
        // number of texts has to stay the same.
        const int statuses = int(rig.statuses.size());
        rig.deactivate();
        QTRY_VERIFY_WITH_TIMEOUT(!file || !file->clientConnected(), 10000);
        QCOMPARE(rig.prep.activeDownloadCount(), 0);
        QCOMPARE(rig.statuses.size(), statuses);
        QVERIFY(rig.prep.readyChunks().isEmpty());
        // The accompaniment had landed and may stay. The vocals must not exist under their final
        // name, nor the manifest, because a manifest is what makes a chunk restorable.
        const QStringList left = QDir(rig.prep.cache().musicCacheDir()).entryList(QDir::Files);
        QVERIFY2(!left.contains(QStringLiteral("vocals-chunk-000.mp3")), qPrintable(left.join(u',')));
        QVERIFY(!left.contains(QStringLiteral("chunk-000.json")));
    }

    void decodeFailureAfterDone()
    {
        scriptStream();
        // 4096 bytes of junk are neither empty nor cut short, so the download succeeds and the
        // fault shows up when the mixer decodes.
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/vocals-0.mp3"), QByteArray(4096, 'z'));
        FakeStemRoutes::serve(m_service, QStringLiteral("/stems/accompaniment-0.mp3"), QByteArray(4096, 'z'));
        serveFullTracks();
        Rig rig(m_cache->path());
        QSignalSpy failed(&rig.mixer, &StemAudioMixer::chunkDecodeFailed);
        QVERIFY(openStream(rig));
        m_streams.write(FakeStemRoutes::chunk(0, 0, 2, 1));
        m_streams.write(FakeStemRoutes::done());
        m_streams.finish();
        QTRY_VERIFY_WITH_TIMEOUT(rig.prep.fullTracksLoaded(), 20000);
        // Both files are unreadable, yet the chunk is reported once.
        QCOMPARE(failed.size(), 1);
        const StemCache& cache = rig.prep.cache();
        // All three files must go; if they stayed, the next load would restore the same
        // undecodable chunk.
        QVERIFY(!QFile::exists(cache.chunkManifestPath(0)));
        QVERIFY(!QFile::exists(cache.chunkVocalsPath(0)));
        QVERIFY(!QFile::exists(cache.chunkAccompanimentPath(0)));
        QVERIFY(rig.prep.readyChunks().isEmpty());
    }

    void streamRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("denied"); // accessDenied's status, or 0
        QTest::newRow("401") << 401 << 401;
        QTest::newRow("403") << 403 << 403;
        // A 0 means that accessDenied must not be sent and the reason appears in the status text
        // instead.
        QTest::newRow("500") << 500 << 0;
    }

    void streamRefusals()
    {
        QFETCH(int, status);
        QFETCH(int, denied);
        m_service.on("GET", QStringLiteral("/api/music/file/:id/stream"), FakeResponse::fail(status, QStringLiteral("不行")));
        Rig rig(m_cache->path());
        QSignalSpy refused(&rig.prep, &StemPreparation::accessDenied);
        // Activated directly, as openStream() would wait for an exchange that this fixed answer
        // never adds to m_streams.
        rig.activate();
        if (denied) {
            QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 10000);
            QCOMPARE(refused.at(0).at(0).toInt(), denied);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.lastStatus(), i18n("stemServiceUnavailableDetail").arg(QStringLiteral("不行")),
                                      10000);
            QCOMPARE(refused.size(), 0);
        }
    }
};

QTEST_MAIN(TestStemPreparation)
#include "tst_stempreparation.moc"

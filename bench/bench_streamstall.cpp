// The longest time the GUI thread goes without running its event loop while
// the play road deals with failing audio, measured by a 5 ms timer:
//  - a queue of three tracks whose audio fails, walked from the first to the
//    end of the third (each track: its attempt and two retries, then the
//    next): the service answers 500; the connection closes 1.5 s into the
//    track; goal at most 100 ms;
//  - a start that restores the last track (the backend held until the first
//    paint, then the restore ending paused), with the audio working and with
//    it answering 500; goal at most 100 ms. The first round of the process
//    loads GStreamer and is reported apart.
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_streamstall [rounds]       (this one alone)

#include "shell/PlaybackController.h"

#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/GuiStallMeter.h"
#include "support/PlaybackTestRig.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

enum class Audio { Works, Answers500, ClosesEarly };

void serve(FakeMusicService& service, const QByteArray& wav, Audio audio)
{
    service.reset();
    service.on("GET", QStringLiteral("/api/music/file/:id"), [](FakeExchange* ex) {
        ex->respond(FakeResponse::ok(QJsonObject{
            {QStringLiteral("url"), QStringLiteral("/stream/%1.wav").arg(ex->request().params.value(QStringLiteral("id")))}}));
    });
    FakeResponse answer = audio == Audio::Answers500 ? FakeResponse::text("busy", 500) : FakeResponse::bytes(wav, "audio/wav");
    if (audio == Audio::ClosesEarly)
        answer.closeAfter(44 + 176400 * 3 / 2);
    service.on("GET", QStringLiteral("/stream/:file"), answer);
}

int streamRequests(const FakeMusicService& service)
{
    int n = 0;
    for (const FakeRequest& r : service.requests())
        n += r.path.startsWith(QLatin1String("/stream/")) ? 1 : 0;
    return n;
}

// Plays a queue of three failing tracks from its first and waits until the
// third gave up (nine attempts); the longest stall meanwhile, or -1.
double walkFailingQueue(FakeMusicService& service, int firstId)
{
    PlaybackTestRig rig(service);
    rig.engine->prepareBackend();
    QList<MusicInfo> three;
    for (int i = 0; i < 3; ++i)
        three << PlaybackTestRig::onlineTrack(firstId + i);
    GuiStallMeter meter;
    meter.start();
    rig.controller->playAllMusic(three, 0);
    // The ninth attempt, then the road moves on from the third track.
    const bool ok = QTest::qWaitFor([&] { return streamRequests(service) >= 9; }, 60000);
    QTest::qWaitFor([&] { return streamRequests(service) >= 10; }, 5000);
    const double longest = meter.longestMs();
    rig.engine->stop();
    return ok ? longest : -1;
}

// The window's start: the engine held until the first paint, the queue
// loaded, the last track restored; until it is paused (working audio) or
// its stream failed for the third time.
double restoreAtStart(FakeMusicService& service, int id, Audio audio)
{
    {
        PlaylistManager stored;
        stored.clearPlaylist();
        stored.addAllToPlaylist({PlaybackTestRig::onlineTrack(id)});
        stored.setCurrentIndex(0);
        stored.save();
    }
    GuiStallMeter meter;
    meter.start();
    PlaybackTestRig rig(service, PlaybackTestRig::StoredQueue::Kept);
    rig.engine->holdBackend();
    rig.queue->load();
    rig.controller->restoreLastTrack();
    QTimer::singleShot(0, rig.engine, [&rig] { rig.engine->releaseBackend(false); });
    bool ok = false;
    if (audio == Audio::Works)
        ok = QTest::qWaitFor([&] { return rig.engine->playbackState() == PlayerEngine::Paused; }, 20000);
    else
        ok = QTest::qWaitFor([&] { return streamRequests(service) >= 3; }, 30000);
    QTest::qWait(500);
    const double longest = meter.longestMs();
    return ok ? longest : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;

    QTemporaryDir dir;
    const QString path = AudioFixtures::tone(dir.path(), QStringLiteral("tone"), 6, 440);
    if (path.isEmpty()) {
        std::fprintf(stderr, "could not make the audio fixture (sox)\n");
        return 1;
    }
    const QByteArray wav = TestFiles::read(path);
    FakeMusicService service;
    if (!service.listen())
        return 1;
    PlaylistDatabase::instance()->init();

    // The first start of the process loads GStreamer.
    serve(service, wav, Audio::Works);
    const double firstStart = restoreAtStart(service, 100, Audio::Works);
    BenchFigures::report("first start restoring a track (loads GStreamer)", BenchFigures::of({firstStart}), 100);

    int id = 1000;
    for (const Audio audio : {Audio::Works, Audio::Answers500}) {
        serve(service, wav, audio);
        QList<double> stalls;
        for (int i = 0; i < rounds; ++i) {
            const double ms = restoreAtStart(service, ++id, audio);
            if (ms >= 0)
                stalls << ms;
        }
        BenchFigures::report(audio == Audio::Works ? "start restoring a track: longest GUI stall"
                                                   : "start restoring a failing track: longest GUI stall",
                             BenchFigures::of(stalls), 100);
    }
    for (const Audio audio : {Audio::Answers500, Audio::ClosesEarly}) {
        serve(service, wav, audio);
        QList<double> stalls;
        for (int i = 0; i < rounds; ++i) {
            service.clearRequests();
            id += 10;
            const double ms = walkFailingQueue(service, id);
            if (ms >= 0)
                stalls << ms;
        }
        BenchFigures::report(audio == Audio::Answers500 ? "queue of 3, audio answers 500: longest GUI stall"
                                                        : "queue of 3, audio closes early: longest GUI stall",
                             BenchFigures::of(stalls), 100);
    }
    return 0;
}

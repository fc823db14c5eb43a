// Times the play road from the request to play a track (playMusicById, as a
// double-click in a list) to the engine's playing state:
//  - a loopback stream, the address resolved by the service first (a new
//    track each round, so the resolver is always asked); goal at most 150 ms;
//  - a complete cache file of the track (the resolver is still asked, the
//    audio comes from disk); goal at most 80 ms.
// The engine reports Playing as soon as it opens, so each is also timed to
// the first position above 0 (the audio runs), against the same goal.
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_playroad [rounds]          (this one alone)

#include "shell/PlaybackController.h"

#include "library/MusicDownloader.h"
#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/PlaybackTestRig.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

struct Samples
{
    QList<double> toState; // the engine's Playing state
    QList<double> toAudio; // the first position above 0: the audio runs
};

// Plays `firstId` + round for every round (round -1 warms the framework up)
// and measures the time from the request to the Playing state and on to the
// first position report.
Samples measure(PlaybackTestRig& rig, int firstId, int rounds)
{
    Samples out;
    for (int i = -1; i < rounds; ++i) {
        const int id = firstId + i + 1;
        rig.engine->stop();
        QTest::qWait(50);
        QElapsedTimer timer;
        qint64 playingMs = -1;
        const QMetaObject::Connection c =
            QObject::connect(rig.engine, &PlayerEngine::stateChanged, [&](PlayerEngine::PlaybackState s) {
                if (s == PlayerEngine::Playing && playingMs < 0)
                    playingMs = timer.nsecsElapsed() / 1000000;
            });
        timer.start();
        rig.controller->playMusicById(id, QStringLiteral("bench"), QStringLiteral("bench"), QString());
        const bool ok = QTest::qWaitFor([&] { return playingMs >= 0 && rig.engine->position() > 0; }, 10000);
        const double audioMs = timer.nsecsElapsed() / 1e6;
        QObject::disconnect(c);
        if (i >= 0 && ok) {
            out.toState << double(playingMs);
            out.toAudio << audioMs;
        }
    }
    return out;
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
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;

    QTemporaryDir dir;
    const QString wav = AudioFixtures::tone(dir.path(), QStringLiteral("tone"), 20, 440);
    if (wav.isEmpty()) {
        std::fprintf(stderr, "could not make the audio fixture (sox)\n");
        return 1;
    }
    const QByteArray body = TestFiles::read(wav);

    FakeMusicService service;
    if (!service.listen())
        return 1;
    service.on("GET", QStringLiteral("/api/music/file/:id"), [](FakeExchange* ex) {
        ex->respond(FakeResponse::ok(QJsonObject{
            {QStringLiteral("url"), QStringLiteral("/stream/%1.wav").arg(ex->request().params.value(QStringLiteral("id")))}}));
    });
    service.on("GET", QStringLiteral("/stream/:file"), FakeResponse::bytes(body, "audio/wav"));

    PlaybackTestRig rig(service);

    const Samples stream = measure(rig, 1000, rounds);
    BenchFigures::report("loopback stream: play request -> Playing state", BenchFigures::of(stream.toState), 150);
    BenchFigures::report("loopback stream: play request -> first position > 0", BenchFigures::of(stream.toAudio), 150);

    for (int i = -1; i < rounds; ++i)
        TestFiles::write(MusicDownloader::cachedAudioFilePath(2000 + i + 1, QStringLiteral("hq")), body);
    const Samples cached = measure(rig, 2000, rounds);
    BenchFigures::report("complete cache file: play request -> Playing state", BenchFigures::of(cached.toState), 80);
    BenchFigures::report("complete cache file: play request -> first position > 0", BenchFigures::of(cached.toAudio), 80);
    return 0;
}

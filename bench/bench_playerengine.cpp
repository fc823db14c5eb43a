// Times the two playback paths the user notices:
//  - a loopback stream from the play request to the playing state, and on to
//    the first position report (the audio is running); goal at most 150 ms;
//  - the position error of a quality switch between two local files of the
//    same tone (where the new player takes over against where the old one
//    would be by then); goal at most 50 ms.
//
//   ./dev.sh bench                                        (all benchmarks)
//   build/bench/bin/bench_playerengine [rounds]           (this one alone)

#include "playback/PlayerEngine.h"

#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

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
    const QString flac = AudioFixtures::tone(dir.path(), QStringLiteral("tone"), 20, 440, QStringLiteral("flac"));
    if (wav.isEmpty() || flac.isEmpty()) {
        std::fprintf(stderr, "could not make the audio fixtures (sox)\n");
        return 1;
    }

    FakeMusicService service;
    if (!service.listen())
        return 1;
    service.on("GET", QStringLiteral("/stream/:n"), FakeResponse::bytes(TestFiles::read(wav), "audio/wav"));

    // Stream start.
    {
        PlayerEngine engine;
        QList<double> toState;
        QList<double> toAudio;
        for (int i = -1; i < rounds; ++i) { // round -1 warms the media framework up
            engine.stop();
            QElapsedTimer timer;
            qint64 stateMs = -1;
            const QMetaObject::Connection c =
                QObject::connect(&engine, &PlayerEngine::stateChanged, [&](PlayerEngine::PlaybackState s) {
                    if (s == PlayerEngine::Playing && stateMs < 0)
                        stateMs = timer.nsecsElapsed() / 1000000;
                });
            timer.start();
            engine.play(service.url(QStringLiteral("/stream/%1").arg(i + 1)));
            const bool ok = QTest::qWaitFor([&] { return engine.position() > 0; }, 10000);
            const double audioMs = timer.nsecsElapsed() / 1e6;
            QObject::disconnect(c);
            if (i < 0 || !ok)
                continue;
            toState << double(stateMs);
            toAudio << audioMs;
        }
        BenchFigures::report("loopback stream: play request -> Playing state", BenchFigures::of(toState), 150);
        BenchFigures::report("loopback stream: play request -> first position > 0", BenchFigures::of(toAudio), 150);
    }

    // Quality switch.
    {
        QList<double> errors;
        for (int i = 0; i < rounds; ++i) {
            PlayerEngine engine;
            engine.play(QUrl::fromLocalFile(flac));
            if (!QTest::qWaitFor([&] { return engine.isActuallyPlaying() && engine.position() > 1000; }, 10000))
                continue;
            QMediaPlayer* oldPlayer = engine.mediaPlayer();
            QElapsedTimer timer;
            const qint64 before = engine.position();
            timer.start();
            engine.switchSourceWithoutRestart(QUrl::fromLocalFile(wav));
            if (!QTest::qWaitFor([&] { return engine.mediaPlayer() != oldPlayer; }, 10000))
                continue;
            // Let the new player settle, then compare against the clock.
            QTest::qWait(500);
            const double expected = double(before) + timer.nsecsElapsed() / 1e6;
            errors << std::abs(double(engine.position()) - expected);
        }
        BenchFigures::report("quality switch: position error after the takeover", BenchFigures::of(errors), 50);
    }
    return 0;
}

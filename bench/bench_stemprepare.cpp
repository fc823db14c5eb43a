// Prepares the separated stems of a 5-minute track (two 192 kbit/s MP3s, as
// the service sends them) for the live mix, as the stem mixer does when a
// track with separation on starts:
//  - one chunk covering the whole track (decoded, cut to its range and
//    resampled to 44.1 kHz stereo floats);
//  - the whole-track pair (decoded into temporary files).
// For each: the total time from the request to the stems being usable
// (goal at most 15 s); the GUI thread's processor time meanwhile, less what
// it spends waiting idle for as long (goal at most 50 ms); and its longest
// stall, measured by a 5 ms timer (goal at most 100 ms).
//
//   ./dev.sh bench                                   (all benchmarks)
//   build/bench/bin/bench_stemprepare [rounds]       (this one alone)

#include "playback/StemAudioMixer.h"

#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/GuiStallMeter.h"

#include <QApplication>
#include <QAudioDecoder>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

struct Figures
{
    QList<double> totalMs;
    QList<double> guiCpuMs;
    QList<double> stallMs;
};

// The GUI thread's processor time per millisecond while it only waits with
// the stall meter ticking, as during a preparation: not the preparation's.
double idleCpuPerMs()
{
    GuiStallMeter meter;
    meter.start();
    QElapsedTimer timer;
    const double before = BenchFigures::threadCpuMs();
    timer.start();
    QTest::qWaitFor([] { return false; }, 3000);
    return (BenchFigures::threadCpuMs() - before) / qMax<qint64>(1, timer.elapsed());
}

double g_idleCpuPerMs = 0;

// Runs one preparation and records its figures; false when it failed.
bool prepare(Figures& figures, const std::function<void(StemAudioMixer&)>& start,
             const std::function<bool(const StemAudioMixer&)>& ready)
{
    StemAudioMixer mixer;
    mixer.setSinkFactory([](const QAudioFormat&, const QAudioDevice&, QObject*) { return nullptr; });
    mixer.setEnabled(true);
    bool failed = false;
    QObject::connect(&mixer, &StemAudioMixer::chunkDecodeFailed, [&failed] { failed = true; });
    QObject::connect(&mixer, &StemAudioMixer::fullTracksFailed, [&failed] { failed = true; });
    GuiStallMeter meter;
    QElapsedTimer timer;
    const double cpuBefore = BenchFigures::threadCpuMs();
    meter.start();
    timer.start();
    start(mixer);
    const bool ok = QTest::qWaitFor([&] { return failed || ready(mixer); }, 300000) && !failed;
    const double totalMs = timer.nsecsElapsed() / 1e6;
    const double stallMs = meter.longestMs();
    const double cpuMs = qMax(0.0, BenchFigures::threadCpuMs() - cpuBefore - g_idleCpuPerMs * totalMs);
    if (!ok)
        return false;
    figures.totalMs << totalMs;
    figures.guiCpuMs << cpuMs;
    figures.stallMs << stallMs;
    return true;
}

void report(const char* what, const Figures& figures)
{
    const QByteArray name(what);
    BenchFigures::report((name + ": request -> usable").constData(), BenchFigures::of(figures.totalMs), 15000);
    BenchFigures::report((name + ": GUI-thread processor time").constData(), BenchFigures::of(figures.guiCpuMs), 50);
    BenchFigures::report((name + ": longest GUI stall").constData(), BenchFigures::of(figures.stallMs), 100);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;

    QTemporaryDir dir;
    const QString vocals = AudioFixtures::tone(dir.path(), QStringLiteral("vocals"), 300, 440, QStringLiteral("mp3"));
    const QString accompaniment =
        AudioFixtures::tone(dir.path(), QStringLiteral("accompaniment"), 300, 1000, QStringLiteral("mp3"));
    if (vocals.isEmpty() || accompaniment.isEmpty()) {
        std::fprintf(stderr, "could not make the audio fixtures (sox, lame)\n");
        return 1;
    }

    // The program has its media framework loaded long before it prepares
    // stems (its player made it): that start is not part of the figures.
    { QAudioDecoder loadsTheMediaFramework; }
    g_idleCpuPerMs = idleCpuPerMs();
    std::printf("the waiting GUI thread's own processor time: %.1f ms a second (not counted below)\n",
                g_idleCpuPerMs * 1000);

    Figures chunk;
    Figures whole;
    for (int i = 0; i < rounds; ++i) {
        if (!prepare(
                chunk, [&](StemAudioMixer& mixer) { mixer.addChunk(0, 0.0, 300.0, vocals, accompaniment); },
                [](const StemAudioMixer& mixer) { return mixer.hasDecodedChunk(0); }))
            std::fprintf(stderr, "the chunk was not decoded\n");
        if (!prepare(
                whole, [&](StemAudioMixer& mixer) { mixer.loadFullTracks(vocals, accompaniment); },
                [](const StemAudioMixer& mixer) { return mixer.hasReadyFullTracks(); }))
            std::fprintf(stderr, "the whole-track stems were not decoded\n");
    }
    report("5-minute chunk", chunk);
    report("5-minute whole-track pair", whole);
    return 0;
}

// The player engine driven for a long while over every kind of media a user
// may have: local files that play (WAV, FLAC, MP3), that answer slowly (a
// pipe whose data comes seconds late, like a share waking up), that never
// answer (a pipe that brings nothing), that fail (bytes of no format), and
// streams that play, trickle, never answer, answer 500 or close early. Each
// step is a random open, move on, seek, pause, play, stop or quality switch
// (seeded, the same every run). Printed: the GUI thread's longest stall and
// the stalls over 100 ms (goal: none over 100 ms), players left waiting on
// their media, and the process's threads and file descriptors at the start
// and after everything was let go (goal: back to the start).
//
//   build/bench/bin/bench_enginestress [seconds]   (default 600; run it on two
//                                                   cores: taskset -c 0,1)

#include "playback/PlayerEngine.h"

#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/GuiStallMeter.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int countEntries(const char* folder)
{
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// A pipe at `path` opened by a writer thread: `delayMs` later it writes
// `bytes` (none: it never writes) and closes, or closes at release().
class PipeFeeder
{
public:
    PipeFeeder(const QString& path, QByteArray bytes, int delayMs)
        : m_bytes(std::move(bytes))
    {
        ::unlink(QFile::encodeName(path).constData());
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
        m_thread = std::thread([this, delayMs] {
            for (int waited = 0; !m_stop && (delayMs < 0 || waited < delayMs); waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!m_stop && !m_bytes.isEmpty()) {
                // As fast as the reader takes it; a full pipe waits, a release ends it.
                qsizetype done = 0;
                while (!m_stop && done < m_bytes.size()) {
                    const ssize_t n = ::write(m_fd, m_bytes.constData() + done, size_t(m_bytes.size() - done));
                    if (n > 0)
                        done += n;
                    else if (n < 0 && errno == EAGAIN)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    else
                        break;
                }
            }
            ::close(m_fd);
        });
    }
    ~PipeFeeder() { release(); }
    void release()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QByteArray m_bytes;
    int m_fd = -1;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivevBench"));
    const int seconds = argc > 1 ? qMax(5, atoi(argv[1])) : 600;

    QTemporaryDir dir;
    const QString wav = AudioFixtures::tone(dir.path(), QStringLiteral("a"), 20, 440, QStringLiteral("wav"));
    const QString flac = AudioFixtures::tone(dir.path(), QStringLiteral("b"), 20, 330, QStringLiteral("flac"));
    const QString mp3 = AudioFixtures::tone(dir.path(), QStringLiteral("c"), 20, 550, QStringLiteral("mp3"));
    if (wav.isEmpty() || flac.isEmpty() || mp3.isEmpty()) {
        std::fprintf(stderr, "could not make the audio fixtures\n");
        return 1;
    }
    const QByteArray wavBytes = TestFiles::read(wav);
    const QString broken = dir.filePath(QStringLiteral("broken.mp3"));
    {
        QFile f(broken);
        f.open(QIODevice::WriteOnly);
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) ^ (i >> 3));
        f.write(noise);
    }

    FakeMusicService service;
    service.listen();
    service.on("GET", QStringLiteral("/ok.wav"), FakeResponse::bytes(wavBytes, "audio/wav"));
    service.on("GET", QStringLiteral("/slow.wav"), FakeResponse::bytes(wavBytes, "audio/wav").throttle(200000));
    service.on("GET", QStringLiteral("/never.wav"), FakeResponse::never());
    service.on("GET", QStringLiteral("/500.wav"), FakeResponse::text("busy", 500));
    service.on("GET", QStringLiteral("/close.wav"), FakeResponse::bytes(wavBytes, "audio/wav").closeAfter(300000));

    // The first player starts the media framework, whose own threads stay
    // for the process: the start is counted after one track played.
    {
        PlayerEngine warm;
        warm.play(QUrl::fromLocalFile(wav));
        (void)QTest::qWaitFor([&] { return warm.position() > 500; }, 30000);
        warm.play(service.url(QStringLiteral("/ok.wav")));
        (void)QTest::qWaitFor([&] { return warm.position() > 500; }, 30000);
    }
    BenchFigures::runEventsFor(3000);
    const int threadsAtStart = countEntries("/proc/self/task");
    const int fdsAtStart = countEntries("/proc/self/fd");

    QRandomGenerator random(20261218);
    std::vector<std::unique_ptr<PipeFeeder>> pipes;
    int pipeNumber = 0;
    // A pipe of the given kind, fed by its own writer.
    auto pipe = [&](bool stuck) {
        const QString path = dir.filePath(QStringLiteral("pipe-%1.wav").arg(++pipeNumber));
        pipes.push_back(std::make_unique<PipeFeeder>(path, stuck ? QByteArray() : wavBytes, stuck ? -1 : 3000));
        return QUrl::fromLocalFile(path);
    };
    const QList<QUrl> plain = {QUrl::fromLocalFile(wav), QUrl::fromLocalFile(flac), QUrl::fromLocalFile(mp3),
                               service.url(QStringLiteral("/ok.wav")), service.url(QStringLiteral("/slow.wav"))};
    const QList<QUrl> failing = {QUrl::fromLocalFile(broken), service.url(QStringLiteral("/never.wav")),
                                 service.url(QStringLiteral("/500.wav")), service.url(QStringLiteral("/close.wav"))};

    // A GUI thread held for good cannot print its own figures: a watchdog
    // says so and ends the run.
    std::atomic<qint64> lastBeatMs = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { lastBeatMs = sinceStart.elapsed(); });
    beat.start(100);
    std::atomic<bool> finished = false;
    std::atomic<int> stepsSoFar = 0;
    std::thread watchdog([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (sinceStart.elapsed() - lastBeatMs > 30000) {
                std::printf("HANG: the GUI thread was held over 30 s at step %d (%.0f s into the run)  OVER\n"
                            "where it waits:\n",
                            stepsSoFar.load(), double(lastBeatMs) / 1000.0);
                std::fflush(stdout);
                const QByteArray where = "gdb -batch -p " + QByteArray::number(qint64(::getpid()))
                                         + " -ex 'thread 1' -ex bt 2>/dev/null | grep -E '^#' | grep -vE 'libgst|futex|lll_|pthread_'";
                (void)std::system(where.constData());
                std::fflush(stdout);
                ::_exit(0);
            }
        }
    });
    const auto stopWatchdog = qScopeGuard([&] {
        finished = true;
        watchdog.join();
    });

    QList<double> stalls;
    int steps = 0;
    int waitingMost = 0;
    {
        PlayerEngine engine;
        engine.setLocalOpenGiveUpMs(3000);
        GuiStallMeter meter;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds) * 1000) {
            meter.start();
            const int op = int(random.bounded(100));
            qInfo("[bench] step %d op %d", steps + 1, op);
            if (op < 30) {
                engine.play(plain.at(int(random.bounded(plain.size()))));
            } else if (op < 38) {
                engine.play(failing.at(int(random.bounded(failing.size()))));
            } else if (op < 42) {
                engine.play(pipe(false)); // slow
            } else if (op < 45) {
                engine.play(pipe(true)); // stuck
            } else if (op < 60) {
                engine.setPosition(qint64(random.bounded(19000)));
            } else if (op < 72) {
                engine.pause();
            } else if (op < 86) {
                engine.play();
            } else if (op < 92) {
                engine.stop();
            } else {
                engine.switchSourceWithoutRestart(plain.at(int(random.bounded(plain.size()))));
            }
            BenchFigures::runEventsFor(200 + int(random.bounded(1300)));
            stalls.append(meter.longestMs());
            waitingMost = qMax(waitingMost, engine.playersWaitingOnTheirMedia());
            stepsSoFar = ++steps;
            // Stuck pipes give up after a while (a share that wakes): their
            // players are freed then.
            if (pipes.size() > 6)
                pipes.erase(pipes.begin());
        }
        pipes.clear();
        (void)QTest::qWaitFor([&] { return engine.playersWaitingOnTheirMedia() == 0; }, 20000);
        std::printf("steps: %d; players waiting on their media at most: %d, at the end: %d\n", steps, waitingMost,
                    engine.playersWaitingOnTheirMedia());
    }
    BenchFigures::runEventsFor(3000);
    const int over = int(std::count_if(stalls.cbegin(), stalls.cend(), [](double ms) { return ms > 100; }));
    std::printf("steps with a GUI stall over 100 ms: %d of %d\n", over, int(stalls.size()));
    BenchFigures::report("engine stress: longest GUI stall of a step", BenchFigures::of(stalls), 100);
    const int threadsAtEnd = countEntries("/proc/self/task");
    const int fdsAtEnd = countEntries("/proc/self/fd");
    std::printf("threads: %d at the start, %d at the end%s\n", threadsAtStart, threadsAtEnd,
                threadsAtEnd > threadsAtStart ? "  OVER" : "");
    std::printf("file descriptors: %d at the start, %d at the end%s\n", fdsAtStart, fdsAtEnd,
                fdsAtEnd > fdsAtStart ? "  OVER" : "");
    return 0;
}

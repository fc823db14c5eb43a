// Times how long a change of one client's play queue takes to reach another
// client that mirrors it over the LAN queue service: two managers on
// 127.0.0.1 (unicast discovery, no multicast), a 200-entry queue, the
// current entry moved once per round. Goal: 100 ms from the change to the
// mirror's remoteQueueChanged (the service holds a burst back for 50 ms).
//
//   ./dev.sh bench                                    (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_lanmirror [rounds]

#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "sharing/LanDeviceManager.h"
#include "support/LanTestClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kGoalMs = 100.0;

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50;
    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 2;
    }

    const QHostAddress loopback(QHostAddress::LocalHost);
    const quint16 portA = LanTestClient::freeUdpPort();
    const quint16 portB = LanTestClient::freeUdpPort();
    LanTestClient a(QStringLiteral("mirror"), portA, {{loopback, portB}});
    LanTestClient b(QStringLiteral("source"), portB, {{loopback, portA}});
    a.signIn();
    b.signIn();
    QList<MusicInfo> tracks;
    for (int i = 1; i <= 200; ++i) {
        MusicInfo m;
        m.id = i;
        m.title = QStringLiteral("Track %1").arg(i);
        m.artist = QStringLiteral("Artist");
        m.coverUrl = QStringLiteral("https://cdn.example/%1.jpg").arg(i);
        tracks << m;
    }
    b.queue->replacePlaylist(tracks, 0);
    a.manager->start();
    b.manager->start();
    if (!waitFor([&] { return !a.manager->devices().isEmpty(); }, 10000)) {
        std::fprintf(stderr, "the two clients did not find each other\n");
        return 2;
    }
    a.manager->selectDevice(QStringLiteral("source"));
    if (!waitFor([&] { return a.manager->remoteSnapshot().items.size() == 200; }, 10000)) {
        std::fprintf(stderr, "no first snapshot\n");
        return 2;
    }

    QList<double> latency;
    for (int i = 0; i < rounds; ++i) {
        const int index = (i + 1) % 200;
        QElapsedTimer t;
        t.start();
        b.queue->setCurrentIndex(index);
        if (!waitFor([&] { return a.manager->remoteSnapshot().currentIndex == index; }, 5000)) {
            std::fprintf(stderr, "round %d never arrived\n", i);
            return 2;
        }
        latency << t.nsecsElapsed() / 1e6;
    }
    std::sort(latency.begin(), latency.end());
    const double median = latency.at(latency.size() / 2);
    std::printf("LAN mirror, 200-entry queue, %d changes over 127.0.0.1\n", rounds);
    std::printf("%-44s median %7.2f ms  worst %7.2f ms  goal %.0f ms  %s\n", "queue change -> remoteQueueChanged", median,
                latency.last(), kGoalMs, latency.last() <= kGoalMs ? "ok" : "OVER");
    a.manager->stop();
    b.manager->stop();
    return 0;
}

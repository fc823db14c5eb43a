// Times the assistant server on 127.0.0.1: a ping round trip (connect, POST,
// reply, close) and a batch of 10,000 pings from the last request byte to the
// last reply byte. The server runs on a thread of its own with its event loop;
// the client is a blocking socket on the main thread. Goals: a round trip's
// median at most 1 ms; the batch at most 60 ms.
//
//   ./dev.sh bench                               (all benchmarks)
//   build/bench/bin/bench_mcpserver [round trips]  (this one alone)

#include "assistant/McpServer.h"
#include "support/BlockingHttp.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kRoundTripGoalMs = 1.0;
constexpr double kBatchGoalMs = 60.0;
constexpr int kBatchSize = 10000;
constexpr int kBatchRuns = 15;

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * values.size())));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2000;

    QThread serverThread;
    serverThread.start();
    McpServer* server = nullptr;
    quint16 port = 0;
    QObject anchor;
    anchor.moveToThread(&serverThread);
    QMetaObject::invokeMethod(&anchor, [&] {
        server = new McpServer;
        if (server->start(0, {}, false))
            port = server->port();
    }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 2;
    }

    const QByteArray ping = BlockingHttp::post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    QList<double> trips;
    for (int i = 0; i < roundTrips; ++i) {
        double ms = 0;
        const QByteArray reply = BlockingHttp::exchange(port, ping, nullptr, &ms);
        if (!reply.startsWith("HTTP/1.1 200 OK") || !reply.endsWith(R"("result":{}})")) {
            std::fprintf(stderr, "unexpected reply to ping %d: %s\n", i, reply.left(200).constData());
            return 2;
        }
        trips.append(ms);
    }

    QByteArray batch = "[";
    for (int i = 0; i < kBatchSize; ++i)
        batch += (i ? "," : "") + QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(i) + R"(,"method":"ping"})";
    batch += "]";
    const QByteArray batchRequest = BlockingHttp::post("/mcp", batch);
    QList<double> batches;
    for (int i = 0; i < kBatchRuns; ++i) {
        double ms = 0;
        const QByteArray reply = BlockingHttp::exchange(port, batchRequest, &ms, nullptr);
        if (!reply.startsWith("HTTP/1.1 200 OK") || reply.count(R"("result":{})") != kBatchSize) {
            std::fprintf(stderr, "unexpected reply to the batch: %s\n", reply.left(200).constData());
            return 2;
        }
        batches.append(ms);
    }

    QMetaObject::invokeMethod(&anchor, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("McpServer on 127.0.0.1, %d ping round trips, %d batches of %d pings\n", roundTrips, kBatchRuns,
                kBatchSize);
    const double tripMedian = percentile(trips, 0.5);
    std::printf("%-44s median %7.3f ms  p99 %7.3f ms  worst %7.3f ms  goal %.0f ms  %s\n",
                "ping round trip (connect, POST, reply, close)", tripMedian, percentile(trips, 0.99),
                percentile(trips, 1.0), kRoundTripGoalMs, tripMedian <= kRoundTripGoalMs ? "ok" : "OVER");
    const double batchMedian = percentile(batches, 0.5);
    std::printf("%-44s median %7.3f ms  best %7.3f ms  worst %7.3f ms  goal %.0f ms  %s\n",
                "batch of 10,000 pings (last byte to last byte)", batchMedian, percentile(batches, 0.0),
                percentile(batches, 1.0), kBatchGoalMs, batchMedian <= kBatchGoalMs ? "ok" : "OVER");
    return 0;
}

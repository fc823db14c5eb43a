// Times the assistant's "tools/list" through the server on 127.0.0.1: the
// bridge's whole catalogue built and sent, from the last request byte to the
// last reply byte. The server and the bridge run on a thread of their own
// with its event loop; the client is a blocking socket on the main thread.
// Goal: at most 3 ms (median).
//
//   ./dev.sh bench                               (all benchmarks)
//   build/bench/bin/bench_toolcatalogue [runs]   (this one alone)

#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "support/BenchFigures.h"
#include "support/BlockingHttp.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kGoalMs = 3.0;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 500;

    QThread serverThread;
    serverThread.start();
    McpServer* server = nullptr;
    McpBridge* bridge = nullptr;
    quint16 port = 0;
    int catalogueSize = 0;
    QObject anchor;
    anchor.moveToThread(&serverThread);
    QMetaObject::invokeMethod(&anchor, [&] {
        bridge = new McpBridge(nullptr, nullptr);
        catalogueSize = int(bridge->listTools().size());
        server = new McpServer;
        server->setToolHost(bridge);
        if (server->start(0, {}, false))
            port = server->port();
    }, Qt::BlockingQueuedConnection);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 2;
    }

    const QByteArray request = BlockingHttp::post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    QList<double> times;
    qsizetype replyBytes = 0;
    for (int i = 0; i < runs; ++i) {
        double ms = 0;
        const QByteArray reply = BlockingHttp::exchange(port, request, &ms);
        const QJsonArray tools = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4))
                                     .object().value(QStringLiteral("result")).toObject()
                                     .value(QStringLiteral("tools")).toArray();
        if (!reply.startsWith("HTTP/1.1 200 OK") || tools.size() != catalogueSize) {
            std::fprintf(stderr, "unexpected reply to tools/list %d: %s\n", i, reply.left(200).constData());
            return 2;
        }
        replyBytes = reply.size();
        times.append(ms);
    }

    QMetaObject::invokeMethod(&anchor, [&] {
        delete server;
        delete bridge;
    }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();

    std::printf("tools/list of %d tools through McpServer on 127.0.0.1, %lld reply bytes, %d runs\n", catalogueSize,
                static_cast<long long>(replyBytes), runs);
    BenchFigures::report("tools/list, request to reply", BenchFigures::of(times), kGoalMs);
    return 0;
}

// The fake music service on its own: serves the demo catalogue, with
// favourites and playlists kept in memory per token, and listen-together rooms
// (one "demo" room to join), on 127.0.0.1.
//   fake-music-service [--port N]
// Prints the port on its first line, then the base address to configure as
// "network/apiBase".
#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake music service with a demo catalogue on 127.0.0.1"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "fake-music-service: invalid port\n");
        return 2;
    }

    FakeMusicService service;
    FakeMusicCatalogue::install(service);
    FakeMusicLibrary::install(service);
    FakeAccountRoutes::install(service);
    FakeTogetherRoom rooms;
    if (!rooms.listen()) {
        std::fprintf(stderr, "fake-music-service: cannot start the listen-together room server\n");
        return 1;
    }
    rooms.install(service);
    rooms.addDemoRoom();
    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "fake-music-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("%u\n", unsigned(service.port()));
    std::printf("base address: %s\n", qPrintable(service.baseUrl().toString()));
    std::printf("demo room: %s/together/demo\n", qPrintable(service.baseUrl().toString()));
    std::fflush(stdout);
    return app.exec();
}

// The fake music service on its own: serves the demo catalogue, with
// favourites and playlists kept in memory per token, listen-together rooms
// (one "demo" room to join), membership plans and orders, and the demo user's
// notifications with their live stream, on 127.0.0.1.
//   fake-music-service [--port N] [--slow-audio SECONDS] [--notify-every SECONDS]
// Prints the port on its first line, then the base address to configure as
// "network/apiBase"; then one line per payment order and per pushed notification.
#include "support/FakeAccountRoutes.h"
#include "support/FakeMembershipRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/FakeNotificationFeed.h"
#include "support/FakeTogetherRoom.h"
#include "support/FakeUpdateRoutes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

namespace {

const char* const kUsage = R"(Fake music service with a demo catalogue on 127.0.0.1.

Sign in with the QR code of the sign-in dialog: it is confirmed after about
3 seconds (token "demo-token").

Membership: each plan answers its payment order in one of the service's forms
(either pay type; the order text names it):
  1 month              15.00   "qrcode"
  3 months 7 days      45.00   "payurl"
  6 months             88.00   "payurl2"
  12 months           158.00   "img": a QR picture of the order text
  7 days                6.00   "img": the picture comes after 3 seconds
  (no months or days)  30.00   "img" that is no picture, with "qrcode" to fall back to
Order texts read "https://example.invalid/pay/<payType>/<order>?plan=<id>&key=<key>";
each order is printed as "order: <request> -> <answer>".

Notifications: 30 demo notifications, the newest 6 unread. Push a live
"message" event to the open streams with
  curl -d '{"title":"Hi","body":"text"}' <base address>/api/demo/notifications/push
or every few seconds with --notify-every.)";

void printLine(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kUsage));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption slowAudioOption(
        QStringLiteral("slow-audio"),
        QStringLiteral("Spread every demo audio body over about this many seconds, so a download keeps running "
                       "(playback waits for the bytes too; 0: at full speed)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption notifyOption(
        QStringLiteral("notify-every"),
        QStringLiteral("Push a new notification to the open notification streams every this many seconds (0: never)."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.addOption(slowAudioOption);
    parser.addOption(notifyOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "fake-music-service: invalid port\n");
        return 2;
    }
    bool slowOk = false;
    const uint slowSeconds = parser.value(slowAudioOption).toUInt(&slowOk);
    bool notifyOk = false;
    const uint notifySeconds = parser.value(notifyOption).toUInt(&notifyOk);
    if (!slowOk || !notifyOk || slowSeconds > 3600 || notifySeconds > 86400) {
        std::fprintf(stderr, "fake-music-service: invalid number of seconds\n");
        return 2;
    }

    FakeMusicService service;
    FakeMusicCatalogue::install(service);
    if (slowSeconds > 0)
        FakeMusicCatalogue::installAudio(service, int(slowSeconds) * 1000);
    FakeMusicLibrary::install(service);
    FakeAccountRoutes::install(service);
    FakeMembershipRoutes::install(service, [](const QJsonObject& request, const QJsonObject& order) {
        printLine("order: " + QJsonDocument(request).toJson(QJsonDocument::Compact) + " -> "
                  + QJsonDocument(order).toJson(QJsonDocument::Compact));
    });
    FakeNotificationFeed notifications;
    notifications.install(service);
    QObject::connect(&notifications, &FakeNotificationFeed::pushed, [](const QJsonObject& item) {
        printLine("notification: " + QJsonDocument(item).toJson(QJsonDocument::Compact));
    });
    QTimer notifyTimer;
    int pushedCount = 0;
    QObject::connect(&notifyTimer, &QTimer::timeout, [&notifications, &pushedCount] {
        ++pushedCount;
        notifications.push(QStringLiteral("演示消息 #%1").arg(pushedCount), QStringLiteral("这是一条实时推送的演示通知。"));
    });
    if (notifySeconds > 0)
        notifyTimer.start(int(notifySeconds) * 1000);
    FakeUpdateRoutes::install(service);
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

// The fake music service on its own: serves the demo catalogue, with
// favourites and playlists kept in memory per token, listen-together rooms
// (one "demo" room to join), membership plans and orders, the demo user's
// notifications with their live stream, the update check, and the outside
// hosts (GitHub and the CDN) on a TLS address of their own, all on 127.0.0.1.
//   fake-music-service [--port N] [--slow-audio SECONDS] [--notify-every SECONDS]
//                      [--offer-update VERSION] [--fail-audio 500|close]
// Prints the port on its first line, then the base address to configure as
// "network/apiBase", the outside hosts' address and the file of the
// authority their certificate comes from, and the demo room; then one line
// per payment order and per pushed notification. SIGTERM and SIGINT end it
// normally.
#include "app/TerminationSignals.h"
#include "support/FakeDemoService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cstdio>

namespace {

// The parser prints this text ahead of the option list for --help. The table is plain text, not
// built from the service's data, so a changed plan has to be changed here as well.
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
or every few seconds with --notify-every.

Outside hosts: GitHub and the CDN are played by the "outside hosts" address
(HTTPS with a certificate from the "outside authority" file). Start the
program with VESK_OUTSIDE_HOSTS and VESK_OUTSIDE_CA set to these two: the
demo's music source then passes the program's source check, and an offered
update's changelog and package come from there.)";

// Flushes after each line because stdout is block-buffered when it goes to a pipe, and a reading
// script would otherwise see nothing until the buffer filled. Compact JSON has no line breaks, so
// each event stays on one line.
void printLine(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

// Checks every option before the service exists, then connects the event printers, listens, prints
// the addresses and enters the event loop. The exit code is 2 for a bad option value and 1 when
// the service cannot listen.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kUsage));
    parser.addHelpOption();
    // The number options have "0" as their default, so the conversions below succeed when an
    // option is not given. The version and the failure mode have no default and come back empty.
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
    const QCommandLineOption offerOption(
        QStringLiteral("offer-update"),
        QStringLiteral("Offer VERSION as an update, with a package and a changelog (off: the running version, no "
                       "update). Pick one newer than the program's."),
        QStringLiteral("VERSION"));
    const QCommandLineOption failAudioOption(
        QStringLiteral("fail-audio"),
        QStringLiteral("Make every audio body fail: \"500\" answers 500, \"close\" closes the connection about "
                       "1.5 s into the audio (to try the player's recovery)."),
        QStringLiteral("MODE"));
    parser.addOption(portOption);
    parser.addOption(failAudioOption);
    parser.addOption(slowAudioOption);
    parser.addOption(notifyOption);
    parser.addOption(offerOption);
    // Ends the process by itself for --help and for an unknown option. The values are still
    // unchecked text after it.
    parser.process(app);

    bool ok = false;
    // toUInt refuses empty, negative and non-numeric text. The upper bound matters for the cast to
    // quint16 below: 65536 would wrap to 0, which means any free port.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "fake-music-service: invalid port\n");
        return 2;
    }
    // Each conversion has its own flag, because toUInt overwrites the one it is given and a shared
    // flag would keep only the last result.
    bool slowOk = false;
    const uint slowSeconds = parser.value(slowAudioOption).toUInt(&slowOk);
    bool notifyOk = false;
    const uint notifySeconds = parser.value(notifyOption).toUInt(&notifyOk);
    // The limits are an hour and a day, which also keeps both values well inside int for the casts
    // below.
    if (!slowOk || !notifyOk || slowSeconds > 3600 || notifySeconds > 86400) {
        std::fprintf(stderr, "fake-music-service: invalid number of seconds\n");
        return 2;
    }

    const QString failAudio = parser.value(failAudioOption);
    // isSet tells an option that was not given, whose empty value is fine, from one given with an
    // empty value, which is refused.
    if (parser.isSet(failAudioOption) && failAudio != QLatin1String("500") && failAudio != QLatin1String("close")) {
        std::fprintf(stderr, "fake-music-service: --fail-audio takes 500 or close\n");
        return 2;
    }
    FakeDemoService::Options options;
    options.failAudio = failAudio;
    options.slowAudioSeconds = int(slowSeconds);
    options.notifyEverySeconds = int(notifySeconds);
    options.offeredVersion = parser.value(offerOption);
    // One letter or digit and up to 39 further characters make the limit of 40. "2.0.1-rc1"
    // passes; ".5" fails on its first character and "1/2" on the slash.
    static const QRegularExpression versionText(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._-]{0,39}$"));
    if (parser.isSet(offerOption) && !versionText.match(options.offeredVersion).hasMatch()) {
        std::fprintf(stderr, "fake-music-service: invalid version (letters, digits, \".\", \"-\" and \"_\", at most 40)\n");
        return 2;
    }

    // Owned by the application object, which deletes it.
    new TerminationSignals(&app);
    // Declared after the application object, so it is destroyed first, while that object still
    // exists.
    FakeDemoService demo(options);
    // Both signals are connected before the service listens, so the first order or notification is
    // printed too. The lambdas capture nothing and need no context object.
    QObject::connect(&demo, &FakeDemoService::orderMade, [](const QJsonObject& request, const QJsonObject& order) {
        printLine("order: " + QJsonDocument(request).toJson(QJsonDocument::Compact) + " -> "
                  + QJsonDocument(order).toJson(QJsonDocument::Compact));
    });
    QObject::connect(&demo, &FakeDemoService::notificationPushed, [](const QJsonObject& item) {
        printLine("notification: " + QJsonDocument(item).toJson(QJsonDocument::Compact));
    });
    QString error;
    if (!demo.listen(quint16(port), &error)) {
        std::fprintf(stderr, "fake-music-service: %s\n", qPrintable(error));
        return 1;
    }
    const QString base = demo.baseUrl().toString();
    // Asks the service for the port instead of printing the option, since with --port 0 the number
    // is known only after listening.
    std::printf("%u\n", unsigned(demo.service().port()));
    std::printf("base address: %s\n", qPrintable(base));
    std::printf("outside hosts: %s\n", qPrintable(demo.outsideOrigin().toString()));
    // This line is left out when there is no authority file, so a script should find the lines
    // after the port by their labels, not by their position.
    if (!demo.authorityFile().isEmpty())
        std::printf("outside authority: %s\n", qPrintable(demo.authorityFile()));
    std::printf("demo room: %s/together/demo\n", qPrintable(base));
    // The event loop starts next, so without this flush a script reading through a pipe would keep
    // waiting for the port.
    std::fflush(stdout);
    return app.exec();
}

// Times the notification drawer and the payment QR code as the user meets
// them: the drawer open in a window against the fake service on 127.0.0.1
// with 199 notifications listed and laid out, taking one live message (its
// card built on top, the list laid out and painted), and the membership page's QR
// picture of a payment link at 220 px. Goals: at most 40 ms and 2 ms.
//
//   ./dev.sh bench                                    (all benchmarks)
//   build/bench/bin/bench_notifications [rounds]      (this one alone)

#include "account/NotificationPanel.h"
#include "account/VipQrCode.h"
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "service/ApiClient.h"
#include "shell/RightEdgeDrawer.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kLiveMessageGoalMs = 40.0;
constexpr double kQrGoalMs = 2.0;
constexpr int kListed = 199;

QJsonObject note(int id)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("你的评论收到了一条回复 #%1").arg(id)},
            {QStringLiteral("body"), QStringLiteral("“这首歌的副歌部分真的太好听了，循环了一整天” — reply %1").arg(id)},
            {QStringLiteral("createdAt"), QStringLiteral("2026-11-24 12:34:56")},
            {QStringLiteral("read"), id % 3 == 0}};
}

// Until the listed cards are laid out and painted and the cards of earlier
// rounds are gone (no event loop runs here to delete them later).
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 50) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 10;

    FakeMusicService service;
    if (!service.listen()) {
        std::fprintf(stderr, "cannot start the fake service\n");
        return 1;
    }
    QJsonArray items;
    for (int id = kListed; id >= 1; --id)
        items.append(note(id));
    service.on("GET", QStringLiteral("/api/user/notifications"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("items"), items},
                                            {QStringLiteral("hasMore"), false},
                                            {QStringLiteral("unread"), 120}}));
    Theme::setApiBase(service.baseUrl().toString());
    app.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
    TestSession::signIn(QStringLiteral("bench-token"));

    QWidget window;
    window.resize(1100, 800);
    ApiClient client;
    auto* panel = new NotificationPanel(&client, &window);
    panel->drawer()->setDurations(1, 1);
    window.show();

    QList<double> live;
    for (int i = 0; i < rounds; ++i) {
        panel->openDrawer();
        while (panel->items().size() < kListed || !panel->isLoaded())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
        live << BenchFigures::measure(1, [&] {
                    panel->prependItem(note(1000 + i).toVariantMap());
                    panel->repaint();
                    QCoreApplication::processEvents();
                }).median;
        panel->closeDrawer();
        QCoreApplication::processEvents();
    }

    int round = 0;
    const BenchFigures qr = BenchFigures::measure(rounds * 10, [&] {
        const QPixmap pixmap = VipQrCode::pixmapFromText(
            QStringLiteral("https://pay.example.org/checkout?order=20261124%1&sign=9f3a0c7e").arg(round++), 220);
        if (pixmap.isNull())
            std::fprintf(stderr, "no picture\n");
    });

    bool ok = BenchFigures::report("live message into 199 listed notifications (200 cards)", BenchFigures::of(live),
                                   kLiveMessageGoalMs);
    ok = BenchFigures::report("payment QR picture at 220 px", qr, kQrGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    TestSession::signIn(QString());
    QSettings().clear();
    return 0;
}

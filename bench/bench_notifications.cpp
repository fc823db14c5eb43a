// Times the notification drawer and the payment QR code as the user meets
// them, the drawer open in a window against the fake service on 127.0.0.1:
// - with 199 notifications listed and laid out, taking one live message (its
//   card built on top, the list laid out and painted);
// - after ten pages (200 listed), the eleventh older page of 20 from the click
//   on the load-more button until its cards are laid out and painted;
// - with those 220 listed, one read mark from the click on an unread card
//   until the service's answer shows on it;
// - the membership page's QR picture of a payment link at 220 px.
// Goals: at most 40 ms, 60 ms, 20 ms and 2 ms.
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
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kLiveMessageGoalMs = 40.0;
constexpr double kOlderPageGoalMs = 60.0;
constexpr double kReadMarkGoalMs = 20.0;
constexpr double kQrGoalMs = 2.0;
constexpr int kListed = 199;
constexpr int kPaged = 10; // pages listed before the timed one
constexpr int kNewestPaged = 5000;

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

// The answer to one page request of the paged history: ids counting down
// from kNewestPaged, 20 a page, older than "before" when that is given.
FakeResponse pagedReply(const FakeRequest& request)
{
    const int before = request.query.queryItemValue(QStringLiteral("before")).toInt();
    const int newest = before > 0 ? before - 1 : kNewestPaged;
    QJsonArray items;
    for (int id = newest; id > newest - NotificationPanel::kPageSize; --id)
        items.append(note(id));
    return FakeResponse::ok(QJsonObject{{QStringLiteral("items"), items},
                                        {QStringLiteral("hasMore"), true},
                                        {QStringLiteral("unread"), 120}});
}

// The listed card showing notification `id`.
QWidget* cardOf(const NotificationPanel* panel, int id)
{
    const QString title = note(id).value(QStringLiteral("title")).toString();
    for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("ntfCardTitle"))) {
        if (label->text() == title && label->parentWidget()->isVisible())
            return label->parentWidget();
    }
    return nullptr;
}

void click(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

bool isRead(const NotificationPanel* panel, int id)
{
    for (const QVariantMap& item : panel->items()) {
        if (item.value(QStringLiteral("id")).toInt() == id)
            return item.value(QStringLiteral("read")).toBool();
    }
    return false;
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
        while (panel->items().size() != kListed || !panel->isLoaded()) // the reload's reply, not the last round's list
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

    // The paged history: ten pages listed, then the eleventh and a read mark.
    service.on("GET", QStringLiteral("/api/user/notifications"),
               [](FakeExchange* ex) { ex->respond(pagedReply(ex->request())); });
    service.on("POST", QStringLiteral("/api/user/notifications/read"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("unread"), 119}}));
    auto* more = panel->findChild<QPushButton*>(QStringLiteral("ntfLoadMore"));
    const auto waitForListed = [&](int count) {
        while (panel->items().size() != count || !panel->isLoaded() || !more->isEnabled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    QList<double> pages;
    QList<double> marks;
    for (int i = 0; i < rounds; ++i) {
        panel->openDrawer();
        waitForListed(NotificationPanel::kPageSize);
        for (int page = 2; page <= kPaged; ++page) {
            more->click();
            waitForListed(page * NotificationPanel::kPageSize);
        }
        settle();
        pages << BenchFigures::measure(1, [&] {
                     more->click();
                     waitForListed((kPaged + 1) * NotificationPanel::kPageSize);
                     panel->repaint();
                     QCoreApplication::processEvents();
                 }).median;
        settle();
        // An unread one in the middle of the list, another each round.
        int id = kNewestPaged - 100 - i;
        while (id % 3 == 0)
            --id;
        QWidget* card = cardOf(panel, id);
        if (!card) {
            std::fprintf(stderr, "no card for %d\n", id);
            return 1;
        }
        marks << BenchFigures::measure(1, [&] {
                     click(card);
                     while (!isRead(panel, id))
                         QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                     panel->repaint();
                     QCoreApplication::processEvents();
                 }).median;
        panel->closeDrawer();
        QCoreApplication::processEvents();
        settle();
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
    ok = BenchFigures::report("older page after ten (220 cards)", BenchFigures::of(pages), kOlderPageGoalMs) && ok;
    ok = BenchFigures::report("one read mark among 220 cards", BenchFigures::of(marks), kReadMarkGoalMs) && ok;
    ok = BenchFigures::report("payment QR picture at 220 px", qr, kQrGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    TestSession::signIn(QString());
    QSettings().clear();
    return 0;
}

/*
 * Drives the notification panel against a fake HTTP service and checks what it lists, in which
 * order, how the cards look and what it sends. The panel tests script the fake routes, build a
 * Host with window, client and panel, open the drawer and then poll with the QTRY macros, because
 * replies and layout arrive through the event loop. Live messages take a second path:
 * NotificationCenter opens a stream, init() keeps its exchange in m_streams and a test writes
 * events into it. The centre and the session are shared by the tests, so init() signs out and
 * resets the service first.
 */
#include "account/NotificationPanel.h"
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "service/NotificationCenter.h"
#include "shell/RightEdgeDrawer.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"
#include "support/WidgetImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// The title carries markup on purpose: it has to reach the card unrendered, and Host::shownIds()
// cuts the id back out of it, so a change to this format must be made there too.
QJsonObject note(int id, bool read = false, const QString& body = QStringLiteral("body"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), QStringLiteral("<b>title %1</b>").arg(id)},
            {QStringLiteral("body"), body},
            {QStringLiteral("createdAt"), QStringLiteral("2025-11-24 12:34:56")},
            {QStringLiteral("read"), read}};
}

// The items keep the order of `ids` and are all unread, but the unread count is passed separately
// and need not match them. page({7, 6}, false, 9) lists two items and reports 9, which lets a test
// tell by the number alone whether this reply was applied.
FakeResponse page(const QList<int>& ids, bool hasMore, int unread)
{
    QJsonArray items;
    for (int id : ids)
        items.append(note(id));
    return FakeResponse::ok(QJsonObject{{QStringLiteral("items"), items},
                                        {QStringLiteral("hasMore"), hasMore},
                                        {QStringLiteral("unread"), unread}});
}

QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

} // namespace

class TestNotificationPanel : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    // One entry is added per stream connection since init(), so the size also tells whether a
    // reconnect has happened. The pointers are guarded because the exchanges are not owned here
    // and can go away first.
    QList<QPointer<FakeExchange>> m_streams;
    ApiClient* m_centreClient = nullptr;

    // The window owns the panel as its child. Tests look at the panel in two ways: through
    // items(), which is its data, and through the methods here, which read the widgets and the
    // rendered picture.
    struct Host
    {
        QWidget window;
        ApiClient client;
        NotificationPanel* panel;
        Host()
            : panel(nullptr)
        {
            // The size is fixed because pixels() calculates with it: a drawer 380 px wide starts
            // at x 520 and is 640 px high.
            window.resize(900, 640);
            panel = new NotificationPanel(&client, &window);
            // The shortest durations let the drawer reach its open or closed place almost at once;
            // tests still poll for that place.
            panel->drawer()->setDurations(1, 1);
            window.show();
        }
        // The titles of the listed cards, top first.
        QStringList titles() const
        {
            QStringList out;
            for (QWidget* card : cards())
                out << card->findChild<QLabel*>(QStringLiteral("ntfCardTitle"))->text();
            return out;
        }
        QList<QWidget*> cards() const
        {
            // Cards are found through their title labels, whose parent is the card.
            // isVisibleTo(panel) asks whether a label would show if the panel did, so hidden
            // leftovers are skipped even while the drawer itself is closed. Sorting by y is needed
            // because findChildren() follows the order of the children, which need not be the
            // order on screen.
            QList<QWidget*> out;
            for (QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("ntfCardTitle"))) {
                if (l->isVisibleTo(panel))
                    out << l->parentWidget();
            }
            std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
            return out;
        }
        // What a card shows of its state: "unread" (the accent dot and the
        // heavy title), "read" (neither), or the two parts when they differ.
        QString shownState(QWidget* card) const
        {
            const QImage image = WidgetImage::render(panel);
            // The point is (17, 20) inside the card, mapped to the panel because the picture is of
            // the whole panel. rgb() leaves transparency out, so the test below compares colour
            // alone.
            const QColor dot = image.pixelColor(card->mapTo(panel, QPoint(12 + 1 + 4, 10 + 6 + 4)));
            const bool accentDot = dot.rgb() == QColor(22, 119, 184).rgb();
            const bool heavy = card->findChild<QLabel*>(QStringLiteral("ntfCardTitle"))->font().weight() == QFont::Bold;
            const auto word = [](bool unread) { return unread ? QStringLiteral("unread") : QStringLiteral("read"); };
            // When both signs agree one word is enough. Otherwise the result reads like "dot read,
            // title unread", which equals neither word, so a card updated by half fails the
            // comparison and the message shows which half is behind.
            if (accentDot == heavy)
                return word(accentDot);
            return QStringLiteral("dot %1, title %2").arg(word(accentDot), word(heavy));
        }
        // The ids of the cards as they stand, top first, once every card
        // spans the list's width and none overlaps the next.
        QStringList shownIds() const
        {
            QStringList out;
            const QList<QWidget*> shown = cards();
            for (int i = 0; i < shown.size(); ++i) {
                QWidget* card = shown.at(i);
                const QWidget* list = card->parentWidget();
                // A wrong measure returns one sentence instead of the ids. Under QTRY_COMPARE that
                // keeps the polling going until the layout has settled, and if it never does the
                // failure names the measure that is off.
                if (list->width() != list->parentWidget()->width()) // the scroll area's viewport
                    return {QStringLiteral("the list is %1 px wide").arg(list->width())};
                if (card->width() != list->width() - 32)
                    return {QStringLiteral("card %1 is %2 px wide").arg(i).arg(card->width())};
                // bottom() is the last row inside a card: for one at y 0 and 60 px high it is 59,
                // so a next card at y 58 is reported as overlapping.
                if (i > 0 && card->y() < shown.at(i - 1)->geometry().bottom())
                    return {QStringLiteral("card %1 overlaps").arg(i)};
                const QString title = card->findChild<QLabel*>(QStringLiteral("ntfCardTitle"))->text();
                // For "<b>title 30</b>" the part after the first space is "30</b>", and the part
                // of that before "<" is "30".
                out << title.section(QLatin1Char(' '), 1).section(QLatin1Char('<'), 0, 0);
            }
            return out;
        }
    };

    // Take this snapshot before the action under test. A guarded pointer turns null when its card
    // is deleted, so a rebuilt card is noticed even if the new widget lands at the old address.
    static QList<QPointer<QWidget>> guarded(const QList<QWidget*>& widgets)
    {
        return QList<QPointer<QWidget>>(widgets.cbegin(), widgets.cend());
    }
    // The cards listed before are still there, the same widgets, in the
    // same order, at the top of `now`.
    static bool sameCards(const QList<QPointer<QWidget>>& before, const QList<QWidget*>& now)
    {
        // The list may have grown, since an older page adds cards below, but it may not have
        // shrunk. Only the first before.size() places are compared.
        if (now.size() < before.size())
            return false;
        for (int i = 0; i < before.size(); ++i) {
            if (!before.at(i) || before.at(i) != now.at(i))
                return false;
        }
        return true;
    }

    // These ids come from the panel's data and can be right before the cards are laid out, which
    // is why tests compare shownIds() as well.
    static QStringList ids(const NotificationPanel* panel)
    {
        QStringList out;
        for (const QVariantMap& item : panel->items())
            out << item.value(QStringLiteral("id")).toString();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to listen before its base URL is read, and the API base is set before
        // the first client is made.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        m_centreClient = new ApiClient(this);
        // A short delay lets the stream come back soon after a test ends it;
        // liveMessagesAndReadyBackfill() waits for that second connection.
        NotificationCenter::instance()->setRetryDelay(30);
        NotificationCenter::instance()->setApiClient(m_centreClient);
    }

    void init()
    {
        // The old session ends before the routes and recorded requests are cleared. Tests that
        // need an account sign in themselves.
        TestSession::signIn(QString());
        m_service.reset();
        m_streams.clear();
        // The handler starts the reply but does not end it, so the stream stays open and a test
        // can write events into it later.
        m_service.on("GET", QStringLiteral("/api/user/notifications/stream"), [this](FakeExchange* ex) {
            m_streams << ex;
            ex->beginStream();
        });
        m_service.on("POST", QStringLiteral("/api/user/notifications/read"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("unread"), 0}}));
    }

    void timeText_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("shown");
        // From 16 characters on, the trimmed text is cut to the 11 characters starting at index 5:
        // "2025-11-24 12:34:56" gives "11-24 12:34", and the ISO form keeps its "T". A shorter
        // text is trimmed and otherwise left alone, whatever it says.
        QTest::newRow("date and time") << "2025-11-24 12:34:56" << "11-24 12:34";
        QTest::newRow("iso with zone") << "  2026-01-01T00:00:00Z " << "01-01T00:00";
        QTest::newRow("exactly 16") << "2025-11-24 12:34" << "11-24 12:34";
        QTest::newRow("short") << " 昨天 12:00 " << "昨天 12:00";
        QTest::newRow("empty") << "" << "";
    }
    void timeText()
    {
        QFETCH(QString, createdAt);
        QFETCH(QString, shown);
        QCOMPARE(NotificationPanel::timeText(createdAt), shown);
    }

    // First page, then an older page that repeats a listed id: its new
    // cards go below the ones listed, which stay as they are.
    void pagesBack()
    {
        TestSession::signIn(QStringLiteral("tk"));
        // The `before` parameter tells the two requests apart. Id 28 is in both replies, so a
        // panel that appended blindly would list it twice.
        m_service.on("GET", QStringLiteral("/api/user/notifications"), [](FakeExchange* ex) {
            if (ex->request().query.hasQueryItem(QStringLiteral("before")))
                ex->respond(page({28, 27, 26}, false, 2));
            else
                ex->respond(page({30, 29, 28}, true, 3));
        });
        Host host;
        host.panel->openDrawer();
        QTRY_COMPARE(ids(host.panel), QStringList({"30", "29", "28"}));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications")).last().query.toString(),
                 QStringLiteral("limit=20"));
        QTRY_COMPARE(NotificationCenter::instance()->unread(), 3);
        // Markup stays text.
        QTRY_COMPARE(host.titles().value(0), QStringLiteral("<b>title 30</b>"));
        auto* more = host.panel->findChild<QPushButton*>(QStringLiteral("ntfLoadMore"));
        QTRY_VERIFY(more->isVisible());
        QTRY_COMPARE(host.shownIds(), QStringList({"30", "29", "28"}));
        // Taken before the click, so the check after it can tell kept cards from rebuilt ones.
        const QList<QPointer<QWidget>> listed = guarded(host.cards());
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_COMPARE(ids(host.panel), QStringList({"30", "29", "28", "27", "26"}));
        QVERIFY2(sameCards(listed, host.cards()), "the listed cards were built again");
        QTRY_COMPARE(host.shownIds(), QStringList({"30", "29", "28", "27", "26"}));
        // The older page is asked for from the lowest id listed, 28. Its reply ends the paging
        // (hasMore is false), so the button goes, and its unread count of 2 replaces the 3 of the
        // first page.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications")).last().query.toString(),
                 QStringLiteral("before=28&limit=20"));
        QTRY_VERIFY(!more->isVisible());
        QCOMPARE(NotificationCenter::instance()->unread(), 2);
        QCOMPARE(host.panel->findChild<QLabel*>(QStringLiteral("ntfSubtitle"))->text(),
                 text("notificationsUnreadFmt").arg(2));
    }

    // Live messages are listed only once the first page is there, on top, once.
    void liveMessagesAndReadyBackfill()
    {
        // The reply for since=10 brings 12 and 13 at once. The lists expected below grow one
        // message at a time and never hold 13, so a request from 10 at the wrong moment would
        // show.
        m_service.on("GET", QStringLiteral("/api/user/notifications"), [](FakeExchange* ex) {
            if (ex->request().query.queryItemValue(QStringLiteral("since")) == QStringLiteral("10"))
                ex->respond(page({13, 12, 11, 10}, false, 4));
            else
                ex->respond(page({10, 9}, false, 1));
        });
        Host host;
        TestSession::signIn(QStringLiteral("tk"));
        QTRY_COMPARE(m_streams.size(), 1);
        FakeExchange* stream = m_streams.first();
        stream->writeEvent("ready", R"({"unread":1,"latestId":10})");
        stream->writeEvent("message", QJsonDocument(note(11)).toJson(QJsonDocument::Compact));
        QTRY_COMPARE(NotificationCenter::instance()->latestId(), 11);
        // The centre has already taken message 11 in, which latestId() proves, so the empty list
        // is not just a matter of timing.
        QVERIFY(host.panel->items().isEmpty());

        host.panel->openDrawer();
        QTRY_COMPARE(ids(host.panel), QStringList({"10", "9"}));
        // Message 11 came before the first page and was not listed with it. Sent again now that
        // the page is there, it goes on top.
        stream->writeEvent("message", QJsonDocument(note(11)).toJson(QJsonDocument::Compact));
        QTRY_COMPARE(ids(host.panel), QStringList({"11", "10", "9"}));
        // Events of one stream arrive in order. Once 12 is listed the repeated 11 has been handled
        // too, so a single 11 in the list proves that the repeat was dropped.
        stream->writeEvent("message", QJsonDocument(note(11)).toJson(QJsonDocument::Compact));
        stream->writeEvent("message", QJsonDocument(note(12)).toJson(QJsonDocument::Compact));
        QTRY_COMPARE(ids(host.panel), QStringList({"12", "11", "10", "9"}));
        QTRY_COMPARE(host.shownIds(), QStringList({"12", "11", "10", "9"}));

        // A reconnect's ready: what came since the newest listed goes on top,
        // without the ids already listed.
        QVERIFY(host.panel->isOpen());
        stream->finish();
        QTRY_COMPARE(m_streams.size(), 2);
        // The route is replaced before the ready event is written, so the request it causes meets
        // the new handler. A request that does not ask since=12 gets no answer, and the comparison
        // below would then time out.
        m_service.on("GET", QStringLiteral("/api/user/notifications"), [](FakeExchange* ex) {
            if (ex->request().query.queryItemValue(QStringLiteral("since")) == QStringLiteral("12"))
                ex->respond(page({15, 14, 12, 11}, false, 5));
            else
                ex->respond(FakeResponse::never());
        });
        m_streams.last()->writeEvent("ready", R"({"unread":5,"latestId":15})");
        // The newest listed id was 12. Of the reply 15, 14, 12, 11 only 15 and 14 are new and go
        // on top; 12 and 11 keep their places.
        QTRY_COMPARE(ids(host.panel), QStringList({"15", "14", "12", "11", "10", "9"}));
        QTRY_COMPARE(host.titles().value(0), QStringLiteral("<b>title 15</b>"));
        QTRY_COMPARE(host.shownIds(), QStringList({"15", "14", "12", "11", "10", "9"}));
    }

    void marksRead()
    {
        TestSession::signIn(QStringLiteral("tk"));
        m_service.on("GET", QStringLiteral("/api/user/notifications"), page({3, 2, 1}, false, 3));
        m_service.on("POST", QStringLiteral("/api/user/notifications/read"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("unread"), 2}}));
        Host host;
        QSignalSpy activated(host.panel, &NotificationPanel::messageActivated);
        host.panel->openDrawer();
        QTRY_COMPARE(host.cards().size(), 3);
        // Read marks change the cards in place.
        const QList<QPointer<QWidget>> listed = guarded(host.cards());
        QCOMPARE(host.shownState(listed.at(1)), QStringLiteral("unread"));

        // A right release, and a press inside released outside, do nothing.
        QWidget* card = host.cards().at(1);
        QTest::mouseClick(card, Qt::RightButton);
        // The release is 5 px beyond the right edge of the card, so the press alone must not count
        // as a click.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(card->width() + 5, 10));
        QCOMPARE(activated.size(), 0);

        // A left click on an unread card emits at once and marks that one.
        QTest::mouseClick(card, Qt::LeftButton);
        // Checked without polling: the signal has to be out when the click returns, before the
        // service has answered.
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toMap().value(QStringLiteral("id")).toInt(), 2);
        // The mark is polled for, then the same widgets must show it. The neighbour at index 0
        // stays unread, which proves that the click marked one message and not the list.
        QTRY_COMPARE(host.panel->items().at(1).value(QStringLiteral("read")).toBool(), true);
        QVERIFY2(sameCards(listed, host.cards()), "the listed cards were built again");
        QTRY_COMPARE(host.shownState(listed.at(1)), QStringLiteral("read"));
        QCOMPARE(host.shownState(listed.at(0)), QStringLiteral("unread"));
        QTRY_COMPARE(host.shownIds(), QStringList({"3", "2", "1"}));
        const auto marks = m_service.requestsTo(QStringLiteral("/api/user/notifications/read"));
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.at(0).json().value(QStringLiteral("ids")).toArray(), QJsonArray({2}));
        QCOMPARE(NotificationCenter::instance()->unread(), 2);

        // A read card sends nothing but still emits, with the item as listed.
        QTest::mouseClick(listed.at(1), Qt::LeftButton);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.at(1).at(0).toMap().value(QStringLiteral("read")).toBool(), true);
        // Gives pending events a turn, so a request started by the click has a chance to reach the
        // service before the count is taken.
        QTest::qWait(0);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications/read")).size(), 1);

        // Mark all: an empty id list; every card loses its mark.
        m_service.on("POST", QStringLiteral("/api/user/notifications/read"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("unread"), 0}}));
        auto* all = host.panel->findChild<QPushButton*>(QStringLiteral("ntfMarkAllRead"));
        QVERIFY(all->isEnabled());
        QTest::mouseClick(all, Qt::LeftButton);
        QTRY_COMPARE(NotificationCenter::instance()->unread(), 0);
        // The raw value is compared instead of toArray(), because toArray() returns an empty array
        // for a missing key too. The request must really contain "ids" as an empty list.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications/read")).last().json().value(
                     QStringLiteral("ids")),
                 QJsonValue(QJsonArray()));
        for (const QVariantMap& item : host.panel->items())
            QVERIFY(item.value(QStringLiteral("read")).toBool());
        QVERIFY2(sameCards(listed, host.cards()), "the listed cards were built again");
        for (QWidget* card : listed)
            QCOMPARE(host.shownState(card), QStringLiteral("read"));
        QTRY_VERIFY(!all->isEnabled());
        // With nothing unread, mark all sends nothing.
        const int sent = m_service.requestsTo(QStringLiteral("/api/user/notifications/read")).size();
        QTest::mouseClick(all, Qt::LeftButton);
        QTest::qWait(0);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications/read")).size(), sent);
    }

    // A first page still on its way when the account goes away or changes
    // never lists and never sets the unread count.
    void staleRepliesDropped_data()
    {
        QTest::addColumn<QString>("nextToken");
        QTest::newRow("sign-out") << QString();
        QTest::newRow("other account") << QStringLiteral("tk-other");
    }
    void staleRepliesDropped()
    {
        QFETCH(QString, nextToken);
        TestSession::signIn(QStringLiteral("tk"));
        NotificationCenter::instance()->applyUnread(0);
        // The first account's reply is held back for 400 ms. The other account's own request gets
        // no answer, so anything listed later could only come from the stale reply.
        m_service.on("GET", QStringLiteral("/api/user/notifications"), [nextToken](FakeExchange* ex) {
            if (ex->request().header("Authorization") == "tk")
                ex->respond(page({7, 6}, false, 9).delay(400));
            else
                ex->respond(FakeResponse::never());
        });
        Host host;
        host.panel->openDrawer();
        // The request must be on its way before the session changes; otherwise no stale reply
        // would exist to be dropped.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/notifications")).size(), 1);
        QSignalSpy unread(NotificationCenter::instance(), &NotificationCenter::unreadChanged);
        TestSession::signIn(nextToken);
        // No polling here: the list has to be empty as soon as the session change returns.
        QVERIFY(host.panel->items().isEmpty());
        QVERIFY(!host.panel->isLoaded());
        QTest::qWait(700); // past the delayed reply
        QVERIFY(host.panel->items().isEmpty());
        // 9 appears nowhere but in the stale reply, so other changes of the count are allowed.
        for (const auto& args : unread)
            QVERIFY(args.at(0).toInt() != 9);
        QVERIFY(host.cards().isEmpty());
    }

    // Signing out while closed empties the list too.
    void signOutWhileClosedEmpties()
    {
        TestSession::signIn(QStringLiteral("tk"));
        m_service.on("GET", QStringLiteral("/api/user/notifications"), page({2, 1}, false, 2));
        Host host;
        host.panel->openDrawer();
        QTRY_COMPARE(host.panel->items().size(), 2);
        host.panel->closeDrawer();
        QTRY_VERIFY(!host.panel->isVisible());
        TestSession::signIn(QString());
        // The hidden panel has to follow the session at once. If it waited for the next opening,
        // the former account's messages would still be held in it.
        QVERIFY(host.panel->items().isEmpty());
        QVERIFY(!host.panel->isLoaded());
    }

    // The unread dot and the drawer's fill and corners in both looks.
    void pixels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("dark") << int(Theme::ThemeMode::Dark) << QColor(0x19, 0x24, 0x3A);
        QTest::newRow("light") << int(Theme::ThemeMode::Light) << QColor(Qt::white);
    }
    void pixels()
    {
        QFETCH(int, mode);
        QFETCH(QColor, fill);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode(mode));
        TestSession::signIn(QStringLiteral("tk"));
        QJsonArray items{note(2, false), note(1, true)};
        m_service.on("GET", QStringLiteral("/api/user/notifications"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("items"), items},
                                                  {QStringLiteral("hasMore"), false},
                                                  {QStringLiteral("unread"), 1}}));
        Host host;
        host.panel->openDrawer();
        QTRY_COMPARE(host.cards().size(), 2);
        // The drawer lies against the right edge: 900 - 380 = 520, over the full height. Polling
        // waits for the opening to end, since the pixel positions below depend on it.
        QTRY_COMPARE(host.panel->geometry(), QRect(900 - 380, 0, 380, 640));
        // The drop shadow falls left of the drawer, from its own strip; the
        // drawer's paint is its own.
        const QImage window = WidgetImage::render(&host.window);
        // 6 px left of the drawer the shadow must be there, 60 px left of it nothing may be
        // painted.
        QVERIFY(window.pixelColor(900 - 380 - 6, 320).alpha() > 0);
        QCOMPARE(window.pixelColor(900 - 380 - 60, 320).alpha(), 0);
        const QImage image = WidgetImage::render(host.panel);
        // Square right edge, rounded left corners.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(0, image.height() - 1).alpha(), 0);
        QVERIFY(image.pixelColor(image.width() - 3, 2).alpha() > 0);
        // Half way down the left edge the rounding of the corners is over, so the fill starts
        // right at the side.
        QCOMPARE(image.pixelColor(2, image.height() / 2).rgb(), fill.rgb());
        const QColor inside = image.pixelColor(image.width() / 2, image.height() - 30);
        QCOMPARE(inside.rgb(), fill.rgb());
        // The unread card has the accent dot; the read card has none.
        QCOMPARE(host.shownState(host.cards().at(0)), QStringLiteral("unread"));
        QCOMPARE(host.shownState(host.cards().at(1)), QStringLiteral("read"));
        host.panel->closeDrawer();
        QTRY_VERIFY(!host.panel->isVisible());
        // The same point that held the shadow is empty again, so the shadow's strip closes
        // together with the drawer.
        QCOMPARE(WidgetImage::render(&host.window).pixelColor(900 - 380 - 6, 320).alpha(), 0);
    }
};

QTEST_MAIN(TestNotificationPanel)
#include "tst_notificationpanel.moc"

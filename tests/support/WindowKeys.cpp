/*
 * Builds a signed-in window against scripted replies and drives it with simulated key presses. The
 * helpers share the application's state: the focus widget decides where Tab goes, and the routes
 * set on the fake service decide what a search finds. Helpers that change the page wait for the
 * navigator to finish before they report success, so the caller can go on at once.
 */
#include "support/WindowKeys.h"

#include "account/SettingsPage.h"
#include "pages/browse/SearchPage.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/TitleBar.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

std::unique_ptr<MainWindow> WindowKeys::signedInWindow(FakeMusicService& service)
{
    service.reset();
    service.on("POST", QStringLiteral("/api/playlists/search"),
               FakeResponse::json(QJsonObject{{QStringLiteral("success"), true},
                                              {QStringLiteral("results"), QJsonArray()}}));
    service.on("POST", QStringLiteral("/api/artists/search"), FakeResponse::fail(404, QStringLiteral("none")));
    TestSession::signIn(QString());
    std::unique_ptr<MainWindow> window = TestWindow::create();
    window->navigator()->setTimings(1, PageNavigator::kWatchdogMs);
    return window;
}

bool WindowKeys::openSettingsTab(MainWindow& window, int tab)
{
    window.switchPage(window.settingsPage());
    // Being the current page is not enough, as the switch may still be running; the tab is set
    // only when both conditions hold. qWaitFor gives up after its default 5 s.
    if (!QTest::qWaitFor([&] {
            return window.pageStack()->currentWidget() == window.settingsPage() && !window.navigator()->isSwitching();
        }))
        return false;
    window.settingsPage()->setActiveSettingsTab(tab);
    return true;
}

bool WindowKeys::search(MainWindow& window, FakeMusicService& service, const QString& query, int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), 100 + i},
                                {QStringLiteral("title"), QStringLiteral("Song %1").arg(i)},
                                {QStringLiteral("artist"), QStringLiteral("A")},
                                {QStringLiteral("duration"), 180}});
    service.on("POST", QStringLiteral("/api/music/search"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("total"), count},
                                            {QStringLiteral("page"), 1},
                                            {QStringLiteral("pageSize"), 50},
                                            {QStringLiteral("results"), list}}));
    auto* edit = window.titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"));
    if (!edit)
        return false;
    // QLineEdit selects its whole text when the focus arrives by Tab, so the typed query replaces
    // an earlier one instead of being added to it.
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, query);
    QTest::keyClick(edit, Qt::Key_Return);
    return QTest::qWaitFor([&window, count] {
        return window.pageStack()->currentWidget() == window.searchPage()
               && window.searchPage()->songResults().size() == count && !window.navigator()->isSwitching();
    });
}

// Reads the focus again after each press. With fields A, B and C and the focus on A, three presses
// reach B, C and A, and the result is A, B, C.
QList<QWidget*> WindowKeys::tabRound(QWidget& window, bool back, int limit)
{
    QWidget* start = QApplication::focusWidget();
    if (!start)
        return {};
    QList<QWidget*> stops{start};
    for (int i = 0; i < limit; ++i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : &window, back ? Qt::Key_Backtab : Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now)
            return {};
        if (now == start)
            return stops;
        stops.append(now);
    }
    // A focus caught in a loop that leaves out the starting widget ends here too, once the limit
    // is used up.
    return {};
}

// The focus is tested only after a press, so a target that already holds it is found after a full
// round: 3 for A among A, B and C.
int WindowKeys::tabsTo(QWidget& window, const QWidget* target, int limit)
{
    for (int i = 1; i <= limit; ++i) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : &window, Qt::Key_Tab);
        if (QApplication::focusWidget() == target)
            return i;
    }
    return -1;
}

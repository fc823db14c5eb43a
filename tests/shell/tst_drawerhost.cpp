#include "account/NotificationPanel.h"
#include "app/ApiBase.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/CommentPanel.h"
#include "pages/library/PlaylistPanel.h"
#include "player/PlayerBar.h"
#include "shell/MainWindow.h"
#include "shell/TitleBar.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QSettings>
#include <QtTest>

#include <memory>

// The three right-hand drawers on a shown window, as the user sees them:
// where they lie against the title bar and the player bar, and that nothing
// of the bar (its progress line lives in the window, above the drawers'
// host) cuts across them.
class TestDrawerHost : public QObject
{
    Q_OBJECT

    enum Drawer { Notifications, Comments, Queue };

    FakeMusicService m_service;
    std::unique_ptr<MainWindow> m_window;

    MainWindow& window() { return *m_window; }
    QWidget* progressLine() { return window().findChild<QWidget*>(QStringLiteral("pbProgress")); }

    QWidget* drawer(Drawer which)
    {
        switch (which) {
        case Notifications:
            return window().notificationPanel();
        case Comments:
            return window().commentPanel();
        case Queue:
            return window().playlistPanel();
        }
        return nullptr;
    }

    void open(Drawer which)
    {
        switch (which) {
        case Notifications:
            window().toggleNotificationDrawer();
            break;
        case Comments:
            window().showCommentDrawerFor(7);
            break;
        case Queue:
            window().showPlaylistDrawer();
            break;
        }
    }

    void close(Drawer which)
    {
        switch (which) {
        case Notifications:
            window().hideNotificationDrawer();
            break;
        case Comments:
            window().hideCommentDrawer();
            break;
        case Queue:
            window().hidePlaylistDrawer();
            break;
        }
    }

    static QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

    // The widget the user reaches at a point of the screen inside the window.
    QWidget* topmostAt(const QPoint& global) { return window().childAt(window().mapFromGlobal(global)); }

    static bool isOrContains(const QWidget* outer, const QWidget* inner)
    {
        return inner && (inner == outer || outer->isAncestorOf(inner));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        // The default-player offer would open a modal dialog six seconds in.
        QSettings().setValue(QStringLiteral("defaultMusicPlayer/skipPrompt"), true);
        QSettings().remove(QStringLiteral("desktopLyrics"));
    }

    void init()
    {
        // The bell opens the notification drawer only for a signed-in user.
        TestSession::signIn(QStringLiteral("demo-token"));
        m_window = TestWindow::create();
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        QTRY_VERIFY(progressLine() && progressLine()->isVisible());
    }

    void cleanup()
    {
        m_window.reset();
        TestSession::signIn(QString());
    }

    void anOpenDrawerCoversTheBarsRightEndsAndStaysOnTop_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("notifications") << int(Notifications);
        QTest::newRow("comments") << int(Comments);
        QTest::newRow("play queue") << int(Queue);
    }

    void anOpenDrawerCoversTheBarsRightEndsAndStaysOnTop()
    {
        QFETCH(int, which);
        QWidget* panel = drawer(Drawer(which));
        QWidget* central = window().centralWidget();
        open(Drawer(which));

        // Slid in at the host's right edge, over the host's full height.
        QTRY_COMPARE(panel->geometry(), QRect(central->width() - panel->width(), 0, panel->width(), central->height()));
        QCOMPARE(panel->parentWidget(), central);
        const QRect area = globalRect(panel);
        const QRect title = globalRect(window().titleBar());
        const QRect bar = globalRect(window().playerBar());
        QVERIFY(area.top() <= title.top() && area.bottom() >= bar.bottom());
        QVERIFY(area.left() < title.right() && area.left() < bar.right());

        // Topmost where it lies over the title bar, over the player bar and
        // on the bar's top edge, where the progress line straddles it.
        const int x = area.left() + area.width() / 2;
        QVERIFY(isOrContains(panel, topmostAt(QPoint(x, title.center().y()))));
        QVERIFY(isOrContains(panel, topmostAt(QPoint(x, bar.center().y()))));
        QVERIFY(isOrContains(panel, topmostAt(QPoint(x, bar.top() + 2))));
        QVERIFY(!progressLine()->isVisible());

        // The line comes back once the drawer has slid out.
        close(Drawer(which));
        QTRY_VERIFY(panel->isHidden());
        QVERIFY(progressLine()->isVisible());
        QVERIFY(isOrContains(progressLine(), topmostAt(QPoint(x, bar.top() + 2))));
    }

    void theLineStaysAwayWhileAnotherDrawerIsStillOpen()
    {
        QWidget* notifications = drawer(Notifications);
        QWidget* queue = drawer(Queue);
        // The queue drawer opens over the notification drawer, which stays.
        open(Notifications);
        QTRY_COMPARE(notifications->x(), window().centralWidget()->width() - notifications->width());
        open(Queue);
        QTRY_COMPARE(queue->x(), window().centralWidget()->width() - queue->width());
        QVERIFY(window().notificationPanel()->isOpen());
        close(Queue);
        QTRY_VERIFY(queue->isHidden());
        QVERIFY(!progressLine()->isVisible());
        const QRect bar = globalRect(window().playerBar());
        QTRY_VERIFY(isOrContains(notifications, topmostAt(QPoint(globalRect(notifications).center().x(), bar.top() + 2))));

        close(Notifications);
        QTRY_VERIFY(notifications->isHidden());
        QVERIFY(progressLine()->isVisible());
    }
};

QTEST_MAIN(TestDrawerHost)
#include "tst_drawerhost.moc"

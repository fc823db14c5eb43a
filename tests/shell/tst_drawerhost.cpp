#include "account/NotificationPanel.h"
#include "app/AppearanceSettings.h"
#include "pages/browse/CommentPanel.h"
#include "pages/library/PlaylistPanel.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageControlBar.h"
#include "shell/DrawerHost.h"
#include "shell/MainWindow.h"
#include "shell/PlaylistDrawerScrim.h"
#include "shell/TitleBar.h"
#include "shell/glass/LiquidGlass.h"
#include "playback/PlayerEngine.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/PaintRecorder.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"
#include "support/WidgetImage.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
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
    // Audio files, kept for the whole run (a later window restores the queue).
    QTemporaryDir m_files;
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

    // A data row per drawer, in column "which".
    static void eachDrawer()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("notifications") << int(Notifications);
        QTest::newRow("comments") << int(Comments);
        QTest::newRow("play queue") << int(Queue);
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
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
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

    void anOpenDrawerCoversTheBarsRightEndsAndStaysOnTop_data() { eachDrawer(); }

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

    // However the notification drawer comes onto the now-playing page (the
    // bell, a system notification's click, or already open when the page
    // opens), it lies above the page at its right edge; closing the page
    // closes it, and the bell then opens it over the window's content again.
    void theNotificationDrawerLiesAboveTheNowPlayingPage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("bell") << "bell";
        QTest::newRow("system notification") << "system notification";
        QTest::newRow("open before the page") << "open before";
    }

    void theNotificationDrawerLiesAboveTheNowPlayingPage()
    {
        QFETCH(QString, how);
        QWidget* panel = drawer(Notifications);
        QWidget* central = window().centralWidget();
        QWidget* page = window().playerPage();
        if (how == QLatin1String("open before")) {
            open(Notifications);
            QTRY_COMPARE(panel->x(), central->width() - panel->width());
        }
        window().openPlayerPage();
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        if (how == QLatin1String("bell"))
            open(Notifications);
        else if (how == QLatin1String("system notification"))
            window().onSystemNotificationClicked();

        QVERIFY(window().notificationPanel()->isOpen());
        const QRect pageArea = globalRect(page);
        QTRY_COMPARE(globalRect(panel), QRect(pageArea.right() + 1 - panel->width(), pageArea.top(), panel->width(),
                                              pageArea.height()));
        const QRect area = globalRect(panel);
        QVERIFY(isOrContains(panel, topmostAt(area.center())));
        QVERIFY(isOrContains(panel, topmostAt(QPoint(area.center().x(), area.top() + 2))));

        window().closePlayerPage();
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QVERIFY(!window().notificationPanel()->isOpen());
        QVERIFY(panel->isHidden());
        QVERIFY(progressLine()->isVisible());
        const QRect bar = globalRect(window().playerBar());
        QVERIFY(!isOrContains(panel, topmostAt(QPoint(area.center().x(), bar.center().y()))));

        open(Notifications);
        QCOMPARE(panel->parentWidget(), central);
        QTRY_COMPARE(panel->geometry(), QRect(central->width() - panel->width(), 0, panel->width(), central->height()));
        QVERIFY(isOrContains(panel, topmostAt(QPoint(area.center().x(), bar.center().y()))));
    }

    // A drawer open on the now-playing page stays on top when the page lays
    // out its parts again (a room's members change).
    void aDrawerOnThePageStaysAboveItsRelayout_data() { eachDrawer(); }

    void aDrawerOnThePageStaysAboveItsRelayout()
    {
        QFETCH(int, which);
        QWidget* panel = drawer(Drawer(which));
        PlayerPage* page = window().playerPage();
        window().openPlayerPage();
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        open(Drawer(which));
        const QRect pageArea = globalRect(page);
        QTRY_COMPARE(globalRect(panel).topLeft(), QPoint(pageArea.right() + 1 - panel->width(), pageArea.top()));
        const QRect area = globalRect(panel);
        // The page's top bar and control bar run under the drawer's ends.
        const QList<QPoint> points{QPoint(area.center().x(), area.top() + 4), area.center(),
                                   QPoint(area.center().x(), area.bottom() - 4)};
        for (const QPoint& at : points)
            QVERIFY(isOrContains(panel, topmostAt(at)));

        const QVariantMap member{{QStringLiteral("userId"), 2}, {QStringLiteral("nickname"), QStringLiteral("听众")}};
        page->setTogetherState(true, {member}, true);
        for (const QPoint& at : points)
            QVERIFY(isOrContains(panel, topmostAt(at)));
        page->setTogetherState(false, {}, true);
    }

    // The frosted scrim behind the queue drawer hides what lies under it out
    // to its edges: the player bar's cover at the window's foot, and over the
    // now-playing page the page's controls under the see-through drawer.
    void theScrimHidesWhatLiesUnderItToItsEdges_data()
    {
        QTest::addColumn<bool>("overPage");
        QTest::newRow("over the content") << false;
        QTest::newRow("over the now-playing page") << true;
    }

    void theScrimHidesWhatLiesUnderItToItsEdges()
    {
        QFETCH(bool, overPage);
        if (overPage) {
            window().openPlayerPage();
            QTRY_COMPARE(window().playerPage()->pos(), QPoint(0, 0));
        }
        open(Queue);
        PlaylistDrawerScrim* scrim = window().playlistDrawerScrim();
        QTRY_COMPARE(scrim->opacityEffect()->opacity(), 1.0);
        QCOMPARE(scrim->overPlayerPage, overPage);
        const QImage seen = WidgetImage::render(scrim);
        QCOMPARE(seen.size(), scrim->size());
        int seeThrough = 0;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x)
                seeThrough += qAlpha(seen.pixel(x, y)) < 255 ? 1 : 0;
        }
        QCOMPARE(seeThrough, 0);
    }

    static QPixmap filled(const QColor& colour)
    {
        QPixmap pixmap(80, 40);
        pixmap.fill(colour);
        return pixmap;
    }

    // A red block on the now-playing page, under the queue drawer's glass
    // (just below the page's controls, which the glass leaves out), hidden.
    QLabel* markerUnderTheDrawer()
    {
        PlayerPage* page = window().playerPage();
        PlaylistPanel* panel = window().playlistPanel();
        auto* marker = new QLabel(page);
        marker->setPixmap(filled(Qt::red));
        marker->setGeometry(panel->x() + 150, page->height() / 3, 80, 40);
        marker->stackUnder(page->controlBar()->widget());
        marker->hide();
        return marker;
    }

    // The now-playing page open and the queue drawer slid in over it.
    void openQueueOverThePage()
    {
        PlayerPage* page = window().playerPage();
        window().openPlayerPage();
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        open(Queue);
        PlaylistPanel* panel = window().playlistPanel();
        QTRY_COMPARE(panel->x(), page->width() - panel->width());
    }

    // What lies behind the queue drawer over the page has come to rest: the
    // glass's fade-in, the drawer's slide and the scrim's fade have ended,
    // and the page under the drawer looks the same at two looks in a row.
    bool behindTheQueueAtRest()
    {
        PlayerPage* page = window().playerPage();
        PlaylistPanel* panel = window().playlistPanel();
        PlaylistDrawerScrim* scrim = window().playlistDrawerScrim();
        QImage last;
        return QTest::qWaitFor(
            [&] {
                const QAbstractAnimation* fade = scrim->fadeAnimation();
                const bool settled = AppearanceSettings::instance()->liquidGlassProgress() >= 1.0
                    && panel->x() == page->width() - panel->width()
                    && (!fade || fade->state() != QAbstractAnimation::Running);
                const QImage now = LiquidGlass::captureScaled(page, page->rect(), page->controlBar()->widget(),
                                                              DrawerHost::kLiquidCaptureScale);
                const bool same = settled && !last.isNull() && now == last;
                last = now;
                return same;
            },
            10000);
    }

    // With liquid glass over the now-playing page, the queue drawer's glass
    // shows the page's picture but none of the page's controls that run
    // under the drawer (comments, desktop lyrics, volume, queue).
    void theGlassOverThePageLeavesOutThePagesControls()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        auto restore = qScopeGuard([] { AppearanceSettings::instance()->setLiquidGlassEnabled(false); });
        openQueueOverThePage();
        if (QTest::currentTestFailed())
            return;
        PlayerPage* page = window().playerPage();
        PlaylistPanel* panel = window().playlistPanel();
        const QRect region = panel->liquidGlassRegion();
        const QImage glass = panel->liquidGlassImage();
        QVERIFY(!glass.isNull());
        // The same strip with everything up to the scrim, controls included.
        const QImage withControls = LiquidGlass::captureScaled(page, region, window().playlistDrawerScrim(),
                                                               DrawerHost::kLiquidCaptureScale)
                                        .convertToFormat(glass.format());
        QCOMPARE(withControls.size(), glass.size());

        // How far the lightest and darkest pixels of `rect` (page
        // coordinates) lie apart in `image` of the strip.
        const auto spread = [&region](const QImage& image, const QRect& rect) {
            const double sx = double(image.width()) / region.width();
            const double sy = double(image.height()) / region.height();
            const QRect r = QRect(QPoint(int((rect.left() - region.left()) * sx), int((rect.top() - region.top()) * sy)),
                                  QPoint(int((rect.right() - region.left()) * sx), int((rect.bottom() - region.top()) * sy)))
                                .intersected(image.rect());
            int lightest = 0;
            int darkest = 255;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const int v = qGray(image.pixel(x, y));
                    lightest = std::max(lightest, v);
                    darkest = std::min(darkest, v);
                }
            }
            return lightest - darkest;
        };
        const QStringList underTheDrawer{QStringLiteral("ppCommentsBtn"), QStringLiteral("ppDesktopLrcBtn"),
                                         QStringLiteral("ppVolumeBtn"), QStringLiteral("ppPlaylistBtn")};
        for (const QString& name : underTheDrawer) {
            auto* button = page->findChild<QPushButton*>(name);
            QVERIFY2(button && button->isVisible(), qPrintable(name));
            const QRect place(button->mapTo(page, QPoint(0, 0)), button->size());
            QVERIFY2(region.contains(place), qPrintable(name));
            QVERIFY2(spread(withControls, place) > 100, qPrintable(name)); // the icon's strokes
            QVERIFY2(spread(glass, place) < 30, qPrintable(name));
        }
    }

    // The queue drawer's glass over the now-playing page is refreshed while
    // it is on screen only: minimised, the window captures nothing; back, it
    // catches up at once and goes on.
    void theGlassRestsWhileTheWindowIsMinimised()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        auto restore = qScopeGuard([] { AppearanceSettings::instance()->setLiquidGlassEnabled(false); });
        openQueueOverThePage();
        if (QTest::currentTestFailed())
            return;
        PlaylistPanel* panel = window().playlistPanel();
        const QTimer* refresh = window().drawerHost()->refreshTimer();
        QVERIFY(refresh->isActive());
        QLabel* marker = markerUnderTheDrawer();
        marker->show();

        for (int round = 0; round < 2; ++round) {
            window().setWindowState(Qt::WindowMinimized);
            QVERIFY(!refresh->isActive());
            // Nothing the window is told meanwhile wakes it.
            AppearanceSettings::instance()->setLiquidGlassEnabled(false);
            AppearanceSettings::instance()->setLiquidGlassEnabled(true);
            window().drawerHost()->onLiquidGlassChanged(true);
            QVERIFY(!refresh->isActive());
            const qint64 before = panel->liquidGlassImage().cacheKey();
            // The page changes behind the drawer meanwhile.
            marker->setPixmap(filled(round == 0 ? Qt::blue : Qt::green));
            window().setWindowState(Qt::WindowNoState);
            QVERIFY(refresh->isActive());
            QVERIFY(panel->liquidGlassImage().cacheKey() != before);
        }

        // Closed, it stays at rest through another minimise.
        window().hidePlaylistDrawer();
        QVERIFY(!refresh->isActive());
        window().setWindowState(Qt::WindowMinimized);
        window().setWindowState(Qt::WindowNoState);
        QVERIFY(!refresh->isActive());
    }

    // While a track plays the glass over the now-playing page is kept fresh
    // by its timer, which captures the page only after something was
    // painted under the glass: it follows a change behind it, and a page at
    // rest under it is not captured again.
    void theGlassCapturesThePageOnlyAfterItChanged()
    {
        const QString tone = AudioFixtures::tone(m_files.path(), QStringLiteral("Glass - Tone"), 30, 330);
        QVERIFY(!tone.isEmpty());
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        auto restore = qScopeGuard([this] {
            window().engine()->stop();
            AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        });
        window().postOpenAudioFile(tone);
        QTRY_VERIFY_WITH_TIMEOUT(window().engine()->playbackState() == PlayerEngine::Playing, 15000);
        openQueueOverThePage();
        if (QTest::currentTestFailed())
            return;
        QTimer* refresh = window().drawerHost()->refreshTimer();
        QVERIFY(refresh->isActive());
        QLabel* marker = markerUnderTheDrawer();
        const QPoint spot = marker->geometry().center();
        const auto redAtSpot = [&] {
            const QColor shown = window().grab().toImage().pixelColor(window().playerPage()->mapTo(&window(), spot));
            return shown.red() > shown.green() + 40;
        };
        QVERIFY(!redAtSpot());
        marker->show();
        QTRY_VERIFY_WITH_TIMEOUT(redAtSpot(), 10000);

        // At rest: once a tick went by without painting the drawer (its
        // glass has taken the marker in), the next ticks find nothing to
        // capture: the marker is not painted again (a capture paints it off
        // screen).
        PaintRecorder paints(&window());
        QSignalSpy ticks(refresh, &QTimer::timeout);
        const auto nextTick = [&] {
            paints.clear();
            ticks.clear();
            return QTest::qWaitFor([&] { return !ticks.isEmpty(); }, 10000) && paints.flush();
        };
        QVERIFY(QTest::qWaitFor([&] { return nextTick() && paints.paintedBy(window().playlistPanel()).isEmpty(); },
                                15000));
        paints.clear();
        ticks.clear();
        QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 4; }, 10000));
        QVERIFY2(paints.paintedBy(marker).isEmpty(), "the page at rest was captured again");

        // A change behind it is followed again.
        marker->setPixmap(filled(Qt::green));
        QTRY_VERIFY_WITH_TIMEOUT(!redAtSpot(), 10000);
    }

    // Over the now-playing page the glass follows what moves behind it, and
    // only that: a refresh that finds the page unchanged repaints nothing; a
    // change under a few rows repaints that band of the drawer, whose glass
    // then shows it.
    void theGlassFollowsOnlyWhatMovesBehindIt()
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        auto restore = qScopeGuard([] { AppearanceSettings::instance()->setLiquidGlassEnabled(false); });
        openQueueOverThePage();
        if (QTest::currentTestFailed())
            return;
        PlaylistPanel* panel = window().playlistPanel();
        QWidget* marker = markerUnderTheDrawer();
        const QPoint spot = marker->geometry().center();
        const auto shownAtSpot = [&] {
            return window().grab().toImage().pixelColor(window().playerPage()->mapTo(&window(), spot));
        };
        window().drawerHost()->refreshPlaylistDrawerBackdrop();
        PaintRecorder paints(&window());
        QVERIFY(paints.flush());
        const QColor before = shownAtSpot();

        // Once what lies behind has come to rest (on a loaded machine an
        // opening or a page's motion may still be settling) and the glass has
        // taken it in, a refresh finds the page unchanged and repaints
        // nothing. (The capture itself paints the page's strip off screen.)
        QVERIFY(behindTheQueueAtRest());
        window().drawerHost()->refreshPlaylistDrawerBackdrop();
        QVERIFY(paints.flush());
        paints.clear();
        window().drawerHost()->refreshPlaylistDrawerBackdrop();
        QVERIFY(paints.flush());
        QVERIFY2(paints.paintedBy(panel).isEmpty() && paints.paintedBy(window().playlistDrawerScrim()).isEmpty(),
                 "an unchanged page repainted the drawer or the scrim");

        marker->show();
        paints.clear();
        window().drawerHost()->refreshPlaylistDrawerBackdrop();
        QVERIFY(paints.flush());
        const QRect band = paints.paintedBy(panel).boundingRect();
        const QRect markerInWindow(window().playerPage()->mapTo(&window(), marker->pos()), marker->size());
        QVERIFY2(band.contains(QRect(panel->mapTo(&window(), QPoint(0, markerInWindow.top())),
                                     QSize(panel->width(), marker->height()))),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(band.x()).arg(band.y()).arg(band.width()).arg(band.height())));
        QVERIFY2(band.height() < panel->height() / 3, qPrintable(QString::number(band.height())));
        QVERIFY(paints.paintedBy(window().playlistDrawerScrim()).isEmpty());
        // The glass shows the red block behind it, tinted.
        const QColor after = shownAtSpot();
        QVERIFY2(after.red() > before.red() + 40 && after.red() > after.green() + 40,
                 qPrintable(before.name() + QLatin1Char(' ') + after.name()));
    }

    // A drawer opened while the page slides out lands on the window's content
    // once the page is gone, not on the hidden page.
    void aDrawerOpenedWhileThePageSlidesOutStaysInSight_data() { eachDrawer(); }

    void aDrawerOpenedWhileThePageSlidesOutStaysInSight()
    {
        QFETCH(int, which);
        QWidget* panel = drawer(Drawer(which));
        QWidget* central = window().centralWidget();
        window().openPlayerPage();
        QTRY_COMPARE(window().playerPage()->pos(), QPoint(0, 0));
        window().closePlayerPage();
        open(Drawer(which));
        QTRY_VERIFY(!window().isPlayerPageOpen());

        QCOMPARE(panel->parentWidget(), central);
        QTRY_COMPARE(panel->geometry(), QRect(central->width() - panel->width(), 0, panel->width(), central->height()));
        const QRect bar = globalRect(window().playerBar());
        QVERIFY(isOrContains(panel, topmostAt(QPoint(globalRect(panel).center().x(), bar.center().y()))));
        QVERIFY(!progressLine()->isVisible());
        if (which == Queue) {
            // With its scrim behind it, dressed for the content, not the page.
            PlaylistDrawerScrim* scrim = window().playlistDrawerScrim();
            QCOMPARE(scrim->parentWidget(), central);
            QVERIFY(scrim->isVisible() && !scrim->overPlayerPage);
            QVERIFY(!window().playlistPanel()->fullPlayerMode());
        }
        close(Drawer(which));
        QTRY_VERIFY(panel->isHidden());
        QVERIFY(progressLine()->isVisible());
    }
};

QTEST_MAIN(TestDrawerHost)
#include "tst_drawerhost.moc"

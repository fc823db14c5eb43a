#include "library/PlaylistDatabase.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/RecentPage.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/PlayerPageOverlay.h"
#include "shell/TitleBar.h"
#include "support/FakeMusicService.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

// The keyboard on the main window's layers: while the now-playing page or the
// play-queue drawer is shown over the rest, Tab and Backtab go round what is
// shown (the page's own buttons included) and nothing it covers takes the
// focus or a key; Escape closes the layer and the focus goes back where it
// was.
class TestFocusScope : public QObject
{
    Q_OBJECT

    enum Layer { Page, Queue, QueueOverPage };

    FakeMusicService m_service;
    std::unique_ptr<MainWindow> m_window;

    MainWindow& window() { return *m_window; }

    static bool within(const QWidget* root, const QWidget* widget)
    {
        return widget && (widget == root || root->isAncestorOf(widget));
    }

    // A key as the user presses it: to whatever holds the focus.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at ? at : &window(), Qt::Key(key), modifiers);
    }

    void openPage()
    {
        window().openPlayerPage();
        QTRY_COMPARE(window().playerPage()->pos(), QPoint(0, 0));
    }

    void openQueue()
    {
        window().showPlaylistDrawer();
        PlaylistPanel* panel = window().playlistPanel();
        QTRY_COMPARE(panel->x(), panel->parentWidget()->width() - panel->width());
    }

    QWidget* open(Layer layer)
    {
        if (layer != Queue)
            openPage();
        if (layer == Page)
            return window().playerPage();
        openQueue();
        return window().playlistPanel();
    }

    // Tab (or Backtab) pressed until the focus comes back to the first control
    // it reached, or leaves `root`; the controls in the order reached.
    QWidgetList walk(const QWidget* root, bool forward)
    {
        QWidgetList reached;
        for (int i = 0; i < 200; ++i) {
            if (forward)
                press(Qt::Key_Tab);
            else
                press(Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget* at = QApplication::focusWidget();
            if (!reached.isEmpty() && at == reached.first())
                return reached;
            reached << at;
            if (!within(root, at) || !at->isVisible())
                return reached;
        }
        return reached;
    }

    void showWindow()
    {
        window().resize(1200, 800);
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
        for (int id = 1; id <= 3; ++id) {
            MusicInfo song;
            song.id = id;
            song.title = QStringLiteral("Recent %1").arg(id);
            song.artist = QStringLiteral("A");
            song.duration = 180;
            PlaylistDatabase::instance()->recordRecentPlay(song);
        }
    }

    void init()
    {
        TestSession::signIn(QString());
        m_window = TestWindow::create();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        window().playerPageOverlay()->setSlideMs(1);
        showWindow();
    }

    void cleanup() { m_window.reset(); }

    // Round the layer both ways: every stop lies in the layer and is shown,
    // and the round closes on itself.
    void tabGoesRoundTheShownLayerOnly_data()
    {
        QTest::addColumn<int>("layer");
        QTest::newRow("now-playing page") << int(Page);
        QTest::newRow("queue drawer") << int(Queue);
        QTest::newRow("queue drawer over the page") << int(QueueOverPage);
    }

    void tabGoesRoundTheShownLayerOnly()
    {
        QFETCH(int, layer);
        const QWidget* root = open(Layer(layer));
        QVERIFY(within(root, QApplication::focusWidget()));
        for (const bool forward : {true, false}) {
            const QWidgetList reached = walk(root, forward);
            QVERIFY(!reached.isEmpty());
            for (const QWidget* at : reached) {
                QVERIFY2(within(root, at) && at->isVisible(),
                         qPrintable(QStringLiteral("Tab reached %1 (%2) outside the layer")
                                        .arg(at ? at->objectName() : QStringLiteral("nothing"),
                                             at ? QString::fromLatin1(at->metaObject()->className()) : QString())));
            }
            // The page's own controls are on the round.
            if (layer == Page) {
                for (const char* name : {"playerBackBtn", "ppPlayBtn", "ppPlaylistBtn"}) {
                    const QWidget* control = root->findChild<QWidget*>(QString::fromLatin1(name));
                    QVERIFY2(control && reached.contains(control), name);
                }
            }
            // Round once more: it came back to where it began.
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), reached.value(1, reached.first()));
        }
    }

    // A recent play clicked (so Space would play it), then the page opened
    // over it: neither Space nor a covered control focusing itself reaches
    // the covered page.
    void theCoveredPageTakesNoKeyAndNoFocus()
    {
        window().switchPage(window().recentPage());
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().recentPage());
        SongListWidget* list = window().recentPage()->scaffold()->list();
        QTRY_VERIFY(list->cardForRow(0) && list->cardForRow(0)->isVisible());
        QVERIFY(LayoutSettle::wait(list));
        QTest::mouseClick(list->cardForRow(0), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), list);
        QSignalSpy played(window().recentPage()->scaffold(), &SongPageScaffold::playRequested);

        openPage();
        PlayerPage* page = window().playerPage();
        QVERIFY(within(page, QApplication::focusWidget()));
        press(Qt::Key_Space);
        press(Qt::Key_Return);
        QCOMPARE(played.size(), 0);

        // A covered control that takes the focus passes it on to the page.
        window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"))->setFocus(Qt::OtherFocusReason);
        QVERIFY(within(page, QApplication::focusWidget()));
        // So does a focused control of the page as it hides.
        press(Qt::Key_Tab);
        QWidget* reached = QApplication::focusWidget();
        QVERIFY(within(page, reached) && reached != page);
        reached->hide();
        QVERIFY(within(page, QApplication::focusWidget()));
        reached->show();
    }

    // Escape closes the queue drawer, and the focus goes back to the control
    // that opened it; over the now-playing page a second Escape closes the
    // page, and the focus goes back to the page underneath.
    void escapeClosesTheLayerAndTheFocusGoesBack_data()
    {
        QTest::addColumn<bool>("overPage");
        QTest::newRow("over the pages") << false;
        QTest::newRow("over the now-playing page") << true;
    }

    void escapeClosesTheLayerAndTheFocusGoesBack()
    {
        QFETCH(bool, overPage);
        QWidget* underPage = window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"));
        underPage->setFocus(Qt::OtherFocusReason);
        if (overPage)
            openPage();
        QWidget* host = overPage ? static_cast<QWidget*>(window().playerPage()) : window().playerBar();
        QPushButton* queueButton =
            host->findChild<QPushButton*>(overPage ? QStringLiteral("ppPlaylistBtn") : QStringLiteral("pbPlaylistBtn"));
        QVERIFY(queueButton && queueButton->isVisible());
        queueButton->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Return);
        PlaylistPanel* panel = window().playlistPanel();
        QVERIFY(panel->isOpen());
        QVERIFY(within(panel, QApplication::focusWidget()));
        press(Qt::Key_Tab);
        QVERIFY(within(panel, QApplication::focusWidget()));

        press(Qt::Key_Escape);
        QVERIFY(!panel->isOpen());
        QCOMPARE(QApplication::focusWidget(), queueButton);
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(QApplication::focusWidget(), queueButton);
        if (!overPage)
            return;

        QVERIFY(window().isPlayerPageOpen());
        press(Qt::Key_Escape);
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QTRY_VERIFY(!window().playerPage()->isVisible());
        QCOMPARE(QApplication::focusWidget(), underPage);
    }
};

QTEST_MAIN(TestFocusScope)
#include "tst_focusscope.moc"

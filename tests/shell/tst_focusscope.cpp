#include "account/NotificationPanel.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/CommentPanel.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/PlaylistItemCard.h"
#include "playback/PlaylistManager.h"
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
#include "shell/KeyboardFocus.h"
#include "shell/TitleBar.h"
#include "support/FakeMusicService.h"
#include "support/FakeNotificationFeed.h"
#include "support/FakePlaylistReplies.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

// The keyboard on the main window's layers: while the now-playing page, a
// drawer (play queue, comments, notifications) or the add-to-playlist dialog
// is shown over the rest, Tab and Backtab go round what is shown (the page's
// own buttons included) and nothing it covers takes the focus or a key;
// Escape closes the layer and the focus goes back where it was.
class TestFocusScope : public QObject
{
    Q_OBJECT

    enum Layer { Page, Queue, QueueOverPage };

    FakeMusicService m_service;
    FakeNotificationFeed m_feed{8, 3};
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

    // A new window, signed in with `token` (signed out when empty).
    void makeWindow(const QString& token)
    {
        m_window.reset();
        TestSession::signIn(token);
        m_window = TestWindow::create();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        window().playerPageOverlay()->setSlideMs(1);
        showWindow();
    }

    // The signed-in user's playlists, as the add-to-playlist dialog lists them.
    void servePlaylists(int count)
    {
        QJsonArray list;
        for (int i = 1; i <= count; ++i)
            list.append(FakePlaylistReplies::playlist(200 + i, QStringLiteral("List %1").arg(i), i));
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakePlaylistReplies::list(list));
    }

    static MusicInfo song(int id)
    {
        MusicInfo info;
        info.id = id;
        info.title = QStringLiteral("Song %1").arg(id);
        info.artist = QStringLiteral("A");
        info.duration = 180;
        return info;
    }

    AddToPlaylistDialog* addDialog() { return window().findChild<AddToPlaylistDialog*>(); }

    // Whether what the user sees at the middle of `w` is `w` (or lies in it)
    // and lies in `layer`: it is shown, not covered, and in view.
    bool seenAt(const QWidget* w, const QWidget* layer)
    {
        const QPoint middle = window().mapFromGlobal(w->mapToGlobal(w->rect().center()));
        QWidget* top = window().childAt(middle);
        return within(w, top) && within(layer, top);
    }

    enum Opener { QueueButton, CommentsButton, Bell, AddToPlaylistButton };

    QWidget* opener(Opener which)
    {
        switch (which) {
        case QueueButton:
            return window().playerBar()->findChild<QWidget*>(QStringLiteral("pbPlaylistBtn"));
        case CommentsButton:
            return window().playerPage()->findChild<QWidget*>(QStringLiteral("ppCommentsBtn"));
        case Bell:
            return window().titleBar()->findChildren<QPushButton*>(QStringLiteral("tbIconBtn")).value(0);
        case AddToPlaylistButton:
            return window().playerBar()->findChild<QWidget*>(QStringLiteral("pbAddToPlaylistBtn"));
        }
        return nullptr;
    }

    QWidget* layerOf(Opener which)
    {
        switch (which) {
        case QueueButton:
            return window().playlistPanel();
        case CommentsButton:
            return window().commentPanel();
        case Bell:
            return window().notificationPanel();
        case AddToPlaylistButton:
            return addDialog();
        }
        return nullptr;
    }

    bool layerOpen(Opener which)
    {
        switch (which) {
        case QueueButton:
            return window().playlistPanel()->isOpen();
        case CommentsButton:
            return window().commentPanel()->isOpen();
        case Bell:
            return window().notificationPanel()->isOpen();
        case AddToPlaylistButton:
            return addDialog() && !addDialog()->isClosing();
        }
        return false;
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

    void init() { makeWindow(QString()); }

    void cleanup()
    {
        // Keyboard use is the program's, not the window's: the next window
        // starts as after a click.
        if (m_window && m_window->isVisible())
            QTest::mouseClick(m_window->pageStack(), Qt::LeftButton, {}, QPoint(4, 4));
        m_window.reset();
        TestSession::signIn(QString());
        PlaylistManager::instance()->clearPlaylist();
    }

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

    // Each layer opened from the keyboard as a user opens it (Tab to its
    // button, Enter): it takes the focus, and no ring marks the layer itself;
    // Tab and Backtab go round its own controls only, each shown, in view and
    // not covered; Escape closes it and the focus goes back to the button.
    void everyLayerHoldsTheKeyboard_data()
    {
        QTest::addColumn<int>("opener");
        QTest::addColumn<bool>("overPage");
        QTest::newRow("queue drawer") << int(QueueButton) << false;
        QTest::newRow("comment drawer over the now-playing page") << int(CommentsButton) << true;
        QTest::newRow("notification drawer") << int(Bell) << false;
        QTest::newRow("add-to-playlist dialog") << int(AddToPlaylistButton) << false;
    }

    void everyLayerHoldsTheKeyboard()
    {
        QFETCH(int, opener);
        QFETCH(bool, overPage);
        const Opener which = Opener(opener);
        if (which == Bell || which == AddToPlaylistButton) {
            m_feed.install(m_service);
            servePlaylists(12);
            makeWindow(QStringLiteral("demo-token"));
        }
        for (int id = 1; id <= 3; ++id)
            PlaylistManager::instance()->addToPlaylist(song(100 + id));
        window().playerBar()->setCurrentMusicId(101);
        if (overPage)
            openPage();
        QWidget* button = this->opener(which);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        QVERIFY(LayoutSettle::wait(&window()));

        // Reached by Tab from the control before it, then pressed by Enter.
        button->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        press(Qt::Key_Return);
        QTRY_VERIFY(layerOpen(which));
        QWidget* layer = layerOf(which);
        QVERIFY(layer);
        // A drawer at rest at its open place.
        if (which != AddToPlaylistButton)
            QTRY_COMPARE(layer->x(), layer->parentWidget()->width() - layer->width());
        if (which == Bell)
            QTRY_VERIFY(window().notificationPanel()->isLoaded());
        if (which == AddToPlaylistButton)
            QTRY_VERIFY(layer->findChild<QWidget*>(QStringLiteral("playlistAddRow_212")));
        QVERIFY(LayoutSettle::wait(&window()));
        QVERIFY(within(layer, QApplication::focusWidget()));
        // The layer holds the focus unmarked: no ring round it (or round the
        // whole window's middle).
        QVERIFY(KeyboardFocus::instance());
        QVERIFY(KeyboardFocus::instance()->ringTarget() != layer);

        for (const bool forward : {true, false}) {
            const QWidgetList reached = walk(layer, forward);
            QVERIFY(reached.size() >= 2);
            for (const QWidget* at : reached) {
                const QString name = at ? at->objectName() + QLatin1Char(' ')
                                              + QString::fromLatin1(at->metaObject()->className())
                                        : QStringLiteral("nothing");
                QVERIFY2(within(layer, at) && at->isVisible(), qPrintable(QStringLiteral("Tab reached %1 outside the layer").arg(name)));
            }
            // Every stop in view when reached: walk again, looking at each.
            for (int i = 0; i < reached.size(); ++i) {
                QWidget* at = QApplication::focusWidget();
                const QWidget* shown = window().childAt(window().mapFromGlobal(at->mapToGlobal(at->rect().center())));
                QVERIFY2(seenAt(at, layer),
                         qPrintable(QStringLiteral("%1 (%2) is not seen where it is: %3 (%4) is")
                                        .arg(at->objectName(), QString::fromLatin1(at->metaObject()->className()),
                                             shown ? shown->objectName() : QStringLiteral("nothing"),
                                             shown ? QString::fromLatin1(shown->metaObject()->className()) : QString())));
                if (forward)
                    press(Qt::Key_Tab);
                else
                    press(Qt::Key_Backtab, Qt::ShiftModifier);
                QCoreApplication::processEvents();
            }
            if (which == AddToPlaylistButton) {
                // Its playlist rows are on the round.
                QVERIFY(reached.contains(layer->findChild<QWidget*>(QStringLiteral("playlistAddRow_201"))));
            }
        }

        press(Qt::Key_Escape);
        QTRY_VERIFY(!layerOpen(which));
        QCOMPARE(QApplication::focusWidget(), button);
        if (which != AddToPlaylistButton)
            QTRY_VERIFY(!layer->isVisible());
        else
            QTRY_VERIFY(!addDialog());
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // A song added to a playlist with the keyboard alone: the dialog's rows
    // are reached by Tab, the arrow keys move between them (scrolled into
    // view), Enter adds the song to the row's playlist and the dialog closes,
    // giving the focus back to the button that opened it.
    void addToPlaylistByKeyboardAlone()
    {
        m_service.on("POST", QStringLiteral("/api/user/playlist/music/add"), FakePlaylistReplies::added());
        servePlaylists(12);
        makeWindow(QStringLiteral("demo-token"));
        window().playerBar()->setCurrentMusicId(101);
        QWidget* button = opener(AddToPlaylistButton);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        button->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Tab);
        press(Qt::Key_Return);
        QTRY_VERIFY(addDialog());
        AddToPlaylistDialog* dialog = addDialog();
        QTRY_VERIFY(dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_212")));
        QVERIFY(LayoutSettle::wait(dialog));

        // Tab to the first playlist row, then down to the last one.
        QWidget* first = dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_201"));
        for (int i = 0; i < 10 && QApplication::focusWidget() != first; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        QCOMPARE(KeyboardFocus::instance()->ringTarget(), first);
        for (int i = 0; i < 11; ++i)
            press(Qt::Key_Down);
        QWidget* last = dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_212"));
        QCOMPARE(QApplication::focusWidget(), last);
        QCOMPARE(KeyboardFocus::instance()->ringTarget(), last);
        auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("playlistAddScroll"));
        QVERIFY(scroll);
        const QRect inView(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        QVERIFY2(scroll->viewport()->rect().contains(inView),
                 qPrintable(QStringLiteral("row at %1 in a %2 px viewport").arg(inView.top()).arg(scroll->viewport()->height())));
        press(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_211")));

        const QString add = QStringLiteral("/api/user/playlist/music/add");
        QVERIFY(m_service.requestsTo(add).isEmpty());
        press(Qt::Key_Return);
        QTRY_COMPARE(m_service.requestsTo(add).size(), 1);
        QVERIFY2(m_service.requestsTo(add).first().body.contains("211"), m_service.requestsTo(add).first().body.constData());
        QTRY_VERIFY(!addDialog());
        QCOMPARE(QApplication::focusWidget(), button);
    }

    // The queue drawer's rows from the keyboard, as a song list's: Tab
    // reaches the list, whose row shows the ring; the arrow keys move it,
    // Enter plays it, the Menu key opens its menu and Delete takes it out.
    void queueRowsByKeyboard()
    {
        QList<MusicInfo> songs;
        for (int id = 1; id <= 12; ++id) {
            songs << song(300 + id);
        }
        QVERIFY(PlaylistManager::instance()->addAllToPlaylist(songs));
        QWidget* button = opener(QueueButton);
        button->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Tab);
        press(Qt::Key_Return);
        PlaylistPanel* panel = window().playlistPanel();
        QTRY_COMPARE(panel->x(), panel->parentWidget()->width() - panel->width());
        auto* list = panel->findChild<QScrollArea*>(QStringLiteral("ppScroll"));
        QVERIFY(list);
        for (int i = 0; i < 12 && QApplication::focusWidget() != list; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        // The cards shown (they have no meta-object of their own).
        const auto cards = [panel] {
            QList<PlaylistItemCard*> shown;
            for (QWidget* w : panel->findChildren<QWidget*>()) {
                if (auto* card = dynamic_cast<PlaylistItemCard*>(w); card && card->isVisible())
                    shown << card;
            }
            return shown;
        };
        const auto markedRows = [&cards] {
            QList<int> rows;
            for (PlaylistItemCard* card : cards()) {
                if (card->keyboardCurrent)
                    rows << card->index;
            }
            return rows;
        };
        QCOMPARE(panel->keyboardRow(), 0);
        QCOMPARE(markedRows(), QList<int>{0});

        // Down to the last row: marked, and in view.
        for (int i = 0; i < 11; ++i)
            press(Qt::Key_Down);
        QCOMPARE(panel->keyboardRow(), 11);
        QCOMPARE(markedRows(), QList<int>{11});
        PlaylistItemCard* last = nullptr;
        for (PlaylistItemCard* card : cards()) {
            if (card->index == 11)
                last = card;
        }
        QVERIFY(last);
        QVERIFY(list->viewport()->rect().contains(QRect(last->mapTo(list->viewport(), QPoint(0, 0)), last->size())));
        press(Qt::Key_Up);
        QCOMPARE(panel->keyboardRow(), 10);

        QSignalSpy play(panel, &PlaylistPanel::playRequested);
        press(Qt::Key_Return);
        QCOMPARE(play.size(), 1);
        QCOMPARE(play.first().first().toInt(), 311);

        press(Qt::Key_Menu);
        QTRY_VERIFY(qobject_cast<SongContextMenuPopup*>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(panel->isOpen());

        press(Qt::Key_Delete);
        QTRY_COMPARE(PlaylistManager::instance()->playlist().size(), 11);
        for (const MusicInfo& song : PlaylistManager::instance()->playlist())
            QVERIFY(song.id != 311);
        QCOMPARE(QApplication::focusWidget(), list);

        // A click on the list marks no row.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(markedRows().isEmpty());
    }
};

QTEST_MAIN(TestFocusScope)
#include "tst_focusscope.moc"

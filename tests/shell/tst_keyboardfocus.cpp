/*
 * Drives the real main window with simulated keys and clicks, and checks where the focus goes,
 * what the keys do and when the focus ring shows. init builds a fresh window on the fake service
 * for each test and each data row, and cleanup clicks once to end the keyboard state that windows
 * share through KeyboardFocus, then destroys the window. A test calls showWindow before it sends
 * keys, since focus needs an active window, and searchFor when it needs a filled song list.
 * tabUntil walks the focus chain as a user would, and shot with clearlyDifferent turns a visible
 * focus into a pixel count.
 */
#include "account/GeneralSettingsCard.h"
#include "account/SettingsPage.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/SearchPage.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/VolumePopup.h"
#include "shell/KeyboardFocus.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/PlayerPageOverlay.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"
#include "shell/Toast.h"
#include "support/FakeMusicService.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"
#include "support/WindowKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

const QString kSongs = QStringLiteral("/api/music/search");

QJsonArray songs(int count)
{
    QJsonArray list;
    // Ids start at 101, so row r of the list holds id 101 + r: row 1 is 102 and row 29 is 130. The
    // playback checks below count on this.
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("id"), 100 + i},
                                {QStringLiteral("title"), QStringLiteral("Song %1").arg(i)},
                                {QStringLiteral("artist"), QStringLiteral("A")},
                                {QStringLiteral("duration"), 180}});
    return list;
}

QString text(const char* key)
{
    // Button captions are compared through the same translation lookup the program offers, so a
    // test does not depend on one language.
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Pixels that differ clearly (a channel by more than 48) between two pictures
// of one size.
int clearlyDifferent(const QImage& a, const QImage& b)
{
    // Pictures of different sizes have no matching pixels. The -1 is below any outline length, so
    // the caller's check fails instead of passing by chance.
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // The largest of the four channel differences decides, and a pixel counts once at
            // most. A red that moves by 50 counts even if the rest is equal; a move of exactly 48
            // does not.
            const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                    std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
            if (d > 48)
                ++count;
        }
    }
    return count;
}

} // namespace

// The main window with the keyboard alone: Tab reaches every control of the
// player bar, the song list takes the focus and plays its rows with the arrow
// keys and Enter, Escape leaves batch mode, Enter presses the sidebar's
// entries, and every control shows clearly that it holds the focus.
class TestKeyboardFocus : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Owned here and replaced by init before each test and each data row. window() dereferences it
    // unchecked, so it must hold a window whenever a helper runs.
    std::unique_ptr<MainWindow> m_window;

    MainWindow& window() { return *m_window; }

    void showWindow()
    {
        window().resize(1200, 800);
        window().show();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus checks have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&window()));
    }

    // Presses Tab on whatever holds the focus until `found` says yes or the
    // focus comes round to where it started; true when found.
    bool tabUntil(const std::function<bool(QWidget*)>& found, int limit = 400)
    {
        QWidget* start = QApplication::focusWidget();
        // The focus is read anew on each pass, as each Tab moves it; without any focus the key
        // goes to the window. `found` is asked before the test for a full round, so the starting
        // widget can itself be found at the end of a round. Being still at the start after the
        // very first Tab is tolerated (i is 0). The limit ends a walk that circles without meeting
        // its start again.
        for (int i = 0; i < limit; ++i) {
            QWidget* at = QApplication::focusWidget();
            QTest::keyClick(at ? at : &window(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now && found(now))
                return true;
            if (!now || (now == start && i > 0))
                return false;
        }
        return false;
    }

    bool tabTo(QWidget* target)
    {
        // `found` is asked only after a Tab, so a target that already holds the focus is reached
        // by a whole round of the chain.
        return tabUntil([target](QWidget* w) { return w == target; });
    }

    // What the window shows of `widget` and a few pixels around it.
    QImage shot(QWidget* widget)
    {
        // The picture is taken from the window and not from the widget, so that a mark drawn
        // outside the widget's own edges, or by something lying over it, is in the shot too.
        const QRect r(widget->mapTo(&window(), QPoint(0, 0)), widget->size());
        return window().grab(r.adjusted(-4, -4, 4, 4)).toImage();
    }

    QPushButton* navEntry(const QString& key)
    {
        // The entries share one object name and are told apart by their "navKey" property. The
        // result is null if no entry has the key.
        for (QPushButton* b : window().sidebar()->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
            if (b->property("navKey").toString() == key)
                return b;
        }
        return nullptr;
    }

    QWidget* playerBarControl(const QString& name, int ink)
    {
        // Several controls can share a name: "pbCtrlBtn" is both previous and next, which differ
        // in "pbInk", 1 and 2. An ink of 0 takes the first control with the name.
        for (QWidget* w : window().playerBar()->findChildren<QWidget*>(name)) {
            if (ink == 0 || w->property("pbInk").toInt() == ink)
                return w;
        }
        return window().findChild<QWidget*>(name); // the seek bar floats in the window
    }

    QPushButton* searchRowButton(const char* key)
    {
        for (QPushButton* b : window().searchPage()->scaffold()->actionRow()->findChildren<QPushButton*>()) {
            if (b->text() == text(key))
                return b;
        }
        return nullptr;
    }

    void searchFor(const QString& query, int count)
    {
        // The answer is set up before Return is pressed, so the request sent by the search already
        // finds it.
        m_service.on("POST", kSongs,
                     FakeResponse::ok(QJsonObject{{QStringLiteral("total"), count},
                                                  {QStringLiteral("page"), 1},
                                                  {QStringLiteral("pageSize"), 50},
                                                  {QStringLiteral("results"), songs(count)}}));
        auto* edit = window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"));
        QVERIFY(edit);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, query);
        QTest::keyClick(edit, Qt::Key_Return);
        // The page opens, the results arrive and the switch ends at different moments. All three
        // are awaited, so that the caller's Tabs and clicks do not fall into a running page
        // switch.
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().searchPage());
        QTRY_COMPARE(window().searchPage()->songResults().size(), count);
        QTRY_VERIFY(!window().navigator()->isSwitching());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to be listening before it is handed on to prepare the program.
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init() { m_window = WindowKeys::signedInWindow(m_service); }

    void cleanup()
    {
        // Keyboard use is the program's, not the window's: the next window
        // starts as after a click.
        if (m_window && m_window->isVisible())
            QTest::mouseClick(m_window->pageStack(), Qt::LeftButton, {}, QPoint(4, 4));
        m_window.reset();
    }

    // Tab from the search field reaches each control of the player bar, and
    // Enter presses the buttons.
    void tabReachesThePlayerBar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ink");
        // Rows with `press` set go on to check that the control is a button and answers Return and
        // Space. The others end once the ring is on the control.
        QTest::addColumn<bool>("press");
        QTest::newRow("cover") << "pbCover" << 0 << false;
        QTest::newRow("play mode") << "pbPlayModeBtn" << 0 << true;
        QTest::newRow("previous") << "pbCtrlBtn" << 1 << true;
        QTest::newRow("play/pause") << "pbPlayBtn" << 0 << true;
        QTest::newRow("next") << "pbCtrlBtn" << 2 << true;
        QTest::newRow("seek bar") << "pbProgress" << 0 << false;
        QTest::newRow("quality") << "pbQualitySelector" << 0 << false;
        QTest::newRow("listen together") << "pbTogetherBtn" << 0 << false;
        QTest::newRow("share") << "pbShareBtn" << 0 << false;
        QTest::newRow("desktop lyrics") << "pbDesktopLrcBtn" << 0 << true;
        QTest::newRow("volume") << "pbVolumeBtn" << 0 << false;
        QTest::newRow("queue") << "pbPlaylistBtn" << 0 << true;
    }

    void tabReachesThePlayerBar()
    {
        QFETCH(QString, name);
        QFETCH(int, ink);
        QFETCH(bool, press);
        showWindow();
        QWidget* control = playerBarControl(name, ink);
        QVERIFY(control && control->isVisible());
        // Each row starts from the same place, the search field, so the walk to the control does
        // not depend on where the window puts its first focus.
        window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"))->setFocus(Qt::TabFocusReason);
        QVERIFY2(tabTo(control), qPrintable(name));
        QVERIFY(KeyboardFocus::instance());
        QCOMPARE(KeyboardFocus::instance()->ringTarget(), control);
        if (!press)
            return;
        auto* button = qobject_cast<QAbstractButton*>(control);
        QVERIFY(button);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The spy counts on: 1 after Return and 2 after Space, so each key must click exactly
        // once.
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicked.size(), 2);
    }

    // The arrow keys on the volume button change the volume and show it.
    void volumeAndSeekByKeys()
    {
        showWindow();
        PlayerBar* bar = window().playerBar();
        auto* volume = playerBarControl(QStringLiteral("pbVolumeBtn"), 0);
        QSlider* slider = bar->volumePopup()->slider();
        // A known start makes the steps exact: Up gives 55, two Downs give 45, and three PageDowns
        // have to reach 0. The last step must stop at 0 and not pass below it.
        slider->setValue(50);
        // Setting the slider directly must not open the popup; otherwise the check after the Up
        // key would prove nothing.
        QVERIFY(!bar->volumePopup()->isShown());
        volume->setFocus(Qt::TabFocusReason);
        QTest::keyClick(volume, Qt::Key_Up);
        QCOMPARE(slider->value(), 55);
        // The engine keeps the volume as a fraction. Rounding 100 times the value avoids comparing
        // floating point numbers for equality.
        QCOMPARE(std::lround(window().engine()->volume() * 100), 55L);
        QVERIFY(bar->volumePopup()->isShown());
        QTest::keyClick(volume, Qt::Key_Down);
        QTest::keyClick(volume, Qt::Key_Down);
        QCOMPARE(std::lround(window().engine()->volume() * 100), 45L);
        QCOMPARE(bar->volumePopup()->label()->text(), QStringLiteral("45%"));
        QTest::keyClick(volume, Qt::Key_PageDown);
        QTest::keyClick(volume, Qt::Key_PageDown);
        QTest::keyClick(volume, Qt::Key_PageDown);
        QCOMPARE(slider->value(), 0);
    }

    // A searched song played with the keyboard alone: Tab into the list, the
    // arrow keys move the current row, Enter plays it.
    void songRowsPlayWithTheKeyboard()
    {
        showWindow();
        searchFor(QStringLiteral("song"), 30);
        SongListWidget* list = window().searchPage()->scaffold()->list();
        QVERIFY(tabTo(list));
        QCOMPARE(list->currentRow(), 0);
        // Cards can appear a little after the results, and cardForRow may give null until then, so
        // this waits for the card as well as for its mark.
        QTRY_VERIFY(list->cardForRow(0) && list->cardForRow(0)->isKeyboardCurrent());

        // The current row goes 0, 1, 2 and back to 1. Going down twice and up once checks both
        // directions and leaves a row other than the first to play.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(list->cardForRow(1)->isKeyboardCurrent());
        QVERIFY(!list->cardForRow(0)->isKeyboardCurrent());

        QSignalSpy play(window().searchPage(), &SearchPage::playMusic);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(play.size(), 1);
        // Row 1 holds the second song, id 100 + 2, so this would catch a key that plays the first
        // row regardless of the current one.
        QCOMPARE(play.first().first().value<MusicInfo>().id, 102);

        // End goes to the last row and scrolls it into view.
        QTest::keyClick(list, Qt::Key_End);
        // Rows count from 0, so the last of 30 songs is row 29, with id 130.
        QCOMPARE(list->currentRow(), 29);
        SongCardWidget* last = list->cardForRow(29);
        QVERIFY(last && last->isVisible() && last->isKeyboardCurrent());
        // The card's rectangle is moved into the viewport's coordinates. contains() asks for the
        // whole card, so a row that is only partly scrolled in fails.
        const QRect inView(last->mapTo(list->scrollArea()->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(list->scrollArea()->viewport()->rect().contains(inView));
        // Key_Enter, the keypad's key, is a different code from Key_Return, and both have to play
        // the current row.
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(play.size(), 2);
        QCOMPARE(play.last().first().value<MusicInfo>().id, 130);

        // Leaving the list takes the ring off the row.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!last->isKeyboardCurrent());
    }

    // Batch mode by keyboard: Enter on "batch manage", Space ticks the current
    // row, Escape leaves, from the list and from the bar.
    void escapeLeavesBatchMode()
    {
        showWindow();
        searchFor(QStringLiteral("song"), 5);
        SongListWidget* list = window().searchPage()->scaffold()->list();
        BatchActionBar* bar = window().searchPage()->scaffold()->batchBar();
        QVERIFY(bar);
        // The pointer is used again after batch mode ends, as the same button comes back into view
        // then.
        QPushButton* manage = searchRowButton("batchManage");
        QVERIFY(manage);

        QVERIFY(tabTo(manage));
        QTest::keyClick(manage, Qt::Key_Return);
        QVERIFY(list->isBatchMode());
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(tabTo(list));
        // The spy is made once batch mode is on, so it sees only the change made by Space. The
        // argument of the signal is the number of ticked songs, here 1.
        QSignalSpy selection(list, &SongListWidget::batchSelectionChanged);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(selection.size(), 1);
        QCOMPARE(selection.last().first().toInt(), 1);
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!list->isBatchMode());
        QVERIFY(!bar->isVisible());
        QTRY_VERIFY(manage->isVisible());

        // Escape on a button of the bar.
        manage->setFocus(Qt::TabFocusReason);
        // This time batch mode is entered with Space, so both keys are seen to press the button.
        QTest::keyClick(manage, Qt::Key_Space);
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(tabTo(bar->selectAllButton()));
        // The key goes to a button and not to the list, so Escape has to act from inside the bar
        // too and end the mode of the list.
        QTest::keyClick(bar->selectAllButton(), Qt::Key_Escape);
        QVERIFY(!list->isBatchMode());
        QVERIFY(!bar->isVisible());
    }

    // Enter on a sidebar entry opens its page, like Space and a click.
    void enterOnASidebarEntryNavigates()
    {
        showWindow();
        QPushButton* settings = navEntry(QStringLiteral("settings"));
        QVERIFY(settings);
        QVERIFY(tabTo(settings));
        QTest::keyClick(settings, Qt::Key_Return);
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().settingsPage());
        QPushButton* home = navEntry(QStringLiteral("home"));
        QVERIFY(tabUntil([home](QWidget* w) { return w == home; }));
        // The way back uses the keypad's Enter, so both Enter codes are checked on the sidebar.
        QTest::keyClick(home, Qt::Key_Enter);
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().homePage());
    }

    // The ring shows only after a key that moves the focus: not at start,
    // nor as a clicked control hides and passes its focus on, nor for a page
    // switch (which marks no row of a song list as the keyboard's), nor as
    // the now-playing page is left by its chevron. Tab shows it; it follows
    // the focus the keyboard had as a control hides or a page opens, and a
    // click takes it away.
    void theRingFollowsOnlyTheKeyboard_data()
    {
        // `road` picks the branch to run and `ring` tells whether the keyboard should count as in
        // use at its end. The row titles serve only the test output.
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("ring");
        QTest::newRow("start") << "start" << false;
        QTest::newRow("click, then the control hides") << "click batch manage" << false;
        QTest::newRow("page switch back to a song list") << "page switch" << false;
        QTest::newRow("the page's chevron clicked") << "chevron" << false;
        QTest::newRow("Tab") << "tab" << true;
        QTest::newRow("Tab, then the control hides") << "tab, hide" << true;
        QTest::newRow("Tab, then a page switch") << "tab, page switch" << true;
        QTest::newRow("Tab, then a click") << "tab, click" << false;
    }

    void theRingFollowsOnlyTheKeyboard()
    {
        QFETCH(QString, road);
        QFETCH(bool, ring);
        showWindow();
        const auto tab = [this] {
            QWidget* at = QApplication::focusWidget();
            QTest::keyClick(at ? at : &window(), Qt::Key_Tab);
        };
        // Set only on the two page switch roads; on the others it stays null and the row check at
        // the end is passed over.
        SongListWidget* list = nullptr;
        if (road == u"click batch manage") {
            searchFor(QStringLiteral("song"), 3);
            QPushButton* manage = searchRowButton("batchManage");
            QVERIFY(manage);
            QTest::mouseClick(manage, Qt::LeftButton);
            // The button hides itself after the click and Qt hands its focus to another widget.
            // The checks below must run after that, as this hand-over is what must not bring up a
            // ring.
            QTRY_VERIFY(!manage->isVisible());
        } else if (road == u"page switch" || road == u"tab, page switch") {
            searchFor(QStringLiteral("song"), 5);
            list = window().searchPage()->scaffold()->list();
            QTRY_VERIFY(list->cardForRow(0));
            // A click goes to the card's place at that moment, so the layout has to come to rest
            // first.
            QVERIFY(LayoutSettle::wait(list));
            if (road == u"page switch")
                QTest::mouseClick(list->cardForRow(0), Qt::LeftButton);
            else
                QVERIFY(tabTo(list));
            // Both roads now have the focus on the same list and differ only in whether a click or
            // Tab brought it there. The ring has to depend on that alone.
            QCOMPARE(QApplication::focusWidget(), list);
            window().switchPage(window().homePage());
            QTRY_COMPARE(window().pageStack()->currentWidget(), window().homePage());
            if (road == u"page switch") {
                window().switchPage(window().searchPage());
                QTRY_COMPARE(window().pageStack()->currentWidget(), window().searchPage());
                // The list gets its focus back through the page switch, not through a key, so the
                // loop at the end must find no marked row.
                QCOMPARE(QApplication::focusWidget(), list);
            } else {
                QVERIFY(window().homePage()->isAncestorOf(QApplication::focusWidget()));
            }
        } else if (road == u"chevron") {
            // With a slide of 1 ms the page arrives and leaves almost at once, and the waits below
            // stay short.
            window().playerPageOverlay()->setSlideMs(1);
            window().openPlayerPage();
            QTRY_COMPARE(window().playerPage()->pos(), QPoint(0, 0));
            auto* back = window().playerPage()->findChild<QPushButton*>(QStringLiteral("playerBackBtn"));
            QVERIFY(back);
            QTest::mouseClick(back, Qt::LeftButton);
            QTRY_VERIFY(!window().playerPage()->isVisible());
        } else if (road.startsWith(u"tab")) {
            // The road "tab, page switch" also starts with "tab" but is taken by an earlier
            // branch, which must stay ahead of this one. Here remain "tab", "tab, hide" and "tab,
            // click".
            tab();
            tab();
            if (road == u"tab, hide") {
                QWidget* reached = QApplication::focusWidget();
                QVERIFY(reached);
                reached->hide();
                // Qt moves the focus on when its holder is hidden. The ring is then expected on
                // the new holder, if that one wants a ring.
                QVERIFY(QApplication::focusWidget() != reached);
            } else if (road == u"tab, click") {
                QTest::mouseClick(window().pageStack(), Qt::LeftButton, {}, QPoint(4, 4));
            }
        }

        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible());
        KeyboardFocus* keys = KeyboardFocus::instance();
        QVERIFY(keys);
        QCOMPARE(keys->keyboardInUse(), ring);
        // Two conditions have to hold for a target: the keyboard is in use and the focused widget
        // is one that wants a ring. With Tab pressed but a widget that wants none, the target is
        // null as well.
        QCOMPARE(keys->ringTarget(), ring && KeyboardFocus::wantsRing(focus) ? focus : nullptr);
        if (list) {
            // The searches on these roads give five songs. A row without a card has nothing to
            // mark and passes.
            for (int row = 0; row < 5; ++row)
                QVERIFY(!list->cardForRow(row) || !list->cardForRow(row)->isKeyboardCurrent());
        }
    }

    // A control with the focus looks clearly different from itself without,
    // in both looks.
    void focusIsVisible_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {true, false}) {
            const char* look = dark ? "dark" : "light";
            // Nine controls in two looks make 18 rows. Each name has to match a comparison in
            // focusIsVisible; an unknown one leaves the target null and fails there.
            for (const char* control : {"settings tab", "language combo", "title bar gear", "title bar bell",
                                        "membership pill", "account chip", "window close", "search page button",
                                        "player bar next"})
                QTest::addRow("%s, %s", control, look) << QString::fromLatin1(control) << dark;
        }
    }

    void focusIsVisible()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const Theme::ThemeMode before = theme->currentMode();
        // The theme belongs to the whole program, so it is put back even when a failed check
        // returns early.
        auto restore = qScopeGuard([theme, before] { theme->setMode(before); });
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        if (control == u"membership pill") {
            // The pill shows for a signed-in user.
            TestSession::signIn(QStringLiteral("tk"));
            // The window from init is replaced by one created after the sign-in. The new window
            // exists before the old one is destroyed, and cleanup later destroys the new one.
            m_window = TestWindow::create();
        }
        showWindow();

        QWidget* target = nullptr;
        TitleBar* titleBar = window().titleBar();
        if (control == u"settings tab" || control == u"language combo") {
            window().switchPage(window().settingsPage());
            QTRY_COMPARE(window().pageStack()->currentWidget(), window().settingsPage());
            if (control == u"language combo") {
                QComboBox* combo = window().settingsPage()->findChild<GeneralSettingsCard*>()->languageCombo();
                // Open the tab that holds it.
                for (QPushButton* tab : window().settingsPage()->findChildren<QPushButton*>(
                         QStringLiteral("settingsTabBtn"))) {
                    // Visibility is checked before each click, so the walk stops at the tab that
                    // shows the combo box. If only the last tab shows it, the loop simply ends and
                    // the wait below confirms it.
                    if (combo->isVisible())
                        break;
                    tab->click();
                }
                target = combo;
            } else {
                // value(1) is the second tab; with fewer tabs it gives null, which the check below
                // reports.
                target = window().settingsPage()->findChildren<QPushButton*>(QStringLiteral("settingsTabBtn")).value(1);
            }
        } else if (control == u"title bar gear" || control == u"title bar bell") {
            const QList<QPushButton*> icons = titleBar->findChildren<QPushButton*>(QStringLiteral("tbIconBtn"));
            // The two icons share a name and are told apart by their order, the bell first and the
            // gear second. The count guards the at() calls and shows when an icon is added.
            QCOMPARE(icons.size(), 2);
            target = control == u"title bar bell" ? icons.at(0) : icons.at(1);
        } else if (control == u"membership pill") {
            target = titleBar->findChild<QPushButton*>(QStringLiteral("tbVipPill"));
        } else if (control == u"account chip") {
            target = titleBar->findChild<QWidget*>(QStringLiteral("tbAvatarWidget"));
        } else if (control == u"window close") {
            target = titleBar->findChild<QPushButton*>(QStringLiteral("tbCloseBtn"));
        } else if (control == u"search page button") {
            searchFor(QStringLiteral("song"), 3);
            target = searchRowButton("batchManage");
        } else if (control == u"player bar next") {
            target = playerBarControl(QStringLiteral("pbCtrlBtn"), 2);
        }
        QVERIFY(target);
        QTRY_VERIFY(target->isVisible());
        QVERIFY(target->focusPolicy() & Qt::TabFocus);

        // Nothing else moves in the shots: the start-up notices go.
        for (Toast* toast : window().findChildren<Toast*>())
            toast->hide();
        // The focus goes to the window itself, so the plain picture shows the control without it.
        // Pending events are handled before each shot, so that both show a settled state.
        window().setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = shot(target);
        // Reached by Tab from the stop before it, as a keyboard user reaches it.
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        QCoreApplication::processEvents();
        const QImage focused = shot(target);

        // At least half of the control's outline changes clearly.
        const int changed = clearlyDifferent(plain, focused);
        // Width plus height is half of the outline: a control of 36 by 36 pixels needs at least 72
        // clearly changed ones. The threshold grows with the control, so a small mark on a wide
        // button is not enough.
        const int outline = target->width() + target->height();
        QVERIFY2(changed >= outline,
                 qPrintable(QStringLiteral("%1 of %2 px changed").arg(changed).arg(outline)));

        // A click takes the mark away again: it is the keyboard's.
        window().setFocus(Qt::MouseFocusReason);
        QVERIFY(KeyboardFocus::instance() && !KeyboardFocus::instance()->ringTarget());
    }
};

QTEST_MAIN(TestKeyboardFocus)
#include "tst_keyboardfocus.moc"

/*
 * Runs a MainWindow against a fake music service and checks the state, texts and pixels that
 * follow from clicks, keys and direct calls. Before a test, init() resets the service and the
 * session, clears the stored desktop lyrics flag and creates the window; cleanup() destroys it.
 * Tests that need other start conditions drop or replace m_window after setting them. Fades,
 * replies and backdrop renders end on later turns of the event loop, so tests poll with the QTRY
 * macros; a plain QCOMPARE right after a call demands that the effect be immediate. Settings and
 * singletons such as the language and the theme outlive a window, which is why several tests put
 * them back.
 */
#include "account/NotificationPanel.h"
#include "account/GeneralSettingsCard.h"
#include "account/SettingsPage.h"
#include "account/VipPage.h"
#include "app/ApiBase.h"
#include "app/AppShortcuts.h"
#include "app/AppearanceSettings.h"
#include "app/GlobalShortcutController.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "lyrics/DesktopLrc.h"
#include "pages/browse/CommentCardFrame.h"
#include "pages/browse/CommentPanel.h"
#include "pages/browse/HomePage.h"
#include "pages/browse/MusicListPage.h"
#include "pages/browse/SearchPage.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/CoverHeader.h"
#include "pages/library/FavoritesPage.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/RecentPage.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageControlBar.h"
#include "sharing/LanDeviceManager.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/PlaylistDrawerScrim.h"
#include "shell/ShellBackdropBuilder.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"
#include "shell/Toast.h"
#include "shell/WindowEventFilter.h"
#include "support/FakeComments.h"
#include "support/FakeMembershipRoutes.h"
#include "support/FakeMusicService.h"
#include "support/RestyleCounter.h"
#include "support/TestSession.h"
#include "support/TestTracks.h"
#include "support/TestWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Does not ask whether a toast is visible, so texts of hidden toasts still in the tree count too.
// An empty result therefore says that no toast with text exists under the window, which is more
// than none being on screen.
QStringList toastTexts(QWidget* window)
{
    QStringList texts;
    for (Toast* toast : window->findChildren<Toast*>()) {
        for (QLabel* label : toast->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts << label->text();
        }
    }
    return texts;
}

// Service songs with these ids.
QJsonArray songRecords(const QList<int>& ids)
{
    // The records keep the order of `ids`, so a test can compare the ids a list shows with those
    // it passed in. The titles hold a Chinese character, which withHan() would report; the
    // language tests do not use these records.
    QJsonArray list;
    for (int id : ids)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("歌 %1").arg(id)},
                                {QStringLiteral("artist"), QStringLiteral("Artist")}, {QStringLiteral("duration"), 200}});
    return list;
}

// What a user reads in `root`: the texts, tool tips and placeholders of the
// widgets shown in it, the items of its combo boxes, and the buttons and
// times of comment cards.
QStringList shownTexts(QWidget* root)
{
    QStringList out;
    const auto add = [&out](const QString& text) {
        if (!text.isEmpty())
            out << text;
    };
    // findChildren() leaves out `root` itself, so it is put in front; otherwise a tool tip on the
    // root would be missed.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : std::as_const(widgets)) {
        // isVisibleTo() asks whether the widget would show if `root` did. Texts on closed tabs or
        // hidden rows are skipped, yet the function also works for a root that is not on screen
        // itself.
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        add(widget->toolTip());
        // The five classes tested here are separate branches of the widget tree, so a widget
        // matches one at most and the order of the tests does not matter.
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            add(button->text());
        else if (auto* line = qobject_cast<QLineEdit*>(widget))
            add(line->placeholderText());
        else if (auto* edit = qobject_cast<QTextEdit*>(widget))
            add(edit->placeholderText());
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // The items are read from the combo box, because the entries of a closed list are not
            // on screen as widgets.
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        }
        // Outside the chain above, so a card is examined whatever branch it took there.
        // dynamic_cast also works for a class without Q_OBJECT, which qobject_cast would need.
        if (auto* card = dynamic_cast<CommentCardFrame*>(widget)) {
            for (int i = 0; i < card->actionCount(); ++i)
                add(card->actionText(i));
            // Of a part's content just the time is taken. Names and comment bodies are written by
            // users, and their language says nothing about the translation of the program.
            for (int part = 0; part < card->partCount(); ++part)
                add(card->content(part).time);
        }
    }
    return out;
}

// Keeps a text whole when at least one character matches, so that a failing test can print the
// complete untranslated string.
QStringList withHan(const QStringList& texts)
{
    QStringList out;
    for (const QString& text : texts) {
        // Covers the block of common Chinese characters, both ends included: 歌 is 0x6B4C and
        // counts. Full-width punctuation such as the comma 0xFF0C lies outside, so a text with
        // nothing else Chinese in it is not reported.
        const auto han = [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; };
        if (std::any_of(text.cbegin(), text.cend(), han))
            out << text;
    }
    return out;
}

// A Qt message handler is a plain function and cannot capture, so the target list is reached
// through this pointer. It points to a local list of the test that captures and must be null again
// before that list goes out of scope.
QStringList* g_lines = nullptr;
// Does not pass messages on to the previous handler. While it is installed the test log stays
// silent and QTest::ignoreMessage() sees nothing, so it should be in place for as short a time as
// possible.
void captureLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (g_lines)
        g_lines->append(message);
}

} // namespace

// The main window frame driven as a user would: pages, drawers, the window
// background, closing, the look and the shortcuts.
class TestMainWindow : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Declared after the service, so that on destruction of the test object the window goes first
    // and the service it talks to is still there.
    std::unique_ptr<MainWindow> m_window;

    // Needs a window: between m_window.reset() and the next TestWindow::create() this must not be
    // called.
    MainWindow& window() { return *m_window; }
    // Looked up anew on each call, so the result stays right when a test replaces the window. It
    // is null if the object name changes.
    QPushButton* backButton() { return window().titleBar()->findChild<QPushButton*>(QStringLiteral("tbBackBtn")); }
    QPushButton* navEntry(const QString& key)
    {
        // The entries share one object name and differ by their navKey property, so the name finds
        // the group and the property picks the entry. An unknown key gives null, which the
        // callers' clicks do not expect.
        for (QPushButton* b : window().sidebar()->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
            if (b->property("navKey").toString() == key)
                return b;
        }
        return nullptr;
    }
    void showWindow()
    {
        // A failing QVERIFY in here returns from this helper and marks the test failed, but by
        // default the calling test still carries on with its next line.
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window()));
        // The first background is built on the first turns of the loop.
        QTRY_VERIFY(!window().backdropBuilder()->source().isNull());
        // Showing may resize once more; wait until the background is quiet.
        waitForQuietBackdrop(400);
    }
    void waitForQuietBackdrop(int quietMs)
    {
        // wait() returns true as soon as a rebuild comes within quietMs, and the loop then starts
        // a new full interval. With 400 ms and rebuilds at 100 and 350 ms it returns at 750 ms.
        // There is no upper limit: a backdrop that kept rebuilding would keep it here.
        QSignalSpy rebuilt(window().backdropBuilder(), &ShellBackdropBuilder::rebuilt);
        while (rebuilt.wait(quietMs)) {
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to listen before it is handed to the window set-up, which prepares the
        // whole run once.
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init()
    {
        // The window is created last. It reads the desktop lyrics flag and asks for the user's
        // data while starting, so a flag or session left by the test before would shape the new
        // window.
        m_service.reset();
        TestSession::signIn(QString());
        QSettings().remove(QStringLiteral("desktopLyrics"));
        m_window = TestWindow::create();
    }

    // QTest calls this after a failed test as well, so a window left in the middle of a fade does
    // not reach the next test.
    void cleanup() { m_window.reset(); }

    void startsOnTheHomePageWithAnEmptyHistory()
    {
        QStackedWidget* stack = window().pageStack();
        // The stack has its full size from the start, although most of its pages are not built
        // yet: their places are already taken, so the index of a page does not depend on which
        // pages were visited.
        QCOMPARE(stack->count(), 12);
        QCOMPARE(stack->currentWidget(), window().homePage());
        // Both pages are fetched into locals before the stack is read. Asking for a page can build
        // it and change what sits in its place, and the order in which the two arguments of one
        // comparison are evaluated is not fixed.
        SettingsPage* settings = window().settingsPage();
        VipPage* vip = window().vipPage();
        QCOMPARE(stack->widget(1), settings);
        QCOMPARE(stack->widget(11), vip);
        QVERIFY(!backButton()->isEnabled());
        // The page waits hidden where it opens.
        QCOMPARE(window().playerPage()->parentWidget(), window().centralWidget());
        QVERIFY(window().playerPage()->isHidden());
        QVERIFY(!window().desktopLyrics()->isVisible());

        // Asking for the page shown does nothing at all.
        window().switchPage(window().homePage());
        // Asking for the current page must not start a fade or record the page in its own history,
        // or the back button would lead to where the user already is.
        QVERIFY(!window().navigator()->isSwitching());
        QVERIFY(window().navigator()->backHistory().isEmpty());
    }

    void switchingCrossFadesAndDropsRequestsMeanwhile()
    {
        showWindow();
        QWidget* home = window().homePage();
        QWidget* favorites = window().favoritesPage();
        window().switchPage(favorites);

        // Both pages are on screen, each under its own fading effect, and the
        // stack still names the old page until the fade ends.
        QVERIFY(window().navigator()->isSwitching());
        // Code that asks the stack for the current page during a fade gets the page being left.
        // The new one has to be asked for after isSwitching() turns false, as the waits in this
        // file do.
        QCOMPARE(window().pageStack()->currentWidget(), home);
        QVERIFY(favorites->isVisible());
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(favorites->graphicsEffect()));
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(home->graphicsEffect()));
        // The history is written when the fade starts, so the button is enabled at once even
        // though a press is ignored until the fade ends.
        QVERIFY(backButton()->isEnabled());

        // A second click and a back request during the fade are dropped.
        window().switchPage(window().recentPage());
        window().navigateBack();
        QTRY_VERIFY(!window().navigator()->isSwitching());
        // Dropped means not queued either: after the fade the favourites page stays, and neither
        // the request for the recent page nor the one to go back is carried out late.
        QCOMPARE(window().pageStack()->currentWidget(), favorites);
        // The effects must be gone after the fade. One left behind would keep sending the page
        // through an extra offscreen render, and the comparison of switched and built windows
        // waits for this removal.
        QVERIFY(!favorites->graphicsEffect());
        QVERIFY(!home->graphicsEffect());
        // One entry, the page left by the switch that was carried out; the dropped requests leave
        // no trace.
        QCOMPARE(window().navigator()->backHistory(), QList<QWidget*>{home});

        // Back returns to the home page without adding to the history.
        window().navigateBack();
        QTRY_COMPARE(window().pageStack()->currentWidget(), home);
        QTRY_VERIFY(!window().navigator()->isSwitching());
        QVERIFY(window().navigator()->backHistory().isEmpty());
        QVERIFY(!backButton()->isEnabled());
    }

    void theHistoryKeepsTheLastFiftyPages()
    {
        // A fade of 1 ms keeps more than a hundred switches quick. The second value is the time
        // after which a stuck switch is unlocked, left at its usual length here.
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QStackedWidget* stack = window().pageStack();
        QList<QWidget*> left;
        for (int i = 1; i <= 60; ++i) {
            // The index runs 2, 3, 4, 1, 2 and so on while the stack starts at 0. Neighbours thus
            // differ, and each step is a real switch that adds one entry.
            QWidget* next = stack->widget(i % 4 + 1); // never the page shown
            if (next == stack->currentWidget())
                next = stack->widget(0);
            // Noted before the switch: this is the page the history is expected to record.
            left << stack->currentWidget();
            window().switchPage(next);
            QTRY_VERIFY(!window().navigator()->isSwitching());
            QCOMPARE(stack->currentWidget(), next);
        }
        // Sixty pages were left and fifty are kept, so the ten oldest, left[0] to left[9], are
        // gone. The home page the run began on is among them.
        QCOMPARE(window().navigator()->backHistory(), left.mid(10));

        for (int i = 0; i < 50; ++i) {
            window().navigateBack();
            QTRY_VERIFY(!window().navigator()->isSwitching());
        }
        QVERIFY(window().navigator()->backHistory().isEmpty());
        QVERIFY(!backButton()->isEnabled());
        // The last step back lands on the oldest kept entry. left[10] is the page reached in round
        // 10, index 10 % 4 + 1 = 3, so the walk ends there and not on the home page.
        QCOMPARE(stack->currentWidget(), left.at(10));
    }

    void theWatchdogUnlocksAFadeThatNeverEnds()
    {
        // The fade would take a minute and the watchdog fires after 40 ms, so the watchdog is sure
        // to come first.
        window().navigator()->setTimings(60000, 40);
        // Announced before the switch, since the message is matched when it is logged. It is also
        // a check: QTest fails the test if the expected warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, "[UI] 页面切换动画未回调，已强制解除 m_switching 锁定");
        window().switchPage(window().favoritesPage());
        QTRY_VERIFY(!window().navigator()->isSwitching());
        // The stack changes page at the end of a fade, and this one did not end. The watchdog
        // lifts the lock without completing the switch, so the home page is still current.
        QCOMPARE(window().pageStack()->currentWidget(), window().homePage());

        // The next request is served; the stuck fade's end no longer counts.
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        // A lock that was still held would drop this request, and a late end of the first fade
        // could bring up the favourites page instead of the recent one.
        window().switchPage(window().recentPage());
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().recentPage());
    }

    void theMouseBackButtonGoesBackAndIsConsumed()
    {
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QTest::mousePress(window().pageStack(), Qt::BackButton); // nothing to go back to
        QVERIFY(!window().navigator()->isSwitching());

        window().switchPage(window().recentPage());
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().recentPage());
        // This press goes to the page inside the stack and the earlier one to the stack, so going
        // back works from a page's own area too.
        QTest::mousePress(window().recentPage(), Qt::BackButton);
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().homePage());
    }

    // The sidebar highlights the page shown, whichever road led to it, and
    // none for a page it has no entry for; a click dropped during a fade
    // leaves the highlight on the page coming.
    void theSidebarHighlightsThePageShown()
    {
        TestSession::signIn(QStringLiteral("tk"));
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        Sidebar* sidebar = window().sidebar();
        // Collects the keys of all highlighted entries instead of stopping at the first, so an old
        // highlight left on beside the new one fails the comparison.
        const auto active = [sidebar] {
            QStringList keys;
            for (QPushButton* b : sidebar->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
                if (b->property("active").toBool())
                    keys << b->property("navKey").toString();
            }
            return keys;
        };
        // Reads the highlight after the page has arrived and the fade is over; the next step would
        // be dropped if it came during the fade. A failure in here leaves the lambda, not the
        // test.
        const auto shows = [this, &active](QWidget* page, const QStringList& keys) {
            QTRY_COMPARE(window().pageStack()->currentWidget(), page);
            QTRY_VERIFY(!window().navigator()->isSwitching());
            QCOMPARE(active(), keys);
        };
        const QStringList none;
        QCOMPARE(active(), QStringList{QStringLiteral("home")});

        auto* pill = window().titleBar()->findChild<QPushButton*>(QStringLiteral("tbVipPill"));
        QVERIFY(pill && pill->isVisible());
        QTest::mouseClick(pill, Qt::LeftButton);
        shows(window().vipPage(), none);
        QTest::mouseClick(navEntry(QStringLiteral("settings")), Qt::LeftButton);
        shows(window().settingsPage(), {QStringLiteral("settings")});
        QTest::mouseClick(backButton(), Qt::LeftButton);
        // Going back must take the highlight off settings again. A sidebar that followed its own
        // clicks alone would leave it on, since this step does not go through the sidebar.
        shows(window().vipPage(), none);

        window().switchPage(window().favoritesPage());
        shows(window().favoritesPage(), {QStringLiteral("favorites")});
        auto* search = window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner"));
        QVERIFY(search);
        QTest::keyClicks(search, QStringLiteral("song"));
        QTest::keyClick(search, Qt::Key_Return);
        shows(window().searchPage(), none);
        QTest::mouseClick(backButton(), Qt::LeftButton);
        shows(window().favoritesPage(), {QStringLiteral("favorites")});
        // Reached by a direct call: the hot list has no sidebar entry, so the favourites highlight
        // set just before has to disappear.
        window().showMusicListPage(true);
        shows(window().hotMusicPage(), none);
        window().switchPage(window().homePage());
        shows(window().homePage(), {QStringLiteral("home")});

        // A second click during the fade is dropped, and so is its highlight.
        window().navigator()->setTimings(400, 2000);
        QTest::mouseClick(navEntry(QStringLiteral("recent")), Qt::LeftButton);
        QVERIFY(window().navigator()->isSwitching());
        QTest::mouseClick(navEntry(QStringLiteral("downloads")), Qt::LeftButton);
        // Checked while the stack still names the home page: the highlight moves when the switch
        // begins, not when it ends.
        QCOMPARE(active(), QStringList{QStringLiteral("recent")});
        shows(window().recentPage(), {QStringLiteral("recent")});
    }

    // Pages other than the home page are built on first use, in their own
    // place of the stack and in the language chosen meanwhile.
    void otherPagesAreBuiltOnFirstUse()
    {
        // The language is copied when the guard is made, before the test changes it, and is put
        // back even if a check below returns early.
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QStackedWidget* stack = window().pageStack();
        QCOMPARE(stack->count(), int(MainWindow::PageCount));
        QVERIFY(!window().builtPage(MainWindow::RecentIndex));
        QVERIFY(!window().builtPage(MainWindow::SearchIndex));

        I18n::instance()->setLanguage(I18n::EnUS);
        // The signal the settings page sends after a choice is emitted by hand, with the number of
        // the language as text. Fetching the settings page can build it, so it is not one of the
        // pages checked as unbuilt.
        emit window().settingsPage()->languageChanged(QString::number(I18n::instance()->language()));
        // A language switch must pass over unbuilt pages; building them just to translate them
        // would undo the late building.
        QVERIFY(!window().builtPage(MainWindow::RecentIndex));

        QPushButton* recentEntry = navEntry(QStringLiteral("recent"));
        QVERIFY(recentEntry);
        QTest::mouseClick(recentEntry, Qt::LeftButton);
        // Read right after the click without polling: the page is built within the request, before
        // its fade begins.
        QWidget* recent = window().builtPage(MainWindow::RecentIndex);
        QVERIFY(recent);
        QCOMPARE(recent, static_cast<QWidget*>(window().recentPage()));
        QTRY_COMPARE(stack->currentWidget(), recent);
        // The built page takes over its reserved place. Were it added at the end or inserted
        // beside the old widget, the indices behind it and the count would shift, and the
        // MainWindow index constants would name other pages.
        QCOMPARE(stack->widget(MainWindow::RecentIndex), recent);
        QCOMPARE(stack->count(), int(MainWindow::PageCount));
        QCOMPARE(stack->indexOf(window().homePage()), int(MainWindow::HomeIndex));
        const QString empty = I18n::instance()->tr(QStringLiteral("emptyRecent"));
        // The lambda is called inside the macro so that the labels are searched again at each
        // poll; a value computed beforehand would be tested over and over unchanged. The expected
        // text was fetched after the switch to English.
        QTRY_VERIFY([&] {
            for (QLabel* label : recent->findChildren<QLabel*>()) {
                if (label->isVisibleTo(recent) && label->text() == empty)
                    return true;
            }
            return false;
        }());

        // Going back returns to the home page; the search page is still unbuilt.
        QTest::mouseClick(backButton(), Qt::LeftButton);
        QTRY_COMPARE(stack->currentWidget(), static_cast<QWidget*>(window().homePage()));
        QVERIFY(!window().builtPage(MainWindow::SearchIndex));
    }

    // The favourites page, built before the session changes, shows the
    // favourites of the new session and its nickname.
    void theFavouritesPageFollowsAChangeOfSession_data()
    {
        // The two rows start from different states but end in the same one: a first sign-in and a
        // mere change of nickname both have to load the list again.
        QTest::addColumn<bool>("signedInFirst");
        QTest::newRow("sign-in") << false;
        QTest::newRow("nickname change") << true;
    }
    void theFavouritesPageFollowsAChangeOfSession()
    {
        QFETCH(bool, signedInFirst);
        const QString path = QStringLiteral("/api/user/favorites");
        const auto favourites = [](const QList<int>& ids) {
            return FakeResponse::ok(QJsonValue(), {{QStringLiteral("favorites"), songRecords(ids)}});
        };
        const auto signIn = [](const QString& nickname) {
            UserManager::instance()->setLoginInfo(QStringLiteral("tk"), {{QStringLiteral("nickname"), nickname}}, {});
        };
        // The first answer holds songs 1 and 2 and the later one song 3, so the ids alone tell
        // whether a list on screen was loaded before or after the change.
        m_service.on("GET", path, favourites({1, 2}));
        if (signedInFirst)
            signIn(QStringLiteral("Ann"));
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QTest::mouseClick(navEntry(QStringLiteral("favorites")), Qt::LeftButton);
        auto* page = static_cast<FavoritesPage*>(window().builtPage(MainWindow::FavoritesIndex));
        QVERIFY(page);
        QTRY_COMPARE(window().pageStack()->currentWidget(), page);
        // Asks the list at each call, so the QTRY comparisons see the rows that arrive later.
        const auto shown = [page] { return TestTracks::idsOf(page->scaffold()->list()->songs()); };
        if (signedInFirst)
            QTRY_COMPARE(shown(), (QList<int>{1, 2}));
        else
            QCOMPARE(page->scaffold()->statusTextLabel()->text(), I18n::instance()->tr(QStringLiteral("pleaseLoginFirst")));

        // The new answer is set before the session changes. The other way round, the request set
        // off by the change could still be given songs 1 and 2.
        m_service.on("GET", path, favourites({3}));
        if (signedInFirst)
            UserManager::instance()->setNickname(QStringLiteral("Bea"));
        else
            signIn(QStringLiteral("Bea"));
        QTRY_COMPARE(shown(), QList<int>{3});
        // In the sign-in row the request to log in was showing before; it has to make way for the
        // list.
        QVERIFY(!page->scaffold()->isStatusShown());
        QCOMPARE(page->coverHeader()->infoLabel()->text(), QStringLiteral("Bea"));
        QCOMPARE(page->coverHeader()->countLabel()->text(), QStringLiteral("1"));
    }

    // The user map asked for at start arrives after another account signed
    // in: it belongs to the previous session and changes nothing.
    void aLateUserMapOfThePreviousSessionIsDropped()
    {
        // The window from init() started without this account. The request under test is the one a
        // window sends while starting, so a new window is created after the first sign-in.
        m_window.reset();
        // A QPointer turns null by itself if the exchange is deleted, for instance when a
        // connection ends, so the wait below cannot succeed on a dangling pointer.
        QPointer<FakeExchange> held;
        // The handler keeps the exchange and gives no answer, which leaves the request open until
        // the test answers it after the second sign-in.
        m_service.on("GET", QStringLiteral("/api/user/info"), [&held](FakeExchange* exchange) { held = exchange; });
        const auto user = [](int id, const QString& nickname) {
            return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("nickname"), nickname}};
        };
        UserManager* session = UserManager::instance();
        session->setLoginInfo(QStringLiteral("tk-a"), user(1, QStringLiteral("Ann")), {});
        m_window = TestWindow::create();
        QTRY_VERIFY(held);
        // Proves that the held request was sent under the first account; otherwise its answer
        // would not be out of date.
        QCOMPARE(held->request().header("Authorization"), QByteArray("Bearer tk-a"));

        session->setLoginInfo(QStringLiteral("tk-b"), user(2, QStringLiteral("Bea")), {});
        // Taken after the second sign-in, as the value the late answer must leave alone.
        const QString tagOfB = LanDeviceManager::instance()->accountTag();
        QStringList lines;
        g_lines = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(captureLines);
        // The guard is declared after `lines` and so runs before the list is destroyed. The
        // handler is taken out first, then the pointer is cleared.
        auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            g_lines = nullptr;
        });
        // Created after the second sign-in, so the signal that sign-in may send is not counted.
        QSignalSpy changed(session, &UserManager::userInfoChanged);
        held->respond(FakeResponse::ok(QJsonObject{
            {QStringLiteral("user"), QJsonObject::fromVariantMap(user(1, QStringLiteral("Ann")))}}));
        // Waits for whichever comes first, the log line of a dropped answer or a change signal.
        // Waiting for silence would need a fixed delay, and waiting for the line alone would turn
        // a wrong change into a slow timeout.
        QTRY_VERIFY(!changed.isEmpty() || lines.contains(QStringLiteral("[MainWindow] 会话已更换，过期的用户信息已忽略")));
        // The late answer carries id 1 and Ann. Finding 2 and Bea shows it was neither taken over
        // as a whole nor merged in part.
        QCOMPARE(session->userInfo().value(QStringLiteral("id")).toInt(), 2);
        QCOMPARE(session->userInfo().value(QStringLiteral("nickname")).toString(), QStringLiteral("Bea"));
        QCOMPARE(LanDeviceManager::instance()->accountTag(), tagOfB);
        QVERIFY(changed.isEmpty());
    }

    // The hot and latest lists let their rows go when left; coming back by
    // the title bar's back button shows them again, and so does the home
    // page's tile, each with one request.
    void aListLeftShowsItsRowsAgainOnComingBack_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("path");
        QTest::newRow("hot") << "hpHotEntry" << "/api/music/ranking";
        QTest::newRow("latest") << "hpLatestEntry" << "/api/music/latest";
    }
    void aListLeftShowsItsRowsAgainOnComingBack()
    {
        QFETCH(QString, tile);
        QFETCH(QString, path);
        m_service.on("GET", path, FakeResponse::ok(songRecords({1, 2, 3})));
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QStackedWidget* stack = window().pageStack();
        auto* tileButton = window().homePage()->findChild<QPushButton*>(tile);
        QVERIFY(tileButton);
        const QString countOfThree = I18n::instance()->tr(QStringLiteral("favoritePageSongCount")).arg(3);

        QTest::mouseClick(tileButton, Qt::LeftButton);
        MusicListPage* page = nullptr;
        // The assignment is part of the polled expression: the cast is tried again until the
        // current page is a music list, and `page` then keeps it.
        QTRY_VERIFY((page = qobject_cast<MusicListPage*>(stack->currentWidget())));
        // Captures the page by value, so it must be made after the wait above has set it. Rows,
        // count text and status have to agree at the same moment, which is why one poll tests them
        // together.
        const auto showsTheRows = [page, &countOfThree] {
            return TestTracks::idsOf(page->scaffold()->list()->songs()) == QList<int>{1, 2, 3}
                && page->scaffold()->countLabel()->text() == countOfThree && !page->scaffold()->isStatusShown();
        };
        QTRY_VERIFY(showsTheRows());

        QTest::mouseClick(navEntry(QStringLiteral("settings")), Qt::LeftButton);
        QTRY_COMPARE(stack->currentWidget(), window().settingsPage());
        // The songs are gone as soon as the switch has ended. The return below therefore cannot
        // simply show the old rows and has to ask the service.
        QVERIFY(page->songs().isEmpty());

        QTest::mouseClick(backButton(), Qt::LeftButton);
        QTRY_COMPARE(stack->currentWidget(), page);
        QTRY_VERIFY(showsTheRows());
        // One request for the first visit and one for the return. A third would mean that a single
        // visit loads the list twice.
        QCOMPARE(m_service.requestsTo(path).size(), 2);

        // The history still holds the home page from the first click, so a second step back leads
        // there and the tile can be used again.
        QTest::mouseClick(backButton(), Qt::LeftButton);
        QTRY_COMPARE(stack->currentWidget(), window().homePage());
        QTest::mouseClick(tileButton, Qt::LeftButton);
        QTRY_COMPARE(stack->currentWidget(), page);
        QTRY_VERIFY(showsTheRows());
        QCOMPARE(m_service.requestsTo(path).size(), 3);
    }

    void aLanguageSwitchReachesTheQueueDrawer()
    {
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        auto* manage = window().playlistPanel()->findChild<QPushButton*>(QStringLiteral("ppBatchManage"));
        QVERIFY(manage);
        I18n::instance()->setLanguage(I18n::EnUS);
        // The drawer is closed and has not been shown; its texts have to follow the signal all the
        // same.
        emit window().settingsPage()->languageChanged(QString::number(I18n::instance()->language()));
        QCOMPARE(manage->text(), I18n::instance()->tr(QStringLiteral("batchManage")));
        // With two switches at least one changes the text, whatever language the run began in, so
        // the test cannot pass on a label that was right from the start.
        I18n::instance()->setLanguage(I18n::ZhCN);
        emit window().settingsPage()->languageChanged(QString::number(I18n::instance()->language()));
        QCOMPARE(manage->text(), I18n::instance()->tr(QStringLiteral("batchManage")));
    }

    // Drawers and pages built in Chinese follow a live switch to English:
    // nothing of ours stays Chinese. (The names of the languages on the
    // settings page are written in their own script.)
    void aLanguageSwitchLeavesNoChineseBehind_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("comment drawer") << QStringLiteral("comments");
        QTest::newRow("comment drawer, local track, signed out") << QStringLiteral("local comments");
        QTest::newRow("queue drawer") << QStringLiteral("queue");
        QTest::newRow("membership page with a payment QR") << QStringLiteral("membership");
        QTest::newRow("settings page") << QStringLiteral("settings");
        QTest::newRow("title bar") << QStringLiteral("title bar");
    }

    void aLanguageSwitchLeavesNoChineseBehind()
    {
        QFETCH(QString, part);
        // The choice made through the combo box may be stored, so the stored value is removed as
        // well as the language put back; otherwise later windows could start from it.
        auto restore = qScopeGuard([language = I18n::instance()->language()] {
            I18n::instance()->setLanguage(language);
            QSettings().remove(QStringLiteral("language"));
        });
        I18n::instance()->setLanguage(I18n::ZhCN);
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        QWidget* root = nullptr;
        QStringList ownScript;
        if (part == QLatin1String("comments")) {
            TestSession::signIn(QStringLiteral("demo-token"));
            // Names and comment bodies are in Latin letters, so Chinese found in the drawer comes
            // from the program. The ages are an hour here, and two minutes and a day below,
            // because shownTexts() also reads the times on the cards.
            const QJsonArray replies{FakeComments::comment(2, 8, QStringLiteral("Bo"), QStringLiteral("Indeed"),
                                                           FakeComments::timeAgo(3600), true)};
            const QJsonArray comments{
                FakeComments::comment(1, 7, QStringLiteral("Ann"), QStringLiteral("Nice"), FakeComments::timeAgo(120),
                                      false, replies),
                FakeComments::comment(3, 9, QStringLiteral("Cy"), QStringLiteral("Hi"), FakeComments::timeAgo(86400))};
            m_service.on("GET", QStringLiteral("/api/comments"), FakeComments::page(comments, true, 1));
            window().showCommentDrawerFor(7);
            root = window().commentPanel();
            const auto cards = [root] {
                const QList<QWidget*> widgets = root->findChildren<QWidget*>();
                return std::count_if(widgets.cbegin(), widgets.cend(), [root](QWidget* w) {
                    return dynamic_cast<CommentCardFrame*>(w) && w->isVisibleTo(root);
                });
            };
            // Two although three comments are served: the reply to the first has no visible card
            // of its own. The wait also makes sure that the texts are read after the answer has
            // arrived.
            QTRY_COMPARE(cards(), 2);
        } else if (part == QLatin1String("local comments")) {
            // A negative id stands for a local track here. init() left the session signed out, so
            // the drawer is read in that state without waiting for comments.
            window().showCommentDrawerFor(-3);
            root = window().commentPanel();
        } else if (part == QLatin1String("queue")) {
            window().showPlaylistDrawer();
            root = window().playlistPanel();
        } else if (part == QLatin1String("membership")) {
            TestSession::signIn(QStringLiteral("demo-token"));
            // Installed before the click, so that the requests of the page find their answers.
            FakeMembershipRoutes::install(m_service);
            auto* pill = window().titleBar()->findChild<QPushButton*>(QStringLiteral("tbVipPill"));
            QVERIFY(pill && pill->isVisible());
            QTest::mouseClick(pill, Qt::LeftButton);
            root = window().vipPage();
            QTRY_COMPARE(window().pageStack()->currentWidget(), root);
            QTRY_VERIFY(!root->findChildren<QPushButton*>(QStringLiteral("vipPlanButton")).isEmpty());
            // Looked up once, so the button must exist by the time the plans do; the poll after it
            // waits for it to become visible.
            auto* pay = root->findChild<QPushButton*>(QStringLiteral("vipPayAlipay"));
            QTRY_VERIFY(pay && pay->isVisibleTo(root));
            QTest::mouseClick(pay, Qt::LeftButton);
            // The code is shown after the payment request is answered. Without the wait its title
            // would be missing from both readings and the row would test less than its name says.
            QTRY_VERIFY(root->findChild<QLabel*>(QStringLiteral("vipQrTitle"))->isVisibleTo(root));
        } else if (part == QLatin1String("settings")) {
            root = window().settingsPage();
            window().switchPage(root);
            QTRY_COMPARE(window().pageStack()->currentWidget(), root);
            // These two names stay in their own script in any language, so they are taken out of
            // the result at the end.
            ownScript = QStringList{I18n::instance()->languageChinese(), I18n::instance()->languageNya()};
        } else {
            root = window().titleBar();
        }
        // Guards against an empty success: a part that was not open, or had no texts yet, would
        // hold no Chinese after the switch either.
        QVERIFY2(!withHan(shownTexts(root)).isEmpty(), "the part shows Chinese before the switch");

        // The last entry of the settings page's languages is English.
        QComboBox* languages = window().settingsPage()->generalCard()->languageCombo();
        // End picks the last entry of the closed combo box, so the switch takes the user's way
        // through the settings page. The next line confirms that the last entry is still English.
        QTest::keyClick(languages, Qt::Key_End);
        QCOMPARE(I18n::instance()->language(), I18n::EnUS);
        // Read directly after the key press: the texts have to be replaced within the switch, not
        // on a later turn.
        QStringList left = withHan(shownTexts(root));
        // Removes texts equal to the name. A longer sentence that contains the name still counts
        // as left over.
        for (const QString& name : std::as_const(ownScript))
            left.removeAll(name);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
    }

    void drawersExcludeEachOther()
    {
        showWindow();
        PlaylistPanel* queue = window().playlistPanel();
        CommentPanel* comments = window().commentPanel();
        NotificationPanel* notifications = window().notificationPanel();
        PlaylistDrawerScrim* scrim = window().playlistDrawerScrim();

        window().showCommentDrawerFor(7);
        QVERIFY(comments->isOpen());

        window().showPlaylistDrawer();
        // The open flags change at once while the panels and the scrim may still be moving, so
        // flags are compared directly and the scrim's opacity and visibility are polled.
        QVERIFY(!comments->isOpen());
        QVERIFY(queue->isOpen());
        QVERIFY(scrim->isVisible());
        QCOMPARE(queue->parentWidget(), window().centralWidget());
        // The scrim covers the central widget from corner to corner, so a click beside the drawer
        // meets the scrim and not the page below.
        QCOMPARE(scrim->geometry(), QRect(QPoint(0, 0), window().centralWidget()->size()));
        QTRY_COMPARE(scrim->opacityEffect()->opacity(), 1.0);

        // Signed out, the bell explains instead of opening.
        window().toggleNotificationDrawer();
        QVERIFY(!notifications->isOpen());
        // A refused request must not close the drawer that is open; the exclusion takes effect
        // when the other drawer really opens.
        QVERIFY(queue->isOpen());
        QVERIFY(!toastTexts(&window()).isEmpty());

        // The session changes while the window is running, and the same call now opens the drawer.
        TestSession::signIn(QStringLiteral("demo-token"));
        window().toggleNotificationDrawer();
        QVERIFY(notifications->isOpen());
        QVERIFY(!queue->isOpen());
        // The scrim goes with the queue drawer and does not stay behind the notifications.
        QTRY_VERIFY(!scrim->isVisible());

        window().showCommentDrawerFor(8);
        QVERIFY(comments->isOpen());
        QVERIFY(!notifications->isOpen());

        // The now-playing page closes the drawers and hosts them while open.
        window().openPlayerPage();
        QVERIFY(!comments->isOpen());
        QVERIFY(window().isPlayerPageOpen());
        QVERIFY(!window().playerBar()->isVisible());
        QCOMPARE(window().playerPage()->parentWidget(), window().centralWidget());
        window().showPlaylistDrawer();
        // The page and the drawer are otherwise both children of the central widget, where the
        // page would cover the drawer. Making the drawer a child of the page puts it in front.
        QCOMPARE(queue->parentWidget(), window().playerPage());
        QVERIFY(queue->fullPlayerMode());
        QVERIFY(scrim->overPlayerPage);

        window().closePlayerPage();
        // The drawer is closed at once, while the page counts as open until its closing has ended;
        // hence a direct check here and a poll on the next line.
        QVERIFY(!queue->isOpen());
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QVERIFY(window().playerPage()->isHidden());
        // The page is still a child of the central widget, hidden, which is the state the next
        // opening starts from.
        QCOMPARE(window().playerPage()->parentWidget(), window().centralWidget());
        QVERIFY(window().playerBar()->isVisible());
    }

    // The now-playing page waits hidden where it opens, at the size it opens
    // to: opening it again neither moves it to another parent (which polishes
    // and lays out its whole tree again) nor resizes it.
    void openingThePageAgainKeepsItWhereItIs()
    {
        showWindow();
        PlayerPage* page = window().playerPage();
        window().openPlayerPage();
        // Position (0, 0) marks the end of the opening. Closing before that would test an
        // interrupted movement.
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        window().closePlayerPage();
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QCOMPARE(page->size(), window().centralWidget()->size());

        // Created after one full round, so work done by a first opening is not counted, and what
        // remains is what a repeated opening costs.
        RestyleCounter restyles;
        window().openPlayerPage();
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        window().closePlayerPage();
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QWidget* most = nullptr;
        // The result is the count of the most restyled widget in the page. Zero thus means that no
        // widget of the page was styled again, not just that the average is low.
        QCOMPARE(restyles.mostWithin(page, &most), 0);
        QCOMPARE(page->parentWidget(), window().centralWidget());
        QCOMPARE(page->size(), window().centralWidget()->size());
    }

    void clickingTheScrimClosesTheQueueDrawer()
    {
        showWindow();
        window().showPlaylistDrawer();
        PlaylistDrawerScrim* scrim = window().playlistDrawerScrim();
        // The drawer lies along the right edge, so a point 20 pixels from the top left corner hits
        // the free part of the scrim.
        QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!window().playlistPanel()->isOpen());
        QTRY_VERIFY(!scrim->isVisible());
        // The scrim is hidden when its fade has ended, and the opacity is left at 0, so the next
        // opening does not begin at full strength.
        QCOMPARE(scrim->opacityEffect()->opacity(), 0.0);
    }

    void theLiquidDrawerBackdropCoversTheStripUnderTheDrawer()
    {
        showWindow();
        AppearanceSettings::instance()->setLiquidGlassEnabled(true);
        window().showPlaylistDrawer();
        QWidget* host = window().centralWidget();
        const QRect region = window().playlistPanel()->liquidGlassRegion();
        // The region begins 40 pixels to the left of the drawer. Together with the right edge
        // below it is kDrawerWidth + 40 wide.
        QCOMPARE(region.left(), host->width() - PlaylistPanel::kDrawerWidth - 40);
        // QRect::right() is the last column inside, hence the - 1: in a host 1200 wide it is 1199.
        QCOMPARE(region.right(), host->width() - 1);
        AppearanceSettings::instance()->setLiquidGlassEnabled(false);
        window().hidePlaylistDrawer();
        // With the effect off and the drawer closed there must be no region left, or the backdrop
        // would go on being prepared for a strip nobody sees.
        QCOMPARE(window().playlistPanel()->liquidGlassRegion(), QRect());
    }

    void closingHidesOnlyWhileATrayCanBringTheWindowBack_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void closingHidesOnlyWhileATrayCanBringTheWindowBack()
    {
        QFETCH(bool, tray);
        showWindow();
        int quits = 0;
        // Both hooks are replaced so that the result does not depend on the tray of the test
        // machine, and so that a quit is counted instead of ending the test program.
        window().closePolicy().trayReachable = [tray] { return tray; };
        window().closePolicy().quitApplication = [&quits] { ++quits; };
        const bool closed = window().close();
        QVERIFY(window().isHidden());
        // The window is hidden in both rows; the return value tells them apart. With a tray,
        // close() gives false and nothing quits. Without one it gives true and the application is
        // asked to quit once.
        QCOMPARE(closed, !tray);
        QCOMPARE(quits, tray ? 0 : 1);
    }

    // The window and the desktop lyrics window hold both looks' sheet for the
    // whole run (the application none); a switch changes the look the widgets
    // carry and rebuilds the backdrop at once, before anything repaints.
    void aThemeSwitchKeepsTheSheetAndRebuildsOnce()
    {
        auto* theme = Theme::ThemeManager::instance();
        // Set before the window is shown, so that the change to Light below is a real one and not
        // a request for the mode already in use.
        theme->setMode(Theme::ThemeMode::Dark);
        showWindow();
        const QString sheet = window().styleSheet();
        QCOMPARE(sheet, theme->windowStyleSheet());
        QCOMPARE(window().desktopLyrics()->styleSheet(), sheet);
        // The cache key changes when a pixmap is replaced or drawn on, so comparing two keys shows
        // a new backdrop without comparing pixels.
        const qint64 darkKey = window().property("veskFrostedBackdrop").value<QPixmap>().cacheKey();

        QSignalSpy rebuilt(window().backdropBuilder(), &ShellBackdropBuilder::rebuilt);
        const int renders = window().backdropBuilder()->renderCount();
        theme->setMode(Theme::ThemeMode::Light);
        // No event loop runs between the switch and this line, so a count of one proves that the
        // rebuild happened inside setMode().
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(window().styleSheet(), sheet);
        QCOMPARE(window().desktopLyrics()->styleSheet(), sheet);
        QVERIFY(qApp->styleSheet().isEmpty());
        // Waits for a second, delayed rebuild that must not come. The render count below also
        // catches work that ended without a signal.
        QVERIFY(!rebuilt.wait(400));
        QCOMPARE(window().backdropBuilder()->renderCount(), renders + 1);
        QVERIFY(window().property("veskFrostedBackdrop").value<QPixmap>().cacheKey() != darkKey);
        // The theme manager outlives the window, so the dark look is put back for the tests that
        // follow.
        theme->setMode(Theme::ThemeMode::Dark);
    }

    // What a switch leaves on screen is what a window built in the new look
    // shows: the page shown during the switch, a page built but hidden then
    // and shown after it, and the desktop lyrics window.
    void aSwitchedWindowLooksLikeOneBuiltInThatLook_data()
    {
        QTest::addColumn<bool>("settingsShownDuringTheSwitch");
        QTest::addColumn<bool>("toLight");
        QTest::newRow("shown, to light") << true << true;
        QTest::newRow("hidden, to light") << false << true;
        QTest::newRow("shown, to dark") << true << false;
        QTest::newRow("hidden, to dark") << false << false;
    }
    void aSwitchedWindowLooksLikeOneBuiltInThatLook()
    {
        QFETCH(bool, settingsShownDuringTheSwitch);
        QFETCH(bool, toLight);
        auto* theme = Theme::ThemeManager::instance();
        const auto from = toLight ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light;
        const auto to = toLight ? Theme::ThemeMode::Light : Theme::ThemeMode::Dark;
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::Dark); });
        // Stored before the window is created, because the window reads it while starting; the
        // lyrics window has to be visible to be compared.
        QSettings().setValue(QStringLiteral("desktopLyrics"), true);
        // Waits for the fading effect to be gone, not just for the page to be current. A picture
        // taken in the last moment of a fade would differ from a settled one.
        const auto showSettings = [this] {
            window().switchPage(window().settingsPage());
            QTRY_COMPARE(window().pageStack()->currentWidget(), window().settingsPage());
            QTRY_VERIFY(!window().settingsPage()->graphicsEffect());
        };
        // Toasts (a global shortcut the test machine cannot register) come
        // and go with time: they are not part of the comparison.
        const auto settle = [this] {
            waitForQuietBackdrop(300);
            for (Toast* toast : window().findChildren<Toast*>())
                toast->hide();
        };

        theme->setMode(from);
        // The new window is made before the old one is released, so for a moment both exist; the
        // mode has been set by then, so the new one is built in the old look.
        m_window = TestWindow::create();
        // Both windows get the same size, as pictures of different sizes would be unequal whatever
        // their look.
        window().resize(1100, 720);
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        showWindow();
        QVERIFY(window().desktopLyrics()->isVisible());
        showSettings();
        // In the hidden rows the settings page has been built in the old look and is off screen
        // during the switch. A switch that refreshed visible widgets alone would leave it in the
        // old colours when it is shown again.
        if (!settingsShownDuringTheSwitch) {
            window().switchPage(window().homePage());
            QTRY_COMPARE(window().pageStack()->currentWidget(), window().homePage());
        }
        theme->setMode(to);
        if (!settingsShownDuringTheSwitch)
            showSettings();
        settle();
        // Taken after settle(), so the backdrop in the picture belongs to the final size and look.
        const QImage switched = window().grab().toImage();
        const QImage switchedLyrics = window().desktopLyrics()->grab().toImage();

        // The reference window. It follows the same steps as the first one but is built when the
        // new mode is already set, so any difference comes from the switch.
        m_window = TestWindow::create();
        window().resize(1100, 720);
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        showWindow();
        showSettings();
        settle();
        const QImage built = window().grab().toImage();
        // Compares pixel by pixel; one widget that kept an old colour is enough to fail.
        QCOMPARE(switched, built);
        QCOMPARE(switchedLyrics, window().desktopLyrics()->grab().toImage());
    }

    // With the pages of a session built (a list of songs, the settings, the
    // now-playing page), a switch restyles each widget a few times at most,
    // however deep it sits, and the widgets about twice on average: a new
    // application sheet would restyle each once more for every styled widget
    // it sits in, and sheets set on whole pages or lists would restyle
    // everything inside them again.
    void aThemeSwitchRestylesEachWidgetAFewTimes()
    {
        auto* theme = Theme::ThemeManager::instance();
        theme->setMode(Theme::ThemeMode::Dark);
        QList<int> ids;
        for (int id = 1; id <= 40; ++id)
            ids << id;
        m_service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(songRecords(ids)));
        showWindow();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        // The clicks from here on walk through the settings, the now-playing page and a song list,
        // so that their widgets exist and are counted in the switches below.
        QTest::mouseClick(navEntry(QStringLiteral("settings")), Qt::LeftButton);
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().settingsPage());
        window().openPlayerPage();
        window().closePlayerPage();
        QTRY_VERIFY(!window().isPlayerPageOpen());
        QTest::mouseClick(navEntry(QStringLiteral("home")), Qt::LeftButton);
        QTRY_COMPARE(window().pageStack()->currentWidget(), window().homePage());
        QTest::mouseClick(window().homePage()->findChild<QPushButton*>(QStringLiteral("hpHotEntry")), Qt::LeftButton);
        MusicListPage* page = nullptr;
        QTRY_VERIFY((page = qobject_cast<MusicListPage*>(window().pageStack()->currentWidget())));
        QTRY_COMPARE(page->scaffold()->list()->songs().size(), qsizetype(40));
        // At least five rows must be bound to songs, so that row widgets are really among those
        // measured.
        QTRY_VERIFY(page->scaffold()->list()->boundRows().size() >= 5);

        // Both directions are measured in the same window. It starts dark, so Light comes first
        // and each round is a real change.
        for (Theme::ThemeMode mode : {Theme::ThemeMode::Light, Theme::ThemeMode::Dark}) {
            // A new counter for each round, made before the switch, so the second round does not
            // carry the counts of the first.
            RestyleCounter restyles;
            theme->setMode(mode);
            QWidget* most = nullptr;
            // Gives the highest count of a single widget and reports which one it was, for the
            // message of a failure.
            const int restyled = restyles.mostWithin(&window(), &most);
            const QString which = most
                ? QLatin1String(most->metaObject()->className()) + QLatin1Char(' ') + most->objectName()
                : QString();
            QVERIFY2(restyled <= 5, qPrintable(QStringLiteral("%1 restyled %2 times").arg(which).arg(restyled)));
            // findChildren() does not include the window itself, so one is added.
            const qsizetype widgets = window().findChildren<QWidget*>().size() + 1;
            // The average may reach three, somewhat above the usual two: a window of 1000 widgets
            // may see 3000 restyles. The limit of five per widget would miss a sheet that restyles
            // everything a little too often.
            QVERIFY2(
                restyles.totalWithin(&window()) <= 3 * widgets,
                qPrintable(
                    QStringLiteral("%1 restyles of %2 widgets").arg(restyles.totalWithin(&window())).arg(widgets)));
        }
    }

    void aBurstOfResizesRendersTheBackdropOnce()
    {
        showWindow();
        // A long debounce, so that a slow machine cannot split the burst.
        window().backdropBuilder()->setResizeDebounceMs(1000);
        // Created after showWindow() has waited for quiet, so rebuilds from showing the window are
        // not counted.
        QSignalSpy rebuilt(window().backdropBuilder(), &ShellBackdropBuilder::rebuilt);
        const int renders = window().backdropBuilder()->renderCount();
        for (int i = 1; i <= 20; ++i) {
            // The sizes grow from 1210 x 805 to 1400 x 900. Handling events after each step
            // delivers the resizes one by one; otherwise they could merge and the debounce would
            // not be tested.
            window().resize(1200 + 10 * i, 800 + 5 * i);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(rebuilt.count(), 1);
        // Waits longer than the debounce of 1000 ms, so a second rebuild still pending would be
        // seen.
        QVERIFY(!rebuilt.wait(1200));
        QCOMPARE(window().backdropBuilder()->renderCount(), renders + 1);
        // The one render must use the size after the last step. Rendering at the first resize and
        // ignoring the rest would also give a count of one.
        QCOMPARE(window().backdropBuilder()->sourceSize(), window().centralWidget()->size());
    }

    void theShortcutTableReachesTheWindowsActions()
    {
        showWindow();
        window().activateWindow();
        // Key presses reach the shortcuts of a window that is active, so the test waits for both
        // the window and the shortcut controller.
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        QTRY_VERIFY(GlobalShortcutController::instance()->isActive());

        // A key sequence can hold several combinations in a row. The first is sent, so this works
        // while the action has a single one.
        const QKeyCombination lyrics = AppShortcuts::instance()->sequence(AppShortcuts::ToggleDesktopLyrics)[0];
        QTest::keyClick(&window(), lyrics.key(), lyrics.keyboardModifiers());
        QTRY_VERIFY(window().desktopLyrics()->isVisible());
        // The setting changes together with the window, in both directions, because the next start
        // reads it.
        QVERIFY(QSettings().value(QStringLiteral("desktopLyrics")).toBool());
        QTest::keyClick(&window(), lyrics.key(), lyrics.keyboardModifiers());
        QTRY_VERIFY(!window().desktopLyrics()->isVisible());
        QVERIFY(!QSettings().value(QStringLiteral("desktopLyrics")).toBool());

        // A changed sequence is bound again on the next turn of the loop.
        const QKeySequence changed(Qt::CTRL | Qt::SHIFT | Qt::Key_Y);
        AppShortcuts::instance()->setSequence(AppShortcuts::ToggleDesktopLyrics, changed);
        // Lets the loop turn once before asking for isActive(), which could otherwise still answer
        // for the old binding.
        QTest::qWait(0);
        QTRY_VERIFY(GlobalShortcutController::instance()->isActive());
        QTest::keyClick(&window(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(window().desktopLyrics()->isVisible());
        // The table is shared and saved, so the changed sequence would otherwise still apply in
        // later tests.
        AppShortcuts::instance()->resetAllAndSave();
    }

    // Opened from the now-playing page of a window that fills the screen, the
    // desktop lyrics take a place clear of the page's transport controls and
    // seek bar, as they keep clear of the player bar from the main view.
    void desktopLyricsOpenedOnThePlayerPageKeepClearOfItsControls()
    {
        // Without a stored position the lyrics window has to choose its own place, and that choice
        // is what is tested.
        QSettings().remove(QStringLiteral("desktopLyricsX"));
        QSettings().remove(QStringLiteral("desktopLyricsY"));
        showWindow();
        window().setGeometry(window().screen()->availableGeometry());
        window().openPlayerPage();
        PlayerPage* page = window().playerPage();
        QTRY_VERIFY(window().isPlayerPageOpen());
        QTRY_COMPARE(page->pos(), QPoint(0, 0));
        QWidget* controls = page->controlBar()->widget();
        // Waits until the control bar has reached the lower end of the screen. If the last usable
        // row is 1079, its lower edge must be below row 939. Measuring earlier could compare the
        // lyrics with a bar that is still moving.
        QTRY_VERIFY(controls->isVisible() && controls->mapToGlobal(QPoint(0, controls->height())).y()
                                                 > window().screen()->availableGeometry().bottom() - 140);
        auto* lyricsButton = page->findChild<QPushButton*>(QStringLiteral("ppDesktopLrcBtn"));
        QVERIFY(lyricsButton && lyricsButton->isVisible());
        QTest::mouseClick(lyricsButton, Qt::LeftButton);
        DesktopLrc* lyrics = window().desktopLyrics();
        QTRY_VERIFY(lyrics->isVisible());
        // The bar is a child widget, so its place is turned into screen coordinates; the lyrics
        // window is a window of its own, and its geometry is given in them already.
        const QRect onScreen(controls->mapToGlobal(QPoint(0, 0)), controls->size());
        QVERIFY2(!lyrics->geometry().intersects(onScreen),
                 qPrintable(QStringLiteral("lyrics %1,%2 %3x%4 over controls %5,%6 %7x%8")
                                .arg(lyrics->x()).arg(lyrics->y()).arg(lyrics->width()).arg(lyrics->height())
                                .arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height())));
        // The same button closes the lyrics again, which also shows that they do not cover it up
        // for good.
        QTest::mouseClick(lyricsButton, Qt::LeftButton);
        QTRY_VERIFY(!lyrics->isVisible());
    }

    void desktopLyricsStoredOnComeBackWithoutAToast()
    {
        // The window from init() was created with the flag removed. The flag is read at creation,
        // so it is set while there is no window.
        m_window.reset();
        QSettings().setValue(QStringLiteral("desktopLyrics"), true);
        m_window = TestWindow::create();
        QPointer<DesktopLrc> lyrics = window().desktopLyrics();
        // Visible directly after creation, although the main window itself has not been shown by
        // this test.
        QVERIFY(lyrics->isVisible());
        QVERIFY(toastTexts(&window()).isEmpty());
        m_window.reset();
        // The lyrics window is on screen by itself but belongs to the main window. The QPointer
        // being null shows that it was destroyed along with it and does not stay on the desktop.
        QVERIFY(!lyrics);
    }

    void startupStepsAreLoggedInOrder()
    {
        // The steps are logged during creation, so the window from init() is too early: its lines
        // were written before the capture.
        m_window.reset();
        QStringList lines;
        g_lines = &lines;
        const QtMessageHandler previous = qInstallMessageHandler(captureLines);
        m_window = TestWindow::create();
        // The handler is put back before the checks, so that their failures are reported in the
        // normal way.
        qInstallMessageHandler(previous);
        g_lines = nullptr;
        // Starts below the first index, so that the first step may be the very first line.
        qsizetype at = -1;
        for (const char* step : {"setupUi", "setupMcpServer", "loadStyleSheet", "快捷键", "托盘/键盘"}) {
            // The prefix ends before the measured time, which differs from run to run.
            const QString prefix = QStringLiteral("[Startup] %1 用时 ").arg(QString::fromUtf8(step));
            const auto found = std::find_if(lines.cbegin(), lines.cend(),
                                            [&prefix](const QString& line) { return line.startsWith(prefix); });
            QVERIFY2(found != lines.cend(), qPrintable(prefix));
            // Strictly greater than the step before; other lines may lie between. Positions 0, 3,
            // 4 pass, while 0, 3, 2 fail at the third step.
            QVERIFY(found - lines.cbegin() > at);
            at = found - lines.cbegin();
        }
    }

    void fileOpenEventsFollowTheLinkRules()
    {
        // The sign-on link with the scheme and host in capitals reaches the
        // sign-on handler on the next turn; a path spelled otherwise does not.
        QFileOpenEvent sso(QUrl(QStringLiteral("VEZORIVEV://SSO/complete?handoff=abc")));
        QCoreApplication::sendEvent(&window(), &sso);
        // Set after the event was sent and before the loop turns. The link is handled on that
        // later turn, and a handler that ran inside sendEvent() would have logged too early to be
        // matched.
        QTest::ignoreMessage(QtWarningMsg, "[MainWindow] 未发起的登录交接，已忽略");
        QTest::qWait(0);
        QTest::qWait(0);

        QFileOpenEvent other(QUrl(QStringLiteral("vezorivev://sso/Complete?handoff=abc")));
        // Registered after the first half, where this warning is expected. From here to the end of
        // the test the same warning is a failure, which is how the absence of a call is observed.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("登录交接")));
        QCoreApplication::sendEvent(&window(), &other);
        QTest::qWait(0);
    }

    void resizeEdgesAndCursors_data()
    {
        // A negative value counts from the right or bottom edge, so the rows hold for whatever
        // size the window gets.
        QTest::addColumn<QPoint>("offset"); // from the frame's top-left
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        QTest::newRow("inside") << QPoint(100, 100) << 0 << int(Qt::ArrowCursor);
        QTest::newRow("left") << QPoint(3, 100) << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("top") << QPoint(100, 7) << int(Qt::TopEdge) << int(Qt::SizeVerCursor);
        // Together with the row above this fixes the width of the border: an offset of 7 still
        // belongs to the edge and 8 does not, so it is 8 pixels, 0 to 7.
        QTest::newRow("8 px in") << QPoint(8, 100) << 0 << int(Qt::ArrowCursor);
        // Opposite corners share a cursor: this one and the bottom right use the falling diagonal,
        // the top right the rising one.
        QTest::newRow("top-left") << QPoint(2, 2) << int(Qt::TopEdge | Qt::LeftEdge) << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom-right") << QPoint(-3, -3) << int(Qt::RightEdge | Qt::BottomEdge)
                                      << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPoint(-3, 3) << int(Qt::TopEdge | Qt::RightEdge) << int(Qt::SizeBDiagCursor);
    }
    void resizeEdgesAndCursors()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        showWindow();
        const QRect frame = window().frameGeometry();
        // QRect::right() is the last column inside, so 1 is added before the negative offset. With
        // left 0 and width 1200, right() is 1199 and an offset of -3 gives 1197, the third column
        // from the edge.
        const QPoint point(offset.x() >= 0 ? frame.left() + offset.x() : frame.right() + 1 + offset.x(),
                           offset.y() >= 0 ? frame.top() + offset.y() : frame.bottom() + 1 + offset.y());
        const Qt::Edges found = WindowEventFilter::resizeEdgesAt(&window(), point);
        QCOMPARE(int(found), edges);
        QCOMPARE(int(WindowEventFilter::cursorForEdges(found)), cursor);

        window().showMaximized();
        QTRY_VERIFY(window().isMaximized());
        // The top left corner would be a resize corner in a normal window. A maximized one reports
        // no edges, so it cannot be dragged to another size from there.
        QCOMPARE(int(WindowEventFilter::resizeEdgesAt(&window(), window().frameGeometry().topLeft())), 0);
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so its moc output has
// to be included after it; without the include the program does not link.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

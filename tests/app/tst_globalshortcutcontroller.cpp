/*
 * Drives GlobalShortcutController through its in-app fallback, where shortcuts are QShortcut
 * objects on a host widget instead of system-wide keys. Tests look at three things: the keys found
 * on the host, the signals for binding state and failure, and the action signals that key presses
 * or dispatchAction() cause. The controller, AppShortcuts and I18n are singletons that live across
 * tests, so init() brings them back to a known state each time. The test without a host has to
 * stay first, because later ones hand the controller a widget.
 */
#include "app/AppShortcuts.h"
#include "app/GlobalShortcutController.h"
#include "app/InAppFallbackBackend.h"
#include "i18n/I18n.h"

#include <QApplication>
#include <QSettings>
#include <QShortcut>
#include <QWidget>
#include <QtTest>

#include <memory>

using Backend = GlobalShortcutController::Backend;

namespace {

// Looks the text up in the current language, so expected messages follow the translation table
// instead of repeating its wording.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// The fallback creates its shortcuts as children of the host, and findChildren() returns siblings
// in order of creation. Lists from here can therefore be compared including their order.
QList<QKeySequence> boundKeys(QWidget* host)
{
    QList<QKeySequence> keys;
    for (QShortcut* shortcut : host->findChildren<QShortcut*>())
        keys << shortcut->key();
    return keys;
}

// Counts every action signal of the controller under one name each.
struct ActionSpies
{
    // Counting starts at construction, so build this only after the setup whose signals should not
    // count.
    explicit ActionSpies(GlobalShortcutController* c)
        : playPause(c, &GlobalShortcutController::playPauseTriggered)
        , next(c, &GlobalShortcutController::nextTrackTriggered)
        , previous(c, &GlobalShortcutController::previousTrackTriggered)
        , micSync(c, &GlobalShortcutController::micSyncTriggered)
        , lyrics(c, &GlobalShortcutController::desktopLyricsToggleTriggered)
    {
    }
    // Comparing the sum as well as a single counter shows that no other action fired along with
    // the expected one.
    int total() const { return playPause.count() + next.count() + previous.count() + micSync.count() + lyrics.count(); }

    QSignalSpy playPause, next, previous, micSync, lyrics;
};

} // namespace

class TestGlobalShortcutController : public QObject
{
    Q_OBJECT

    GlobalShortcutController* controller() { return GlobalShortcutController::instance(); }

private Q_SLOTS:
    // init() clears a default-constructed QSettings, and that finds its store by these two names.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    // Runs before each test function and data row. Without the reset, a key changed or cleared by
    // one test would still be in force in the next, and stop() drops bindings that are left over.
    void init()
    {
        QSettings().clear();
        I18n::instance()->setLanguage(I18n::ZhCN);
        AppShortcuts::instance()->resetToDefaults();
        controller()->stop();
    }

    void startWithoutFallbackReportsUnavailable()
    {
        // No host widget was ever given to this process's controller.
        QVERIFY(!controller()->fallbackBackend());
        QSignalSpy state(controller(), &GlobalShortcutController::bindingStateChanged);
        QSignalSpy failed(controller(), &GlobalShortcutController::bindingFailed);
        controller()->start(false);
        // With nothing bound there is no state change to announce; the failure signal alone tells
        // the user.
        QCOMPARE(state.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text("shortcutGlobalUnavailable"));
        QCOMPARE(controller()->backend(), Backend::None);
        QVERIFY(!controller()->isActive());
        QVERIFY(!controller()->installInAppFallback());
    }

    void startBindsSupportedActions()
    {
        QWidget host;
        controller()->installFallback(&host);
        InAppFallbackBackend* fallback = controller()->fallbackBackend();
        QVERIFY(fallback);
        controller()->installFallback(&host); // a second call keeps the first backend
        QCOMPARE(controller()->fallbackBackend(), fallback);
        // Installing only prepares the backend. Keys appear with start() or
        // installInAppFallback().
        QVERIFY(boundKeys(&host).isEmpty());

        QSignalSpy state(controller(), &GlobalShortcutController::bindingStateChanged);
        QSignalSpy failed(controller(), &GlobalShortcutController::bindingFailed);
        controller()->start(false);
        // These are play/pause, next, previous and desktop lyrics, in binding order. Microphone
        // sync is missing because the in-app fallback does not bind it.
        const QList<QKeySequence> defaults = {QKeySequence(QStringLiteral("Ctrl+P")),
                                              QKeySequence(QStringLiteral("Ctrl+Alt+Right")),
                                              QKeySequence(QStringLiteral("Ctrl+Alt+Left")),
                                              QKeySequence(QStringLiteral("Ctrl+F1"))};
        QCOMPARE(boundKeys(&host), defaults);
        // This context makes a key work in whichever window of the program is active, which
        // keysFireInActiveWindowAndFollowRebinding() depends on.
        for (QShortcut* shortcut : host.findChildren<QShortcut*>())
            QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.at(0).at(0).toBool(), true);
        QCOMPARE(state.at(0).at(1).value<Backend>(), Backend::InAppFallback);
        // Falling back successfully still reports one failure, since system-wide keys were not
        // available. Its message wraps the reason inside the portal text.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 text("shortcutGlobalPortalFailed").arg(text("shortcutGlobalUnavailable")));
        QCOMPARE(controller()->statusText(), text("shortcutGlobalFallbackActive"));

        // Starting again rebuilds the list instead of adding to it.
        QVERIFY(controller()->installInAppFallback());
        QCOMPARE(boundKeys(&host), defaults);

        controller()->stop();
        QVERIFY(boundKeys(&host).isEmpty());
        QCOMPARE(controller()->backend(), Backend::None);
        QCOMPARE(controller()->statusText(), text("shortcutGlobalInactive"));
        // One change came from start() and one from the direct installInAppFallback() call. That
        // direct call reported no failure, so the failure count is still 1.
        QCOMPARE(state.count(), 2); // stop emits nothing
        QCOMPARE(failed.count(), 1);
    }

    // A host is present, but with every sequence empty there is no key to bind. The outcome must
    // equal that of having no host: one plain "unavailable" failure and no backend.
    void nothingToBindFallsBackToNone()
    {
        QWidget host;
        controller()->installFallback(&host);
        // ActionCount is one past the last action, so the loop reaches each of them.
        for (int i = 0; i < AppShortcuts::ActionCount; ++i)
            AppShortcuts::instance()->setSequence(AppShortcuts::Action(i), QKeySequence());
        QSignalSpy state(controller(), &GlobalShortcutController::bindingStateChanged);
        QSignalSpy failed(controller(), &GlobalShortcutController::bindingFailed);
        controller()->start(false);
        QVERIFY(boundKeys(&host).isEmpty());
        QCOMPARE(state.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), text("shortcutGlobalUnavailable"));
        QCOMPARE(controller()->backend(), Backend::None);
    }

    void keysFireInActiveWindowAndFollowRebinding()
    {
        QWidget host;
        host.resize(200, 100);
        controller()->installFallback(&host);
        // Connected for this test alone and cut at its end. Left in place, the shortcut resets in
        // later init() calls could schedule rebinds in tests that do not expect them.
        auto rebind = connect(AppShortcuts::instance(), &AppShortcuts::shortcutsChanged, controller(),
                              &GlobalShortcutController::scheduleRebindAfterSettingsChange);
        controller()->start(false);
        host.show();
        host.activateWindow();
        // Qt matches shortcuts against the active window, so keys sent before activation would be
        // lost.
        QVERIFY(QTest::qWaitForWindowActive(&host));

        ActionSpies spies(controller());
        // ignoreMessage() also works as a check: the test fails if the announced log line does not
        // arrive. Each call covers one message, so it is repeated before each key press that
        // should fire.
        QTest::ignoreMessage(QtInfoMsg, "[Hotkey] 应用内快捷键触发 播放/暂停");
        QTest::keyClick(&host, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(spies.playPause.count(), 1);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Hotkey\\] 应用内快捷键触发 ")));
        QTest::keyClick(&host, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(spies.next.count(), 1);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[Hotkey\\] 应用内快捷键触发 ")));
        QTest::keyClick(&host, Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(spies.lyrics.count(), 1);
        QTest::keyClick(&host, Qt::Key_F2, Qt::ControlModifier); // microphone sync is never bound here
        // Play/pause, next and lyrics fired once each, and Ctrl+F2 added nothing.
        QCOMPARE(spies.total(), 3);

        // Another window of the program (the desktop lyrics, say) is active: still fires.
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::ignoreMessage(QtInfoMsg, "[Hotkey] 应用内快捷键触发 播放/暂停");
        QTest::keyClick(&other, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(spies.playPause.count(), 2);

        // Rebinding: the old key is gone at once, the new one works from the next turn.
        AppShortcuts::instance()->setSequence(AppShortcuts::PlayPause, QKeySequence(QStringLiteral("Ctrl+K")));
        // The change signal arrives during setSequence() and removes all bindings, not just the
        // changed one. They are created again in a later turn of the event loop, which
        // QTRY_COMPARE below keeps running while it waits.
        QVERIFY(boundKeys(&host).isEmpty());
        QTest::keyClick(&other, Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(boundKeys(&host).size(), 4);
        QVERIFY(boundKeys(&host).contains(QKeySequence(QStringLiteral("Ctrl+K"))));
        QTest::keyClick(&other, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(spies.playPause.count(), 2);
        QTest::ignoreMessage(QtInfoMsg, "[Hotkey] 应用内快捷键触发 播放/暂停");
        QTest::keyClick(&other, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(spies.playPause.count(), 3);
        // Three times play/pause plus one next and one lyrics.
        QCOMPARE(spies.total(), 5);
        disconnect(rebind);
    }

    // The backend belongs to the host and dies with it, so the controller must notice this and not
    // keep a dangling pointer.
    void hostDeletedFirst()
    {
        auto host = std::make_unique<QWidget>();
        controller()->installFallback(host.get());
        controller()->start(false);
        host.reset();
        QVERIFY(!controller()->fallbackBackend());
        controller()->stop(); // must not touch the deleted backend
        QCOMPARE(controller()->backend(), Backend::None);
    }

    // ActionCount serves as "no such action" for an id that is not known.
    void dispatchAction_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("action");
        QTest::newRow("next_track") << "next_track" << int(AppShortcuts::NextTrack);
        QTest::newRow("mic_sync") << "mic_sync" << int(AppShortcuts::MicSync);
        QTest::newRow("unknown") << "bogus" << int(AppShortcuts::ActionCount);
    }

    void dispatchAction()
    {
        QFETCH(QString, id);
        QFETCH(int, action);
        ActionSpies spies(controller());
        // The label is asked for ActionCount too: an unknown id is still logged with the label of
        // that value, but emits no action signal.
        const QString label = AppShortcuts::actionLabel(AppShortcuts::Action(action));
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[Hotkey] 触发 %1").arg(label)));
        controller()->dispatchAction(id);
        QCOMPARE(spies.total(), action == AppShortcuts::ActionCount ? 0 : 1);
        if (action == AppShortcuts::NextTrack)
            QCOMPARE(spies.next.count(), 1);
        if (action == AppShortcuts::MicSync)
            QCOMPARE(spies.micSync.count(), 1);
    }

    void failureTexts()
    {
        QWidget host;
        controller()->installFallback(&host);
        QSignalSpy failed(controller(), &GlobalShortcutController::bindingFailed);
        // The reason contains a place marker on purpose. It must come out as the literal "%2",
        // which a further arg() call on the finished message would replace.
        controller()->tryFallbackAfterWinFailure(QStringLiteral("denied %2"));
        controller()->reportPortalConfigureFailed(QStringLiteral("no portal"));
        // This entry point adds no frame of its own and passes the text on unchanged.
        controller()->notifyBindingFailure(QStringLiteral("as is"));
        QCOMPARE(failed.count(), 3);
        QCOMPARE(failed.at(0).at(0).toString(), text("shortcutGlobalWinFailed").arg(QStringLiteral("denied %2")));
        QCOMPARE(failed.at(1).at(0).toString(), text("shortcutGlobalConfigureFailed").arg(QStringLiteral("no portal")));
        QCOMPARE(failed.at(2).at(0).toString(), QStringLiteral("as is"));
    }
};

QTEST_MAIN(TestGlobalShortcutController)
#include "tst_globalshortcutcontroller.moc"

#include "app/AppShortcuts.h"
#include "app/GlobalShortcutController.h"
#include "i18n/I18n.h"
#include "shell/KeyboardShortcutBinder.h"
#include "support/ToastRecorder.h"

#include <QSettings>
#include <QWidget>
#include <QtTest>

// What a start tells the user of the keyboard shortcuts: bound in the window,
// they work, and that is said once in plain words, not as a failure at every
// start; a binding that left no shortcut at all is still reported.
class TestKeyboardShortcutBinder : public QObject
{
    Q_OBJECT

    QWidget m_window;

    // One start of the window's shortcuts, as the main window makes it.
    // Binding happens on the next turn of the loop; `bound` says whether it
    // is expected to leave shortcuts.
    void start(bool bound = true)
    {
        auto* controller = GlobalShortcutController::instance();
        controller->stop();
        QSignalSpy reported(controller, &GlobalShortcutController::bindingFailed);
        auto* binder = new KeyboardShortcutBinder(&m_window, nullptr, {});
        binder->setup();
        QTRY_COMPARE(reported.count(), 1);
        QCOMPARE(controller->isActive(), bound);
        delete binder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        m_window.resize(900, 600);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        GlobalShortcutController::instance()->installFallback(&m_window);
    }

    void inWindowShortcutsAreSaidOnceInPlainWords()
    {
        ToastRecorder toasts;
        const QString notice = I18n::text("shortcutInWindowNotice").arg(I18n::text("settings"), I18n::text("shortcuts"));
        start();
        QTRY_COMPARE(toasts.texts(), QStringList{notice});
        QVERIFY(!notice.contains(QLatin1String("portal")));

        // The next start, and a changed shortcut bound again, say nothing.
        start();
        AppShortcuts::instance()->setSequence(AppShortcuts::PlayPause, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        QTRY_VERIFY(GlobalShortcutController::instance()->isActive());
        QTest::qWait(50);
        QCOMPARE(toasts.texts(), QStringList{notice});
        AppShortcuts::instance()->resetAllAndSave();
    }

    void aBindingThatLeavesNoShortcutIsReported()
    {
        const auto restore = qScopeGuard([] { AppShortcuts::instance()->resetAllAndSave(); });
        for (int action = 0; action < AppShortcuts::ActionCount; ++action)
            AppShortcuts::instance()->setSequence(AppShortcuts::Action(action), QKeySequence());
        QTest::qWait(0); // the rebinds the changes asked for
        ToastRecorder toasts;
        start(false);
        QTRY_COMPARE(toasts.texts(), QStringList{I18n::text("shortcutGlobalUnavailable")});
    }
};

QTEST_MAIN(TestKeyboardShortcutBinder)
#include "tst_keyboardshortcutbinder.moc"

#include "i18n/I18n.h"
#include "playback/MicSyncController.h"
#include "playback/SystemNotifier.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Passes every message on to the handler it replaced, so collecting the lines hides nothing from
// the test log.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("[MicSync]")))
        g_lines << message;
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

class TestMicSyncController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        g_lines.clear();
        // The old handler must be put back after each test: otherwise the next init would store
        // capture itself as g_previous, and the first message would recurse without end.
        g_previous = qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(g_previous); }

    void toggleOnThisPlatformReportsUnsupported()
    {
        MicSyncController ctrl;
        QSignalSpy failed(&ctrl, &MicSyncController::failed);
        QSignalSpy changed(&ctrl, &MicSyncController::enabledChanged);
        QVERIFY(!MicSyncController::isSupported());
        ctrl.toggle();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), I18n::instance()->tr(QStringLiteral("micSyncUnsupported")));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!ctrl.isEnabled());
        // No log line means toggle gave up before the switch began; setEnabled(true) does log its
        // start and then fails with the backend's own text.
        QVERIFY(g_lines.isEmpty());
        QCOMPARE(ctrl.deviceName(), QStringLiteral("VezoRivevMic"));
        QCOMPARE(ctrl.hintKey(), QStringLiteral("micSyncNotSupportedHint"));
        QVERIFY(!MicSyncController::canInstallDriver());
        QVERIFY(!ctrl.installBundledDriver());
        QCOMPARE(MicSyncController::instance(), MicSyncController::instance());
    }

    void setEnabledOnThisPlatformFailsWithTheBackendReason()
    {
        MicSyncController ctrl;
        QSignalSpy failed(&ctrl, &MicSyncController::failed);
        QSignalSpy changed(&ctrl, &MicSyncController::enabledChanged);
        ctrl.setEnabled(false); // already off: nothing at all
        QVERIFY(g_lines.isEmpty());
        QCOMPARE(failed.count(), 0);

        ctrl.setEnabled(true);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("当前平台暂不支持麦克风同步"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!ctrl.isEnabled());
        QCOMPARE(g_lines, QStringList{QStringLiteral("[MicSync] 切换 -> 开")});
    }

    void startWithoutReasonNamesTheDevice()
    {
        MicSyncController ctrl;
        // The switch fails and leaves its QString untouched, so the controller has to supply a
        // message of its own.
        ctrl.setBackendForTesting([] { return true; }, [](QString*) { return false; });
        QSignalSpy failed(&ctrl, &MicSyncController::failed);
        ctrl.toggle();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 I18n::instance()->tr(QStringLiteral("micSyncFailed")).arg(QStringLiteral("VezoRivevMic")));
    }

    void workingBackendSwitchesAndQuitClearsSilently()
    {
        MicSyncController ctrl;
        ctrl.setBackendForTesting([] { return true; }, [](QString*) { return true; });
        QSignalSpy changed(&ctrl, &MicSyncController::enabledChanged);
        ctrl.toggle();
        QVERIFY(ctrl.isEnabled());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        // One line for the start and one for the end; only the prefix of the second is compared
        // because the elapsed time varies.
        QCOMPARE(g_lines.size(), 2);
        QVERIFY(g_lines.at(1).startsWith(QStringLiteral("[MicSync] 切换完成 耗时")));
        ctrl.toggle();
        QVERIFY(!ctrl.isEnabled());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(1).at(0).toBool(), false);

        ctrl.setEnabled(true);
        // Drops the signal from switching on, so the count below covers the quit alone.
        changed.clear();
        // aboutToQuit is a private signal, so it is raised by name; the direct call returns after
        // the controller has reacted.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QVERIFY(!ctrl.isEnabled());
        QCOMPARE(changed.count(), 0);
    }

    void notifierIsAStub()
    {
        SystemNotifier* notifier = SystemNotifier::instance();
        QSignalSpy clicked(notifier, &SystemNotifier::clicked);
        QVERIFY(!notifier->isSupported());
        notifier->notify(QStringLiteral("t"), QStringLiteral("b"));
        notifier->handleActionInvoked(1, QStringLiteral("default"));
        QCOMPARE(clicked.count(), 0);
    }
};

QTEST_MAIN(TestMicSyncController)
#include "tst_micsynccontroller.moc"

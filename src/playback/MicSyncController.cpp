/*
 * Turns the microphone sync switch into start and stop calls on the platform backend. Both
 * toggle() and direct callers go through setEnabled(), which starts or stops the backend first and
 * records and announces the new state only afterwards. m_enabled thus means that a stop is still
 * owed, which the quit handler and the destructor both check.
 */
#include "playback/MicSyncController.h"

#include "app/AppLog.h"
#include "i18n/I18n.h"
#include "playback/platform/VeskMicSyncBackend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

MicSyncController* MicSyncController::instance()
{
    static MicSyncController s;
    return &s;
}

MicSyncController::MicSyncController(QObject* parent)
    : QObject(parent)
    , m_backendAvailable(&veskMicSyncBackendAvailable)
    , m_backendStart(&veskMicSyncBackendStart)
{
    // Without an application object at construction there is no quit handler, and the destructor
    // alone stops the backend.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MicSyncController::onAboutToQuit);
}

MicSyncController::~MicSyncController()
{
    if (m_enabled)
        veskMicSyncBackendStop();
}

bool MicSyncController::isSupported()
{
    return veskMicSyncBackendAvailable();
}

void MicSyncController::setPlayerEngine(PlayerEngine* engine)
{
    m_playerEngine = engine;
    veskMicSyncBackendSetPlayer(engine);
}

QString MicSyncController::deviceName() const
{
    return veskMicSyncBackendDeviceLabel();
}

QString MicSyncController::hintKey() const
{
    return veskMicSyncBackendHintKey();
}

bool MicSyncController::canInstallDriver()
{
    return veskMicSyncBackendCanInstallBundled();
}

bool MicSyncController::installBundledDriver()
{
    return veskMicSyncBackendInstallBundled();
}

void MicSyncController::setBackendForTesting(std::function<bool()> available, std::function<bool(QString*)> start)
{
    // Only availability and start are replaced; stopping still calls the platform's function.
    m_backendAvailable = std::move(available);
    m_backendStart = std::move(start);
}

void MicSyncController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    QElapsedTimer timer;
    timer.start();
    qInfo().noquote() << QStringLiteral("[MicSync] 切换 -> %1").arg(enabled ? QStringLiteral("开") : QStringLiteral("关"));
    if (enabled) {
        QString error;
        // A refused start leaves m_enabled false and emits failed() without enabledChanged().
        if (!m_backendStart(&error)) {
            const QString reason =
                !error.isEmpty() ? error : I18n::text("micSyncFailed").arg(deviceName());
            Q_EMIT failed(reason);
            return;
        }
    } else {
        veskMicSyncBackendStop();
    }
    // Set before the signal, so that slots reading isEnabled() see the new state.
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
    // Includes the time of slots run directly by enabledChanged(); 200 ms warns, 199 does not.
    const qint64 elapsed = timer.elapsed();
    if (elapsed >= kSlowSwitchMs)
        qWarning().noquote() << QStringLiteral("[MicSync] 切换耗时 %1，期间界面无响应").arg(AppLog::msText(elapsed));
    else
        qInfo().noquote() << QStringLiteral("[MicSync] 切换完成 耗时%1").arg(AppLog::msText(elapsed));
}

void MicSyncController::toggle()
{
    if (m_enabled) {
        setEnabled(false);
        return;
    }
    if (m_backendAvailable()) {
        setEnabled(true);
        return;
    }
    Q_EMIT failed(I18n::text("micSyncUnsupported"));
}

void MicSyncController::onAboutToQuit()
{
    if (!m_enabled)
        return;
    veskMicSyncBackendStop();
    // Cleared so that the destructor does not stop the backend again; enabledChanged() is not
    // emitted here.
    m_enabled = false;
}

#pragma once

#include <QObject>
#include <QString>

#include <functional>

class PlayerEngine;

// The process-wide switch of microphone sync (merging playback into a virtual
// microphone). It starts and stops the platform backend, reports refusals with
// a reason ready to show, and switches sync off when the application quits.
// This platform's backend is a stub, so switching on always fails here.
class MicSyncController : public QObject
{
    Q_OBJECT
public:
    static MicSyncController* instance();

    explicit MicSyncController(QObject* parent = nullptr);
    ~MicSyncController() override;

    // Whether the virtual-microphone backend can run here: never on this platform.
    static bool isSupported();
    // Whether this controller's backend can run: the platform's, or the one
    // set for tests.
    bool isAvailable() const { return m_backendAvailable && m_backendAvailable(); }

    void setPlayerEngine(PlayerEngine* engine);
    PlayerEngine* playerEngine() const { return m_playerEngine; }
    QString deviceName() const;
    QString hintKey() const;
    // Whether a driver of the program's own can be offered for installation:
    // never on this platform.
    static bool canInstallDriver();
    bool installBundledDriver();

    bool isEnabled() const { return m_enabled; }

    // For tests: stands in for the backend's availability and start.
    void setBackendForTesting(std::function<bool()> available, std::function<bool(QString*)> start);

    // Switching on or off blocks the GUI thread from this long on (logged as a warning).
    static constexpr qint64 kSlowSwitchMs = 200;

public Q_SLOTS:
    void setEnabled(bool enabled);
    // On: switches off. Off: switches on when the backend can run, otherwise
    // reports failed(tr("micSyncUnsupported")).
    void toggle();

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void failed(const QString& reason);

private:
    void onAboutToQuit();

    PlayerEngine* m_playerEngine = nullptr;
    bool m_enabled = false;
    std::function<bool()> m_backendAvailable;
    std::function<bool(QString*)> m_backendStart;
};

#pragma once

#include <QObject>
#include <QString>

// Routes the playing audio into a virtual microphone. This platform has no
// virtual-microphone backend, so the controller only ever reports that.
class MicSyncController : public QObject
{
    Q_OBJECT
public:
    static MicSyncController* instance();

    explicit MicSyncController(QObject* parent = nullptr);

    // Whether the virtual-microphone backend can run here: never on this platform.
    static bool isSupported();

    bool isEnabled() const { return m_enabled; }

public Q_SLOTS:
    // On: switches off. Off: switches on when the backend can run, otherwise
    // reports failed(tr("micSyncUnsupported")).
    void toggle();

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void failed(const QString& message);

private:
    bool m_enabled = false;
};

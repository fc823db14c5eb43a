#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class QTimer;

// What the user hears of the account's other devices on the local network:
// one notice per device and change of its state. A device that drops and
// comes back within the grace time says nothing; a device told as connected
// is not told again when discovery starts over (a sign-in, a restart of the
// service); notices of the same words that come together show once. GUI
// thread.
class LanNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr int kGraceMs = 10000;
    static constexpr int kGatherMs = 300;

    explicit LanNotices(QObject* parent = nullptr);

    // Tests shorten both.
    void setTimings(int graceMs, int gatherMs);

    void deviceAppeared(const QString& deviceId, const QString& name);
    void deviceGone(const QString& deviceId, const QString& name);

Q_SIGNALS:
    // `name` as the device gave it (may be blank).
    void connectedNotice(const QString& name);
    void disconnectedNotice(const QString& name);

private:
    void gather(bool connected, const QString& name);
    void flush();

    int m_graceMs = kGraceMs;
    QTimer* m_gatherTimer;
    // Devices the user was told are connected, and those of them whose
    // disconnection waits out the grace time.
    QSet<QString> m_told;
    QHash<QString, QTimer*> m_leaving;
    QList<std::pair<bool, QString>> m_gathered;
};

#pragma once

#include <QObject>
#include <QString>

// The process-wide source of desktop notifications. This platform has no
// backend: it reports no support and shows nothing (the tray balloon is the
// only notification the program raises here).
class SystemNotifier : public QObject
{
    Q_OBJECT
public:
    static SystemNotifier* instance();

    bool isSupported() const;
    void notify(const QString& title, const QString& body);

public Q_SLOTS:
    void handleActionInvoked(uint id, const QString& action);

Q_SIGNALS:
    void clicked();

private:
    explicit SystemNotifier(QObject* parent = nullptr);
};

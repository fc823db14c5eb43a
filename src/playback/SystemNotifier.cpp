/*
 * Creates the one shared notifier on first use; its methods do nothing, and the support check
 * answers false.
 */
#include "playback/SystemNotifier.h"

SystemNotifier* SystemNotifier::instance()
{
    static SystemNotifier s;
    return &s;
}

SystemNotifier::SystemNotifier(QObject* parent)
    : QObject(parent)
{
}

bool SystemNotifier::isSupported() const
{
    return false;
}

void SystemNotifier::notify(const QString&, const QString&)
{
}

void SystemNotifier::handleActionInvoked(uint, const QString&)
{
}

#include "app/AppSettings.h"

#include <QEvent>

#include <utility>

AppSettings::AppSettings(QObject* parent)
    : QSettings(parent)
{
}

AppSettings::AppSettings(Format format, Scope scope, const QString& organization, const QString& application,
                         QObject* parent)
    : QSettings(format, scope, organization, application, parent)
{
}

AppSettings::AppSettings(const QString& fileName, Format format, QObject* parent)
    : QSettings(fileName, format, parent)
{
}

AppSettings::~AppSettings()
{
    if (!m_changes.isEmpty())
        save();
}

QString AppSettings::fullKey(QAnyStringView key) const
{
    const QString prefix = group();
    return prefix.isEmpty() ? key.toString() : prefix + QLatin1Char('/') + key.toString();
}

bool AppSettings::mayChange()
{
    if (m_writable < 0)
        m_writable = SettingsGuard::instance()->canSave(fileName()) ? 1 : 0;
    return m_writable == 1;
}

void AppSettings::setValue(QAnyStringView key, const QVariant& value)
{
    const SettingsGuard::Change change{fullKey(key), value, false};
    if (!mayChange()) {
        m_refused = true;
        SettingsGuard::instance()->refuse(fileName(), change);
        return;
    }
    m_changes.append(change);
    QSettings::setValue(key, value);
}

void AppSettings::remove(QAnyStringView key)
{
    const SettingsGuard::Change change{fullKey(key), QVariant(), true};
    if (!mayChange()) {
        m_refused = true;
        SettingsGuard::instance()->refuse(fileName(), change);
        return;
    }
    m_changes.append(change);
    QSettings::remove(key);
}

bool AppSettings::save()
{
    const QList<SettingsGuard::Change> changes = std::exchange(m_changes, {});
    m_writable = -1; // a store kept for long asks again at its next change
    const bool saved = changes.isEmpty() || SettingsGuard::instance()->commit(*this, changes);
    return saved && !std::exchange(m_refused, false);
}

bool AppSettings::event(QEvent* event)
{
    // The store's own deferred write goes through the guard as well.
    if (event->type() == QEvent::UpdateRequest) {
        save();
        return true;
    }
    return QSettings::event(event);
}

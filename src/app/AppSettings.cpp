/*
 * Turns setValue(), remove() and clear() into an ordered list of changes under full keys, after
 * asking SettingsGuard whether the file can take a save. The first change queued posts one event
 * to this object, so a run of changes in one turn goes out as a single commit. Reads search the
 * list before QSettings. save() empties it, called from that event, from the destructor or
 * directly.
 */
#include "app/AppSettings.h"

#include <QCoreApplication>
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
    // Qt drops events still posted to a destroyed object, so a temporary such as
    // AppSettings().setValue(...) writes here, at the end of its statement.
    if (!m_changes.isEmpty())
        save();
}

QString AppSettings::fullKey(QAnyStringView key) const
{
    const QString prefix = group();
    const QString own = key.toString();
    if (prefix.isEmpty())
        return own;
    // In group "shortcuts", "playPause" becomes "shortcuts/playPause"; an empty key names the
    // group itself.
    return own.isEmpty() ? prefix : prefix + QLatin1Char('/') + own;
}

bool AppSettings::mayChange()
{
    if (m_writable < 0)
        m_writable = SettingsGuard::instance()->canSave(fileName()) ? 1 : 0;
    return m_writable == 1;
}

void AppSettings::change(const SettingsGuard::Change& change)
{
    if (!mayChange()) {
        m_refused = true;
        SettingsGuard::instance()->refuse(fileName(), change);
        return;
    }
    m_changes.append(change);
    if (!std::exchange(m_saveRequested, true))
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
}

void AppSettings::setValue(QAnyStringView key, const QVariant& value)
{
    change({fullKey(key), value, false});
}

void AppSettings::remove(QAnyStringView key)
{
    change({fullKey(key), QVariant(), true});
}

void AppSettings::clear()
{
    change({group(), QVariant(), true});
}

const SettingsGuard::Change* AppSettings::ownChange(const QString& key) const
{
    // Newest first: after removing "a" and then setting "a/b", "a/b" is found as set and "a/c" as
    // removed. The added slash keeps "ab" out of the removal.
    for (auto it = m_changes.crbegin(); it != m_changes.crend(); ++it) {
        if (it->key == key)
            return &*it;
        if (it->remove && (it->key.isEmpty() || key.startsWith(it->key + QLatin1Char('/'))))
            return &*it;
    }
    return nullptr;
}

QVariant AppSettings::value(QAnyStringView key, const QVariant& defaultValue) const
{
    if (const SettingsGuard::Change* own = ownChange(fullKey(key)))
        return own->remove ? defaultValue : own->value;
    return QSettings::value(key, defaultValue);
}

QVariant AppSettings::value(QAnyStringView key) const
{
    return value(key, QVariant());
}

bool AppSettings::contains(QAnyStringView key) const
{
    if (const SettingsGuard::Change* own = ownChange(fullKey(key)))
        return !own->remove;
    return QSettings::contains(key);
}

bool AppSettings::save()
{
    const QList<SettingsGuard::Change> changes = std::exchange(m_changes, {});
    m_writable = -1; // a store kept for long asks again at its next change
    const bool saved = changes.isEmpty() || SettingsGuard::instance()->commit(fileName(), changes);
    // A refused change makes save() return false even when the commit succeeds; that answer clears
    // the flag.
    return saved && !std::exchange(m_refused, false);
}

bool AppSettings::event(QEvent* event)
{
    // The store's own deferred write goes through the guard as well.
    if (event->type() == QEvent::UpdateRequest) {
        // Cleared so that the next change posts an event again.
        m_saveRequested = false;
        save();
        return true;
    }
    return QSettings::event(event);
}

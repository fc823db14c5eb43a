#pragma once

#include "app/SettingsGuard.h"

#include <QSettings>

// The settings store the program writes through. Its changes never enter
// Qt's in-process store shared by every settings object of the file (any
// settings object made meanwhile would write them out unchecked): they stay
// in this object, which answers its own reads with them, until it saves them
// through SettingsGuard (at save(), at its next turn of the event loop, or
// when it ends). A change is refused (kept to be saved later) while the file
// cannot take a save. Others read through QSettings, which only ever reads.
class AppSettings : public QSettings
{
public:
    explicit AppSettings(QObject* parent = nullptr);
    AppSettings(Format format, Scope scope, const QString& organization, const QString& application = QString(),
                QObject* parent = nullptr);
    AppSettings(const QString& fileName, Format format, QObject* parent = nullptr);
    ~AppSettings() override;

    void setValue(QAnyStringView key, const QVariant& value);
    void remove(QAnyStringView key);
    void clear();

    // What the file holds, or this object's own change not saved yet.
    QVariant value(QAnyStringView key, const QVariant& defaultValue) const;
    QVariant value(QAnyStringView key) const;
    bool contains(QAnyStringView key) const;

    // Writes the changes now: false when any of them did not reach the disk
    // (it is kept and saved once the file takes saves again).
    bool save();
    // QSettings' own name for the same.
    void sync() { save(); }

protected:
    bool event(QEvent* event) override;

private:
    void change(const SettingsGuard::Change& change);
    bool mayChange();
    QString fullKey(QAnyStringView key) const;
    // This object's latest change that decides `key`, or null.
    const SettingsGuard::Change* ownChange(const QString& key) const;

    QList<SettingsGuard::Change> m_changes;
    int m_writable = -1; // -1 not asked yet
    bool m_refused = false;
    bool m_saveRequested = false;
};

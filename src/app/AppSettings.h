#pragma once

#include "app/SettingsGuard.h"

#include <QSettings>

// The settings store the program writes through: a QSettings whose saves go
// through SettingsGuard. A change is refused (kept to be saved later) while
// the folder cannot take a save, and every save is checked, so a failed save
// never replaces the last good file. Read through it or through QSettings alike.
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

    // Writes the changes now: false when any of them did not reach the disk
    // (it is kept and saved once the folder takes saves again).
    bool save();
    // QSettings' own name for the same.
    void sync() { save(); }

protected:
    bool event(QEvent* event) override;

private:
    bool mayChange();
    QString fullKey(QAnyStringView key) const;

    QList<SettingsGuard::Change> m_changes;
    int m_writable = -1; // -1 not asked yet
    bool m_refused = false;
};

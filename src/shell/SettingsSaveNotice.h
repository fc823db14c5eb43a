#pragma once

#include "app/SettingsGuard.h"

#include <QObject>
#include <QPointer>

class QWidget;

// Tells the user, once for each spell, that the settings cannot be saved and
// where they live, in the interface's language: at start when the folder
// already refused the start-up check, later when a save fails; and says so
// when saving works again.
class SettingsSaveNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr int kShowMs = 8000;

    explicit SettingsSaveNotice(QWidget* window);

    static QString text(SettingsGuard::Trouble trouble, const QString& folder);

private:
    void tell(SettingsGuard::Trouble trouble, const QString& folder);

    QPointer<QWidget> m_window;
    bool m_told = false;
};

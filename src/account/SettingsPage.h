#pragma once

#include <QString>
#include <QWidget>

class ApiClient;

// The settings page. This build keeps the page's signals without its cards.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    SettingsPage(ApiClient* apiClient, QWidget* parent);

Q_SIGNALS:
    void languageChanged(const QString& language);
    void checkForUpdatesRequested();
};

#include "account/SettingsPage.h"

SettingsPage::SettingsPage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsPage"));
}

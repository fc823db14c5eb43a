#pragma once

class ApiClient;
class TitleBar;
class QWidget;

// What the title bar's avatar opens: the sign-out menu for a signed-in user,
// the sign-in dialog otherwise.
class AccountMenu
{
public:
    AccountMenu() = delete;

    static void open(QWidget* window, TitleBar* titleBar, ApiClient* apiClient);
};

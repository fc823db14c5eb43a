/*
 * Opens one of two things, depending on whether UserManager holds a token: the sign-in dialog or a
 * menu whose single action signs out.
 */
#include "shell/AccountMenu.h"

#include "account/LoginDialog.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "shell/TitleBar.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

void AccountMenu::open(QWidget* window, TitleBar* titleBar, ApiClient* apiClient)
{
    if (UserManager::instance()->token().isEmpty()) {
        LoginDialog::present(window);
        return;
    }
    auto* menu = new QMenu(window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* logout = menu->addAction(I18n::text("logout"));
    // The reply to the logout request may come after the menu is gone, so the callbacks hold it
    // weakly.
    const QPointer<QMenu> guard(menu);
    const QPointer<ApiClient> api(apiClient);
    QObject::connect(logout, &QAction::triggered, menu, [guard, api] {
        const QString token = UserManager::instance()->token();
        const auto signOutLocally = [guard] {
            UserManager::instance()->logout();
            if (guard)
                guard->close();
        };
        // The local sign-out runs whatever the service answers, and straight away when there is no
        // client or no token.
        if (api && !token.isEmpty())
            api->logout(token, [signOutLocally](bool) { signOutLocally(); });
        else
            signOutLocally();
    });
    menu->popup(titleBar ? titleBar->avatarPos() : window->mapToGlobal(window->rect().center()));
}

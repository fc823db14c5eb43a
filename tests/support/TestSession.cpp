/*
 * Sets the login state of the shared UserManager from a token alone.
 */
#include "support/TestSession.h"

#include "app/UserManager.h"

void TestSession::signIn(const QString& token)
{
    if (token.isEmpty())
        UserManager::instance()->logout();
    else
        UserManager::instance()->setLoginInfo(token, {}, {});
}

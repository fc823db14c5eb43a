/*
 * An unset trayReachable counts as no tray, so closing quits.
 */
#include "shell/WindowClosePolicy.h"

bool WindowClosePolicy::closeHidesWindow() const
{
    if (trayReachable && trayReachable())
        return true;
    if (quitApplication)
        quitApplication();
    return false;
}

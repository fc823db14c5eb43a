/*
 * Gives start-up code a hook to call; the body is empty.
 */
#include "app/CrashHandler.h"

void CrashHandler::install()
{
}

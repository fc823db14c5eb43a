#pragma once

#include <QString>

// The service base address: scheme, host, optional port and path prefix, never
// ending in "/". Every address of the service is built from the value current
// at that moment.
namespace Theme {

// UTF-8 text of the current base address. Read it directly on the GUI thread
// only, and never keep the pointer across an event-loop turn: setApiBase()
// frees the bytes it pointed to. Other threads call apiBase().
extern const char* kApiBase;

// The built-in default: the service's own HTTPS address.
QString defaultApiBase();

// A copy of the current address, taken under the module's lock; any thread.
QString apiBase();

// Trims blanks, drops every trailing "/", and falls back to the default when
// nothing is left. GUI thread only.
void setApiBase(const QString& base);

} // namespace Theme

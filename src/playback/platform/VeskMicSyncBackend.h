#pragma once

#include <QString>

class PlayerEngine;

// The platform side of microphone sync: a virtual microphone into which the
// engine's audio is merged. This platform has none, so every function reports
// the feature as unavailable. Called on the GUI thread.
bool veskMicSyncBackendAvailable();
void veskMicSyncBackendSetPlayer(PlayerEngine* engine);
QString veskMicSyncBackendDeviceLabel();
QString veskMicSyncBackendHintKey();
// Whether this platform has a driver of its own that the program could install.
bool veskMicSyncBackendCanInstallBundled();
bool veskMicSyncBackendInstallBundled();
// Starts merging; on failure a user-facing reason may go into `error` (may be null).
bool veskMicSyncBackendStart(QString* error);
void veskMicSyncBackendStop();

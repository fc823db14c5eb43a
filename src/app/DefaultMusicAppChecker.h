#pragma once

#include <QStringList>

class DefaultAppRegistry;

// Whether the program is the desktop's default application for audio and
// playlist files, and making it so. Stateless; safe on any thread.
class DefaultMusicAppChecker
{
public:
    DefaultMusicAppChecker() = delete;

    // Through xdg-mime. Blocks while the tool runs.
    static bool isDefaultMusicPlayer();
    static void trySetAsDefaultMusicPlayer();

    // True when no MIME type has a default handler, or every one that has
    // one names this program.
    static bool isDefaultMusicPlayer(DefaultAppRegistry& registry);
    static void trySetAsDefaultMusicPlayer(DefaultAppRegistry& registry);

    // The MIME types of the ten audio and playlist content types, in order.
    static QStringList mimeTypes();
};

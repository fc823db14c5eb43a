/*
 * Reads and sets the desktop's default handler for a fixed list of MIME types. The overloads
 * without a registry create an XdgMimeRegistry for the one call and pass it to the overloads that
 * hold the rules. Checking and setting walk the same list.
 */
#include "app/DefaultMusicAppChecker.h"

#include "app/XdgMimeRegistry.h"

QStringList DefaultMusicAppChecker::mimeTypes()
{
    return {
        QStringLiteral("audio/mpeg"),                   // MP3
        QStringLiteral("audio/flac"),                   // FLAC
        QStringLiteral("audio/x-wav"),                  // WAV
        QStringLiteral("audio/ogg"),                    // Ogg audio
        QStringLiteral("audio/x-vorbis+ogg"),           //   .ogg files as the desktop names them
        QStringLiteral("audio/aac"),                    // AAC
        QStringLiteral("audio/mp4"),                    // MPEG-4 audio (M4A)
        QStringLiteral("audio/x-ms-wma"),               // WMA
        QStringLiteral("audio/x-speex"),                // Speex
        QStringLiteral("application/vnd.rn-realmedia"), // RealMedia
        QStringLiteral("audio/x-pn-realaudio"),         //   .ra / .ram
        QStringLiteral("audio/x-mpegurl"),              // playlists: M3U
        QStringLiteral("audio/x-scpls"),                //   PLS
    };
}

bool DefaultMusicAppChecker::isDefaultMusicPlayer()
{
    XdgMimeRegistry registry;
    return isDefaultMusicPlayer(registry);
}

void DefaultMusicAppChecker::trySetAsDefaultMusicPlayer()
{
    XdgMimeRegistry registry;
    trySetAsDefaultMusicPlayer(registry);
}

bool DefaultMusicAppChecker::isDefaultMusicPlayer(DefaultAppRegistry& registry)
{
    int withHandler = 0;
    int ours = 0;
    for (const QString& mimeType : mimeTypes()) {
        const QString handler = registry.defaultHandler(mimeType);
        // A type nobody handles does not count against the program.
        if (handler.isEmpty())
            continue;
        ++withHandler;
        const QString own = registry.ownHandlerId();
        // The type is already counted in withHandler, so a program without an installed desktop
        // file fails the final comparison.
        if (own.isEmpty())
            continue;
        if (handler == own)
            ++ours;
    }
    // With handlers for 9 types, 9 of ours give true and 8 give false. No handlers at all also
    // gives true.
    return withHandler == 0 || ours == withHandler;
}

void DefaultMusicAppChecker::trySetAsDefaultMusicPlayer(DefaultAppRegistry& registry)
{
    const QString own = registry.ownHandlerId();
    if (own.isEmpty())
        return;
    // Replaces whatever default a type had. Failures are not reported, so a caller that needs the
    // outcome has to run the check again.
    for (const QString& mimeType : mimeTypes())
        registry.setDefaultHandler(mimeType, own);
}

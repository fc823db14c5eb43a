/*
 * Builds the share text line by line from translated templates; whether the track has a local path
 * decides the header, the promotion, the link label and the address together.
 */
#include "shell/TrackShare.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"

#include <QUrl>

QString TrackShare::text(const MusicInfo& track)
{
    const bool local = !track.localPath.isEmpty();
    const QString unknown = I18n::text("unknown");
    // An empty title or artist is replaced, so these two lines always appear, while an empty album
    // drops its line altogether.
    const QString title = track.title.isEmpty() ? unknown : track.title;
    const QString artist = track.artist.isEmpty() ? unknown : track.artist;

    QString text = I18n::text(local ? "shareClipboardHeaderLocal" : "shareClipboardHeaderOnline");
    text += QStringLiteral("\n\n");
    text += I18n::text("shareClipboardTrack").arg(title);
    text += QLatin1Char('\n');
    text += I18n::text("shareClipboardArtist").arg(artist);
    text += QLatin1Char('\n');
    if (!track.album.isEmpty()) {
        text += I18n::text("shareClipboardAlbum").arg(track.album);
        text += QLatin1Char('\n');
    }
    // With or without an album the text is at the start of a line here, so this gives exactly one
    // blank line.
    text += QLatin1Char('\n');
    text += I18n::text(local ? "shareClipboardPromoLocal" : "shareClipboardPromo");
    text += QStringLiteral("\n\n");
    text += I18n::text(local ? "shareClipboardLinkLocal" : "shareClipboardLinkOnline");
    text += QLatin1Char('\n');
    text += local ? QUrl::fromLocalFile(track.localPath).toString()
                  : QStringLiteral("%1/detail/%2").arg(Theme::apiBase()).arg(track.id);
    text += QLatin1Char('\n');
    return text;
}

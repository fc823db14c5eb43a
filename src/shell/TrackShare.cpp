#include "shell/TrackShare.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"

#include <QUrl>

QString TrackShare::text(const MusicInfo& track)
{
    const auto tr = [](const char* key) { return I18n::instance()->tr(QLatin1String(key)); };
    const bool local = !track.localPath.isEmpty();
    const QString unknown = tr("unknown");
    const QString title = track.title.isEmpty() ? unknown : track.title;
    const QString artist = track.artist.isEmpty() ? unknown : track.artist;

    QString text = tr(local ? "shareClipboardHeaderLocal" : "shareClipboardHeaderOnline");
    text += QStringLiteral("\n\n");
    text += tr("shareClipboardTrack").arg(title);
    text += QLatin1Char('\n');
    text += tr("shareClipboardArtist").arg(artist);
    text += QLatin1Char('\n');
    if (!track.album.isEmpty()) {
        text += tr("shareClipboardAlbum").arg(track.album);
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    text += tr(local ? "shareClipboardPromoLocal" : "shareClipboardPromo");
    text += QStringLiteral("\n\n");
    text += tr(local ? "shareClipboardLinkLocal" : "shareClipboardLinkOnline");
    text += QLatin1Char('\n');
    text += local ? QUrl::fromLocalFile(track.localPath).toString()
                  : QStringLiteral("%1/detail/%2").arg(Theme::apiBase()).arg(track.id);
    text += QLatin1Char('\n');
    return text;
}

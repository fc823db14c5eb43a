/*
 * Turns what the user typed into a playlist id and fetches that playlist for the import dialog.
 * parseInput() takes the id from a bare number or an address and gives an empty string when it
 * finds none; fetchPlaylist() converts such an id to a number, asks the service client and hands
 * the answer on as PlaylistData. The text keys of the dialog go to the base class in one config.
 */
#include "pages/library/NeteaseImportDialog.h"

#include "i18n/I18n.h"

#include <QRegularExpression>

namespace {

ExternalImportDialog::SourceConfig neteaseConfig()
{
    return {QStringLiteral("netease"),           QStringLiteral("importNeteasePlaylist"),
            QStringLiteral("importNeteaseDesc"), QStringLiteral("inputNeteaseLink"),
            QStringLiteral("invalidNeteaseLink"), QStringLiteral("emptyNeteasePlaylist"),
            QStringLiteral("neteasePlaylistInfo")};
}

} // namespace

NeteaseImportDialog::NeteaseImportDialog(ApiClient* api, QWidget* parent)
    : ExternalImportDialog(api, neteaseConfig(), parent)
{
}

QString NeteaseImportDialog::parseInput(const QString& input) const
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression playlistQuery(QStringLiteral("playlist\\?id=([0-9]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyIdQuery(QStringLiteral("[?&]id=([0-9]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression playlistPath(QStringLiteral("playlist/([0-9]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);

    const QString text = input.trimmed();
    if (text.isEmpty())
        return QString();
    if (digitsOnly.match(text).hasMatch())
        return text;
    // The order decides when a text holds several ids: "?id=1#/playlist?id=2" gives 2 by the first
    // rule, while the second rule alone would give 1.
    for (const QRegularExpression* rule : {&playlistQuery, &anyIdQuery, &playlistPath}) {
        const QRegularExpressionMatch match = rule->match(text);
        if (match.hasMatch())
            return match.captured(1);
    }
    return QString();
}

void NeteaseImportDialog::fetchPlaylist(const QString& id, FetchCallback callback)
{
    bool converted = false;
    const qint64 value = id.toLongLong(&converted, 10);
    // Digits alone are not enough: "0" and a number too large for 64 bits are turned down here,
    // before any request.
    if (!converted || value <= 0) {
        if (callback)
            callback(false, I18n::text("invalidNeteaseLink"), PlaylistData());
        return;
    }
    // Without a client the callback still hears of the failure, with an empty message.
    if (!api()) {
        if (callback)
            callback(false, QString(), PlaylistData());
        return;
    }
    api()->fetchNeteasePlaylist(value, [callback = std::move(callback)](bool ok, const QString& message,
                                                                         const ApiClient::NeteasePlaylistInfo& info) {
        if (!callback)
            return;
        PlaylistData data;
        data.id = QString::number(info.id);
        data.name = info.name;
        data.trackCount = info.trackCount;
        data.tracks = info.tracks;
        callback(ok, message, data);
    });
}

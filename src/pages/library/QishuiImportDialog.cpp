/*
 * Supplies the Qishui side of a playlist import: the text keys, the reading of what the user typed
 * and the request for the list. parseInput gives back either a bare id or a whole share link, and
 * a null string when it refuses the input. fetchPlaylist hands the string it is given to the API
 * client and repacks the answer into the base class's PlaylistData.
 */
#include "pages/library/QishuiImportDialog.h"

#include <QRegularExpression>

namespace {

ExternalImportDialog::SourceConfig qishuiConfig()
{
    return {QStringLiteral("qishui"),          QStringLiteral("importQishuiPlaylist"),
            QStringLiteral("importQishuiDesc"), QStringLiteral("inputQishuiLink"),
            QStringLiteral("invalidQishuiLink"), QStringLiteral("emptyQishuiPlaylist"),
            QStringLiteral("qishuiPlaylistInfo")};
}

} // namespace

QishuiImportDialog::QishuiImportDialog(ApiClient* api, QWidget* parent)
    : ExternalImportDialog(api, qishuiConfig(), parent)
{
}

QString QishuiImportDialog::parseInput(const QString& input) const
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression idQuery(QStringLiteral("[?&]playlist_id=([0-9]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression playlistPath(QStringLiteral("/playlist/([0-9]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hosts(QString::fromLatin1(kHostPattern), QRegularExpression::CaseInsensitiveOption);

    const QString text = input.trimmed();
    if (text.isEmpty() || text.size() > kMaxInputLength)
        return QString();
    if (digitsOnly.match(text).hasMatch())
        return text;
    // The query id is tried before the path, so "/playlist/12?playlist_id=34" gives 34.
    for (const QRegularExpression* rule : {&idQuery, &playlistPath}) {
        const QRegularExpressionMatch match = rule->match(text);
        if (match.hasMatch())
            return match.captured(1);
    }
    // A text that names a known host but holds no id goes back trimmed and otherwise whole.
    return hosts.match(text).hasMatch() ? text : QString();
}

void QishuiImportDialog::fetchPlaylist(const QString& id, FetchCallback callback)
{
    if (!api()) {
        // Without a client the callback runs at once, before this call returns, with a failure and
        // an empty message.
        if (callback)
            callback(false, QString(), PlaylistData());
        return;
    }
    api()->fetchQishuiPlaylist(id, [callback = std::move(callback)](bool ok, const QString& message,
                                                                     const ApiClient::QishuiPlaylistInfo& info) {
        if (callback)
            callback(ok, message, PlaylistData{info.id, info.name, info.trackCount, info.tracks});
    });
}

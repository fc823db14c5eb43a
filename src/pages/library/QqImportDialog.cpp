/*
 * Supplies the QQ side of a playlist import: text keys, input parsing and the request. parseInput
 * yields either plain digits or a null string for refused input, and fetchPlaylist passes an id to
 * the API client and converts the reply to the base class's PlaylistData.
 */
#include "pages/library/QqImportDialog.h"

#include <QRegularExpression>

namespace {

ExternalImportDialog::SourceConfig qqConfig()
{
    return {QStringLiteral("qq"),           QStringLiteral("importQqPlaylist"), QStringLiteral("importQqDesc"),
            QStringLiteral("inputQqLink"),  QStringLiteral("invalidQqLink"),    QStringLiteral("emptyQqPlaylist"),
            QStringLiteral("qqPlaylistInfo")};
}

} // namespace

QqImportDialog::QqImportDialog(ApiClient* api, QWidget* parent)
    : ExternalImportDialog(api, qqConfig(), parent)
{
}

QString QqImportDialog::parseInput(const QString& input) const
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    // The leading ? or & keeps a longer parameter name from matching: "?songid=5&id=7" gives 7,
    // not 5.
    static const QRegularExpression idQuery(QStringLiteral("[?&]id=([0-9]+)"),
                                            QRegularExpression::CaseInsensitiveOption);

    const QString text = input.trimmed();
    if (text.isEmpty())
        return QString();
    if (digitsOnly.match(text).hasMatch())
        return text;
    const QRegularExpressionMatch match = idQuery.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

void QqImportDialog::fetchPlaylist(const QString& id, FetchCallback callback)
{
    // With no client the failure is reported synchronously, so a caller that waits for its
    // callback still gets one.
    if (!api()) {
        if (callback)
            callback(false, QString(), PlaylistData());
        return;
    }
    api()->fetchQqPlaylist(id, [callback = std::move(callback)](bool ok, const QString& message,
                                                                 const ApiClient::QqPlaylistInfo& info) {
        if (callback)
            callback(ok, message, PlaylistData{info.id, info.name, info.trackCount, info.tracks});
    });
}

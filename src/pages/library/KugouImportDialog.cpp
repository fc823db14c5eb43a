/*
 * Recognises Kugou input by four patterns and passes the accepted text on unchanged, apart from
 * trimming. The preview request goes to the client, whose answer is repacked as the base dialog's
 * PlaylistData.
 */
#include "pages/library/KugouImportDialog.h"

#include <QRegularExpression>

namespace {

ExternalImportDialog::SourceConfig kugouConfig()
{
    // The values fill SourceConfig by position, so their order must match its fields.
    return {QStringLiteral("kugou"),          QStringLiteral("importKugouPlaylist"), QStringLiteral("importKugouDesc"),
            QStringLiteral("inputKugouLink"), QStringLiteral("invalidKugouLink"),    QStringLiteral("emptyKugouPlaylist"),
            QStringLiteral("kugouPlaylistInfo")};
}

} // namespace

KugouImportDialog::KugouImportDialog(ApiClient* api, QWidget* parent)
    : ExternalImportDialog(api, kugouConfig(), parent)
{
}

// The three code patterns are anchored and must fit the whole text, while the domain may stand
// anywhere in it, in either case. So " 12345 " gives "12345" and "12a45" gives an empty string.
QString KugouImportDialog::parseInput(const QString& input) const
{
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression collection(QStringLiteral("^collection_[A-Za-z0-9_]+$"));
    static const QRegularExpression gcid(QStringLiteral("^gcid_[A-Za-z0-9]+$"));
    static const QRegularExpression webDomain(QString::fromLatin1(kWebDomainPattern),
                                              QRegularExpression::CaseInsensitiveOption);

    const QString text = input.trimmed();
    if (text.isEmpty())
        return QString();
    for (const QRegularExpression* rule : {&digitsOnly, &collection, &gcid, &webDomain}) {
        if (rule->match(text).hasMatch())
            return text;
    }
    return QString();
}

void KugouImportDialog::fetchPlaylist(const QString& id, FetchCallback callback)
{
    // With the client gone the callback is still called, before this method returns, with a
    // failure and no message, so the caller is not left waiting.
    if (!api()) {
        if (callback)
            callback(false, QString(), PlaylistData());
        return;
    }
    api()->fetchKugouPlaylist(id, [callback = std::move(callback)](bool ok, const QString& message,
                                                                    const ApiClient::KugouPlaylistInfo& info) {
        if (callback)
            callback(ok, message, PlaylistData{info.id, info.name, info.trackCount, info.tracks});
    });
}

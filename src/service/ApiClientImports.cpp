// Playlist import stream of ApiClient.
#include "service/ApiClient.h"

#include "i18n/I18n.h"
#include "service/ReplyWatch.h"
#include "service/SseReader.h"

#include <QJsonDocument>
#include <QNetworkReply>

#include <memory>

namespace {

// Asks the server to import a playlist from another source and reports the progress as it arrives
// in an event stream. pullExternalPlaylist sends the request, its readyRead handler feeds the
// chunks to parseSseEvents, and dispatch turns a named event into a struct for the matching
// callback. The small readers give defaults for missing or mistyped fields. The terminal flag in
// the shared stream state links both handlers: when neither "done" nor "error" has arrived by the
// end, the finished handler reports one error itself.
int integer(const QJsonObject& o, QLatin1String key, int fallback = 0)
{
    return o.value(key).toInt(fallback);
}

qint64 number(const QJsonObject& o, QLatin1String key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Casting a double outside the range of qint64 is undefined, so such values become 0 first.
    // The negated form also catches NaN, for which both comparisons are false. Thus 1536.9 gives
    // 1536 and 1e19 gives 0.
    if (!(d > -9.2e18 && d < 9.2e18))
        return 0;
    return qint64(d); // toward zero
}

QString text(const QJsonObject& o, QLatin1String key)
{
    // Only JSON strings are taken; a numeric 123 gives an empty text, not "123".
    return o.value(key).toString();
}

bool literalTrue(const QJsonObject& o, QLatin1String key)
{
    // Only a JSON true counts; 1 and "true" give false.
    return o.value(key).toBool(false);
}

// The key under which each source takes the playlist id.
QString playlistIdKey(const QString& source)
{
    if (source == QLatin1String("qq"))
        return QStringLiteral("disstid");
    if (source == QLatin1String("kugou"))
        return QStringLiteral("listid");
    if (source == QLatin1String("qishui"))
        return QStringLiteral("playlist_id");
    // Meant for the one known source without a branch above. An unknown one would land here too,
    // but pullExternalPlaylist refuses those before it asks for the key.
    return QStringLiteral("playlistId");
}

bool knownSource(const QString& source)
{
    // The comparison is exact and case-sensitive. A new source needs an entry here and, if its id
    // has another name, in playlistIdKey.
    return source == QLatin1String("netease") || source == QLatin1String("qq") || source == QLatin1String("kugou")
        || source == QLatin1String("qishui");
}

// Qt's failure texts name the whole address; the token must not travel with them.
QString withoutToken(QString message, const QString& token)
{
    // Replacing an empty string would insert the mask between all characters of the message.
    if (token.isEmpty())
        return message;
    const QString masked = QStringLiteral("***");
    message.replace(token, masked);
    // In an address the token may stand in its encoded form, where "a+b" reads "a%2Bb", so the
    // plain search alone would miss it.
    message.replace(QString::fromLatin1(QUrl::toPercentEncoding(token)), masked);
    return message;
}

void dispatch(const QString& name, const QByteArray& data, const ApiClient::ExternalPullCallbacks& callbacks,
              bool& terminal)
{
    // Broken JSON becomes an empty object, and the event is still delivered, filled with defaults.
    // Events with other names are ignored.
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    if (name == QLatin1String("start")) {
        const ApiClient::ExternalPullStart start{text(o, QLatin1String("source")), integer(o, QLatin1String("total")),
                                                 integer(o, QLatin1String("targetPlaylistId")),
                                                 literalTrue(o, QLatin1String("targetPlaylistCreated"))};
        if (callbacks.start)
            callbacks.start(start);
    } else if (name == QLatin1String("progress")) {
        // The values are listed by position and must follow the order of the struct's fields. A
        // missing percent becomes -1, which keeps "unknown" apart from a real 0.
        const ApiClient::ExternalPullProgress progress{
            integer(o, QLatin1String("index")), integer(o, QLatin1String("total")), number(o, QLatin1String("bytes")),
            number(o, QLatin1String("totalBytes")), integer(o, QLatin1String("percent"), -1)};
        if (callbacks.progress)
            callbacks.progress(progress);
    } else if (name == QLatin1String("track")) {
        const ApiClient::ExternalPullTrack track{
            integer(o, QLatin1String("index")),      integer(o, QLatin1String("total")),
            text(o, QLatin1String("sourceId")),      text(o, QLatin1String("title")),
            text(o, QLatin1String("artist")),        text(o, QLatin1String("status")),
            integer(o, QLatin1String("musicId")),    literalTrue(o, QLatin1String("playlistAdded")),
            text(o, QLatin1String("message"))};
        if (callbacks.track)
            callbacks.track(track);
    } else if (name == QLatin1String("done")) {
        // Set even when no summary callback exists, because the finished handler would otherwise
        // report a completed import as an error.
        terminal = true;
        const ApiClient::ExternalPullSummary summary{integer(o, QLatin1String("total")),
                                                     integer(o, QLatin1String("imported")),
                                                     integer(o, QLatin1String("existed")),
                                                     integer(o, QLatin1String("failed"))};
        if (callbacks.summary)
            callbacks.summary(summary);
    } else if (name == QLatin1String("error")) {
        terminal = true;
        if (callbacks.error)
            callbacks.error(text(o, QLatin1String("message")));
    }
}

} // namespace

// Returns nullptr for an unknown source, after the error callback has run. Otherwise the reply is
// returned while it runs and deletes itself after finishing, so callers must not keep a bare
// pointer beyond that.
QNetworkReply* ApiClient::pullExternalPlaylist(const QString& source, const QString& playlistId, int targetPlaylistId,
                                               const QString& targetPlaylistName, ExternalPullCallbacks callbacks)
{
    // The source becomes a path segment: only the four known keys pass.
    if (!knownSource(source)) {
        if (callbacks.error)
            callbacks.error(I18n::text("importSourceUnsupported"));
        return nullptr;
    }
    const QString token = sessionToken();
    QUrlQuery query;
    query.addQueryItem(playlistIdKey(source), playlistId);
    // A name takes precedence over the id, and just one of them is sent. A name of blanks is
    // trimmed to nothing and counts as absent.
    const QString name = targetPlaylistName.trimmed();
    if (!name.isEmpty())
        query.addQueryItem(QStringLiteral("targetPlaylistName"), name);
    else
        query.addQueryItem(QStringLiteral("targetPlaylistId"), QString::number(targetPlaylistId));
    if (!token.isEmpty())
        query.addQueryItem(QStringLiteral("token"), token);

    QNetworkRequest request = makeRequest(serviceUrl(QStringLiteral("/loser/%1/pull").arg(source), query),
                                          Auth::BareTokenWhenSignedIn);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    // Turns the transfer timeout off, since the import may send nothing for a while as it works on
    // a track.
    request.setTransferTimeout(0);
    QNetworkReply* reply = sendGet(request);
    ReplyWatch* watch = ReplyWatch::attach(reply);

    auto state = std::make_shared<SseStreamState>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, watch, state, callbacks] {
        if (watch->stopped())
            return;
        state->buffer.append(reply->readAll());
        const bool withinBounds = parseSseEvents(
            state->buffer, state->eventName, state->data,
            [&state, &callbacks](const QString& name, const QByteArray& data) {
                dispatch(name, data, callbacks, state->terminal);
            },
            state->limits);
        if (!withinBounds)
            watch->stop(ReplyWatch::oversizedStreamText());
    });
    // The token is captured as it was when the request was sent; the session may have another one
    // by now, and the mask must match the address.
    connect(reply, &QNetworkReply::finished, this, [reply, watch, state, token, onError = callbacks.error] {
        reply->deleteLater();
        if (state->terminal)
            return;
        state->terminal = true;
        QString message;
        // The watch's reason comes first, so that a stream stopped for its size is reported as
        // such whatever error the reply carries.
        if (watch->stopped()) {
            message = watch->reason();
        } else if (reply->error() != QNetworkReply::NoError) {
            message = withoutToken(reply->errorString(), token);
        } else {
            const QJsonObject rest = QJsonDocument::fromJson(reply->readAll()).object();
            message = text(rest, QLatin1String("msg"));
            if (message.isEmpty())
                message = text(rest, QLatin1String("message"));
            if (message.isEmpty()) {
                // A missing status converts to 0 and so counts as an interrupted connection, as
                // does a 200 whose stream broke off before its closing event.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                message = status < 400 ? I18n::text("connectionInterrupted")
                                       : QStringLiteral("HTTP %1").arg(status);
            }
        }
        if (onError)
            onError(message);
    });
    return reply;
}

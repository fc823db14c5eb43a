// Online playlist endpoints of ApiClient: search, recommendations, details and
// tracks, the user's own playlists and the playlists the user collected.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"
#include "service/PlaylistDeletions.h"

#include "shell/HttpProtocolLabel.h"

#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>

namespace {

// Sends the playlist requests and turns each answer into one call of the caller's callback. A
// method passes its callback through callbackOrNoOp first, because the code after that calls it
// without a null check. It then sends a request and gives onFinished a handler that reads the
// ApiReply. Handlers for the common answer shapes come from the small adapters in the anonymous
// namespace, while answers with extra fields are read by a lambda in the method itself. Methods
// that change a playlist also wrap the callback, so that a successful change is followed by
// ApiClient::playlistChanged.
const QLatin1String kPlaylist("playlist");
const QLatin1String kPlaylists("playlists");

// Builds the handler for answers that carry an array under `member`. The array is read only when
// the outcome is ok, so a refused answer yields an empty list even if it contains rows.
// QLatin1String does not own its characters, and the handler runs after the caller has returned,
// so `member` has to point at a string literal or at something else that outlives the request.
std::function<void(ApiReply&)> plainList(QLatin1String member,
                                         std::function<void(bool, QList<QVariantMap>)> callback)
{
    return [member, callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? ApiReply::toMapList(o.root.value(member)) : QList<QVariantMap>());
    };
}

// Handler for changes where the caller needs just the verdict and its text. The message is handed
// over on success as well as on failure.
std::function<void(ApiReply&)> messageOnly(std::function<void(bool, QString)> callback)
{
    return [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        callback(o.ok, o.message);
    };
}

// Like messageOnly, but also hands over the object under "playlist", or an empty map when the
// change failed. createPlaylist takes the new id out of this map.
std::function<void(ApiReply&)> messageAndPlaylist(std::function<void(bool, QString, QVariantMap)> callback)
{
    return [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.transportTextOutcome();
        callback(o.ok, o.message, o.ok ? ApiReply::toMap(o.root.value(kPlaylist)) : QVariantMap());
    };
}

// The caller's callback, followed by ApiClient::playlistChanged when the
// service took the change.
template <typename... Args>
std::function<void(bool, Args...)> announcingChange(ApiClient* client, int playlistId,
                                                    std::function<void(bool, Args...)> callback)
{
    // The caller's callback runs first and may destroy the ApiClient, and the answer itself
    // arrives long after this wrapper was made. The QPointer turns null in that case, which is why
    // it is tested after the callback and not before. `args` are passed on as they are, so the
    // wrapper fits callbacks with and without a playlist map.
    return [client = QPointer<ApiClient>(client), playlistId, callback = std::move(callback)](bool ok, Args... args) {
        callback(ok, args...);
        if (ok && client)
            Q_EMIT client->playlistChanged(playlistId);
    };
}

// Shared by addMusicToPlaylist and removeMusicFromPlaylist, whose requests differ in the path
// alone.
QJsonObject trackBody(int playlistId, int musicId)
{
    return {{QStringLiteral("playlistId"), playlistId}, {QStringLiteral("musicId"), musicId}};
}

} // namespace

// The search text travels in a JSON body and not in the URL. It is sent as given, an empty query
// included.
void ApiClient::fetchPlaylists(const QString& query, std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/playlists/search"))),
                                    QJsonObject{{QStringLiteral("query"), query}});
    onFinished(reply, plainList(QLatin1String("results"), std::move(callback)));
}

// The callback receives the verdict, the "personalized" flag and the playlists, in that order. The
// extra flag is why plainList does not fit here.
void ApiClient::fetchRecommendedPlaylists(bool refresh,
                                          std::function<void(bool, bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QUrlQuery query;
    // When no refresh is wanted the parameter is left out altogether; "false" is not sent.
    if (refresh)
        query.addQueryItem(QStringLiteral("refresh"), QStringLiteral("true"));
    QNetworkRequest request =
        makeRequest(serviceUrl(QStringLiteral("/api/playlists/recommended"), query), Auth::BareTokenWhenSignedIn);
    // Two attributes are needed to stay clear of the network cache: AlwaysNetwork stops a stored
    // answer from being used, and turning off CacheSaveControl stops this answer from being
    // stored.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Has its own limit, separate from m_transferTimeoutMs used for the external previews. Qt
    // aborts a transfer that makes no progress for this long, and the reply then still finishes,
    // so the caller gets an answer.
    request.setTransferTimeout(m_recommendedPlaylistsTimeoutMs);
    onFinished(sendGet(request), [callback = std::move(callback)](ApiReply& r) {
        if (r.transportFailed()) {
            callback(false, false, {});
            return;
        }
        const bool ok = r.success();
        // The flag is read whatever "success" says.
        const QJsonValue personalized = r.root().value(QLatin1String("personalized"));
        // A missing flag, or one of another type such as the text "true" or the number 1, counts
        // as not personalized. A refused answer can therefore give (false, true, empty list).
        callback(ok, personalized.isBool() && personalized.toBool(),
                 ok ? ApiReply::toMapList(r.root().value(QLatin1String("data"))) : QList<QVariantMap>());
    });
}

// Delivers one object where the list methods deliver rows. On failure the map is empty, so callers
// have to look at the flag to tell a failure from a playlist without fields.
void ApiClient::fetchPlaylistDetail(int playlistId, std::function<void(bool, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/playlist/%1").arg(playlistId))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? ApiReply::toMap(o.root.value(kPlaylist)) : QVariantMap());
    });
}

// ApiClient::syncSessionVipStatus asks the same path for its VIP fields; this method reads just
// the "playlists" array.
void ApiClient::fetchUserPlaylists(std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/playlists")), Auth::BareTokenWhenSignedIn));
    onFinished(reply, plainList(kPlaylists, std::move(callback)));
}

void ApiClient::createPlaylist(const QString& name, const QString& description,
                               std::function<void(bool, QString, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QJsonObject body{{QStringLiteral("name"), name}};
    // An empty description is left out, whether null or not. updatePlaylist draws the line
    // differently.
    if (!description.isEmpty())
        body.insert(QStringLiteral("description"), description);
    // The new playlist's id is known only from the answer.
    auto announced = [client = QPointer<ApiClient>(this), callback = std::move(callback)](
                         bool ok, const QString& message, const QVariantMap& playlist) {
        // Same order as in announcingChange: the caller hears the result first, and the client is
        // tested afterwards because the callback may have destroyed it.
        callback(ok, message, playlist);
        if (ok && client)
            Q_EMIT client->playlistChanged(playlist.value(QStringLiteral("id")).toInt());
    };
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/create")), Auth::BareToken), body);
    onFinished(reply, messageAndPlaylist(std::move(announced)));
}

void ApiClient::updatePlaylist(int playlistId, const QString& name, const QString& description,
                               std::function<void(bool, QString, QVariantMap)> callback)
{
    // callbackOrNoOp has to be applied inside the wrapper, since announcingChange calls what it is
    // given without a check.
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    QJsonObject body{{QStringLiteral("id"), playlistId}, {QStringLiteral("name"), name}};
    // Null and empty mean different things here. QString() leaves the description out of the body,
    // while a non-null empty string is sent as an empty text. Testing isEmpty() instead would make
    // it impossible to send an empty description.
    if (!description.isNull())
        body.insert(QStringLiteral("description"), description);
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/update")), Auth::BareToken), body);
    onFinished(reply, messageAndPlaylist(std::move(callback)));
}

void ApiClient::deletePlaylist(int playlistId, std::function<void(bool, QString)> callback)
{
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    // A second layer around the first. On success the order is the caller's callback, then
    // playlistChanged, then the PlaylistDeletions announcement; on failure only the callback runs.
    // The capture moves the previous function into the new lambda before the assignment, so the
    // lambda does not end up calling itself. This layer holds no client pointer, so the
    // announcement does not depend on the ApiClient still existing.
    callback = [playlistId, callback = std::move(callback)](bool ok, QString message) {
        callback(ok, message);
        if (ok)
            PlaylistDeletions::instance()->announce(playlistId);
    };
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/delete")), Auth::BareToken),
                                    QJsonObject{{QStringLiteral("id"), playlistId}});
    onFinished(reply, messageOnly(std::move(callback)));
}

// A thin layer over fetchPlaylistRows that converts the JSON rows to maps. `total` passes through
// unchanged and need not equal the length of the list.
void ApiClient::fetchPlaylistMusic(int playlistId, std::function<void(bool, int, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    fetchPlaylistRows(playlistId, [callback = std::move(callback)](bool ok, int total, const QJsonArray& tracks) {
        callback(ok, total, ApiReply::toMapList(tracks));
    });
}

// Delivers the rows as raw JSON for callers that do not want maps. Transport failures and refusals
// both end as (false, 0, empty array); the difference shows up only in the debug output.
void ApiClient::fetchPlaylistRows(int playlistId, std::function<void(bool, int, QJsonArray)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(makeRequest(
        serviceUrl(QStringLiteral("/api/user/playlist/music/%1").arg(playlistId)), Auth::BareTokenWhenSignedIn));
    // Captures the reply as well, because the protocol label and the raw body are read from it. It
    // must therefore still exist while this handler runs.
    onFinished(reply, [reply, playlistId, callback = std::move(callback)](ApiReply& r) {
        const QString protocol = httpProtocolLabel(reply);
        if (r.transportFailed()) {
            qDebug() << "[歌单音乐] playlistId =" << playlistId << ", 协议:" << protocol << ", 网络错误:"
                     << r.transportText();
            callback(false, 0, {});
            return;
        }
        // Read the bytes here: a refusal is traced with the body as it came.
        const QByteArray body = reply->readAll();
        // readAll has emptied the reply's buffer, so the body now exists only in `body`. A second
        // ApiReply is built from those bytes together with the error, text and status of `r`, and
        // from here on `read` is the one to ask.
        ApiReply read(r.error(), r.transportText(), r.httpStatus(), body);
        if (!read.success()) {
            qDebug() << "[歌单音乐] playlistId =" << playlistId << ", 协议:" << protocol
                     << ", API返回success=false, body:" << body;
            callback(false, 0, {});
            return;
        }
        // This is the count stated by the service, not the number of rows received. With a total
        // of 500 and 100 rows, the callback gets 500 and an array of 100. A missing total becomes
        // 0, even when rows are present.
        const int total = read.root().value(QLatin1String("total")).toInt();
        const QJsonArray tracks = read.root().value(QLatin1String("musicList")).toArray();
        qDebug() << "[歌单音乐] playlistId =" << playlistId << ", 协议:" << protocol << ", total =" << total
                 << ", 实际获取 =" << tracks.size();
        callback(true, total, tracks);
    });
}

// playlistChanged carries the id of the playlist, not that of the track.
void ApiClient::addMusicToPlaylist(int playlistId, int musicId, std::function<void(bool, QString)> callback)
{
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    QNetworkReply* reply = sendJson(
        makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/music/add")), Auth::BareToken),
        trackBody(playlistId, musicId));
    onFinished(reply, messageOnly(std::move(callback)));
}

void ApiClient::removeMusicFromPlaylist(int playlistId, int musicId, std::function<void(bool, QString)> callback)
{
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    QNetworkReply* reply = sendJson(
        makeRequest(serviceUrl(QStringLiteral("/api/user/playlist/music/remove")), Auth::BareToken),
        trackBody(playlistId, musicId));
    onFinished(reply, messageOnly(std::move(callback)));
}

void ApiClient::fetchFavoritePlaylists(std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/favorite-playlists")), Auth::BareToken));
    onFinished(reply, plainList(kPlaylists, std::move(callback)));
}

// Collecting a playlist is announced as a change of that playlist, like an edit of its contents.
// The id goes in the body here and in the path when the playlist is dropped again.
void ApiClient::favoritePlaylist(int playlistId, std::function<void(bool, QString)> callback)
{
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/user/favorite-playlists")), Auth::BareToken),
                 QJsonObject{{QStringLiteral("playlistId"), playlistId}});
    onFinished(reply, messageOnly(std::move(callback)));
}

// Counterpart of favoritePlaylist on the same path, sent as a DELETE with the id as the last path
// segment and no JSON body.
void ApiClient::unfavoritePlaylist(int playlistId, std::function<void(bool, QString)> callback)
{
    callback = announcingChange(this, playlistId, callbackOrNoOp(std::move(callback)));
    QNetworkReply* reply = sendDelete(
        makeRequest(serviceUrl(QStringLiteral("/api/user/favorite-playlists/%1").arg(playlistId)), Auth::BareToken));
    onFinished(reply, messageOnly(std::move(callback)));
}

void ApiClient::fetchFavoritePlaylistMusic(int playlistId,
                                           std::function<void(bool, int, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(makeRequest(
        serviceUrl(QStringLiteral("/api/user/favorite-playlists/%1").arg(playlistId)), Auth::BareToken));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        const QList<QVariantMap> tracks =
            o.ok ? ApiReply::toMapList(o.root.value(QLatin1String("music"))) : QList<QVariantMap>();
        // The count is taken from the converted list, not from a field of the answer, so it
        // matches what is delivered: three tracks give (true, 3, tracks), and a failure gives
        // (false, 0, empty list).
        callback(o.ok, int(tracks.size()), tracks);
    });
}

// Previews of playlists on other services, fetched through the service's relay.
#include "service/ApiClient.h"

#include "i18n/I18n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <climits>

namespace {

using ExternalTracks = QList<ApiClient::ExternalTrack>;

// Fetches playlists from four external sources and reduces their differing answers to a record
// with an id, a name, a track count and a list of titles with artists. Each method sends a GET
// limited by m_transferTimeoutMs and handles the finished signal itself instead of going through
// onFinished, so it also has to release the reply. The handler checks the transport first, then
// the envelope of that source, and then fills the record through appendTracks and artistsOf. On
// failure the callback gets a message and a record that holds just the requested id.
QString artistsOf(const QJsonArray& artists)
{
    QStringList names;
    for (const QJsonValue& artist : artists) {
        const QString name = artist.toObject().value(QLatin1String("name")).toString().trimmed();
        // Blank names are skipped so that no stray separators appear: "A", " " and "B" become "A /
        // B". With no usable name the result is an empty string, and the track is still kept.
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QStringLiteral(" / "));
}

// Appends the songs that have a title; `altTitleKey` is tried when the first is empty.
void appendTracks(ExternalTracks& tracks, const QJsonArray& songs, QLatin1String artistKey,
                  QLatin1String altTitleKey = QLatin1String())
{
    for (const QJsonValue& value : songs) {
        const QJsonObject song = value.toObject();
        QString title = song.value(QLatin1String("name")).toString().trimmed();
        // With the default argument the key has size 0 and this step is skipped. The QQ preview is
        // the caller that passes a second key.
        if (title.isEmpty() && altTitleKey.size() > 0)
            title = song.value(altTitleKey).toString().trimmed();
        // Songs without a title are dropped, so the list can end up shorter than the array it came
        // from.
        if (title.isEmpty())
            continue;
        tracks.append({title, artistsOf(song.value(artistKey).toArray())});
    }
}

// Takes the request by value and returns it, so that the limit can be set inside the sendGet call
// without a named variable.
QNetworkRequest withTimeout(QNetworkRequest request, int ms)
{
    request.setTransferTimeout(ms);
    return request;
}

// Invalid JSON, or a root that is not an object, gives an empty object and no error. Callers
// notice this by the fields that are missing. Reading empties the reply, so this works once per
// reply.
QJsonObject bodyRoot(QNetworkReply* reply)
{
    return QJsonDocument::fromJson(reply->readAll()).object();
}

} // namespace

// The id is a number here, so it is put straight into the URL text; the other three methods take a
// string id and go through QUrlQuery.
void ApiClient::fetchNeteasePlaylist(
    qint64 playlistId, std::function<void(bool, const QString&, const NeteasePlaylistInfo&)> callback)
{
    const QUrl url = serviceUrl(QStringLiteral("/loser/netease/playlist/track/all?id=%1").arg(playlistId));
    QNetworkReply* reply = sendGet(withTimeout(makeRequest(url, Auth::BareToken), m_transferTimeoutMs));
    // With `this` as the context object, Qt drops the connection when the ApiClient is destroyed,
    // and the callback is then not called at all.
    connect(reply, &QNetworkReply::finished, this, [reply, playlistId, callback = std::move(callback)] {
        // Deletion waits for the event loop, so the reply stays readable for the rest of the
        // handler. Doing it first covers the early returns below.
        reply->deleteLater();
        NeteasePlaylistInfo info;
        info.id = playlistId;
        // The callback was not passed through callbackOrNoOp, so it may be empty and is tested
        // here. Capturing by reference is fine because `answer` does not outlive the handler.
        const auto answer = [&](bool ok, const QString& message, const NeteasePlaylistInfo& record) {
            if (callback)
                callback(ok, message, record);
        };
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[网易云歌单] 请求失败:" << reply->errorString();
            answer(false, reply->errorString(), info);
            return;
        }
        const QJsonObject root = bodyRoot(reply);
        // Success is 200 for this source. A missing code reads as 0, so an unreadable body also
        // ends in the error branch.
        const int code = root.value(QLatin1String("code")).toInt(0);
        if (code != 200) {
            // The text is looked for under "message", then under "msg", and comes from the
            // translations when both are empty.
            QString message = root.value(QLatin1String("message")).toString();
            if (message.isEmpty())
                message = root.value(QLatin1String("msg")).toString();
            if (message.isEmpty())
                message = I18n::text("importPlaylistNotFound");
            qDebug() << "[网易云歌单] API 返回错误:" << code << message;
            answer(false, message, info);
            return;
        }
        NeteasePlaylistInfo filled = info;
        // The name is made from the id, not read from the answer: id 42 gives "网易云歌单 42".
        filled.name = QStringLiteral("网易云歌单 %1").arg(playlistId);
        const QJsonArray songs = root.value(QLatin1String("songs")).toArray();
        // Counted before untitled songs are dropped. With ten songs, one of them without a title,
        // trackCount is 10 and `tracks` holds 9. The other three methods use the length of
        // `tracks` when it is not empty.
        filled.trackCount = int(songs.size());
        appendTracks(filled.tracks, songs, QLatin1String("ar"));
        qDebug() << "[网易云歌单] 获取成功, 歌单:" << filled.name << ", 曲目数:" << filled.tracks.size()
                 << ", 标注曲目数:" << filled.trackCount;
        answer(true, QString(), filled);
    });
}

void ApiClient::fetchQqPlaylist(const QString& playlistId,
                                std::function<void(bool, const QString&, const QqPlaylistInfo&)> callback)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("disstid"), playlistId);
    const QUrl url = serviceUrl(QStringLiteral("/loser/qq/getSongListDetail"), query);
    QNetworkReply* reply = sendGet(withTimeout(makeRequest(url), m_transferTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [reply, playlistId, callback = std::move(callback)] {
        reply->deleteLater();
        QqPlaylistInfo info;
        info.id = playlistId;
        const auto answer = [&](bool ok, const QString& message, const QqPlaylistInfo& record) {
            if (callback)
                callback(ok, message, record);
        };
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[QQ歌单] 请求失败:" << reply->errorString();
            answer(false, reply->errorString(), info);
            return;
        }
        const QJsonObject response = bodyRoot(reply).value(QLatin1String("response")).toObject();
        // An unreadable body, a missing "response" and an empty one all arrive here as an empty
        // object.
        if (response.isEmpty()) {
            answer(false, I18n::text("importBadResponse"), info);
            return;
        }
        // Success is 0 for this source, so the default has to be another value; with toInt(0) an
        // answer without a code would pass as good.
        const int code = response.value(QLatin1String("code")).toInt(-1);
        if (code != 0) {
            qDebug() << "[QQ歌单] API 返回错误:" << code;
            answer(false, I18n::text("importFetchFailedCode").arg(code), info);
            return;
        }
        const QJsonArray lists = response.value(QLatin1String("cdlist")).toArray();
        if (lists.isEmpty()) {
            answer(false, I18n::text("importPlaylistNotFound"), info);
            return;
        }
        QqPlaylistInfo filled = info;
        qint64 declared = 0;
        // The answer may hold several lists, which are merged into one record: the first name that
        // is not blank wins, the tracks are appended in order, and the declared counts are added
        // up. The sum is 64-bit so that adding several int values does not overflow.
        for (const QJsonValue& value : lists) {
            const QJsonObject list = value.toObject();
            if (filled.name.isEmpty())
                filled.name = list.value(QLatin1String("dissname")).toString().trimmed();
            declared += list.value(QLatin1String("songnum")).toInt(0);
            appendTracks(filled.tracks, list.value(QLatin1String("songlist")).toArray(), QLatin1String("singer"),
                         QLatin1String("title"));
        }
        // The declared sum is a fallback for when no track could be read. Two lists declaring 120
        // and 30 songs without readable tracks give 150; with 140 tracks read, the result is 140.
        // The clamp turns a negative sum into 0 and keeps a large one within int.
        filled.trackCount = filled.tracks.isEmpty() ? int(qBound(qint64(0), declared, qint64(INT_MAX)))
                                                    : int(filled.tracks.size());
        qDebug() << "[QQ歌单] 获取成功, 歌单:" << filled.name << ", 曲目数:" << filled.tracks.size()
                 << ", 标注曲目数:" << filled.trackCount;
        answer(true, QString(), filled);
    });
}

void ApiClient::fetchKugouPlaylist(const QString& playlistId,
                                   std::function<void(bool, const QString&, const KugouPlaylistInfo&)> callback)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("listid"), playlistId);
    const QUrl url = serviceUrl(QStringLiteral("/loser/kugou/getSongListDetail"), query);
    QNetworkReply* reply = sendGet(withTimeout(makeRequest(url), m_transferTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [reply, playlistId, callback = std::move(callback)] {
        reply->deleteLater();
        KugouPlaylistInfo info;
        info.id = playlistId;
        const auto answer = [&](bool ok, const QString& message, const KugouPlaylistInfo& record) {
            if (callback)
                callback(ok, message, record);
        };
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "[酷狗歌单] 请求失败:" << reply->errorString();
            answer(false, reply->errorString(), info);
            return;
        }
        const QJsonObject root = bodyRoot(reply);
        const QJsonObject response = root.value(QLatin1String("response")).toObject();
        if (response.isEmpty()) {
            // A text under "error" at the root, next to the missing "response", is preferred over
            // the general message.
            const QString error = root.value(QLatin1String("error")).toString();
            answer(false, error.isEmpty() ? I18n::text("importBadResponse") : error, info);
            return;
        }
        const int code = response.value(QLatin1String("code")).toInt(-1);
        if (code != 0) {
            qDebug() << "[酷狗歌单] API 返回错误:" << code;
            answer(false, I18n::text("importFetchFailedCode").arg(code), info);
            return;
        }
        KugouPlaylistInfo filled = info;
        const QString listId = response.value(QLatin1String("listid")).toString();
        // The id in the answer replaces the requested one. toString gives an empty string for a
        // missing id or one sent as a number, and the requested id then stays.
        if (!listId.isEmpty())
            filled.id = listId;
        filled.name = response.value(QLatin1String("name")).toString().trimmed();
        appendTracks(filled.tracks, response.value(QLatin1String("songlist")).toArray(), QLatin1String("singer"));
        // Same fallback as in fetchQqPlaylist, but with a single list there is nothing to add up,
        // and the declared number is used without a clamp.
        filled.trackCount = filled.tracks.isEmpty() ? response.value(QLatin1String("songnum")).toInt(0)
                                                    : int(filled.tracks.size());
        qDebug() << "[酷狗歌单] 获取成功, 歌单:" << filled.name << ", 曲目数:" << filled.tracks.size()
                 << ", 标注曲目数:" << filled.trackCount;
        answer(true, QString(), filled);
    });
}

void ApiClient::fetchQishuiPlaylist(const QString& playlistId,
                                    std::function<void(bool, const QString&, const QishuiPlaylistInfo&)> callback)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("playlist_id"), playlistId);
    const QUrl url = serviceUrl(QStringLiteral("/loser/qishui/getSongListDetail"), query);
    QNetworkReply* reply = sendGet(withTimeout(makeRequest(url), m_transferTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [reply, playlistId, callback = std::move(callback)] {
        reply->deleteLater();
        QishuiPlaylistInfo info;
        info.id = playlistId;
        const auto answer = [&](bool ok, const QString& message, const QishuiPlaylistInfo& record) {
            if (callback)
                callback(ok, message, record);
        };
        if (reply->error() != QNetworkReply::NoError) {
            answer(false, reply->errorString(), info);
            return;
        }
        const QJsonObject root = bodyRoot(reply);
        const QJsonObject data = root.value(QLatin1String("data")).toObject();
        // No status code is checked for this source: a non-empty "data" object is what counts as
        // success. Otherwise the "message" at the root is shown, if there is one.
        if (data.isEmpty()) {
            const QString message = root.value(QLatin1String("message")).toString();
            answer(false, message.isEmpty() ? I18n::text("importBadResponse") : message, info);
            return;
        }
        QishuiPlaylistInfo filled = info;
        const QString listId = data.value(QLatin1String("playlist_id")).toString();
        if (!listId.isEmpty())
            filled.id = listId;
        filled.name = data.value(QLatin1String("name")).toString().trimmed();
        appendTracks(filled.tracks, data.value(QLatin1String("songlist")).toArray(), QLatin1String("singer"));
        // No declared count is read here, so a playlist without readable tracks is reported with
        // 0.
        filled.trackCount = int(filled.tracks.size());
        answer(true, QString(), filled);
    });
}

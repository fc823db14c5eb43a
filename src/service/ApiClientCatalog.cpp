// Catalogue, search and track-information endpoints of ApiClient.
#include "service/ApiClient.h"

#include "service/CallbackOrNoOp.h"

#include "shell/HttpProtocolLabel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>

namespace {

// Sends the catalogue, search and track requests and turns their JSON replies into lists and maps
// for a callback. An endpoint method makes its callback callable, builds the request with
// serviceUrl and makeRequest, and gives the reply to onFinished, whose lambda reads the ApiReply
// and answers. Some methods are thin layers: fetchRanking sits on fetchRankingRows, and
// fetchLyrics passes through fetchLyricsPayload and fetchMusicInfo down to lookUpMusicInfo, which
// sends the request. On failure the callback still runs, with empty or zero values beside the
// false flag.
const QLatin1String kData("data");
const QLatin1String kResults("results");

// A plain-outcome GET whose payload is the root array `member`.
QList<QVariantMap> listWhenOk(const ApiReply::Outcome& o, QLatin1String member)
{
    // The root is read only for a good outcome, so rows inside an error body never reach the
    // caller.
    return o.ok ? ApiReply::toMapList(o.root.value(member)) : QList<QVariantMap>();
}

// The daily list: the first non-empty root array of "data", "results" and
// "recommendations"; an element holding a "music" object is replaced by it.
QList<QVariantMap> dailyTracks(const QJsonObject& root)
{
    QJsonArray array;
    for (const char* name : {"data", "results", "recommendations"}) {
        // toArray() turns a missing key or a value of another type into an empty array, so an
        // object under "data" also moves the search on to "results". With "data": [] and two
        // entries in "results", the two entries win.
        array = root.value(QLatin1String(name)).toArray();
        if (!array.isEmpty())
            break;
    }
    QList<QVariantMap> tracks;
    tracks.reserve(array.size());
    for (const QJsonValue& element : array) {
        // An element that is not an object becomes an empty map and stays in the list, so the
        // result has one entry for each array element.
        QJsonObject track = element.toObject();
        const QJsonValue music = track.value(QLatin1String("music"));
        // The outer fields are dropped with the replacement: {"id":1,"music":{"id":7}} yields
        // {"id":7}. A null or missing "music" leaves the element as it is.
        if (music.isObject())
            track = music.toObject();
        tracks.append(track.toVariantMap());
    }
    return tracks;
}

} // namespace

void ApiClient::fetchRanking(std::function<void(bool, QList<QVariantMap>)> callback)
{
    // Calling an empty std::function throws, and the lambda below calls callback untested, so this
    // has to come before the capture.
    callback = callbackOrNoOp(std::move(callback));
    fetchRankingRows([callback = std::move(callback)](bool ok, const QJsonArray& tracks) {
        callback(ok, ApiReply::toMapList(tracks));
    });
}

// Hands out the raw JSON rows; fetchRanking converts them to maps. A good reply whose "data" is
// missing or not an array still answers true, with no rows.
void ApiClient::fetchRankingRows(std::function<void(bool, QJsonArray)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(makeRequest(serviceUrl(QStringLiteral("/api/music/ranking"))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? o.root.value(kData).toArray() : QJsonArray());
    });
}

// The limit goes into the address unchanged, so 20 asks for "?limit=20" and a zero or negative
// value is sent as well.
void ApiClient::fetchLatest(int limit, std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/music/latest?limit=%1").arg(limit))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, listWhenOk(o, kData));
    });
}

void ApiClient::fetchDailyRecommendations(std::function<void(bool, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // Without a session token nothing is sent, and the callback runs before this method returns.
    // Callers must be ready for an answer that arrives during the call.
    if (sessionToken().isEmpty()) {
        callback(false, {});
        return;
    }
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/user/recommendations/daily")), Auth::BareToken));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? dailyTracks(o.root) : QList<QVariantMap>());
    });
}

// The callback receives ok, total, page, page size and tracks, in that order. The page numbers are
// those of the reply where it has them, not the ones asked for.
void ApiClient::searchMusic(const QString& query, int page, int pageSize,
                            std::function<void(bool, int, int, int, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // The page and its size go out too, so that the search page's "load more"
    // gets the next results and not the first ones again.
    QNetworkReply* reply =
        sendJson(makeRequest(serviceUrl(QStringLiteral("/api/music/search")), Auth::BareTokenWhenSignedIn),
                 QJsonObject{{QStringLiteral("query"), query},
                             {QStringLiteral("page"), page},
                             {QStringLiteral("pageSize"), pageSize}});
    // The query is captured by value because the lambda runs after this method has returned, when
    // the caller's string may be gone. The reply is captured for its protocol label.
    onFinished(reply, [reply, query, callback = std::move(callback)](ApiReply& r) {
        const int status = r.httpStatus();
        const QString protocol = httpProtocolLabel(reply);
        // A transport failure and a refusal by the server differ only in the log; the caller gets
        // the same false with zeros and an empty list.
        if (r.transportFailed()) {
            qDebug() << "[搜索API]搜索:" << query << "，HTTP状态码:" << status << "，协议:" << protocol
                     << "，错误:" << r.transportText();
            callback(false, 0, 0, 0, {});
            return;
        }
        if (!r.success()) {
            qDebug() << "[搜索API]搜索:" << query << "，HTTP状态码:" << status << "，协议:" << protocol
                     << "，失败，消息:" << r.message();
            callback(false, 0, 0, 0, {});
            return;
        }
        const QJsonObject& root = r.root();
        int total = 0;
        int resultPage = 0;
        int resultPageSize = 0;
        QList<QVariantMap> tracks;
        // The presence of the key decides, not its type: "data": null also takes this branch and
        // gives zeros and no tracks, even if the root holds "results".
        if (root.contains(kData)) {
            const QJsonObject data = root.value(kData).toObject();
            total = data.value(QLatin1String("total")).toInt();
            resultPage = data.value(QLatin1String("page")).toInt();
            resultPageSize = data.value(QLatin1String("pageSize")).toInt();
            tracks = ApiReply::toMapList(data.value(kResults));
        } else {
            // The flat form has no paging of its own, so it counts as a first page as large as its
            // list: 30 results with "total": 200 give total 200, page 1 and size 30. A missing
            // "total" stays 0 even when there are results.
            const QJsonArray results = root.value(kResults).toArray();
            total = root.value(QLatin1String("total")).toInt();
            resultPage = 1;
            resultPageSize = int(results.size());
            tracks = ApiReply::toMapList(results);
        }
        qDebug() << "[搜索API]搜索:" << query << "，HTTP状态码:" << status << "，协议:" << protocol << "，成功，找到"
                 << total << "个结果";
        callback(true, total, resultPage, resultPageSize, tracks);
    });
}

// Drops the message of lookUpMusicInfo; callers that need the failure text use that method
// directly.
void ApiClient::fetchMusicInfo(int musicId, std::function<void(bool, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    lookUpMusicInfo(musicId, [callback = std::move(callback)](bool ok, const QString&, const QVariantMap& track) {
        callback(ok, track);
    });
}

void ApiClient::lookUpMusicInfo(int musicId, std::function<void(bool, QString, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply =
        sendGet(makeRequest(serviceUrl(QStringLiteral("/api/music/info/%1").arg(musicId))));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.bodyFirstOutcome();
        // The message is passed on only for a failure and the record only for a success, so the
        // two are not filled together.
        callback(o.ok, o.ok ? QString() : o.message, o.ok ? ApiReply::toMap(o.root.value(kData)) : QVariantMap());
    });
}

// The callback gets the whole track record, not just the lyrics; fetchLyrics picks the text out of
// it.
void ApiClient::fetchLyricsPayload(int musicId, std::function<void(bool, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    // The lyrics travel inside the track's information record.
    fetchMusicInfo(musicId, std::move(callback));
}

void ApiClient::fetchLyrics(int musicId, std::function<void(bool, QString)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    fetchLyricsPayload(musicId, [callback = std::move(callback)](bool ok, const QVariantMap& track) {
        const QVariant lyrics = track.value(QStringLiteral("lyrics"));
        // Only a real string counts: a null or a number under "lyrics" gives an empty text instead
        // of a converted one. The flag stays true then, so true with an empty text means that the
        // track was found but has no lyrics text.
        callback(ok, ok && lyrics.typeId() == QMetaType::QString ? lyrics.toString() : QString());
    });
}

// Answers with the single object under "artist", not with a list, and sends no token.
void ApiClient::searchArtists(const QString& query, std::function<void(bool, QVariantMap)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendJson(makeRequest(serviceUrl(QStringLiteral("/api/artists/search"))),
                                    QJsonObject{{QStringLiteral("query"), query}});
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        callback(o.ok, o.ok ? ApiReply::toMap(o.root.value(QLatin1String("artist"))) : QVariantMap());
    });
}

void ApiClient::fetchUploadedMusic(std::function<void(bool, int, QList<QVariantMap>)> callback)
{
    callback = callbackOrNoOp(std::move(callback));
    QNetworkReply* reply = sendGet(
        makeRequest(serviceUrl(QStringLiteral("/api/user/uploaded-music")), Auth::BareTokenWhenSignedIn));
    onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
        const ApiReply::Outcome o = r.plainOutcome();
        if (!o.ok) {
            callback(false, 0, {});
            return;
        }
        // The total is the server's own figure and is not checked against the length of
        // "musicList"; it is 0 when the field is missing.
        callback(true, o.root.value(QLatin1String("total")).toInt(),
                 ApiReply::toMapList(o.root.value(QLatin1String("musicList"))));
    });
}

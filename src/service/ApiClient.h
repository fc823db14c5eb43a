#pragma once

#include "service/ApiReply.h"
#include "service/VeskNetworkAccessManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QUrlQuery>

#include <functional>
#include <initializer_list>
#include <optional>

class QNetworkReply;

// The client of the music service's HTTP API. Each endpoint is one small
// method: it builds its request with the helpers below (address from the base
// address current at the call, one of the three authorisation forms, a JSON
// body), sends it through the client's own manager, and answers exactly once
// through its callback from one of ApiReply's outcome rules. Calls refused by
// a pre-check answer inside the call. Destroying the client drops every
// request in flight without a callback.
//
// An endpoint reads like this:
//   void ApiClient::fetchMusicInfo(int musicId, std::function<void(bool, QVariantMap)> callback)
//   {
//       QNetworkReply* reply =
//           sendGet(makeRequest(serviceUrl(QStringLiteral("/api/music/info/%1").arg(musicId))));
//       onFinished(reply, [callback = std::move(callback)](ApiReply& r) {
//           const ApiReply::Outcome o = r.plainOutcome();
//           callback(o.ok, o.ok ? ApiReply::toMap(o.root.value(QLatin1String("data"))) : QVariantMap());
//       });
//   }
class ApiClient : public QObject
{
    Q_OBJECT
public:
    explicit ApiClient(QObject* parent = nullptr);
    ~ApiClient() override;

    // ---- Catalogue and search, favourite tracks, online playlists, batch
    // additions and batch search (ApiClientCatalog/Favorites/Playlists/Batch.cpp)

    // The answer of a batch addition to a playlist or to the favourites.
    struct BatchAddResult
    {
        bool success = false;
        QString message;
        int addedCount = 0;
    };
    // One track to look up by its texts.
    struct BatchSearchItem
    {
        QString title;
        QString artist; // may be empty
    };
    // The answer of a whole batch-search run.
    struct BatchSearchResult
    {
        bool success = false;
        QString message;
        QList<int> matchedMusicIds; // in batch order; an id matched twice is listed twice
        int matchedCount = 0;
        int failedCount = 0;
    };

    static constexpr int kRecommendedPlaylistsTimeoutMs = 8000;
    static constexpr int kBatchSearchTimeoutMs = 600000;
    static constexpr int kBatchSearchBatchSize = 20;

    // Catalogue, search and track information.
    void fetchRanking(std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    // The same call with the tracks as the reply's own JSON elements, for a
    // caller that reads a few fields of thousands of tracks (a map per track
    // costs more than the rest of reading the reply).
    void fetchRankingRows(std::function<void(bool ok, QJsonArray tracks)> callback);
    void fetchLatest(int limit, std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    void fetchDailyRecommendations(std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    // Sends `page` and `pageSize` with the text; the answer carries the
    // service's own figures.
    void searchMusic(const QString& query, int page, int pageSize,
                     std::function<void(bool ok, int total, int page, int pageSize, QList<QVariantMap> tracks)> callback);
    void fetchMusicInfo(int musicId, std::function<void(bool ok, QVariantMap track)> callback);
    // The same lookup for a caller that reports a failure: the service's
    // message (else Qt's transport text) comes with it.
    void lookUpMusicInfo(int musicId, std::function<void(bool ok, QString message, QVariantMap track)> callback);
    void fetchLyricsPayload(int musicId, std::function<void(bool ok, QVariantMap track)> callback);
    void fetchLyrics(int musicId, std::function<void(bool ok, QString lyrics)> callback);
    void searchArtists(const QString& query, std::function<void(bool ok, QVariantMap artist)> callback);
    void fetchUploadedMusic(std::function<void(bool ok, int total, QList<QVariantMap> tracks)> callback);

    // Favourite tracks.
    void fetchFavorites(std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    void addFavorite(int musicId, std::function<void(bool ok, QString message)> callback);
    void removeFavorite(int musicId, std::function<void(bool ok, QString message)> callback);

    // Online playlists.
    void fetchPlaylists(const QString& query, std::function<void(bool ok, QList<QVariantMap> playlists)> callback);
    void fetchRecommendedPlaylists(
        bool refresh, std::function<void(bool ok, bool personalized, QList<QVariantMap> playlists)> callback);
    void fetchPlaylistDetail(int playlistId, std::function<void(bool ok, QVariantMap playlist)> callback);
    void fetchUserPlaylists(std::function<void(bool ok, QList<QVariantMap> playlists)> callback);
    // An empty description is left out of the body.
    void createPlaylist(const QString& name, const QString& description,
                        std::function<void(bool ok, QString message, QVariantMap playlist)> callback);
    // A null description is left out of the body; an empty one is sent as "".
    void updatePlaylist(int playlistId, const QString& name, const QString& description,
                        std::function<void(bool ok, QString message, QVariantMap playlist)> callback);
    void deletePlaylist(int playlistId, std::function<void(bool ok, QString message)> callback);
    void fetchPlaylistMusic(int playlistId,
                            std::function<void(bool ok, int total, QList<QVariantMap> tracks)> callback);
    // fetchPlaylistMusic with the tracks as the reply's own JSON elements.
    void fetchPlaylistRows(int playlistId, std::function<void(bool ok, int total, QJsonArray tracks)> callback);
    void addMusicToPlaylist(int playlistId, int musicId, std::function<void(bool ok, QString message)> callback);
    void removeMusicFromPlaylist(int playlistId, int musicId, std::function<void(bool ok, QString message)> callback);
    void fetchFavoritePlaylists(std::function<void(bool ok, QList<QVariantMap> playlists)> callback);
    void favoritePlaylist(int playlistId, std::function<void(bool ok, QString message)> callback);
    void unfavoritePlaylist(int playlistId, std::function<void(bool ok, QString message)> callback);
    void fetchFavoritePlaylistMusic(int playlistId,
                                    std::function<void(bool ok, int count, QList<QVariantMap> tracks)> callback);
    // The transfer time-out of fetchRecommendedPlaylists (no bytes moving for that long).
    void setRecommendedPlaylistsTimeoutMs(int ms) { m_recommendedPlaylistsTimeoutMs = ms; }

    // Batch additions: repeated ids are sent once.
    void batchAddMusicToPlaylist(int playlistId, const QList<int>& musicIds,
                                 std::function<void(bool ok, const BatchAddResult& result)> callback);
    void batchAddFavorites(const QList<int>& musicIds,
                           std::function<void(bool ok, const BatchAddResult& result)> callback);

    // Batch search: batches of kBatchSearchBatchSize items, strictly one after
    // another; a transport failure or an unreadable reply stops the run.
    void batchSearchMusic(const QList<BatchSearchItem>& items,
                          std::function<void(bool ok, const BatchSearchResult& result)> callback);

private:
    int m_recommendedPlaylistsTimeoutMs = kRecommendedPlaylistsTimeoutMs;

public:
    // ---- end of catalogue, favourites, playlists and batch endpoints
    // ---- Session and sign-on, QR sign-in, outside playlist previews, the
    // playlist import and stem separation streams, membership and video
    // render, comments and notifications.

    // Session and sign-on.
    void startSso(const QString& client, const QString& returnTo,
                  std::function<void(bool ok, const QString& message, const QString& url)> callback);
    void claimSso(const QString& handoff,
                  std::function<void(bool ok, const QString& message, const QString& token,
                                     const QVariantMap& user, const QString& idToken)> callback);
    void logout(const QString& token, std::function<void(bool ok)> callback);
    void fetchSliderCaptchaChallenge(
        std::function<void(bool ok, const QString& message, const QVariantMap& challenge)> callback);
    void verifySliderCaptcha(const QString& captchaToken, int offsetX, const QVariantList& dragTrace,
                             std::function<void(bool ok, const QString& message, const QString& passToken)> callback);
    void fetchPasswordResetUrl(std::function<void(bool ok, const QString& message, const QString& url)> callback);
    void fetchPortalUrl(const QString& target,
                        std::function<void(bool ok, const QString& message, const QString& url)> callback);
    // Signs the session out on HTTP 401 or 403.
    void fetchUserInfo(std::function<void(bool ok, const QString& message, const QVariantMap& user)> callback);
    void syncSessionVipStatus(std::function<void(bool ok, bool isVip)> callback);

    // QR sign-in.
    struct QrLoginSession
    {
        QString sessionId;
        QString qrImage;
        QString deliveryKey;
        int expiresIn = 0;
    };
    struct QrLoginStatus
    {
        QString status; // "confirmed", "canceled" and "expired" are terminal
        QString token;
        QVariantMap user;
    };
    struct QrLoginSseCallbacks
    {
        std::function<void(const QrLoginStatus& status)> onStatus;
        // At most once: the stream ended without a terminal status and was not aborted by the caller.
        std::function<void(const QString& message)> onError;
    };
    void createQrLoginSession(
        std::function<void(bool ok, const QString& message, const QrLoginSession& session)> callback);
    QNetworkReply* watchQrLoginStatus(const QString& sessionId, QrLoginSseCallbacks callbacks);
    void claimQrLoginToken(const QString& sessionId, const QString& deliveryKey,
                           std::function<void(const QrLoginStatus& status)> callback);

    // Previews of playlists on other services, through the service's relay.
    struct ExternalTrack
    {
        QString title;
        QString artist; // names joined by " / "
    };
    struct NeteasePlaylistInfo
    {
        qint64 id = 0;
        QString name;
        int trackCount = 0;
        QList<ExternalTrack> tracks;
    };
    struct QqPlaylistInfo
    {
        QString id;
        QString name;
        int trackCount = 0;
        QList<ExternalTrack> tracks;
    };
    struct KugouPlaylistInfo
    {
        QString id;
        QString name;
        int trackCount = 0;
        QList<ExternalTrack> tracks;
    };
    struct QishuiPlaylistInfo
    {
        QString id;
        QString name;
        int trackCount = 0;
        QList<ExternalTrack> tracks;
    };
    void fetchNeteasePlaylist(
        qint64 playlistId,
        std::function<void(bool ok, const QString& message, const NeteasePlaylistInfo& info)> callback);
    void fetchQqPlaylist(const QString& playlistId,
                         std::function<void(bool ok, const QString& message, const QqPlaylistInfo& info)> callback);
    void fetchKugouPlaylist(
        const QString& playlistId,
        std::function<void(bool ok, const QString& message, const KugouPlaylistInfo& info)> callback);
    void fetchQishuiPlaylist(
        const QString& playlistId,
        std::function<void(bool ok, const QString& message, const QishuiPlaylistInfo& info)> callback);

    // Playlist import stream.
    struct ExternalPullStart
    {
        QString source;
        int total = 0;
        int targetPlaylistId = 0;
        bool targetPlaylistCreated = false;
    };
    struct ExternalPullProgress
    {
        int index = 0;
        int total = 0;
        qint64 bytes = 0;
        qint64 totalBytes = -1;
        int percent = -1;
    };
    struct ExternalPullTrack
    {
        int index = 0;
        int total = 0;
        QString sourceId;
        QString title;
        QString artist;
        QString status;
        int musicId = 0;
        bool playlistAdded = false;
        QString message;
    };
    struct ExternalPullSummary
    {
        int total = 0;
        int imported = 0;
        int existed = 0;
        int failed = 0;
    };
    struct ExternalPullCallbacks
    {
        std::function<void(const ExternalPullStart&)> start;
        std::function<void(const ExternalPullTrack&)> track;
        std::function<void(const ExternalPullProgress&)> progress;
        std::function<void(const ExternalPullSummary&)> summary;
        std::function<void(const QString& message)> error;
    };
    // The source is one of "netease", "qq", "kugou" and "qishui"; any other
    // answers `error` inside the call and returns null.
    QNetworkReply* pullExternalPlaylist(const QString& source, const QString& playlistId, int targetPlaylistId,
                                        const QString& targetPlaylistName, ExternalPullCallbacks callbacks);

    // Stem separation stream; null (after `onError`) when the id is refused.
    QNetworkReply* streamStemSeparation(int musicId,
                                        std::function<void(const QString& name, const QVariantMap& data)> onEvent,
                                        std::function<void(int httpStatus, const QString& message)> onError);

    // Membership and video render.
    void fetchVipPricing(std::function<void(bool ok, const QString& message, const QList<QVariantMap>& plans)> callback);
    void createVipPayOrder(int pricingId, const QString& payType,
                           std::function<void(bool ok, const QString& message, const QVariantMap& order)> callback);
    void createVideoRenderJob(int musicId, double startSec, bool watermarked,
                              std::function<void(bool ok, const QString& message, const QVariantMap& job)> callback);
    void fetchVideoRenderStatus(const QString& jobId, std::function<void(bool ok, const QVariantMap& status)> callback);
    // Streams the file into `savePath` as it arrives; the target is replaced
    // only by a complete, non-empty download.
    void downloadVideoRenderFile(const QString& jobId, const QString& savePath,
                                 std::function<void(bool ok, const QString& message)> callback);

    // Comments and notifications.
    using DataCallback = std::function<void(bool ok, const QString& message, const QVariantMap& data)>;
    void fetchComments(int musicId, int page, int pageSize, DataCallback callback);
    void postComment(int musicId, const QString& content, int parentId, DataCallback callback);
    void deleteComment(int commentId, DataCallback callback);
    void fetchNotifications(int since, int before, int limit, DataCallback callback);
    void markNotificationsRead(const QList<int>& ids, DataCallback callback);
    // The caller owns the stream: it watches `finished`, aborts and deletes it.
    QNetworkReply* streamNotifications(std::function<void(int unread, int latestId)> onReady,
                                       std::function<void(const QVariantMap& item)> onMessage);

    // How long the previews, the stem stream and the render download may go
    // without a byte moving before they end as failed.
    static constexpr int kTransferTimeoutMs = 120000;
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    int transferTimeout() const { return m_transferTimeoutMs; }

private:
    int m_transferTimeoutMs = kTransferTimeoutMs;

public:
    // ---- end of session, sign-on, streams, membership, comments and notifications

    // ---- Listen-together rooms (ApiClientTogether.cpp). The room id is one
    // path segment, percent-encoded; the POST calls send an empty body.

    // The answer of a successful join: the socket ticket and the room's state.
    struct TogetherJoinResult
    {
        QString ticket;
        QVariantMap room;
    };
    void createTogetherRoom(std::function<void(bool ok, const QString& message, const QString& roomUrl)> callback);
    void joinTogetherRoom(const QString& roomId,
                          std::function<void(bool ok, const QString& message, const TogetherJoinResult& result)> callback);
    void issueTogetherTicket(const QString& roomId,
                             std::function<void(bool ok, const QString& message, const QString& ticket)> callback);
    void leaveTogetherRoom(const QString& roomId, std::function<void(bool ok, const QString& message)> callback);
    void closeTogetherRoom(const QString& roomId, std::function<void(bool ok, const QString& message)> callback);

    // ---- end of listen-together rooms

Q_SIGNALS:
    // The service took a change to the online playlist `playlistId` asked
    // through this client: its creation, its name or description, its tracks, its deletion,
    // or the user collecting or uncollecting it. Emitted right after the
    // caller's own callback, whoever asked, so that every view of that
    // playlist can follow it.
    void playlistChanged(int playlistId);

protected:
    // How a request is authorised.
    enum class Auth {
        Manager,               // nothing set here; the manager adds "Bearer <token>" for the service
        BareToken,             // "Authorization: <token>", also when the token is empty
        BareTokenWhenSignedIn, // "Authorization: <token>" only when there is a token
        Bearer,                // "Authorization: Bearer <given token>"
    };
    enum class JsonForm { Indented, Compact };

    // The service base address, read now (never ends in "/").
    static QString apiBase();
    // Base address followed by `path` ("/api/..." or "/loser/..."), parsed
    // tolerantly, with `query` when it has items.
    static QUrl serviceUrl(const QString& path, const QUrlQuery& query = {});
    static QString sessionToken();

    QNetworkRequest makeRequest(const QUrl& url, Auth auth = Auth::Manager, const QString& bearerToken = {}) const;

    QNetworkReply* sendGet(const QNetworkRequest& request);
    QNetworkReply* sendJson(QNetworkRequest request, const QJsonObject& body, JsonForm form = JsonForm::Indented);
    QNetworkReply* sendRaw(QNetworkRequest request, const QByteArray& body,
                           const QByteArray& contentType = QByteArrayLiteral("application/json"));
    QNetworkReply* sendDelete(const QNetworkRequest& request);

    // Runs `handler` once when `reply` finishes, on this client's thread and
    // never after the client is gone; the reply is scheduled for deletion first.
    void onFinished(QNetworkReply* reply, std::function<void(ApiReply&)> handler);

    // Pre-checks shared by several endpoints, tried in the order given.
    enum class Check {
        TrackId,       // `value` is a track id: below 1 is refused
        SignedIn,      // the session token must not be empty
        TracksToAdd,   // `value` is a count: 0 answers done without a request
        ItemsToSearch, // `value` is a count: 0 answers done without a request
    };
    struct Refusal
    {
        bool ok = false;
        QString message;
    };
    static std::optional<Refusal> precheck(std::initializer_list<Check> checks, qint64 value = 0);

    VeskNetworkAccessManager& manager() { return m_manager; }

private:
    VeskNetworkAccessManager m_manager;
};

#pragma once

#include "service/ApiReply.h"
#include "service/VeskNetworkAccessManager.h"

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
    void fetchLatest(int limit, std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    void fetchDailyRecommendations(std::function<void(bool ok, QList<QVariantMap> tracks)> callback);
    // `page` and `pageSize` are not sent; the answer carries the service's own.
    void searchMusic(const QString& query, int page, int pageSize,
                     std::function<void(bool ok, int total, int page, int pageSize, QList<QVariantMap> tracks)> callback);
    void fetchMusicInfo(int musicId, std::function<void(bool ok, QVariantMap track)> callback);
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

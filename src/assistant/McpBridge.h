#pragma once

#include "assistant/McpToolHost.h"
#include "service/MusicInfo.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class ApiClient;
class ExternalImportStream;
class LanDeviceManager;
class PlayerEngine;
class PlaylistManager;
class TogetherRoomClient;

// The program's tool host: the tools an assistant may call, each a handler
// registered under its name from the families' rows (assistant/tools/), the
// shared helpers the handlers use, and the hooks through which the main
// window does what only it may do. A call is answered through an answer-once
// guard: the first answer reaches the server, later ones are dropped.
// Handlers answer exactly once on every path; a failure answers ok false, a
// reason and an empty object. GUI thread only.
class McpBridge : public QObject, public McpToolHost
{
    Q_OBJECT
    Q_INTERFACES(McpToolHost)

public:
    using ToolHandler = std::function<void(const QJsonObject& arguments, McpToolHost::ResultCallback callback)>;
    using TrackCallback = std::function<void(bool ok, const MusicInfo& track, const QString& message)>;
    using SearchCallback = std::function<void(bool ok, const QList<MusicInfo>& tracks, const QString& message)>;

    // The one external playlist import the import tools run.
    struct ImportState
    {
        bool running = false;
        QString source;
        QString externalId;
        int index = 0;
        int total = 0;
        int imported = 0;
        int existed = 0;
        int failed = 0;
        QString lastTrack;
        QString lastMessage;
        QString error;
    };

    // Neither pointer is owned; either may be null.
    McpBridge(PlayerEngine* engine, ApiClient* apiClient, QObject* parent = nullptr);
    ~McpBridge() override;

    // ---- Tool host
    QJsonArray listTools() const override;
    void callTool(const QString& name, const QJsonObject& arguments, ResultCallback callback) override;

    // ---- What the handlers work on
    PlayerEngine* engine() const { return m_engine; }
    ApiClient* apiClient() const { return m_apiClient; }
    // The play queue and the listen-together client: the process-wide ones
    // unless set (tests set their own).
    PlaylistManager* playQueue() const;
    void setPlayQueue(PlaylistManager* queue);
    TogetherRoomClient* roomClient() const;
    void setRoomClient(TogetherRoomClient* room);
    // A listen-together room is active: the room client holds a room id.
    bool inRoom() const;
    // The LAN device manager: the process-wide one unless set (tests set their own).
    LanDeviceManager* lanManager() const;
    void setLanManager(LanDeviceManager* manager);
    // The stream of the running external import (owned by the bridge).
    ExternalImportStream* importStream() const { return m_importStream; }

    const QHash<QString, ToolHandler>& handlers() const { return m_handlers; }
    // The registered names in catalogue order.
    const QStringList& toolNames() const { return m_toolNames; }

    // ---- Hooks the main window installs; each may stay empty
    std::function<void(const MusicInfo&)> playTrackHook;
    std::function<void()> nextTrackHook;
    std::function<void()> previousTrackHook;
    // The user's transport outside a room: a pause or stop holds the play
    // road until a play. Without them the tools drive the engine directly.
    std::function<void()> resumeHook;
    std::function<void()> pauseHook;
    std::function<void()> stopHook;
    // "loading", "playing", "paused" or "stopped" as the play road sees it
    // (loading until a start makes sound); without it, the engine's state.
    std::function<QString()> playbackStateHook;
    // These two answer false when the play queue refused the change (a full
    // disk, a read-only library): nothing changed and nothing started.
    std::function<bool(const MusicInfo&)> playNextHook;
    std::function<bool(const QList<MusicInfo>&, int)> playTrackListHook;
    std::function<bool(int)> isFavoriteHook;
    std::function<void()> favoritesChangedHook;
    std::function<void(const QString&)> openPageHook;
    std::function<QString()> audioQualityHook;
    std::function<bool(const QString&)> setAudioQualityHook;
    std::function<bool()> desktopLyricsVisibleHook;
    std::function<void(bool)> setDesktopLyricsVisibleHook;
    std::function<void(const QString&)> openLocalFileHook;
    std::function<void(int)> openPlaylistPageHook;
    std::function<void(const QString&)> openArtistPageHook;
    std::function<void()> checkUpdateHook;

    ImportState importState;

    // ---- Shared helpers
    static QJsonObject trackJson(const MusicInfo& track);
    static QJsonArray tracksJson(const QList<MusicInfo>& tracks);
    // A service track map; an id that is not a whole number within 32 bits
    // reads as 0, a duration keeps its whole seconds (245.5 reads as 245).
    static MusicInfo musicInfoFromMap(const QVariantMap& map);
    // Only records with an id above 0.
    static QList<MusicInfo> musicListFromMaps(const QList<QVariantMap>& maps);
    // The same tracks from the reply's own JSON elements (as ApiReply::toMapList
    // would have made them into maps), without a map per element.
    static QList<MusicInfo> musicListFromRows(const QJsonArray& rows);
    static QJsonArray mapsJson(const QList<QVariantMap>& maps);

    // From the queue at once, else from the service: ok false with the
    // service's message (or the transport's) when the service does not know
    // the id or cannot be asked; ok with the bare id only without a service
    // client. The callback gets a copy of its own, never a reference into
    // the queue: it may change the queue (move, remove or replace that very
    // entry) and still read the track.
    void resolveTrack(int musicId, TrackCallback callback);
    // The first `limit` matches of the service search.
    void runSearch(const QString& query, int limit, SearchCallback callback);
    // Starts the list at `index` (clamped) and answers the tool at once.
    void playTrackList(const QList<MusicInfo>& tracks, int index, const McpToolHost::ResultCallback& callback,
                       const QString& label);
    // Adds or removes a favourite and answers the tool after the service.
    void applyFavorite(int musicId, bool add, const McpToolHost::ResultCallback& callback);
    // The engine must exist. In a room: the room's play state and clock,
    // unless the room's current entry failed to load here; then this
    // device's own state and position with the entry's own length.
    QJsonObject playbackStateJson() const;
    QJsonObject importStatusJson() const;
    // "playing", "paused" or "stopped" for a PlayerEngine::PlaybackState.
    static QString playbackStateName(int engineState);
    // This device's own transport state (playbackStateHook, else the engine's).
    QString localPlaybackStateName() const;

protected:
    // Registers `handler` under `name`, replacing an earlier one of that name.
    void registerHandler(const QString& name, ToolHandler handler);

private:
    void initHandlers();

    PlayerEngine* m_engine;
    ApiClient* m_apiClient;
    QPointer<PlaylistManager> m_queue;
    QPointer<TogetherRoomClient> m_room;
    QPointer<LanDeviceManager> m_lan;
    ExternalImportStream* m_importStream;
    QHash<QString, ToolHandler> m_handlers;
    QStringList m_toolNames;
};

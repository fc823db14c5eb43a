#pragma once

#include "app/ReplyGeneration.h"
#include "playback/PlayerEngine.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QString>
#include <QUrl>

class ApiClient;
class MusicDownloader;
class MusicUrlResolver;
class PlaybackHost;
class PlaylistManager;
class QTimer;
class TogetherRoomClient;

// The play road: every request to play something, from the choice of a track
// to its end, turned into work for the one PlayerEngine and the one play
// queue. The main window owns one, forwards its playback operations to it
// (the methods below keep the window's names) and connects the player bar's,
// the now-playing page's and the desktop lyrics window's transport signals to
// it. GUI thread only.
//
// Every start of a track starts a new playback round; every delayed or
// asynchronous step carries the round it was scheduled in and does nothing
// once a newer one started. Answers that only update labels are matched by
// the player bar's current id (PlaybackHost::shownMusicId).
//
// An online track resolves its file address, plays a complete cache file of
// the chosen quality when one exists, else streams under a start guard (a
// timeout and two engine watchers). Once the stream plays, a background
// download fills the audio cache. A failure falls back, each step at most
// once per start of the track: the complete cache file at the failure
// position, the partial cache file (at least kMinPartialCacheBytes) there,
// two stream retries there, then the next track. Stream failures are told by
// their source (PlayerEngine::mediaFailure), never by the words of a message.
//
// A user's pause or stop holds the road until the user plays again: no
// timer, retry or recovery step of an earlier start plays meanwhile. A
// pause or stop before a start made any sound ends that start; playing
// again starts the track anew. A start counts as a track played (recent
// plays, counts, playing marks) once it makes sound, and the player bar
// shows it loading until then.
//
// Tracks that fail to play (a stream beyond recovery, a local file that
// does not decode) are skipped like unplayable entries while the queue has
// others; once every entry failed in a row the walk stops with
// "musicNotPlayable" and waits for the user. A stream that failed for want
// of disk space for its temporary file stops the walk at once and says so.
//
// What the window's views show comes out as the signals below; the window
// answers three questions through PlaybackHost (which may be null: no track
// shown, quality "hq", no favourites). The engine's position, duration and
// state reach the lyrics views straight from the engine.
class PlaybackController : public QObject
{
    Q_OBJECT
public:
    // A playback round (see above).
    using Ticket = ReplyGeneration::Ticket;

    // The process-wide services the road works with; null members are taken
    // from their instance(). Tests pass their own.
    struct Services
    {
        PlaylistManager* queue = nullptr;
        MusicDownloader* downloader = nullptr;
        MusicUrlResolver* resolver = nullptr;
        TogetherRoomClient* room = nullptr;
    };

    // The road's delays; tests shorten the slow ones.
    struct Timings
    {
        int startTimeoutMs = 12000;
        int cacheFillDelayMs = 2500;
        int startPausedDelayMs = 50;
        int errorLatchMs = 900;
        int retryDelayMs = 350;
        int nextStartDelayMs = 80;
        int restoreOnlineDelayMs = 120;
        int restorePauseDelayMs = 80;
        int playabilityIntervalMs = 10000;
    };

    // What the engine plays for the current start, as the recovery sees it.
    enum class Source { None, LocalFile, Stream, CompleteCache, PartialCache };
    Q_ENUM(Source)

    static constexpr qint64 kMinPartialCacheBytes = 524288;
    static constexpr int kMaxStreamRetries = 2;
    static constexpr int kToastMs = 3000;
    // An end of a partial cache file this far or more before the known
    // duration is a broken stream, not the end of the track.
    static constexpr qint64 kEarlyEndSlackMs = 1500;

    PlaybackController(PlayerEngine* engine, ApiClient* api, PlaybackHost* host, QObject* parent = nullptr);
    PlaybackController(PlayerEngine* engine, ApiClient* api, PlaybackHost* host, const Services& services,
                       QObject* parent = nullptr);
    ~PlaybackController() override;

    void setTimings(const Timings& timings);
    const Timings& timings() const { return m_timings; }

    // ---- starting tracks ----
    void playMusicFromInfo(const MusicInfo& track);
    void playMusicById(int musicId, const QString& title, const QString& artist, const QString& coverUrl);
    void playLocalMusicInfo(const MusicInfo& track);
    // Both answer false only when the play queue refused the change (a full
    // disk, a read-only library): the queue stays as it was and nothing starts.
    bool playAllMusic(const QList<MusicInfo>& tracks, int startIndex);
    bool queueAsNextTrack(const MusicInfo& track);
    void playMusicFromPlaylist(int musicId);
    // Checks and plays a local audio or playlist file (command line,
    // single-instance hand-over, assistant). The file is looked at, a list
    // read and the tags read on a reader thread: once the file proves
    // playable the window is raised (raiseWindowRequested), what played
    // stops and the file's name shows until its tags arrive. A newer open or
    // track start drops the older open's results.
    void openAudioFileFromPath(const QString& path);
    // Puts the queue's last track back on the player, loaded and paused; run
    // once at start-up right after the queue was loaded. A track started
    // before its delayed step (a file from the command line) wins.
    void restoreLastTrack();

    // ---- moving through the queue ----
    void playNext();
    void playPrevious();
    void checkCurrentTrackPlayability();
    // Starts the 10 s playability poll (the window's constructor).
    void startPlayabilityPoll();

    // ---- the transport controls of the bar, page and desktop lyrics ----
    // The user's own transport (outside a room): see the hold above.
    void pausePlayback();
    void stopPlayback();
    void resumePlayback();
    void togglePlayback();
    // What the user should be told the transport does: Loading while a start
    // has not made sound yet, Paused while a pause holds the road.
    enum class Transport { Stopped, Loading, Playing, Paused };
    Q_ENUM(Transport)
    Transport transportState() const;
    void seekPlaybackForUi(qint64 positionMs);
    void togglePlayMode();
    void switchAudioQuality(const QString& quality);
    void syncPlayModeUi();

    // ---- helpers of the views ----
    MusicInfo musicInfoForPlayerAction(int musicId) const;
    void refreshMusicStats(int musicId);
    void refreshPlayerMaxQuality(int musicId);

    // ---- the remote start, also for a room's track ----
    // Stops what plays and starts a new playback round; returns its ticket.
    Ticket beginTrackStart();
    void startRemotePlaybackWithBackgroundCache(int musicId, Ticket generation, const QUrl& address,
                                                bool startPaused, qint64 resumeMs);

    // A listen-together room's current entry: stops what plays, shows the
    // track and streams it from its beginning, paused when the room is.
    // The local queue is not touched.
    void startRoomTrack(const MusicInfo& track, bool startPaused);
    // Puts a track back on the player at `positionMs`, paused or playing:
    // what played before a listen-together room, once the room is left.
    // The local queue is not touched.
    void resumeTrack(const MusicInfo& track, qint64 positionMs, bool startPaused);

    Ticket playbackGeneration() const { return m_starts.current(); }
    // Whether the start that took `ticket` is still the latest one.
    bool isCurrentStart(Ticket ticket) const { return m_starts.isCurrent(ticket); }
    bool roomActive() const;
    // "<base>/api/music/file/<id>" with the base address current now.
    static QUrl musicFileUrl(int musicId);

    // For tests and the log: the state of the current start.
    Source currentSource() const;
    bool remoteStartPending() const { return m_remoteStartPending; }
    QUrl streamUrl() const { return m_streamUrl; }
    PlayerEngine* engine() const { return m_engine; }
    PlaylistManager* queue() const { return m_queue; }

Q_SIGNALS:
    // Show this track: player bar id, song info and heart; now-playing page
    // info, heart and lyrics. Emitted before the engine takes the track.
    void nowPlayingChanged(const MusicInfo& track, bool favorite);
    void loadingChanged(bool loading);
    // A toast for kToastMs; type as Toast::Type (0 success, 1 error, 2 info).
    void toastRequested(const QString& text, int type);
    // The shown track's highest quality (PlayerBar::setMaxQuality, silently).
    void maxQualityChanged(const QString& maxQuality);
    // The now-playing page probes the quality again; a non-empty key becomes
    // its requested quality.
    void audioQualityProbeRequested(const QString& quality);
    void favoriteCountChanged(int count);
    void commentCountChanged(int count);
    // The effective play mode for the bar's and page's mode button.
    void playModeShown(const QString& mode);
    // The pages' paused indicator.
    void playbackPausedChanged(bool paused);
    // A track started: the pages mark the playing row again.
    void playingTrackChanged(const MusicInfo& track);
    // The play-queue drawer refreshes its rows when it is open.
    void queueViewRefreshRequested();
    // Push the state to the system's media controls.
    void systemMediaRefreshRequested();
    // Show, raise and activate the window (a file is being opened).
    void raiseWindowRequested();
    // A seek the system's media controls should hear of (in ms).
    void seeked(qint64 positionMs);
    // In a room: this client gave up on the track (`musicId`) it was
    // loading or playing for the room; the engine is stopped.
    void roomTrackFailed(int musicId);

private:
    struct Recovery
    {
        bool completeCacheTried = false;
        bool partialCacheTried = false;
        int retries = 0;
        qint64 resumeMs = 0;
        bool resumePaused = false;
        qint64 knownDurationMs = 0;
    };
    enum class Failure { Timeout, Error, EarlyEnd };
    enum class Hold { None, Paused, Stopped };

    void showNowPlaying(const MusicInfo& track, bool favorite);
    // Starts an online track from its record (playMusicFromInfo, playMusicById).
    void playOnlineTrack(const MusicInfo& track);
    void startResolvedRemotePlayback(int musicId, Ticket generation, const QUrl& address, bool startPaused,
                                     qint64 resumeMs);
    void attachStreamPlaybackGuards(int musicId, Ticket generation, bool pauseWhenPlaying);
    void cancelStreamWatch();
    void disconnectDownloader();
    void startBackgroundCacheDownload(int musicId, Ticket generation, const QUrl& address);
    void handleRemoteStreamFailure(int musicId, Ticket generation, Failure failure, qint64 positionMs = -1);
    void retryStream(int musicId, Ticket generation);
    // A failing track no longer in the queue (outside a room) is not
    // recovered: the road stops and waits. True when it stopped.
    bool stopIfLeftTheQueue(int musicId);
    void markUnplayable(int musicId, bool purgeCache);
    void handleCurrentTrackUnplayable(int musicId);
    // Recovery gave up on the track: the next one of the queue; in a room
    // the local playback stops, the room is left alone and roomTrackFailed
    // tells the follower.
    void moveOnAfterFailure(int musicId);
    // playNext's walk; entries that failed in the current run are skipped
    // like unplayable ones.
    void advance(const char* caller);
    bool entryPlayable(const MusicInfo& entry) const;
    // The walk ends here: nothing plays until the user asks; playing again
    // starts the shown track anew.
    void endWalk(qint64 restartAtMs = 0);
    // A start that has not made sound yet ends under the user's hold.
    void parkStart();
    void restartShownTrack();
    void onSoundReached();
    void handleLocalFileFailure(const MusicInfo& track);
    void setLoading(bool loading);
    void playLocalFileNow(const QString& path);
    // The second half of openAudioFileFromPath, for a file found playable.
    void openPlayableLocalFile(const QString& playable);
    void pauseLater(Ticket generation, int delayMs);
    void startQueueEntry(int index, Ticket generation, int delayMs, bool logAddress);
    QString chosenQuality() const;
    int shownMusicId() const;
    bool isFavorite(int musicId) const;
    void toast(const QString& text, int type = 2);
    void stopForNewStart(const char* caller);

    void onEngineStateChanged(PlayerEngine::PlaybackState state);
    void onMusicStarted(const MusicInfo& track);
    void onMediaFailure(PlayerEngine::MediaFailureSource source, QMediaPlayer::Error playerError,
                        const QString& message);
    void onPlaybackFinished();

    PlayerEngine* m_engine;
    ApiClient* m_api;
    PlaybackHost* m_host;
    PlaylistManager* m_queue;
    MusicDownloader* m_downloader;
    MusicUrlResolver* m_resolver;
    TogetherRoomClient* m_room;
    Timings m_timings;

    ReplyGeneration m_starts;
    int m_maxQualityRequestedId = 0;
    // A new round for every open request: an earlier one still looking at
    // its file gives way to it.
    ReplyGeneration m_fileChecks;
    // A new round for every file found playable: an earlier open still reading
    // its file's tags and a restore still waiting to start give way to it.
    ReplyGeneration m_fileOpens;
    bool m_playabilityCheckPending = false;
    QTimer* m_playabilityTimer = nullptr;

    // The stream road of the current start.
    bool m_remoteStartPending = false;
    QUrl m_streamUrl;
    int m_streamMusicId = 0;
    bool m_streamTimeoutHandled = false;
    bool m_streamStarted = false; // the guarded start's audio is running
    bool m_streamErrorLatched = false;
    bool m_pauseOnSound = false; // the guarded start ends paused once it makes sound
    QTimer* m_streamStartTimer = nullptr;
    QMetaObject::Connection m_streamStateConnection;
    QMetaObject::Connection m_streamErrorConnection;
    QMetaObject::Connection m_cacheFinishedConnection;
    QMetaObject::Connection m_cacheErrorConnection;
    Recovery m_recovery;
    qint64 m_lastPositionMs = 0;

    // A track was started (or restored) and has not played yet: its first
    // entry into playing does the new-track work (counts, playability,
    // recent plays, playing marks); later entries are resumes.
    bool m_trackStartPending = false;
    // The queue key of the track that work was last done for.
    QString m_startedTrackKey;
    // The track whose new-track work waits for its first sound.
    MusicInfo m_startedTrack;
    bool m_startedTrackWaiting = false;

    // A start (or its recovery) is under way and has made no sound yet.
    bool m_startInFlight = false;
    bool m_loading = false;
    Hold m_hold = Hold::None;
    // Playing again starts the shown track anew (its start was ended by a
    // hold or its walk ended), at this position.
    bool m_restartOnPlay = false;
    qint64 m_restartAtMs = 0;
    // The track ran out while the user held it paused or stopped: playing
    // again moves on to the next entry.
    bool m_nextOnPlay = false;
    // Queue keys of the entries that failed one after another since the
    // last sound or the user's last choice.
    QSet<QString> m_failedRun;
};

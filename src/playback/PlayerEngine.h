#pragma once

#include "app/ReplyGeneration.h"
#include "playback/HttpMediaDevice.h"
#include "service/MusicInfo.h"

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>

class QAudioOutput;
class QTimer;
class DecodedBufferTap;

// Plays one track at a time. Opening stops the old media first and loads only
// the latest request once the player is stopped; a resume position is sought
// once the media is ready; HTTP(S) addresses stream through HttpMediaDevice;
// a quality switch loads the new address in a silent second player that takes
// over at the old position. The engine also owns the remembered volume, short
// fades, the output device, the mute switch of the unmixed audio and the bass
// level computed from the decoded audio.
//
// The media backend (the Qt Multimedia player and its audio output, and with
// them GStreamer) is created on the first command that needs it, so a window
// can be built and shown before GStreamer loads. Until then the engine
// answers from what it keeps (volume, mute switch, current track, stopped
// state). While the backend is held (holdBackend), commands that need it wait
// in order and run when it is released. GUI thread only.
class PlayerEngine : public QObject
{
    Q_OBJECT
public:
    enum PlaybackState { Stopped = 0, Playing = 1, Paused = 2 };
    Q_ENUM(PlaybackState)

    // Where a media failure came from: the current media's streaming device,
    // the current player (with its error code), or the streaming device of a
    // quality switch's candidate (the current media plays on).
    enum MediaFailureSource { CurrentStreamFailure = 1, CurrentPlayerFailure = 2, CandidateStreamFailure = 3 };
    Q_ENUM(MediaFailureSource)

    static constexpr int kVolumePersistDelayMs = 250;
    static constexpr int kFadeTickMs = 20;
    static constexpr float kFadeStep = 0.04f;
    static constexpr int kResumeGiveUpMs = 8000;
    static constexpr qint64 kResumeHitWindowMs = 2000;
    static constexpr int kDefaultVolumePercent = 80;
    static constexpr int kStreamErrorGraceMs = 300;
    // How long after a player was taken into use the next one is made ready.
    static constexpr int kSparePlayerDelayMs = 1000;
    // A local file that has neither loaded nor failed by then is opened
    // again in another player, and the second time reported as failed.
    static constexpr int kLocalOpenGiveUpMs = 5000;

    explicit PlayerEngine(QObject* parent = nullptr);
    ~PlayerEngine() override;

    void play(const QUrl& url);
    void playResuming(const QUrl& url, qint64 resumeMs);
    void playLocalResuming(const QString& path, qint64 resumeMs);
    void switchSourceWithoutRestart(const QUrl& url);
    void play();
    void pause();
    void stop();
    void fadeIn();
    void fadeOut();
    void setPosition(qint64 ms);
    void setVolume(float v);
    float volume() const { return m_volume; }
    void setOutputDevice(const QAudioDevice& device);
    QAudioDevice outputDevice() const;
    void setOriginalAudioMuted(bool muted);
    void setCurrentMusic(const MusicInfo& music);
    MusicInfo currentMusic() const { return m_currentMusic; }
    PlaybackState playbackState() const { return m_state; }
    bool isActuallyPlaying() const;
    int transportStateForOs() const;
    qint64 duration() const;
    // The whole track's length for a media that holds only its first part
    // (a partial cache file): while `media` is the current one, the length
    // reported is at least `trackMs`. Opening any other media forgets it.
    void setTrackDurationFor(const QUrl& media, qint64 trackMs);
    qint64 position() const;
    QUrl currentMediaUrl() const;
    int audioBitRateBps() const;
    bool resumeMediaReady() const;

    // One pass over a decoded buffer: emits decodedAudioBuffer, then updates
    // the bass level. Called for every buffer of the tap.
    void analyzeAudioBuffer(const QAudioBuffer& buffer);

    // The decoded audio (decodedAudioBuffer, lowFrequencyLevelChanged) is
    // made only while some client wants it: the tap decodes the current media
    // from the player's position while at least one does and stops when the
    // last lets go. A client that is destroyed lets go by itself.
    void wantDecodedAudio(QObject* client, bool want);
    bool decodedAudioWanted() const { return !m_decodedAudioClients.isEmpty(); }

    // For tests: the resume give-up delay and the streaming device's timings.
    // The player and output accessors create the backend when it is not held.
    void setResumeGiveUpMs(int ms) { m_resumeGiveUpMs = ms; }
    void setLocalOpenGiveUpMs(int ms) { m_localOpenGiveUpMs = ms; }
    QMediaPlayer* mediaPlayer() const;
    QAudioOutput* mediaOutput() const;
    HttpMediaDevice* currentStreamDevice() const { return m_streamDevice; }

    static bool isHttpStreamUrl(const QUrl& url);

    // Creates the media backend now when it does not exist (and the hold, if
    // any, ends): for a caller that knows it is about to play.
    void prepareBackend();
    // Commands that need the backend wait until releaseBackend() instead of
    // creating it; queries keep answering from the kept state. GStreamer
    // starts meanwhile on another thread (the registry load, over a second
    // when it is not cached).
    void holdBackend();
    // Ends the hold: creates the backend when a command waits for it (or
    // `create` asks for it) and runs the waiting commands in their order.
    // The backend is made over a few turns of the event loop (player,
    // output, the two joined), commands given meanwhile waiting behind the
    // others; while GStreamer is still starting, all of that begins once it has.
    void releaseBackend(bool create = true);
    bool hasBackend() const { return m_player != nullptr; }
    bool backendHeld() const { return m_backendHeld; }
    // The stopped player (with its output) made ready ahead of the next
    // replacement, or null while none is ready.
    QMediaPlayer* sparePlayer() const { return m_sparePlayer; }

Q_SIGNALS:
    void stateChanged(PlayerEngine::PlaybackState state);
    void volumeChanged(float volume);
    void outputDeviceChanged(const QAudioDevice& device);
    void seekStarted();
    void mediaPlaybackStateChanged();
    void positionChanged(qint64 position);
    void durationChanged(qint64 duration);
    void fadeComplete();
    void currentMusicChanged(const MusicInfo& music);
    void musicStarted(const MusicInfo& music);
    void mediaError(const QString& error);
    // Emitted with every mediaError, saying where it came from; playerError
    // is the player's code for CurrentPlayerFailure, else NoError.
    void mediaFailure(PlayerEngine::MediaFailureSource source, QMediaPlayer::Error playerError,
                      const QString& error);
    void playbackFinished();
    void audioMetaReady();
    void decodedAudioBuffer(const QAudioBuffer& buffer);
    void lowFrequencyLevelChanged(double level);

private:
    // True when the backend exists (created now unless held); otherwise the
    // command is kept to run when the hold ends.
    bool backendFor(std::function<void()> command);
    // True when the player exists; otherwise the command waits behind
    // waiting commands, or has nothing to act on and the caller skips it.
    bool playerFor(std::function<void()> command);
    void createBackend();
    // A player and output (on `device`, unless null) as the current ones:
    // the spare when it is ready on that device, else new ones.
    void makePlayer(const QAudioDevice& device);
    // Making a player and its output costs the GUI thread more than anything
    // else of a replacement (the backend builds and links its pipeline
    // elements): the next one is made while nothing waits for it.
    void scheduleSparePlayer();
    // Makes the spare in steps, one per turn of the event loop.
    void makeSparePlayer();
    // One step; all the remaining ones when `allNow`.
    void makeSparePlayerStep(ReplyGeneration::Ticket steps, bool allNow);
    // The release that waited for the spare: the backend takes it and the
    // waiting commands run.
    void finishRelease();
    // Drops the spare and one being made.
    void dropSparePlayer();
    void runWaitingCommands();
    // Disconnects `player` from the engine, silences it and deletes it (with
    // `output`, unless null) later, so that nothing waits on its pipeline.
    void letPlayerGo(QMediaPlayer* player, QAudioOutput* output);
    // The current player goes and a new, stopped one takes its place.
    void replacePlayer();
    bool mediaMayWaitOnTheNetwork() const;
    // After a stop that replaced the player: loads the stopped media again.
    bool reloadStoppedMedia();
    void openMedia(const QUrl& url, qint64 resumeMs);
    void applyPendingOpen(ReplyGeneration::Ticket token);
    // Watches a local file just opened until it loads or fails.
    void watchLocalOpen(const QUrl& url, qint64 resumeMs);
    void onLocalOpenSilent();
    void attachHttpDevice(QMediaPlayer* target, const QUrl& url, QPointer<HttpMediaDevice>& deviceSlot);
    void retireStreamDevice(HttpMediaDevice* device);
    void scheduleResumeAfterOpen(qint64 targetMs);
    void applyPendingResume();
    void clearPendingResume();
    void cancelQualitySwitch();
    void cancelFade();
    void onFadeTick();
    void persistVolume();
    void connectPlayerSignals(QMediaPlayer* target);
    void onMediaStateChanged(QMediaPlayer::PlaybackState s);
    void onPlayerMetaDataChanged();
    // The length the engine reports; emits durationChanged when it changes.
    void setDuration(qint64 ms);
    void reportMediaError(const QString& message, MediaFailureSource source,
                          QMediaPlayer::Error playerError = QMediaPlayer::NoError);
    void pointTapAt(const QUrl& source, qint64 positionMs);
    void dropDecodedAudioClient(QObject* client);
    // Starts the tap on the current media at the player's position when it
    // is wanted and the media is playing or paused; stops it when unwanted.
    void followDemandWithTap();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audioOutput = nullptr;
    QMediaPlayer* m_sparePlayer = nullptr;
    QAudioOutput* m_spareOutput = nullptr;
    QTimer* m_spareTimer = nullptr;
    QMediaPlayer* m_nextPlayer = nullptr; // the spare being made
    QAudioOutput* m_nextOutput = nullptr;
    ReplyGeneration m_spareSteps;
    QElapsedTimer m_spareBuildTimer;
    qint64 m_spareBuildMs = 0;
    bool m_releaseWaitsForSpare = false;
    bool m_backendHeld = false;
    bool m_gstreamerStarting = false; // the hold's GStreamer start runs
    bool m_releaseAsked = false;      // released while it ran
    bool m_releaseCreates = false;
    QList<std::function<void()>> m_waitingCommands; // in arrival order, while held
    bool m_originalAudioMuted = false;
    PlaybackState m_state = Stopped;
    float m_volume = 0.8f;
    QTimer* m_volumePersistTimer = nullptr;
    QTimer* m_fadeTimer = nullptr;
    bool m_fadingIn = false;
    bool m_fadingOut = false;
    MusicInfo m_currentMusic;
    QUrl m_pendingUrl;
    qint64 m_pendingResumeMs = -1;
    qint64 m_resumeTargetMs = -1;
    std::array<QMetaObject::Connection, 4> m_resumeConnections;
    QTimer* m_resumeTimer = nullptr;
    ReplyGeneration m_opens; // an open waiting for the old media to stop
    // Stopped at the end of a stream that cannot seek back: reads as at 0.
    bool m_readsAtStart = false;
    QMetaObject::Connection m_stopWatchConnection;
    // A stopped stream: what the next play() or pause() loads into the
    // player that took the stopped one's place, and where it starts.
    QUrl m_stoppedSource;
    qint64 m_stoppedSeekMs = -1;
    QMediaPlayer* m_candidatePlayer = nullptr;
    QAudioOutput* m_candidateOutput = nullptr;
    QPointer<HttpMediaDevice> m_streamDevice;
    QPointer<HttpMediaDevice> m_candidateStreamDevice;
    ReplyGeneration m_qualitySwitches;
    DecodedBufferTap* m_bufferTap = nullptr;
    double m_bassFilterState = 0.0;
    double m_bassLevel = 0.0;

    QUrl m_tapSource;             // what the tap decodes for the current media
    QList<QObject*> m_decodedAudioClients; // each watched until it lets go or is destroyed
    QUrl m_mediaUrl;              // the address the current player plays (a stream's own address)
    bool m_mediaErrorReported = false; // one report per loaded media
    // The current media's length as that media reported it: 0 (unknown) from
    // the moment a new source is asked for until the new media tells its own,
    // so no reader sees the last track's length on the next one.
    qint64 m_duration = 0;
    QUrl m_trackDurationMedia; // see setTrackDurationFor
    qint64 m_trackDurationMs = 0;
    ReplyGeneration m_mediaLoads;      // a round for every media the player takes
    int m_resumeGiveUpMs = kResumeGiveUpMs;
    // A local open that stays loading: the media backend can leave a new
    // pipeline stuck before it has loaded (its own flushing seek racing the
    // first data). Such a player is set aside undestroyed, since taking a
    // stuck pipeline down would wait on it.
    QTimer* m_openWatch = nullptr;
    int m_localOpenGiveUpMs = kLocalOpenGiveUpMs;
    QUrl m_watchedUrl;
    qint64 m_watchedResumeMs = -1;
    ReplyGeneration::Ticket m_watchedLoad = 0;
    int m_silentOpens = 0;
};

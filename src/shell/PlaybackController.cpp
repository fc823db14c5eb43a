/*
 * Turns requests to play, pause, skip or restore into engine calls, and carries a start through to
 * sound or on to another source or track. A new track start takes a fresh ticket from m_starts;
 * delayed steps and late answers compare theirs before acting, so an older start can't disturb a
 * newer one. Online tracks go from the resolver to a cached file or a guarded stream, and their
 * failures meet in handleRemoteStreamFailure. m_hold keeps the user's pause or stop, m_failedRun
 * the tracks that failed in this run. In an active room, commands such as play and next go to the
 * room instead.
 */
#include "shell/PlaybackController.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "i18n/I18n.h"
#include "library/LocalFileReads.h"
#include "library/LocalMusic.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "service/MusicUrlResolver.h"
#include "shell/PlaybackHost.h"
#include "sharing/TogetherRoomClient.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace {

// These are compared with what PlaylistManager::playMode() returns, so the spelling must match the
// queue's. syncPlayModeUi maps the room's own names onto them.
const QString kModeList = QStringLiteral("list");
const QString kModeSingle = QStringLiteral("single");
const QString kModeRandom = QStringLiteral("random");

// An empty path stays empty; otherwise the result would be a bare ".part", looked up in the
// working directory. currentSource recognises partial files by the same suffix, so the two must
// change together.
QString partialPathOf(const QString& completePath)
{
    return completePath.isEmpty() ? QString() : completePath + QStringLiteral(".part");
}

// Gives 0 for an empty path, a missing file and a directory alike, so a caller's "> 0" means a
// file that exists and has content. A cache file of zero bytes therefore counts as no cache.
qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : 0;
}

} // namespace

PlaybackController::PlaybackController(PlayerEngine* engine, ApiClient* api, PlaybackHost* host, QObject* parent)
    : PlaybackController(engine, api, host, Services{}, parent)
{
}

// Each service left null in the given set falls back to its application-wide instance; the shorter
// constructor passes an empty set and so gets all four.
PlaybackController::PlaybackController(PlayerEngine* engine, ApiClient* api, PlaybackHost* host,
                                       const Services& services, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_api(api)
    , m_host(host)
    , m_queue(services.queue ? services.queue : PlaylistManager::instance())
    , m_downloader(services.downloader ? services.downloader : MusicDownloader::instance())
    , m_resolver(services.resolver ? services.resolver : MusicUrlResolver::instance())
    , m_room(services.room ? services.room : TogetherRoomClient::instance())
{
    // Created but not running: polling begins with startPlayabilityPoll.
    m_playabilityTimer = new QTimer(this);
    m_playabilityTimer->setInterval(m_timings.playabilityIntervalMs);
    connect(m_playabilityTimer, &QTimer::timeout, this, &PlaybackController::checkCurrentTrackPlayability);

    // These connections exist before attachStreamPlaybackGuards adds its own, and Qt calls
    // receivers in the order they were connected. On a mediaFailure, onMediaFailure thus runs
    // first, sees m_remoteStartPending and leaves the matter to the guard. In the reverse order
    // the guard could clear that flag and the same failure would be handled twice.
    connect(m_engine, &PlayerEngine::stateChanged, this, &PlaybackController::onEngineStateChanged);
    connect(m_engine, &PlayerEngine::musicStarted, this, &PlaybackController::onMusicStarted);
    connect(m_engine, &PlayerEngine::mediaFailure, this, &PlaybackController::onMediaFailure);
    connect(m_engine, &PlayerEngine::playbackFinished, this, &PlaybackController::onPlaybackFinished);
    connect(m_engine, &PlayerEngine::positionChanged, this, [this](qint64 pos) {
        // Kept for onPlaybackFinished, which takes the larger of this and the engine's own
        // position to learn how far the track really got.
        m_lastPositionMs = pos;
        // The engine reports playing as soon as it opens a media; a start has
        // made sound once the position moves while it plays.
        if (pos > 0 && (m_startInFlight || m_startedTrackWaiting) && m_engine->playbackState() == PlayerEngine::Playing)
            onSoundReached();
    });
    connect(m_engine, &PlayerEngine::durationChanged, this, [this](qint64 duration) {
        // Only a whole copy of the track tells its length; a partial file may not.
        const Source source = currentSource();
        // The known length only grows within one start. With 180000 ms taken from the track's
        // record, a reported 181200 replaces it, while a later 0 changes nothing.
        if ((source == Source::Stream || source == Source::CompleteCache) && duration > m_recovery.knownDurationMs)
            m_recovery.knownDurationMs = duration;
    });
}

PlaybackController::~PlaybackController() = default;

void PlaybackController::setTimings(const Timings& timings)
{
    m_timings = timings;
    // The poll takes its new interval at once. The other timings are read when their timers are
    // set, so a step already waiting keeps its old delay.
    m_playabilityTimer->setInterval(m_timings.playabilityIntervalMs);
}

// ---- small helpers ------------------------------------------------------

bool PlaybackController::roomActive() const
{
    // Being in a room means having a room id. Delayed answers ask again, since a room may have
    // begun or ended while they were under way.
    return m_room && !m_room->roomId().isEmpty();
}

// For id 42 this gives the API base followed by /api/music/file/42. It is not yet a stream
// address: startRemotePlaybackWithBackgroundCache recognises the form and has it resolved first.
QUrl PlaybackController::musicFileUrl(int musicId)
{
    return QUrl(QStringLiteral("%1/api/music/file/%2").arg(Theme::apiBase()).arg(musicId));
}

// Without a host, or with nothing selected, the quality is "hq". The value is part of the cache
// file's lookup, so the same track has separate cache files for separate qualities.
QString PlaybackController::chosenQuality() const
{
    const QString quality = m_host ? m_host->selectedAudioQuality() : QString();
    return quality.isEmpty() ? QStringLiteral("hq") : quality;
}

int PlaybackController::shownMusicId() const
{
    return m_host ? m_host->shownMusicId() : m_engine->currentMusic().id;
}

bool PlaybackController::isFavorite(int musicId) const
{
    return m_host && musicId > 0 && m_host->isFavoriteMusic(musicId);
}

void PlaybackController::toast(const QString& text, int type)
{
    emit toastRequested(text, type);
}

// Emits on every call, also when the value did not change.
void PlaybackController::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged(loading);
}

// Judged from the media the engine holds, not from the track's record. The answer decides whether
// a failure is recovered and whether a file may be deleted, so a user's own file must come out as
// LocalFile.
PlaybackController::Source PlaybackController::currentSource() const
{
    const QUrl url = m_engine->currentMediaUrl();
    if (url.isEmpty())
        return Source::None;
    if (PlayerEngine::isHttpStreamUrl(url))
        return Source::Stream;
    const QString path = url.toLocalFile();
    const QString folder = MusicDownloader::cacheDirectory();
    // The added slash keeps a sibling folder out. With the cache in /c/audio, /c/audio/7.mp3 is
    // complete, /c/audio/7.mp3.part is partial, and /c/audio2/7.mp3 is a local file.
    if (!folder.isEmpty() && path.startsWith(folder + QLatin1Char('/')))
        return path.endsWith(QLatin1String(".part")) ? Source::PartialCache : Source::CompleteCache;
    return Source::LocalFile;
}

// Names the track without playing it. Recovery, restart and playability checks take the engine's
// current music as the track in question, so this has to come before its media is opened.
void PlaybackController::showNowPlaying(const MusicInfo& track, bool favorite)
{
    emit nowPlayingChanged(track, favorite);
    m_engine->setCurrentMusic(track);
}

// Starting paused means playing briefly and then pausing. The ticket is compared when the delay is
// over, so the pause can't hit a track started in the meantime.
void PlaybackController::pauseLater(Ticket generation, int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, generation] {
        if (!m_starts.isCurrent(generation))
            return;
        // The start was asked to end paused: it has done what it was for.
        m_startInFlight = false;
        m_engine->pause();
    });
}

// A local file has no start guard. Clearing m_remoteStartPending is what lets onMediaFailure deal
// with a file that won't play; left set, the failure would be passed to a guard that isn't there.
void PlaybackController::playLocalFileNow(const QString& path)
{
    cancelStreamWatch();
    m_remoteStartPending = false;
    setLoading(false);
    m_engine->play(QUrl::fromLocalFile(path));
}

// The common reset ahead of a track start. The downloader's signals are disconnected before the
// cancel, so nothing the cancel reports is taken for news of the next track. m_failedRun is
// deliberately left alone: advance comes through here in the middle of a run of failures and still
// needs it, so a start chosen by the user clears it separately.
void PlaybackController::stopForNewStart(const char* caller)
{
    QElapsedTimer timer;
    timer.start();
    disconnectDownloader();
    m_downloader->cancel();
    m_engine->stop();
    // The engine's stop can block the GUI thread. A caller that passes its name gets a warning
    // from 200 ms on; null turns the warning off.
    if (caller && timer.elapsed() >= 200)
        qWarning().noquote() << QStringLiteral("[UI] %1: engine->stop() 阻塞 GUI %2")
                                    .arg(QLatin1String(caller), AppLog::msText(timer.elapsed()));
    // From here on all earlier tickets are out of date. Callers must read current() after this
    // method, not before it. m_startInFlight, set below, stays true until sound is reached or the
    // start is given up.
    m_starts.next();
    m_trackStartPending = true;
    m_startedTrackWaiting = false;
    m_startInFlight = true;
    m_hold = Hold::None;
    m_restartOnPlay = false;
    m_nextOnPlay = false;
    // The latch belongs to the start whose media failed, never to the next one.
    m_streamErrorLatched = false;
}

PlaybackController::Ticket PlaybackController::beginTrackStart()
{
    stopForNewStart(nullptr);
    return m_starts.current();
}

// ---- starting tracks ----------------------------------------------------

void PlaybackController::playMusicFromInfo(const MusicInfo& track)
{
    // Refused before anything is stopped, so the track now playing goes on.
    if (!track.playable) {
        toast(I18n::text("musicNotPlayable"));
        return;
    }
    if (roomActive()) {
        // A room can share only what every member can fetch: a track with an id and no local path.
        if (!track.localPath.isEmpty() || track.id < 1)
            toast(I18n::text("togetherLocalRefused"));
        else
            m_room->playTrack(track.id);
        return;
    }
    // The path decides, not the id: a track that has both plays from its file.
    if (!track.localPath.isEmpty())
        playLocalMusicInfo(track);
    else
        playOnlineTrack(track);
}

void PlaybackController::playMusicById(int musicId, const QString& title, const QString& artist,
                                       const QString& coverUrl)
{
    // This record lacks album, duration and maximum quality; playOnlineTrack fills them from the
    // queue entry if there is one.
    MusicInfo track;
    track.id = musicId;
    track.title = title;
    track.artist = artist;
    track.coverUrl = coverUrl;
    playOnlineTrack(track);
}

void PlaybackController::playOnlineTrack(const MusicInfo& given)
{
    const int musicId = given.id;
    if (musicId < 1)
        return;
    // Checked here as well, because playMusicById arrives without passing through
    // playMusicFromInfo.
    if (roomActive()) {
        m_room->playTrack(musicId);
        return;
    }
    stopForNewStart(nullptr);
    m_failedRun.clear();
    const Ticket generation = m_starts.current();
    qDebug() << "[音乐加载] 播放音乐:" << given.title << "-" << given.artist << "(ID:" << musicId << ")";

    // The whole record goes on: its album and duration reach the queue, the
    // views, the engine and the recent plays. A queue entry of the track
    // that is kept instead fills in what the request did not say.
    MusicInfo track = given;
    m_queue->addToPlaylist(track);
    // If the queue did not take the track, the index is negative: the current entry stays as it is
    // and the track plays all the same. Should its stream then fail, stopIfLeftTheQueue ends the
    // attempt instead of retrying.
    const int index = m_queue->indexOfId(musicId);
    if (index >= 0) {
        m_queue->setCurrentIndex(index);
        const MusicInfo& queued = m_queue->playlist().at(index);
        // Only empty fields are filled, so what the caller said wins. A request with a title but
        // no album keeps its title and takes the queued album.
        for (auto field : {&MusicInfo::title, &MusicInfo::artist, &MusicInfo::album, &MusicInfo::coverUrl,
                           &MusicInfo::maxQuality}) {
            if ((track.*field).isEmpty())
                track.*field = queued.*field;
        }
        // The duration matters beyond display: startResolvedRemotePlayback derives from it the
        // length against which an early end is measured.
        if (track.duration <= 0)
            track.duration = queued.duration;
    }
    emit queueViewRefreshRequested();

    showNowPlaying(track, isFavorite(musicId));
    const QUrl address = musicFileUrl(musicId);
    qDebug() << "[音乐加载] 远程起播并并行缓存:" << AppLog::safeUrl(address);
    setLoading(true);
    // The last two arguments mean: don't start paused, and no position to resume at.
    startRemotePlaybackWithBackgroundCache(musicId, generation, address, false, -1);
}

void PlaybackController::playLocalMusicInfo(const MusicInfo& track)
{
    if (roomActive()) {
        toast(I18n::text("togetherLocalRefused"));
        return;
    }
    if (track.localPath.isEmpty())
        return;
    stopForNewStart(nullptr);
    m_failedRun.clear();
    const Ticket generation = m_starts.current();

    m_queue->addToPlaylist(track);
    const QList<MusicInfo>& entries = m_queue->playlist();
    // Id and path must both match, so an entry with the same id but another path, or none, is not
    // made current by mistake.
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == track.id && entries.at(i).localPath == track.localPath) {
            m_queue->setCurrentIndex(i);
            break;
        }
    }
    emit queueViewRefreshRequested();
    showNowPlaying(track, false);
    setLoading(true);

    const QString path = track.localPath;
    // The file is opened from the event loop, after the handlers of the signals above have
    // returned. A start made in between wins through the ticket.
    QTimer::singleShot(0, this, [this, generation, path] {
        if (m_starts.isCurrent(generation))
            playLocalFileNow(path);
    });
    emit systemMediaRefreshRequested();
}

// Returns false only when the queue refuses the replacement. An empty list, an unplayable one and
// a room all count as dealt with and return true.
bool PlaybackController::playAllMusic(const QList<MusicInfo>& tracks, int startIndex)
{
    if (tracks.isEmpty())
        return true;
    // The chosen track is remembered itself, because dropping unplayable tracks shifts the
    // indexes. With A, an unplayable B, and C, startIndex 2 picks C, which stands at 1 in the kept
    // list. A chosen track with no match there leaves the start at the first kept one.
    const MusicInfo chosen = startIndex >= 0 && startIndex < tracks.size() ? tracks.at(startIndex) : MusicInfo();
    QList<MusicInfo> kept;
    for (const MusicInfo& t : tracks) {
        if (t.playable)
            kept.append(t);
    }
    if (kept.isEmpty()) {
        toast(I18n::text("musicNotPlayable"));
        return true;
    }
    if (roomActive()) {
        QList<int> ids;
        // The room gets ids of online tracks only, each once, in list order.
        for (const MusicInfo& t : std::as_const(kept)) {
            if (t.id >= 1 && t.localPath.isEmpty() && !ids.contains(t.id))
                ids.append(t.id);
        }
        if (ids.isEmpty()) {
            toast(I18n::text("togetherOnlineOnly"));
            return true;
        }
        // indexOf gives -1 when the chosen track is not among the ids, for instance a local file;
        // qMax turns that into a start at the first.
        m_room->playTracks(ids, qMax(0, int(ids.indexOf(chosen.id))));
        return true;
    }
    int first = 0;
    for (int i = 0; i < kept.size(); ++i) {
        if (kept.at(i).id == chosen.id) {
            first = i;
            break;
        }
    }
    // One replacement of the queue: a library that refuses it keeps the old
    // queue whole (the queue's refusal is shown by the window) and nothing starts.
    if (!m_queue->replacePlaylist(kept, first))
        return false;
    emit queueViewRefreshRequested();
    playMusicFromInfo(kept.at(first));
    return true;
}

// False means the queue refused the track. The other outcomes, including a refusal for the room
// and a record that names no track, have been dealt with here and return true.
bool PlaybackController::queueAsNextTrack(const MusicInfo& track)
{
    if (roomActive()) {
        if (track.id >= 1 && track.localPath.isEmpty())
            m_room->queueAsNext(track.id);
        else
            toast(I18n::text("togetherLocalRefused"));
        return true;
    }
    if (track.id <= 0 && track.localPath.isEmpty())
        return true;
    const PlaylistManager::NextPlacement placed = m_queue->playNext(track);
    if (placed == PlaylistManager::NextPlacement::Refused)
        return false; // the queue's refusal is shown by the window
    emit queueViewRefreshRequested();
    // If the queue made the track current instead of placing it behind another, it starts now; the
    // message is only for a track that waits its turn.
    if (placed == PlaylistManager::NextPlacement::MadeCurrent)
        playMusicFromInfo(track);
    else
        toast(I18n::text("playNextAdded"), 0);
    return true;
}

void PlaybackController::playMusicFromPlaylist(int musicId)
{
    if (roomActive()) {
        m_room->playTrack(musicId);
        return;
    }
    const int index = m_queue->indexOfId(musicId);
    if (index < 0)
        return;
    m_queue->setCurrentIndex(index);
    playMusicFromInfo(m_queue->playlist().at(index));
}

void PlaybackController::openAudioFileFromPath(const QString& path)
{
    if (roomActive()) {
        toast(I18n::text("togetherLocalRefused"));
        return;
    }
    const QString normalized = LocalMusic::normalizeOpenPathArgument(path);
    if (normalized.isEmpty() || !LocalMusic::isSupportedLocalAudioFile(normalized))
        return;
    // Whether it is a regular file, and a list's first playable entry, are
    // found on a reader thread: the folder may be a share that sleeps.
    const Ticket check = m_fileChecks.next();
    // The current ticket is read, not advanced: what plays now goes on during the check, and goes
    // on undisturbed if the path turns out to hold nothing playable.
    const Ticket generation = m_starts.current();
    // The path passed the supported test, so a suffix that isn't playable audio itself stands for
    // a list whose entry must be looked up.
    const bool list = !LocalMusic::isPlayableAudioSuffix(QFileInfo(normalized).suffix());
    LocalFileReads::run(
        this, list ? normalized : QString(),
        [normalized] {
            // This runs on the reader thread, so it works on its own copy of the path and touches
            // no member of the controller.
            const QFileInfo info(normalized);
            if (!info.exists() || !info.isFile())
                return QString();
            return LocalMusic::resolveToPlayableLocalPath(normalized);
        },
        [this, check, generation](const QString& playable) {
            // A newer open, or a track the user started meanwhile, wins.
            if (!m_fileChecks.isCurrent(check) || !m_starts.isCurrent(generation) || roomActive())
                return;
            if (!playable.isEmpty())
                openPlayableLocalFile(playable);
        });
}

void PlaybackController::openPlayableLocalFile(const QString& playable)
{
    emit raiseWindowRequested();
    // Separate from the start ticket: restoreLastTrack compares this one too, so a file being
    // opened at launch isn't overrun by the delayed restore.
    const Ticket opening = m_fileOpens.next();
    // The user's choice from now on: what played stops, and the file's name
    // shows until its tags have been read.
    stopForNewStart(nullptr);
    m_failedRun.clear();
    const Ticket generation = m_starts.current();
    showNowPlaying(LocalMusic::nameOnlyInfo(playable), false);
    setLoading(true);
    LocalFileReads::run(
        this, playable, [playable] { return LocalMusic::probeAndBuildInfo(playable); },
        [this, opening, generation](const MusicInfo& track) {
            // Both tickets must hold: a newer file may have been opened, or another track started,
            // while the tags were being read.
            if (!m_fileOpens.isCurrent(opening) || !m_starts.isCurrent(generation)) {
                qDebug() << "[音乐加载] 忽略过期的本地文件读取结果:" << QFileInfo(track.localPath).fileName();
                return;
            }
            // An empty path is how the reader says the file gave no usable track. The earlier
            // track was stopped already, so only the loading state is left to end.
            if (track.localPath.isEmpty()) {
                setLoading(false);
                return;
            }
            playLocalMusicInfo(track);
        });
}

void PlaybackController::restoreLastTrack()
{
    if (m_queue->count() == 0 || m_queue->currentIndex() < 0)
        return;
    const MusicInfo track = m_queue->lastPlayedMusic();
    showNowPlaying(track, track.localPath.isEmpty() && isFavorite(track.id));
    disconnectDownloader();
    // Read, not incremented: any start before the delayed step below wins,
    // and so does a file being opened.
    const Ticket generation = m_starts.current();
    const Ticket opening = m_fileOpens.current();
    // Set by hand because this path doesn't go through stopForNewStart, which does it for other
    // starts.
    m_trackStartPending = true;
    setLoading(true);
    qDebug() << "[启动恢复] 恢复上次播放 id=" << track.id;

    if (!track.localPath.isEmpty()) {
        const QString path = track.localPath;
        // The file is played and then paused after restorePauseDelayMs, which leaves the engine
        // with the track loaded and ready to go on from a press of play.
        QTimer::singleShot(0, this, [this, generation, opening, path] {
            if (!m_starts.isCurrent(generation) || !m_fileOpens.isCurrent(opening))
                return;
            playLocalFileNow(path);
            pauseLater(generation, m_timings.restorePauseDelayMs);
        });
        return;
    }
    const int id = track.id;
    // The start counts as under way already during the delay, so a pause pressed now parks it
    // instead of asking the engine to fade out nothing.
    m_startInFlight = true;
    QTimer::singleShot(m_timings.restoreOnlineDelayMs, this, [this, generation, opening, id] {
        if (m_starts.isCurrent(generation) && m_fileOpens.isCurrent(opening))
            startRemotePlaybackWithBackgroundCache(id, generation, musicFileUrl(id), true, -1);
    });
}

// ---- the remote start ---------------------------------------------------

void PlaybackController::startRemotePlaybackWithBackgroundCache(int musicId, Ticket generation,
                                                                const QUrl& address, bool startPaused,
                                                                qint64 resumeMs)
{
    // Only the file API's addresses need resolving; a direct address goes straight on.
    if (!MusicUrlResolver::isMusicFileApiUrl(address)) {
        startResolvedRemotePlayback(musicId, generation, address, startPaused, resumeMs);
        return;
    }
    m_resolver->resolve(address, this,
                        [this, musicId, generation, startPaused, resumeMs](bool ok, const QUrl& url, int status,
                                                                           const QString& message) {
                            if (!m_starts.admit(generation)) {
                                qDebug() << "[音乐加载] 忽略过期的地址解析结果 id=" << musicId;
                                return;
                            }
                            if (ok) {
                                startResolvedRemotePlayback(musicId, generation, url, startPaused, resumeMs);
                                return;
                            }
                            setLoading(false);
                            m_remoteStartPending = false;
                            // 403 means the track may not be played, so there is no retry: it is
                            // marked and the queue moves on. The cached files stay, unlike in
                            // switchAudioQuality, which purges them on the same answer.
                            if (status == 403) {
                                qDebug() << "[音乐加载] 歌曲不可播放(403) id=" << musicId;
                                markUnplayable(musicId, false);
                                toast(I18n::text("musicNotPlayable"));
                                // Deferred so that the resolver's callback returns before the next
                                // start begins, perhaps with another resolve. The ticket is
                                // checked again because the user may have started something by
                                // then.
                                QTimer::singleShot(0, this, [this, generation, musicId] {
                                    if (m_starts.isCurrent(generation))
                                        moveOnAfterFailure(musicId);
                                });
                                return;
                            }
                            if (!message.isEmpty())
                                toast(message);
                            // The track stays stopped; playing again tries it anew.
                            m_startInFlight = false;
                            m_restartOnPlay = true;
                            // A room track that cannot even be resolved has
                            // failed here all the same.
                            if (roomActive())
                                moveOnAfterFailure(musicId);
                        });
}

void PlaybackController::startResolvedRemotePlayback(int musicId, Ticket generation, const QUrl& address,
                                                     bool startPaused, qint64 resumeMs)
{
    refreshPlayerMaxQuality(musicId);
    const QString quality = chosenQuality();
    emit audioQualityProbeRequested(quality);

    QUrl withQuality = address;
    // A resolved address may already name its quality; a second quality item would make the query
    // ambiguous.
    QUrlQuery query(withQuality);
    if (!query.hasQueryItem(QStringLiteral("quality"))) {
        query.addQueryItem(QStringLiteral("quality"), quality);
        withQuality.setQuery(query);
    }
    // A new start of the track: every fallback is available once again.
    m_streamUrl = withQuality;
    m_streamMusicId = musicId;
    m_recovery = Recovery{};
    // A negative position, meaning none, becomes 0 here, while the original value still goes to
    // playResuming below.
    m_recovery.resumeMs = qMax<qint64>(0, resumeMs);
    m_recovery.resumePaused = startPaused;
    // Seeds the length from the record, 215 seconds giving 215000 ms, but only if the engine holds
    // this very track; otherwise the length stays at its default until the engine reports one.
    const MusicInfo current = m_engine->currentMusic();
    if (current.id == musicId)
        m_recovery.knownDurationMs = qint64(current.duration) * 1000;

    // A non-empty cache file for this quality replaces the stream, without guards. m_streamUrl was
    // set above even so: if the file proves broken, recovery deletes it and retries from that
    // address. Marking the complete cache as tried keeps that recovery from choosing it again.
    const QString cachePath = MusicDownloader::cachedAudioFilePath(musicId, quality);
    if (fileSize(cachePath) > 0) {
        qDebug() << "[音乐加载] 命中完整缓存 id=" << musicId << "quality=" << quality;
        cancelStreamWatch();
        m_remoteStartPending = false;
        m_recovery.completeCacheTried = true;
        setLoading(false);
        m_engine->playResuming(QUrl::fromLocalFile(cachePath), resumeMs);
        if (startPaused)
            pauseLater(generation, m_timings.startPausedDelayMs);
        return;
    }
    cancelStreamWatch();
    // The flag and the guards come before playResuming, so a failure reported while the engine is
    // still opening the stream already finds its handler.
    m_remoteStartPending = true;
    attachStreamPlaybackGuards(musicId, generation, startPaused);
    m_engine->playResuming(m_streamUrl, resumeMs);
}

void PlaybackController::attachStreamPlaybackGuards(int musicId, Ticket generation, bool pauseWhenPlaying)
{
    // Drops the previous watch first, so there is at most one timer and one pair of connections.
    cancelStreamWatch();
    m_streamTimeoutHandled = false;
    m_lastPositionMs = 0;
    // Kept in a member and not captured by the handler below, because resumePlayback may withdraw
    // the wish to pause while the stream is still loading.
    m_pauseOnSound = pauseWhenPlaying;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_timings.startTimeoutMs);
    m_streamStartTimer = timer;
    // The timer clears m_streamStartTimer only if it is still the one stored there; a newer start
    // may have put its own in place.
    connect(timer, &QTimer::timeout, this, [this, timer, musicId, generation] {
        if (m_streamStartTimer == timer)
            m_streamStartTimer = nullptr;
        timer->deleteLater();
        if (!m_starts.isCurrent(generation) || m_streamStarted)
            return;
        qDebug() << "[Music] 远程起播超时 id=" << musicId;
        handleRemoteStreamFailure(musicId, generation, Failure::Timeout);
    });

    // The engine reports the playing state as soon as it opens a stream; the
    // start counts once the position moves while it plays.
    m_streamStarted = false;
    m_streamStateConnection = connect(
        m_engine, &PlayerEngine::positionChanged, this,
        [this, musicId, generation](qint64 position) {
            // A position of 0 or one reported while not playing is no proof of sound. The first
            // real one ends the watch, its own connection included, so the steps below run once
            // per watch.
            if (position <= 0 || !m_starts.isCurrent(generation)
                || m_engine->playbackState() != PlayerEngine::Playing)
                return;
            m_streamStarted = true;
            m_remoteStartPending = false;
            cancelStreamWatch();
            qDebug() << "[音乐加载] 起播成功 id=" << musicId;
            if (m_pauseOnSound)
                pauseLater(generation, m_timings.startPausedDelayMs);
            // The cache download waits until the stream has sounded for a while, so it doesn't run
            // beside the start. The address is read when the delay ends, not captured.
            QTimer::singleShot(m_timings.cacheFillDelayMs, this, [this, musicId, generation] {
                if (m_starts.isCurrent(generation) && !m_streamUrl.isEmpty())
                    startBackgroundCacheDownload(musicId, generation, m_streamUrl);
            });
        });
    m_streamErrorConnection = connect(
        m_engine, &PlayerEngine::mediaFailure, this,
        [this, musicId, generation](PlayerEngine::MediaFailureSource source, QMediaPlayer::Error,
                                    const QString& message) {
            // A candidate failure concerns the source of a quality switch, not the stream this
            // guard watches.
            if (!m_starts.isCurrent(generation) || source == PlayerEngine::CandidateStreamFailure)
                return;
            qDebug() << "[Music] 远程播放错误 id=" << musicId << message;
            handleRemoteStreamFailure(musicId, generation, Failure::Error);
        });
    timer->start();
}

// May be called at any time, also with nothing to cancel, since the timer and both handles are
// reset. It leaves m_remoteStartPending alone; callers set that to suit what comes next.
void PlaybackController::cancelStreamWatch()
{
    if (m_streamStartTimer) {
        m_streamStartTimer->stop();
        m_streamStartTimer->deleteLater();
        m_streamStartTimer = nullptr;
    }
    if (m_streamStateConnection)
        disconnect(m_streamStateConnection);
    if (m_streamErrorConnection)
        disconnect(m_streamErrorConnection);
    m_streamStateConnection = QMetaObject::Connection();
    m_streamErrorConnection = QMetaObject::Connection();
}

// Ends the stream watch as well as the two cache connections, but doesn't stop a running download;
// callers that want that call cancel() too.
void PlaybackController::disconnectDownloader()
{
    qDebug() << "[MainWindow] disconnectDownloader called";
    cancelStreamWatch();
    if (m_cacheFinishedConnection)
        disconnect(m_cacheFinishedConnection);
    if (m_cacheErrorConnection)
        disconnect(m_cacheErrorConnection);
    m_cacheFinishedConnection = QMetaObject::Connection();
    m_cacheErrorConnection = QMetaObject::Connection();
}

void PlaybackController::startBackgroundCacheDownload(int musicId, Ticket generation, const QUrl& address)
{
    const QString quality = chosenQuality();
    // Dropping the old pair first keeps one finished and one error handler. The signals carry only
    // a path or a message, so the ticket tells whether the report still matters.
    if (m_cacheFinishedConnection)
        disconnect(m_cacheFinishedConnection);
    if (m_cacheErrorConnection)
        disconnect(m_cacheErrorConnection);
    m_cacheFinishedConnection = connect(m_downloader, &MusicDownloader::downloadFinished, this,
                                        [this, musicId, generation](const QString& path) {
                                            if (!m_starts.isCurrent(generation))
                                                return;
                                            qDebug() << "[后台缓存完成] id=" << musicId << path;
                                            if (shownMusicId() == musicId)
                                                emit audioQualityProbeRequested(QString());
                                        });
    // Only logged: playback doesn't depend on the background copy.
    m_cacheErrorConnection = connect(m_downloader, &MusicDownloader::downloadError, this,
                                     [this, musicId, generation](const QString& message) {
                                         if (m_starts.isCurrent(generation))
                                             qDebug() << "[后台缓存失败] id=" << musicId << message;
                                     });
    qDebug() << "[后台缓存] 开始 id=" << musicId << "quality=" << quality;
    m_downloader->download(address, musicId, quality);
}

// ---- recovery -----------------------------------------------------------

void PlaybackController::handleRemoteStreamFailure(int musicId, Ticket generation, Failure failure,
                                                   qint64 positionMs)
{
    // The remedies come in a fixed order: complete cache, partial cache, retries of the stream,
    // then the next track. The flags and the counter in m_recovery let each cache be tried once
    // per start and bound the retries; they are reset by a new start or a quality switch, not by a
    // recovery that worked.
    if (!m_starts.isCurrent(generation))
        return;
    Recovery& r = m_recovery;
    if (failure == Failure::Timeout) {
        if (m_streamStarted || m_streamTimeoutHandled)
            return;
        m_streamTimeoutHandled = true;
        // Nothing played: the resume position and pause wish stay as they were.
    } else {
        if (failure == Failure::Error) {
            // One break may bring several error reports. The first sets the latch and the rest are
            // ignored until it expires or another source is opened.
            if (m_streamErrorLatched)
                return;
            m_streamErrorLatched = true;
            QTimer::singleShot(m_timings.errorLatchMs, this, [this, generation] {
                if (m_starts.isCurrent(generation))
                    m_streamErrorLatched = false;
            });
        }
        // An early end hands in its own position, since the engine's may no longer be valid once
        // the media has finished.
        const qint64 position = positionMs >= 0 ? positionMs : m_engine->position();
        // A start that never got going has no position of its own: keep the
        // one where the stream first broke.
        if (position > 0)
            r.resumeMs = position;
        // While a start is pending, the engine's state says nothing of what the user wants, so the
        // earlier wish is kept. Once it has sounded, a paused engine means recovery must end
        // paused.
        if (!m_remoteStartPending)
            r.resumePaused = m_engine->playbackState() == PlayerEngine::Paused;
    }
    if (m_hold != Hold::None) {
        // The user paused or stopped: nothing is recovered until they play again.
        qDebug() << "[Music] 已暂停/停止，不再恢复 id=" << musicId << "pos=" << r.resumeMs;
        parkStart();
        return;
    }
    if (stopIfLeftTheQueue(musicId))
        return;

    // Source, path and device are all read before the stop below, after which the engine may no
    // longer hold the media that failed.
    const Source failed = currentSource();
    const QString failedPath = m_engine->currentMediaUrl().toLocalFile();
    const HttpMediaDevice* device = m_engine->currentStreamDevice();
    // A stream that could not be written to the disk fails the same way on
    // every retry and every other track.
    const bool noSpace = failed == Source::Stream && device && device->storageFailed();
    // The track is silent again and counts as starting, so a pause during recovery parks it and
    // the transport state can read loading.
    m_startInFlight = true;
    m_engine->stop();
    m_downloader->cancel();
    if (m_cacheFinishedConnection)
        disconnect(m_cacheFinishedConnection);
    if (m_cacheErrorConnection)
        disconnect(m_cacheErrorConnection);

    // A complete cache file that won't play is removed, or each later start would choose it again.
    // One that merely ended is kept. Files outside the cache folder never match these two
    // branches.
    if (failed == Source::CompleteCache && failure != Failure::EarlyEnd) {
        qDebug() << "[Music] 缓存文件无法播放，已删除 id=" << musicId;
        QFile::remove(failedPath);
    } else if (failed == Source::PartialCache && failure == Failure::Error) {
        qDebug() << "[Music] 部分缓存无法播放，已删除 id=" << musicId;
        QFile::remove(failedPath);
    }

    // A timeout skips both caches and goes to the retries. So does a failed address lookup, which
    // retryStream reports as a timeout.
    if (failure != Failure::Timeout) {
        const QString cachePath = MusicDownloader::cachedAudioFilePath(musicId, chosenQuality());
        if (!r.completeCacheTried && fileSize(cachePath) > 0) {
            r.completeCacheTried = true;
            qDebug() << "[Music] 断流，改播完整缓存 id=" << musicId << "pos=" << r.resumeMs;
            m_remoteStartPending = false;
            cancelStreamWatch();
            setLoading(false);
            m_streamErrorLatched = false; // the latch covers the media that failed, not this one
            m_engine->playLocalResuming(cachePath, r.resumeMs);
            if (r.resumePaused)
                pauseLater(generation, m_timings.startPausedDelayMs);
            return;
        }
        const QString partialPath = partialPathOf(cachePath);
        // Below the minimum size a partial file isn't worth opening. It is guarded like a stream,
        // since it may fail before it sounds.
        if (!r.partialCacheTried && fileSize(partialPath) >= kMinPartialCacheBytes) {
            r.partialCacheTried = true;
            qDebug() << "[Music] 断流，尝试从部分缓存续播 id=" << musicId << "pos=" << r.resumeMs;
            m_remoteStartPending = true;
            setLoading(true);
            attachStreamPlaybackGuards(musicId, generation, r.resumePaused);
            m_streamErrorLatched = false;
            // The file holds the track's first part: the track keeps its own length.
            m_engine->setTrackDurationFor(QUrl::fromLocalFile(partialPath), r.knownDurationMs);
            m_engine->playLocalResuming(partialPath, r.resumeMs);
            return;
        }
    }

    // Comes after the cache attempts, because playing a file that is already on the disk needs no
    // new space. The position is handed on, so play can take up the track there later.
    if (noSpace) {
        qWarning() << "[Music] 磁盘空间不足，无法写入音频流，停止播放 id=" << musicId;
        toast(I18n::text("streamNoSpace"), 1);
        endWalk(r.resumeMs);
        return;
    }
    // The count covers the whole start: a retry that succeeded still uses one up. The address is
    // requested again after a delay, unless another start has taken over by then.
    if (r.retries < kMaxStreamRetries) {
        ++r.retries;
        cancelStreamWatch();
        setLoading(true);
        qDebug() << "[Music] 重试远程播放 id=" << musicId << "第" << r.retries << "次 pos=" << r.resumeMs;
        QTimer::singleShot(m_timings.retryDelayMs, this, [this, musicId, generation] {
            if (m_starts.isCurrent(generation))
                retryStream(musicId, generation);
        });
        return;
    }
    // Nothing is left to try: the watch ends and the track is treated as failed for this run.
    m_remoteStartPending = false;
    cancelStreamWatch();
    setLoading(false);
    qDebug() << "[Music] 远程播放失败已达 3 次，切下一首 id=" << musicId;
    moveOnAfterFailure(musicId);
}

bool PlaybackController::stopIfLeftTheQueue(int musicId)
{
    // In a room the local queue doesn't decide what plays, so the check is skipped. True means
    // playback has been ended here and the caller must return at once.
    if (roomActive() || m_queue->indexOfId(musicId) >= 0)
        return false;
    // Removed from the queue (or the queue cleared) while it failed: the
    // user no longer asks for it.
    qDebug() << "[Music] 曲目已不在播放队列，不再恢复 id=" << musicId;
    m_starts.next();
    disconnectDownloader();
    m_downloader->cancel();
    m_engine->stop();
    endWalk();
    return true;
}

void PlaybackController::retryStream(int musicId, Ticket generation)
{
    // Checked again because the track may have been removed during the retry delay.
    if (stopIfLeftTheQueue(musicId))
        return;
    // The guards start before the address is resolved, so the start timeout also covers a resolver
    // that is slow to answer.
    m_remoteStartPending = true;
    attachStreamPlaybackGuards(musicId, generation, m_recovery.resumePaused);
    // After a quality switch to a cache file the address is still the file
    // API's; the resolver answers at once for anything else.
    m_resolver->resolve(m_streamUrl, this,
                        [this, musicId, generation](bool ok, const QUrl& url, int, const QString& message) {
                            if (!m_starts.admit(generation))
                                return;
                            if (!ok) {
                                qDebug() << "[Music] 重试时地址解析失败 id=" << musicId << message;
                                // Reported as a timeout so that the resume position and the wish
                                // to pause stay as they are: nothing has played that could have
                                // changed them.
                                handleRemoteStreamFailure(musicId, generation, Failure::Timeout);
                                return;
                            }
                            // The latch belonged to the previous media; left set, it would swallow
                            // a real error of this one.
                            m_streamErrorLatched = false;
                            m_engine->playResuming(url, m_recovery.resumeMs);
                        });
}

void PlaybackController::markUnplayable(int musicId, bool purgeCache)
{
    // This is a copy, so the changed record has to be handed back to the engine. Both the engine's
    // and the queue's flags matter: resumePlayback reads the former, entryPlayable the latter.
    MusicInfo current = m_engine->currentMusic();
    if (current.id == musicId) {
        current.playable = false;
        m_engine->setCurrentMusic(current);
    }
    m_queue->setPlayable(musicId, false);
    if (purgeCache)
        MusicDownloader::purgeCachedAudio(musicId);
}

// ---- moving through the queue -------------------------------------------

void PlaybackController::startQueueEntry(int index, Ticket generation, int delayMs, bool logAddress)
{
    m_queue->setCurrentIndex(index);
    // Copied, as the delayed step below may run after the queue has changed, when a reference into
    // it would no longer hold.
    const MusicInfo entry = m_queue->playlist().at(index);
    showNowPlaying(entry, entry.localPath.isEmpty() && isFavorite(entry.id));
    emit systemMediaRefreshRequested();
    if (entry.localPath.isEmpty())
        setLoading(true);
    // Quick skips collapse here: each press takes a new ticket, so of three presses within the
    // delay only the third opens its media.
    QTimer::singleShot(delayMs, this, [this, generation, entry, logAddress] {
        if (!m_starts.isCurrent(generation))
            return;
        if (!entry.localPath.isEmpty()) {
            playLocalFileNow(entry.localPath);
            return;
        }
        const QUrl address = musicFileUrl(entry.id);
        if (logAddress)
            qDebug() << "[音乐加载] 远程起播并并行缓存:" << AppLog::safeUrl(address);
        setLoading(true);
        startRemotePlaybackWithBackgroundCache(entry.id, generation, address, false, -1);
    });
}

void PlaybackController::playNext()
{
    if (roomActive()) {
        m_room->next();
        return;
    }
    qDebug() << "[MainWindow] playNext called";
    // The user's choice (or a track that ended after playing): a new run.
    m_failedRun.clear();
    // advance itself doesn't clear m_failedRun. moveOnAfterFailure calls it directly, which is how
    // tracks that just failed stay excluded.
    advance("playNext");
}

// An entry is passed over if it is marked unplayable or has already failed in this run; the second
// reason lapses when the run is cleared.
bool PlaybackController::entryPlayable(const MusicInfo& entry) const
{
    return entry.playable && (m_failedRun.isEmpty() || !m_failedRun.contains(PlaylistManager::trackKey(entry)));
}

void PlaybackController::advance(const char* caller)
{
    stopForNewStart(caller);
    const Ticket generation = m_starts.current();
    const int count = m_queue->count();
    if (count == 0) {
        endWalk();
        return;
    }

    const QString mode = m_queue->playMode();
    int candidate = m_queue->nextIndex();
    const int current = m_queue->currentIndex();
    // In single mode a current entry that can't play would be offered again and again, so the
    // search begins behind it. With three entries and the last one current, (2 + 1) % 3 leads to
    // the first.
    if (count >= 2 && mode == kModeSingle && current >= 0 && current < count
        && !entryPlayable(m_queue->playlist().at(current)))
        candidate = (current + 1) % count;

    int tries = 0;
    while (candidate >= 0 && candidate < m_queue->count()) {
        if (entryPlayable(m_queue->playlist().at(candidate))) {
            startQueueEntry(candidate, generation, m_timings.nextStartDelayMs, false);
            return;
        }
        // Bounds the search. With three unplayable entries the first three looks raise tries to 3
        // and the fourth stops the walk, so a queue with nothing to play can't loop forever.
        if (tries >= count) {
            qDebug() << "[MainWindow] playNext: 队列中没有可播放的曲目，停止 队列大小:" << count;
            endWalk();
            toast(I18n::text("musicNotPlayable"));
            return;
        }
        ++tries;
        // Single mode steps by position. The other modes move the queue's current index onto the
        // skipped entry and ask for its successor, so the queue's own order, random included, is
        // followed.
        if (mode == kModeSingle) {
            candidate = (candidate + 1) % count;
        } else {
            m_queue->setCurrentIndex(candidate);
            candidate = m_queue->nextIndex();
        }
    }
    endWalk();
    qWarning() << "[MainWindow] playNext: 无法取得下一首，队列大小:" << count;
}

void PlaybackController::playPrevious()
{
    if (roomActive()) {
        m_room->previous();
        return;
    }
    qDebug() << "[MainWindow] playPrevious called";
    // An empty queue is reported before anything is stopped, whereas advance stops first and then
    // finds the queue empty.
    if (m_queue->count() == 0) {
        qDebug() << "[MainWindow] Playlist is empty";
        toast(I18n::text("emptyPlaylist"));
        return;
    }
    stopForNewStart("playPrevious");
    m_failedRun.clear();
    const Ticket generation = m_starts.current();
    const int index = m_queue->previousIndex();
    if (index < 0 || index >= m_queue->count()) {
        qWarning() << "[MainWindow] playPrevious: 无法取得上一首，队列大小:" << m_queue->count();
        return;
    }
    const MusicInfo& entry = m_queue->playlist().at(index);
    qDebug() << "[切歌] 上一曲:" << entry.title << "-" << entry.artist << "(ID:" << entry.id << ")";
    startQueueEntry(index, generation, 0, true);
}

void PlaybackController::startPlayabilityPoll()
{
    m_playabilityTimer->start();
}

void PlaybackController::checkCurrentTrackPlayability()
{
    // One request at a time: a slow answer doesn't let the poll pile up more.
    if (!m_api || m_playabilityCheckPending)
        return;
    const MusicInfo track = m_engine->currentMusic();
    if (track.id <= 0 || !track.localPath.isEmpty() || !track.playable)
        return;
    m_playabilityCheckPending = true;
    const int id = track.id;
    // The callback is given no context object, so it must find out for itself whether the
    // controller still exists.
    QPointer<PlaybackController> self(this);
    m_api->fetchMusicInfo(id, [self, id](bool ok, const QVariantMap& data) {
        if (!self)
            return;
        // Cleared before the answer is judged, so a failed or outdated reply doesn't end the
        // polling for good.
        self->m_playabilityCheckPending = false;
        // A reply without the field says nothing about the track. Without this test the missing
        // value would read as false and stop a track that plays well.
        if (!ok || self->m_engine->currentMusic().id != id || !data.contains(QStringLiteral("playable")))
            return;
        if (!data.value(QStringLiteral("playable")).toBool())
            self->handleCurrentTrackUnplayable(id);
    });
}

void PlaybackController::handleCurrentTrackUnplayable(int musicId)
{
    const MusicInfo current = m_engine->currentMusic();
    // Once marked, the track no longer passes this test, so a second report of the same kind does
    // nothing.
    if (musicId < 1 || current.id != musicId || !current.playable)
        return;
    qDebug() << "[Music] 当前歌曲已不可播放 id=" << musicId;
    markUnplayable(musicId, true);
    // The watch and the cache connections go before the engine stops, so the stop can't be taken
    // for a stream failure and start a recovery.
    disconnectDownloader();
    m_downloader->cancel();
    m_remoteStartPending = false;
    m_engine->stop();
    setLoading(false);
    emit systemMediaRefreshRequested();
    toast(I18n::text("musicNotPlayable"));
    moveOnAfterFailure(musicId);
}

void PlaybackController::moveOnAfterFailure(int musicId)
{
    // The key is built from the engine's track, not from musicId, so local files without an id of
    // their own are remembered too.
    m_failedRun.insert(PlaylistManager::trackKey(m_engine->currentMusic()));
    if (m_hold != Hold::None) {
        // Paused or stopped by the user: the walk waits for them.
        m_engine->stop();
        endWalk();
        return;
    }
    if (roomActive()) {
        // The failure is this client's alone: the room and its other members
        // play on, and this client follows the room's next entry when it comes.
        qDebug() << "[一起听] 本地播放失败，不切换房间歌曲 id=" << musicId;
        m_engine->stop();
        setLoading(false);
        emit systemMediaRefreshRequested();
        // Listeners learn here that the track failed on this client; nothing is sent to the room.
        emit roomTrackFailed(musicId);
        return;
    }
    advance("playNext");
}

// Leaves the track shown but silent, with m_restartOnPlay set so that resumePlayback starts it
// anew at restartAtMs. It neither stops the engine nor takes a new ticket; both are up to the
// caller where needed.
void PlaybackController::endWalk(qint64 restartAtMs)
{
    cancelStreamWatch();
    m_remoteStartPending = false;
    m_startInFlight = false;
    m_startedTrackWaiting = false;
    m_restartOnPlay = true;
    m_restartAtMs = qMax<qint64>(0, restartAtMs);
    setLoading(false);
    emit playbackPausedChanged(true);
    emit systemMediaRefreshRequested();
}

void PlaybackController::parkStart()
{
    const MusicInfo current = m_engine->currentMusic();
    qDebug() << "[音乐加载] 用户暂停/停止，结束未出声的起播 id=" << current.id;
    // The position survives only a pause, and only if the recovery data belongs to this online
    // track. A stop, a local file or another track restarts from 0.
    const qint64 at = m_hold == Hold::Paused && current.localPath.isEmpty() && current.id == m_streamMusicId
        ? m_recovery.resumeMs
        : 0;
    // Every timer, retry and answer of the start ends with its round.
    m_starts.next();
    disconnectDownloader();
    m_downloader->cancel();
    m_engine->stop();
    endWalk(at);
}

void PlaybackController::restartShownTrack()
{
    const MusicInfo track = m_engine->currentMusic();
    if (track.localPath.isEmpty() && track.id < 1)
        return;
    // Saved first because beginTrackStart sets the flag. Put back afterwards, it keeps a track
    // that already counted as played from being counted again by its restart.
    const bool neverPlayed = m_trackStartPending;
    const qint64 at = m_restartAtMs;
    const Ticket generation = beginTrackStart();
    m_trackStartPending = neverPlayed;
    m_failedRun.clear();
    qDebug() << "[音乐加载] 重新起播 id=" << track.id << "pos=" << at;
    if (!track.localPath.isEmpty()) {
        playLocalFileNow(track.localPath);
        return;
    }
    setLoading(true);
    // A stored position of 42000 resumes at 42 seconds; 0 becomes -1, the value for no resume
    // position.
    startRemotePlaybackWithBackgroundCache(track.id, generation, musicFileUrl(track.id), false, at > 0 ? at : -1);
}

void PlaybackController::onSoundReached()
{
    // Must be cleared before onMusicStarted is called below, which would otherwise put the track
    // back to waiting.
    m_startInFlight = false;
    // A track that sounds ends the run of failures, so earlier failed ones may be tried again.
    m_failedRun.clear();
    setLoading(false);
    emit playbackPausedChanged(m_engine->playbackState() != PlayerEngine::Playing);
    // The exchange clears the flag before the call, so the waiting track is announced once.
    if (std::exchange(m_startedTrackWaiting, false))
        onMusicStarted(m_startedTrack);
}

// Unlike a broken cache file, the user's file is left on the disk; it is named in a message and
// passed over for this run.
void PlaybackController::handleLocalFileFailure(const MusicInfo& track)
{
    qWarning() << "[播放错误] 本地文件无法播放，跳过:" << QFileInfo(track.localPath).fileName();
    cancelStreamWatch();
    m_remoteStartPending = false;
    m_startedTrackWaiting = false;
    m_engine->stop();
    setLoading(false);
    toast(I18n::text("localFileUnplayable").arg(QFileInfo(track.localPath).fileName()));
    moveOnAfterFailure(track.id);
}

void PlaybackController::startRoomTrack(const MusicInfo& track, bool startPaused)
{
    if (track.id < 1)
        return;
    // The queue is not touched: a room's track needn't be in it, and stopIfLeftTheQueue doesn't
    // ask for it while the room is active.
    const Ticket generation = beginTrackStart();
    showNowPlaying(track, isFavorite(track.id));
    emit systemMediaRefreshRequested();
    setLoading(true);
    startRemotePlaybackWithBackgroundCache(track.id, generation, musicFileUrl(track.id), startPaused, -1);
}

void PlaybackController::resumeTrack(const MusicInfo& track, qint64 positionMs, bool startPaused)
{
    if (track.id < 1 && track.localPath.isEmpty())
        return;
    const Ticket generation = beginTrackStart();
    showNowPlaying(track, track.localPath.isEmpty() && isFavorite(track.id));
    emit systemMediaRefreshRequested();
    const qint64 resumeMs = qMax<qint64>(0, positionMs);
    // A local file needs neither resolver nor guards, so this branch does what playLocalFileNow
    // does, but at a given position.
    if (!track.localPath.isEmpty()) {
        cancelStreamWatch();
        m_remoteStartPending = false;
        setLoading(false);
        m_engine->playLocalResuming(track.localPath, resumeMs);
        if (startPaused)
            pauseLater(generation, m_timings.startPausedDelayMs);
        return;
    }
    setLoading(true);
    startRemotePlaybackWithBackgroundCache(track.id, generation, musicFileUrl(track.id), startPaused, resumeMs);
}

// ---- transport controls -------------------------------------------------

void PlaybackController::pausePlayback()
{
    // Set before anything else: parkStart reads it to decide about the position, and a failure or
    // an end arriving during the fade sees that the user wanted silence.
    m_hold = Hold::Paused;
    if (m_startInFlight) {
        parkStart();
        return;
    }
    // During a fade-out the engine still plays but already reports paused to the system; the
    // second test keeps another press from starting the fade again.
    if (m_engine->isActuallyPlaying() && m_engine->transportStateForOs() != PlayerEngine::Paused)
        m_engine->fadeOut();
}

void PlaybackController::stopPlayback()
{
    m_hold = Hold::Stopped;
    if (m_startInFlight) {
        parkStart();
        return;
    }
    m_engine->stop();
}

void PlaybackController::resumePlayback()
{
    const MusicInfo current = m_engine->currentMusic();
    // Refused with the hold left in place, so an unplayable online track stays paused.
    if (current.id >= 1 && current.localPath.isEmpty() && !current.playable) {
        toast(I18n::text("musicNotPlayable"));
        return;
    }
    m_hold = Hold::None;
    m_failedRun.clear();
    // Asked before the restart: the track had run out during the pause, so play means the next
    // one. Each wish is cleared as it is read and acts once.
    if (std::exchange(m_nextOnPlay, false)) {
        playNext();
        return;
    }
    if (std::exchange(m_restartOnPlay, false)) {
        restartShownTrack();
        return;
    }
    if (m_startInFlight) {
        // Already starting: it plays on once it makes sound.
        m_pauseOnSound = false;
        m_recovery.resumePaused = false;
        return;
    }
    // The second test catches a fade-out still in progress, which is turned round into a fade-in.
    if (!m_engine->isActuallyPlaying() || m_engine->transportStateForOs() == PlayerEngine::Paused)
        m_engine->fadeIn();
}

void PlaybackController::togglePlayback()
{
    const bool fadingOut = m_engine->transportStateForOs() == PlayerEngine::Paused;
    // A start without sound counts as playing, so a press while loading pauses it rather than
    // starting it again.
    const bool playing = m_hold == Hold::None && (m_startInFlight || (m_engine->isActuallyPlaying() && !fadingOut));
    qInfo().noquote() << QStringLiteral("[UI] 播放/暂停 -> %1").arg(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    if (playing)
        pausePlayback();
    else
        resumePlayback();
}

PlaybackController::Transport PlaybackController::transportState() const
{
    // The user's choice comes before the engine's state: during a fade the engine still plays, yet
    // this reads paused at once.
    if (m_hold == Hold::Paused)
        return Transport::Paused;
    if (m_hold == Hold::Stopped)
        return Transport::Stopped;
    // A start under way reads loading until it sounds, also while the
    // engine has not taken its media yet (a local file shows no spinner).
    if (m_startInFlight && (m_loading || m_engine->playbackState() == PlayerEngine::Stopped))
        return Transport::Loading;
    switch (m_engine->playbackState()) {
    case PlayerEngine::Playing:
        return m_startInFlight ? Transport::Loading : Transport::Playing;
    case PlayerEngine::Paused:
        return Transport::Paused;
    default:
        return Transport::Stopped;
    }
}

void PlaybackController::seekPlaybackForUi(qint64 positionMs)
{
    const qint64 target = qMax<qint64>(0, positionMs);
    // In a room the seek is only requested; neither the engine nor the seeked signal is touched
    // here.
    if (roomActive()) {
        m_room->seekTo(target);
        return;
    }
    m_engine->setPosition(target);
    emit seeked(target);
}

void PlaybackController::togglePlayMode()
{
    if (roomActive())
        m_room->togglePlayMode();
    else
        m_queue->togglePlayMode();
}

void PlaybackController::syncPlayModeUi()
{
    QString mode = m_queue->playMode();
    // The room's repeat mode replaces the queue's. A missing or unknown value is shown as list
    // mode.
    if (roomActive()) {
        const QString repeat = m_room->playlist().value(QStringLiteral("repeatMode")).toString();
        if (repeat == QLatin1String("shuffle"))
            mode = kModeRandom;
        else if (repeat == QLatin1String("single_repeat"))
            mode = kModeSingle;
        else
            mode = kModeList;
    }
    emit playModeShown(mode);
}

void PlaybackController::switchAudioQuality(const QString& quality)
{
    const MusicInfo track = m_engine->currentMusic();
    // A local file has one quality, its own, so there is nothing to switch.
    if (track.id <= 0 || !track.localPath.isEmpty())
        return;
    emit audioQualityProbeRequested(quality);
    const int id = track.id;
    QUrl address = musicFileUrl(id);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("quality"), quality);
    address.setQuery(query);

    // A new ticket without stopForNewStart: delayed steps of the old source lapse, but the engine
    // plays on and m_trackStartPending stays as it was, so the switch itself isn't counted as
    // another play.
    const Ticket generation = m_starts.next();
    cancelStreamWatch();
    m_downloader->cancel();
    // The switch ends any start still under its guards, and the recovery
    // from now on belongs to the new quality's source.
    m_remoteStartPending = false;
    m_streamMusicId = id;
    // Only the resume position is carried over. The retries and both cache attempts start afresh,
    // as they concerned the old quality.
    const qint64 resumeMs = m_recovery.resumeMs;
    m_recovery = Recovery{};
    m_recovery.resumeMs = resumeMs;

    const QString cachePath = MusicDownloader::cachedAudioFilePath(id, quality);
    if (fileSize(cachePath) > 0) {
        qDebug() << "[音质切换] 切到完整缓存 id=" << id << "quality=" << quality;
        // No resolving was needed, so this is still the file API's address; retryStream resolves
        // it if the cached file fails.
        m_streamUrl = address;
        m_recovery.completeCacheTried = true;
        m_engine->switchSourceWithoutRestart(QUrl::fromLocalFile(cachePath));
        setLoading(false);
        return;
    }
    qDebug() << "[音质切换] 解析新音质 id=" << id << "quality=" << quality;
    m_resolver->resolve(address, this,
                        [this, id, generation](bool ok, const QUrl& url, int status, const QString& message) {
                            if (!m_starts.admit(generation))
                                return;
                            if (ok) {
                                // The address is stored before the switch, so recovery of the new
                                // source already retries the new address.
                                m_streamUrl = url;
                                m_engine->switchSourceWithoutRestart(url);
                                startBackgroundCacheDownload(id, generation, url);
                                return;
                            }
                            setLoading(false);
                            // For a failure other than 403 the old source simply plays on.
                            if (status != 403) {
                                if (!message.isEmpty())
                                    toast(message);
                                return;
                            }
                            markUnplayable(id, true);
                            toast(I18n::text("musicNotPlayable"));
                            QTimer::singleShot(0, this, [this, generation, id] {
                                if (m_starts.isCurrent(generation))
                                    moveOnAfterFailure(id);
                            });
                        });
    setLoading(false);
}

// ---- helpers of the views -----------------------------------------------

MusicInfo PlaybackController::musicInfoForPlayerAction(int musicId) const
{
    if (musicId < 1)
        return MusicInfo();
    // The engine's record comes first, as it may be fuller than the queue's. For an id found in
    // neither, a record with nothing but the id is returned.
    const MusicInfo current = m_engine->currentMusic();
    if (current.id == musicId)
        return current;
    const int index = m_queue->indexOfId(musicId);
    if (index >= 0)
        return m_queue->playlist().at(index);
    MusicInfo only;
    only.id = musicId;
    return only;
}

void PlaybackController::refreshMusicStats(int musicId)
{
    // Both counters go to zero at once, so the previous track's numbers don't stand beside the new
    // one while the answers are awaited or if they fail.
    emit favoriteCountChanged(0);
    emit commentCountChanged(0);
    if (musicId <= 0 || !m_api)
        return;
    QPointer<PlaybackController> self(this);
    m_api->fetchMusicInfo(musicId, [self, musicId](bool ok, const QVariantMap& data) {
        // The answer is used only if its track is still shown; a slow reply for an earlier one is
        // dropped.
        if (self && ok && self->shownMusicId() == musicId)
            emit self->favoriteCountChanged(data.value(QStringLiteral("favoriteCount")).toInt());
    });
    m_api->fetchComments(musicId, 1, 1, [self, musicId](bool ok, const QString&, const QVariantMap& data) {
        if (self && ok && self->shownMusicId() == musicId)
            emit self->commentCountChanged(data.value(QStringLiteral("totalComments")).toInt());
    });
}

void PlaybackController::refreshPlayerMaxQuality(int musicId)
{
    // Repeated starts and retries of one track ask only once in a row: ids 7, 7, 9 lead to two
    // requests.
    if (!m_api || musicId <= 0 || musicId == m_maxQualityRequestedId)
        return;
    m_maxQualityRequestedId = musicId;
    QPointer<PlaybackController> self(this);
    m_api->fetchMusicInfo(musicId, [self, musicId](bool ok, const QVariantMap& data) {
        if (self && ok && self->shownMusicId() == musicId)
            emit self->maxQualityChanged(data.value(QStringLiteral("maxQuality")).toString());
    });
}

// ---- engine hooks -------------------------------------------------------

void PlaybackController::onEngineStateChanged(PlayerEngine::PlaybackState state)
{
    const bool playing = state == PlayerEngine::Playing;
    // A guarded start plays before its first sound: it shows loading until then.
    if (playing && !(m_startInFlight && m_remoteStartPending))
        setLoading(false);
    // Uses m_loading after the update above, so a stream that plays without sound yet is still
    // shown as paused.
    emit playbackPausedChanged(!playing || m_loading);
}

void PlaybackController::onMusicStarted(const MusicInfo& track)
{
    // The engine says so on every entry into playing. A resume after a
    // pause, a recovery of the stream or a quality switch plays on the same
    // track: only a new start of a track (the same one again included, as in
    // "single" mode) or another track counts, once.
    const QString key = PlaylistManager::trackKey(track);
    // After a pause and resume the flag is clear and the key unchanged, so this returns. Repeating
    // the same track passes, because stopForNewStart set the flag.
    if (!m_trackStartPending && key == m_startedTrackKey)
        return;
    if (m_startInFlight) {
        // Not played before it makes sound: a file that does not decode or a
        // stream that never starts is no play of the track.
        m_startedTrack = track;
        m_startedTrackWaiting = true;
        return;
    }
    // From here the start is counted: further entries into playing with the same key stop at the
    // test above, which keeps one start to one recent play.
    m_trackStartPending = false;
    m_startedTrackKey = key;
    QTimer::singleShot(0, this, &PlaybackController::checkCurrentTrackPlayability);
    refreshMusicStats(track.id);
    PlaylistDatabase::instance()->recordRecentPlay(track);
    emit playingTrackChanged(track);
}

void PlaybackController::onMediaFailure(PlayerEngine::MediaFailureSource source, QMediaPlayer::Error playerError,
                                        const QString& message)
{
    qDebug() << "[播放错误]" << message;
    if (source == PlayerEngine::CandidateStreamFailure) {
        // The new quality did not load; the current source plays on.
        qDebug() << "[音质切换] 新音质音频流失败，继续播放当前音源";
        setLoading(false);
        return;
    }
    if (m_remoteStartPending)
        return; // the start guard handles it
    const MusicInfo current = m_engine->currentMusic();
    bool streamFailure = false;
    // Recovery is only for online tracks, and there only for a stream or a cache file; anything
    // else has no second source to turn to.
    if (current.id > 0 && current.localPath.isEmpty()) {
        switch (currentSource()) {
        case Source::Stream:
            // An unsupported format stays unsupported however often it is fetched.
            streamFailure = source == PlayerEngine::CurrentStreamFailure || playerError != QMediaPlayer::FormatError;
            break;
        case Source::CompleteCache:
        case Source::PartialCache:
            streamFailure = true;
            break;
        default:
            break;
        }
    }
    if (!streamFailure) {
        // Both the engine's media and the record must say local file before the track is passed
        // over. Other failures without a remedy just end the loading state.
        if (currentSource() == Source::LocalFile && !current.localPath.isEmpty()
            && source == PlayerEngine::CurrentPlayerFailure) {
            handleLocalFileFailure(current);
            return;
        }
        setLoading(false);
        return;
    }
    qDebug() << "[Music] 播放中途错误，尝试恢复 id=" << current.id << message;
    handleRemoteStreamFailure(current.id, m_starts.current(), Failure::Error);
}

void PlaybackController::onPlaybackFinished()
{
    // In a room, what follows is the room's decision.
    if (roomActive())
        return;
    // This comes before the test of m_hold on purpose of order: a partial file that runs out
    // during a pause goes to recovery, which parks it at its position, instead of counting as a
    // finished track.
    if (currentSource() == Source::PartialCache && m_streamMusicId > 0
        && m_engine->currentMusic().id == m_streamMusicId) {
        const qint64 end = qMax(m_lastPositionMs, m_engine->position());
        const qint64 known = m_recovery.knownDurationMs;
        // With a known length of 200000 ms and an end at 90000, the track was cut short, not
        // finished. An unknown length also counts as early, since a partial file's end proves
        // nothing; the slack allows for small differences at a true end.
        if (known <= 0 || end + kEarlyEndSlackMs < known) {
            qDebug() << "[Music] 部分缓存提前结束，按断流处理 id=" << m_streamMusicId << "pos=" << end
                     << "duration=" << known;
            handleRemoteStreamFailure(m_streamMusicId, m_starts.current(), Failure::EarlyEnd, end);
            return;
        }
    }
    if (m_hold != Hold::None) {
        // Paused or stopped in the track's last moments (the track ran out
        // within the pause's fade): the user's choice holds, and the queue
        // moves on only when they press play.
        m_nextOnPlay = true;
        return;
    }
    if (m_queue->count() == 0)
        return;
    const QString mode = m_queue->playMode();
    qDebug() << "[播放完成] 当前模式:" << mode;
    const int current = m_queue->currentIndex();
    // Only the log line depends on the mode here; the repeat itself comes from the index that
    // advance takes from the queue.
    if (mode == kModeSingle && current >= 0 && current < m_queue->count())
        qDebug() << "[单曲循环] 重新播放:" << m_queue->playlist().at(current).title;
    playNext();
}

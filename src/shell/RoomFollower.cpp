/*
 * Turns the state of a shared listening room into commands for the local player. Room signals, the
 * repeating timer and the one-shot re-checks after a start lead to applyTogetherPlayback(), which
 * reads the room afresh and takes one step: silence the engine, start the room's track, wait, rest
 * at the end, or correct position and play state. What one pass cannot finish is left to the next.
 * Between passes m_handOver and m_restingEntryId hold what was already done, while m_local keeps
 * the player's own track from joining to leaving.
 */
#include "shell/RoomFollower.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "playback/PlayerEngine.h"
#include "sharing/TogetherRoomClient.h"
#include "shell/PlaybackController.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

RoomFollower::RoomFollower(TogetherRoomClient* room, PlayerEngine* engine, PlaybackController* playback,
                           std::function<int()> shownMusicId, QObject* parent)
    : QObject(parent)
    , m_room(room)
    , m_engine(engine)
    , m_playback(playback)
    , m_shownMusicId(std::move(shownMusicId))
    , m_syncTimer(new QTimer(this))
{
    m_syncTimer->setInterval(m_timings.syncIntervalMs);
    connect(m_syncTimer, &QTimer::timeout, this, &RoomFollower::applyTogetherPlayback);
    if (m_playback)
        connect(m_playback, &PlaybackController::roomTrackFailed, this, &RoomFollower::onRoomTrackFailed);
    if (!m_room)
        return;
    connect(m_room, &TogetherRoomClient::stateChanged, this, [this] {
        emit uiSyncRequested();
        applyTogetherPlayback();
    });
    connect(m_room, &TogetherRoomClient::playbackChanged, this, &RoomFollower::applyTogetherPlayback);
    connect(m_room, &TogetherRoomClient::activeChanged, this, &RoomFollower::onActiveChanged);
    connect(m_room, &TogetherRoomClient::connectionChanged, this, [this] { emit uiSyncRequested(); });
    connect(m_room, &TogetherRoomClient::roomUrlReady, this, [this](const QString& url) {
        copyToClipboard(url);
        emit toastRequested(I18n::text("togetherRoomCreated"), 0, 5200);
    });
    connect(m_room, &TogetherRoomClient::errorOccurred, this, [this](const QString& message) {
        emit toastRequested(message.isEmpty() ? I18n::text("togetherOperationFailed") : message, 1, 5200);
    });
    connect(m_room, &TogetherRoomClient::roomClosed, this, [this] {
        emit toastRequested(I18n::text("togetherRoomClosed"), 2, 3000);
        emit uiSyncRequested();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // The program ends: nothing is put back on the player.
        m_quitting = true;
        // Leaving can bring onActiveChanged() and with it restoreLocalPlayback(), which is why the
        // flag is set before this call.
        if (roomActive())
            m_room->leaveRoom();
    });
}

void RoomFollower::setTimings(const Timings& timings)
{
    m_timings = timings;
    // A running timer starts over with the new interval; new re-check delays count from the next
    // track start.
    m_syncTimer->setInterval(m_timings.syncIntervalMs);
}

MusicInfo RoomFollower::togetherEntryToMusicInfo(const QVariantMap& entry)
{
    const QVariantMap track = entry.value(QStringLiteral("track")).toMap();
    MusicInfo info;
    // A missing key reads as 0, so an empty entry gives id 0, which the callers take as "no
    // track".
    info.id = track.value(QStringLiteral("id")).toInt();
    info.title = track.value(QStringLiteral("title")).toString();
    info.artist = track.value(QStringLiteral("artist")).toString();
    info.album = track.value(QStringLiteral("album")).toString();
    info.duration = track.value(QStringLiteral("duration")).toInt();
    info.maxQuality = track.value(QStringLiteral("maxQuality")).toString();
    if (info.id > 0)
        info.coverUrl = QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(info.id);
    return info;
}

MusicInfo RoomFollower::withKnownDetails(const MusicInfo& roomTrack, const MusicInfo& known)
{
    // Details are taken over for the same valid id alone; otherwise one song would carry another's
    // title and cover.
    if (known.id != roomTrack.id || roomTrack.id < 1)
        return roomTrack;
    MusicInfo track = roomTrack;
    const auto fill = [](QString& field, const QString& from) {
        if (field.trimmed().isEmpty())
            field = from;
    };
    fill(track.title, known.title);
    fill(track.artist, known.artist);
    fill(track.album, known.album);
    fill(track.maxQuality, known.maxQuality);
    fill(track.coverUrl, known.coverUrl);
    if (track.duration <= 0)
        track.duration = known.duration;
    return track;
}

QVariantMap RoomFollower::currentEntry(const TogetherRoomClient* room)
{
    return room ? room->currentEntry() : QVariantMap();
}

QString RoomFollower::playModeForRepeatMode(const QString& repeatMode)
{
    // A mode that is neither of the two named here, an empty one included, plays as a list.
    if (repeatMode == QLatin1String("shuffle"))
        return QStringLiteral("random");
    if (repeatMode == QLatin1String("single_repeat"))
        return QStringLiteral("single");
    return QStringLiteral("list");
}

qint64 RoomFollower::alignedTarget(qint64 estimatedMs, qint64 durationMs)
{
    // With a length of 240000 ms, an estimate of 245000 gives 240000 and one of -300 gives 0.
    const qint64 target = qMin(estimatedMs, durationMs);
    return target < 1 ? 0 : target;
}

bool RoomFollower::needsSeek(qint64 engineMs, qint64 targetMs)
{
    // A drift of exactly 500 ms is left alone; 501 ms is corrected.
    return qAbs(engineMs - targetMs) > kDriftToleranceMs;
}

bool RoomFollower::roomActive() const
{
    return m_room && !m_room->roomId().isEmpty();
}

TogetherRoomClient* RoomFollower::activeRoom() const
{
    return roomActive() ? m_room : nullptr;
}

bool RoomFollower::syncTimerActive() const
{
    return m_syncTimer->isActive();
}

// Lets callers count a fading track as no longer playing, so that repeated passes do not start the
// fade again. The engine must not be null here.
bool RoomFollower::engineFadingOut() const
{
    // The engine reports Paused to the system from the start of a fade-out
    // while the media still plays.
    return m_engine->isActuallyPlaying() && m_engine->transportStateForOs() == PlayerEngine::Paused;
}

void RoomFollower::applyTogetherPlayback()
{
    if (!roomActive() || !m_engine)
        return;
    const QVariantMap entry = currentEntry(m_room);
    const MusicInfo track = togetherEntryToMusicInfo(entry);
    // Asked before the silence branch below, which would otherwise fade out the very track the
    // room is being made from.
    if (track.id < 1 && handingOver(track))
        return; // the new room has not taken the playing track yet
    if (track.id < 1 || m_room->currentEntryFailedHere()) {
        emit loadingOffRequested();
        if (m_engine->isActuallyPlaying() && !engineFadingOut())
            m_engine->fadeOut();
        return;
    }
    // Asked after the failure test, so an entry that failed here goes silent even during a
    // hand-over.
    if (handingOver(track))
        return;
    // The entry gives its length in seconds, so 240 becomes 240000 ms for the end test below. The
    // engine's own length is used further down, once it is known.
    const bool playing = m_room->playback().value(QStringLiteral("playing")).toBool();
    // An entry that has already ended in the room starts paused here.
    const bool startPaused = !playing || m_room->currentEntryEnded(qint64(track.duration) * 1000);
    // The mark has to go before the start: left in place, it would make each later pass start the
    // track again.
    if (m_room->hasFailedEntry()) {
        // The room moved on from the failed entry: start its entry afresh,
        // also when it is the same track again.
        m_room->forgetFailedEntry();
        startTogetherTrack(entry, startPaused);
        return;
    }
    const int shown = m_shownMusicId ? m_shownMusicId() : 0;
    // The engine and the player bar must both hold the room's track. The callback is needed for
    // this: without it `shown` stays 0, which matches no valid id.
    if (m_engine->currentMusic().id != track.id || shown != track.id) {
        startTogetherTrack(entry, startPaused);
        return;
    }
    const qint64 duration = m_engine->duration();
    if (duration <= 0)
        return; // a later timer tick, re-check or event completes the alignment
    emit loadingOffRequested();
    if (m_room->currentEntryEnded(duration)) {
        restAtTheEnd(entry.value(QStringLiteral("entryId")).toString(), duration);
        emit systemMediaRefreshRequested();
        return;
    }
    // The entry is running, so if it reaches its end again later, restAtTheEnd() may place the
    // engine there once more.
    m_restingEntryId.clear();
    const qint64 target = alignedTarget(m_room->estimatedPositionMs(), duration);
    // With the engine at 61200 and the room at 60000 the drift is 1200 ms and the engine seeks; at
    // 60400 it would play on untouched.
    if (needsSeek(m_engine->position(), target)) {
        qDebug() << "[一起听] 校正进度" << m_engine->position() << "->" << target;
        m_engine->setPosition(target);
    }
    // A fade-out under way is left to finish. If the room resumes meanwhile, a later pass fades in
    // once the sound has stopped.
    const bool fadingOut = engineFadingOut();
    if (playing && !m_engine->isActuallyPlaying() && !fadingOut)
        m_engine->fadeIn();
    else if (!playing && m_engine->isActuallyPlaying() && !fadingOut)
        m_engine->fadeOut();
    emit systemMediaRefreshRequested();
}

// More than a query: it ends the hand-over when its conditions no longer hold and sends the room
// its one seek.
bool RoomFollower::handingOver(const MusicInfo& roomTrack)
{
    if (!m_handOver)
        return false;
    // Running out of time, another track in the engine or another track in the room each end the
    // hand-over, and the caller then follows the room as usual.
    if (m_handOver->since.elapsed() > kHandOverMs || m_engine->currentMusic().id != m_handOver->musicId
        || (roomTrack.id >= 1 && roomTrack.id != m_handOver->musicId)) {
        m_handOver.reset();
        return false;
    }
    // There is no entry to seek in yet, so the track just plays on.
    if (roomTrack.id < 1)
        return true;
    const qint64 here = m_engine->position();
    const bool roomPlaying = m_room->playback().value(QStringLiteral("playing")).toBool();
    // For example, the track is at 83000 and the new room at 0: the room is sent 83000 once. When
    // a later pass finds it playing within 500 ms of the engine, the hand-over is done.
    if (roomPlaying && !needsSeek(here, m_room->estimatedPositionMs())) {
        m_handOver.reset(); // the room is where the track is: it leads from now on
        return false;
    }
    if (!m_handOver->seekSent) {
        m_handOver->seekSent = true;
        qDebug() << "[一起听] 新房间接续当前进度" << here;
        m_room->seekTo(here);
    }
    return true;
}

void RoomFollower::restAtTheEnd(const QString& entryId, qint64 lengthMs)
{
    if (m_engine->isActuallyPlaying()) {
        // Close to its end the track plays out; further from it (a late
        // start, a room that ran on meanwhile) it stops sounding here.
        if (!engineFadingOut() && needsSeek(m_engine->position(), lengthMs))
            m_engine->fadeOut();
        // The entry is not noted yet, so a later pass can still put the silent engine at the end.
        return;
    }
    if (m_restingEntryId == entryId)
        return;
    m_restingEntryId = entryId;
    // Once per end: a media put at its end may read its position from its
    // start again, and seeking it there once more would only end it again.
    if (needsSeek(m_engine->position(), lengthMs)) {
        qDebug() << "[一起听] 房间曲目已结束，停在结尾" << m_engine->position() << "->" << lengthMs;
        m_engine->setPosition(lengthMs);
    }
}

void RoomFollower::startTogetherTrack(const QVariantMap& entry, bool startPaused)
{
    if (!m_engine || !m_playback)
        return;
    const MusicInfo fromRoom = togetherEntryToMusicInfo(entry);
    const MusicInfo track = withKnownDetails(fromRoom, m_playback->musicInfoForPlayerAction(fromRoom.id));
    if (track.id < 1)
        return;
    qDebug() << "[一起听] 播放房间歌曲 id=" << track.id << "paused=" << startPaused;
    m_playback->startRoomTrack(track, startPaused);
    // Read after the start so that it names this start; an earlier value would make the re-checks
    // below drop out.
    const PlaybackController::Ticket generation = m_playback->playbackGeneration();
    QPointer<RoomFollower> self(this);
    // Right after a start the length may still be unknown and a pass stops early. These checks
    // align the track without waiting for the next timer tick.
    for (int delay : std::as_const(m_timings.recheckDelaysMs)) {
        QTimer::singleShot(delay, this, [self, generation] {
            // A later start has its own re-checks.
            if (self && self->m_playback->isCurrentStart(generation))
                self->applyTogetherPlayback();
        });
    }
}

void RoomFollower::onRoomTrackFailed(int musicId)
{
    if (!roomActive())
        return;
    const QVariantMap entry = currentEntry(m_room);
    if (togetherEntryToMusicInfo(entry).id != musicId)
        return; // not the room's entry (the room has moved on meanwhile)
    // Silencing is left to applyTogetherPlayback(), which tests this mark.
    m_room->markEntryFailedHere(entry.value(QStringLiteral("entryId")).toString(), musicId);
    qDebug() << "[一起听] 本地加载失败，等待房间切换曲目 id=" << musicId;
}

void RoomFollower::onActiveChanged(bool active)
{
    // Failure marks and resting places belong to the entries of one room and must not carry over
    // into the next.
    if (m_room)
        m_room->forgetFailedEntry();
    m_restingEntryId.clear();
    // Taken before the signal and the timer start below, so that it holds the player's own track
    // and not one the room has started.
    if (active)
        rememberLocalPlayback();
    emit uiSyncRequested();
    if (active) {
        m_syncTimer->start();
        emit toastRequested(I18n::text("togetherRoomJoined"), 0, 3000);
    } else {
        // Cleared on leaving only: on joining, toggleTogetherRoom() may just have set it for this
        // very room.
        m_handOver.reset();
        m_syncTimer->stop();
        restoreLocalPlayback();
    }
}

void RoomFollower::rememberLocalPlayback()
{
    m_local.reset();
    if (!m_engine || !m_playback)
        return;
    const MusicInfo track = m_engine->currentMusic();
    // A local file may have no id, so its path counts as well. With neither there is nothing to
    // put back.
    if (track.id < 1 && track.localPath.isEmpty())
        return;
    LocalPlayback local;
    local.track = track;
    local.positionMs = m_engine->position();
    local.playing = m_engine->isActuallyPlaying() && !engineFadingOut();
    local.generation = m_playback->playbackGeneration();
    m_local = local;
}

void RoomFollower::restoreLocalPlayback()
{
    if (!m_local)
        return;
    // Copied and cleared first, so one joining is restored at most once.
    const LocalPlayback local = *m_local;
    m_local.reset();
    if (m_quitting || !m_engine || !m_playback)
        return;
    if (m_playback->playbackGeneration() == local.generation) {
        // The room started nothing here: the track is still loaded, only a
        // fade-out of the room's may have to be undone.
        if (local.playing && (!m_engine->isActuallyPlaying() || engineFadingOut()))
            m_engine->fadeIn();
        return;
    }
    qDebug() << "[一起听] 离开房间，恢复本地播放 id=" << local.track.id << "pos=" << local.positionMs
             << "playing=" << local.playing;
    // The position is the one held at joining; time spent in the room is not added.
    m_playback->resumeTrack(local.track, local.positionMs, !local.playing);
}

void RoomFollower::toggleTogetherRoom(bool signedIn)
{
    if (!m_room)
        return;
    if (roomActive()) {
        copyToClipboard(m_room->roomUrl());
        emit toastRequested(I18n::text("togetherLinkCopied"), 0, 3000);
        return;
    }
    if (!signedIn) {
        emit signInRequested();
        return;
    }
    // Stays 0 for a local file or an empty player, and the room is then created without a track or
    // a hand-over.
    int id = 0;
    if (m_engine) {
        const MusicInfo current = m_engine->currentMusic();
        if (current.id >= 1 && current.localPath.isEmpty())
            id = current.id;
    }
    m_handOver.reset();
    if (id > 0) {
        // Armed before createWithMusic(), so that the first room events already find it. The clock
        // runs from here, so the time the room takes to appear counts towards kHandOverMs.
        m_handOver = HandOver{id, {}, false};
        m_handOver->since.start();
    }
    m_room->createWithMusic(id);
}

void RoomFollower::leaveRoom()
{
    if (!roomActive())
        return;
    // The player's own track is put back by onActiveChanged(), not here.
    m_room->leaveRoom();
    emit toastRequested(I18n::text("togetherLeft"), 2, 3000);
}

void RoomFollower::copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

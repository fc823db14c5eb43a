#pragma once

#include "service/MusicInfo.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class PlaybackController;
class PlayerEngine;
class QTimer;
class TogetherRoomClient;

// Makes the local engine follow a listen-together room: the room's current
// entry plays (streamed as a room track through the play road), paused or
// playing as the room is, at the room's position within kDriftToleranceMs.
// It re-aligns on every room event, every syncIntervalMs while a room is
// active and three times after a room track starts; it turns the room
// client's signals into toasts and asks the window to show the room's state.
// An entry whose track this client gave up on (marked on the room client)
// stays silent until the room's entry changes: the engine still holds the
// media of the failed start (the previous track's, or the broken stream),
// which must not play under the entry's title. A room whose clock has passed
// the end of its track (the track ended there and the room has not moved on)
// is followed by resting at the end: nothing starts the track again.
//
// It never plays a local file and never touches the local queue while in a
// room; what the player held when the room was joined (track, position,
// playing or paused) is put back when the room is left. GUI thread.
class RoomFollower : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDriftToleranceMs = 500;
    // How long a room made from the playing track may take to take over its
    // place before the room's own position rules again.
    static constexpr qint64 kHandOverMs = 5000;

    struct Timings
    {
        int syncIntervalMs = 1500;
        QList<int> recheckDelaysMs{350, 900, 1800};
    };

    // `shownMusicId` answers the player bar's current track id.
    RoomFollower(TogetherRoomClient* room, PlayerEngine* engine, PlaybackController* playback,
                 std::function<int()> shownMusicId, QObject* parent = nullptr);

    void setTimings(const Timings& timings);

    // A room entry map ("entryId", "track") as a track; the cover address is
    // the service's for an id above 0.
    static MusicInfo togetherEntryToMusicInfo(const QVariantMap& entry);
    // The room's track with what `known` (the same track as this client
    // already holds it) says where the room's entry says nothing.
    static MusicInfo withKnownDetails(const MusicInfo& roomTrack, const MusicInfo& known);
    // The first item of the room's playlist whose entry id is the playback's
    // current one; empty when none matches.
    static QVariantMap currentEntry(const TogetherRoomClient* room);
    // The room's repeat mode as a play mode of the queue.
    static QString playModeForRepeatMode(const QString& repeatMode);
    // Where the engine should be: the estimate clamped to [0, duration].
    static qint64 alignedTarget(qint64 estimatedMs, qint64 durationMs);
    // The engine is further than the tolerance from the target.
    static bool needsSeek(qint64 engineMs, qint64 targetMs);

    // A room is active while the room client holds a room id.
    bool roomActive() const;
    // The room client while a room is active, else null: in a room,
    // transport and queue requests go to it instead of the local engine and
    // queue.
    TogetherRoomClient* activeRoom() const;
    TogetherRoomClient* room() const { return m_room; }
    bool syncTimerActive() const;

    void applyTogetherPlayback();
    void startTogetherTrack(const QVariantMap& entry, bool startPaused);
    // The player bar's button: the link to the clipboard in a room, else a
    // new room with the current online track (signInRequested when signed out).
    void toggleTogetherRoom(bool signedIn);
    // The now-playing page's leave button.
    void leaveRoom();

Q_SIGNALS:
    // Push the room's activity, members, queue and connection to the widgets.
    void uiSyncRequested();
    void loadingOffRequested();
    void systemMediaRefreshRequested();
    void toastRequested(const QString& text, int type, int durationMs);
    void signInRequested();

private:
    // What the player held when a room was joined.
    struct LocalPlayback
    {
        MusicInfo track;
        qint64 positionMs = 0;
        bool playing = false;
        // The play road's round then: a later one is the room's start.
        quint64 generation = 0;
    };

    void onActiveChanged(bool active);
    void onRoomTrackFailed(int musicId);
    void copyToClipboard(const QString& text);
    bool engineFadingOut() const;
    // The room's track has ended (its clock is past the end of `lengthMs`).
    void restAtTheEnd(const QString& entryId, qint64 lengthMs);
    void rememberLocalPlayback();
    void restoreLocalPlayback();
    // While a room made from the playing track takes it over: true when the
    // engine is left as it is (the room is told where the track is instead).
    bool handingOver(const MusicInfo& roomTrack);

    TogetherRoomClient* m_room;
    PlayerEngine* m_engine;
    PlaybackController* m_playback;
    std::function<int()> m_shownMusicId;
    QTimer* m_syncTimer;
    Timings m_timings;
    // The entry whose end the engine was put at; empty while no track rests
    // at its end.
    QString m_restingEntryId;
    std::optional<LocalPlayback> m_local;
    bool m_quitting = false;
    // A room being made from the playing track: the track plays on where it
    // is, and the room is moved to its place, not the track to the room's.
    struct HandOver
    {
        int musicId = 0;
        QElapsedTimer since;
        bool seekSent = false;
    };
    std::optional<HandOver> m_handOver;
};

#pragma once

#include "shell/PlaybackController.h"
#include "shell/PlaybackHost.h"

#include <QSet>
#include <QStringList>

class ApiClient;
class FakeMusicService;
class MusicDownloader;
class MusicUrlResolver;
class PlaylistManager;
class TogetherRoomClient;

// The play road as the main window would own it, without the window: a real
// engine, an API client, and a queue, downloader, resolver and room client of
// its own (so no test sees another's resolver cache), all pointed at the fake
// service. It stands in for the window's views: it shows the id the road
// shows, answers the chosen quality, and records toasts and loading states.
// The background cache fill waits a minute unless a test shortens it. The
// stored play queue is emptied first, unless the rig stands for the next
// start of the program over what an earlier rig left (StoredQueue::Kept).
class PlaybackTestRig : public QObject, public PlaybackHost
{
    Q_OBJECT
public:
    enum class StoredQueue { Cleared, Kept };

    explicit PlaybackTestRig(FakeMusicService& service, StoredQueue stored = StoredQueue::Cleared,
                             QObject* parent = nullptr);
    ~PlaybackTestRig() override;

    int shownMusicId() const override { return shownId; }
    QString selectedAudioQuality() const override { return quality; }
    bool isFavoriteMusic(int musicId) const override { return favorites.contains(musicId); }

    void setTimings(const PlaybackController::Timings& timings) { controller->setTimings(timings); }
    // The default timings with the slow cache fill pushed out of the way.
    static PlaybackController::Timings quickTimings();

    // A queue entry as a page would hand it over.
    static MusicInfo onlineTrack(int id, const QString& title = QString());
    static MusicInfo localTrack(const QString& path);

    // Waits until the engine plays `track` (its id) from a source whose
    // address contains `sourcePart` (empty: any) and is past `positionMs`.
    bool waitPlaying(int musicId, const QString& sourcePart = QString(), qint64 positionMs = 0, int timeoutMs = 15000);

    int shownId = 0;
    QString quality = QStringLiteral("hq");
    QSet<int> favorites;
    QStringList toasts;
    bool loading = false;

    PlayerEngine* engine = nullptr;
    ApiClient* api = nullptr;
    PlaylistManager* queue = nullptr;
    MusicDownloader* downloader = nullptr;
    MusicUrlResolver* resolver = nullptr;
    TogetherRoomClient* room = nullptr;
    PlaybackController* controller = nullptr;
};

/*
 * Builds the play road against the fake service and wires the controller's signals into plain
 * fields that tests read. The constructor sets the service address and the stored queue first,
 * then creates the parts, and the controller last because it takes the others. Tests start
 * playback through those parts and use waitPlaying() to let the event loop run until the engine
 * reports the wanted state.
 */
#include "support/PlaybackTestRig.h"

#include "app/ApiBase.h"
#include "library/MusicDownloader.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "service/MusicUrlResolver.h"
#include "sharing/TogetherRoomClient.h"
#include "support/FakeMusicService.h"

#include <QTest>

PlaybackTestRig::PlaybackTestRig(FakeMusicService& service, StoredQueue stored, QObject* parent)
    : QObject(parent)
{
    // Set before any client exists, so none is created under another address.
    Theme::setApiBase(service.baseUrl().toString());
    PlaylistDatabase::instance()->init();
    // Kept skips this, so the queue manager made below meets the stored rows of an earlier rig.
    if (stored == StoredQueue::Cleared)
        PlaylistDatabase::instance()->clearQueue();
    engine = new PlayerEngine(this);
    api = new ApiClient(this);
    queue = new PlaylistManager(this);
    downloader = new MusicDownloader(this);
    resolver = new MusicUrlResolver(this);
    room = new TogetherRoomClient(this);
    PlaybackController::Services services;
    services.queue = queue;
    services.downloader = downloader;
    services.resolver = resolver;
    services.room = room;
    controller = new PlaybackController(engine, api, this, services, this);
    controller->setTimings(quickTimings());
    connect(controller, &PlaybackController::nowPlayingChanged, this,
            [this](const MusicInfo& track, bool) { shownId = track.id; });
    connect(controller, &PlaybackController::toastRequested, this,
            [this](const QString& text, int) { toasts.append(text); });
    connect(controller, &PlaybackController::loadingChanged, this, [this](bool on) { loading = on; });
}

PlaybackTestRig::~PlaybackTestRig()
{
    // The controller goes first: it must not hear the engine's last signals.
    delete controller;
    // Deleting a child also takes it off the rig's child list, so QObject's destructor does not
    // delete it again.
    controller = nullptr;
}

PlaybackController::Timings PlaybackTestRig::quickTimings()
{
    PlaybackController::Timings t;
    t.cacheFillDelayMs = 60000;
    return t;
}

MusicInfo PlaybackTestRig::onlineTrack(int id, const QString& title)
{
    MusicInfo t;
    t.id = id;
    t.title = title.isEmpty() ? QStringLiteral("track %1").arg(id) : title;
    t.artist = QStringLiteral("artist");
    return t;
}

MusicInfo PlaybackTestRig::localTrack(const QString& path)
{
    MusicInfo t;
    // Local ids are negative, from -1 to -100000, apart from positive online ids: a hash of 250007
    // leaves 50007 and gives -50008. Two paths can share an id.
    t.id = -1 - int(qHash(path) % 100000);
    t.title = path.section(QLatin1Char('/'), -1);
    t.localPath = path;
    return t;
}

bool PlaybackTestRig::waitPlaying(int musicId, const QString& sourcePart, qint64 positionMs, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The position must be strictly past `positionMs`, so the default 0 still demands that
            // playback has moved.
            return engine->isActuallyPlaying() && engine->currentMusic().id == musicId
                && (sourcePart.isEmpty() || engine->currentMediaUrl().toString().contains(sourcePart))
                && engine->position() > positionMs;
        },
        timeoutMs);
}

/*
 * Builds a tool bridge and its collaborators around a fake service, runs tools on it and collects
 * their answers. A run goes through start(), which gives the handler a callback that fills a
 * shared answer record, and finish(), which processes events until that record is filled and the
 * service replies are done. Waiting handles events on the calling thread instead of blocking it,
 * so replies and timers still arrive. Installed hooks append to one list in the order in which
 * they are called.
 */
#include "support/BridgeHarness.h"

#include "app/ApiBase.h"
#include "assistant/McpBridge.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"
#include "support/AudioFixtures.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaPlayer>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// The service client with its replies in flight visible to the harness.
class WatchedApiClient : public ApiClient
{
public:
    using ApiClient::ApiClient;
    // A reply is counted while it is a direct child of the network manager, so a finished one
    // still counts until it is deleted.
    QList<QNetworkReply*> replies() { return manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly); }
};

} // namespace

BridgeHarness::BridgeHarness()
    : BridgeHarness(Options())
{
}

BridgeHarness::BridgeHarness(const Options& options)
{
    // QSettings() finds its store through these two names, so they have to be set before the
    // clear() below.
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QSettings().clear();
    const bool databaseOpen = PlaylistDatabase::instance()->init();

    m_service = new FakeMusicService;
    const bool listening = m_service->listen();
    FakeMusicCatalogue::install(*m_service);
    FakeMusicLibrary::install(*m_service);
    // Set before the clients are made, so none of them starts out with an earlier address.
    Theme::setApiBase(m_service->baseUrl().toString());
    TestSession::signIn(options.token);

    if (options.service)
        m_api = new WatchedApiClient;
    if (options.engine)
        m_engine = new PlayerEngine;
    m_queue = new PlaylistManager;
    m_queue->clearPlaylist();
    m_queue->setPlayMode(QStringLiteral("list"));
    m_roomClient = new TogetherRoomClient;
    m_roomClient->setReconnectIntervalMs(10);

    // The engine and the client are null here when the options leave them out.
    m_bridge = new McpBridge(m_engine, m_api);
    m_bridge->setPlayQueue(m_queue);
    m_bridge->setRoomClient(m_roomClient);
    if (options.hooks)
        installHooks();

    m_ready = databaseOpen && listening;
}

// The order matters: the bridge was given pointers to the engine, the client, the queue and the
// room client, so it goes first. The room client goes before the fake room, whose open sockets are
// then waited for, and the service goes last because the room is installed on it.
BridgeHarness::~BridgeHarness()
{
    delete m_bridge;
    delete m_roomClient;
    if (m_room) {
        // The result is ignored: after 5 s the teardown goes on even if a socket is still open.
        QTest::qWaitFor([this] { return m_room->openSocketCount() == 0; }, 5000);
        delete m_room;
    }
    delete m_engine;
    delete m_api;
    delete m_queue;
    delete m_service;
}

ApiClient* BridgeHarness::api() const
{
    return m_api;
}

FakeTogetherRoom& BridgeHarness::room()
{
    // A failure to listen is only logged here; ready() keeps the value it got in the constructor.
    if (!m_room) {
        m_room = new FakeTogetherRoom;
        if (!m_room->listen())
            qWarning("the fake room could not listen");
        m_room->install(*m_service);
        m_room->addDemoRoom();
    }
    return *m_room;
}

bool BridgeHarness::joinRoom(const QString& roomId)
{
    // Called for its side effect: the fake room has to be installed on the service before the
    // client asks to join.
    room();
    m_roomClient->joinRoom(roomId);
    // The non-empty playlist stands for the arrived state, so a room without tracks would run into
    // the 10 s limit and return false.
    return QTest::qWaitFor([this] { return m_roomClient->isConnected() && !m_roomClient->playlist().isEmpty(); },
                           10000);
}

void BridgeHarness::deleteBridge()
{
    delete m_bridge;
    // Lets the destructor delete a null pointer harmlessly. After this, bridge(), start() and
    // call() must not be used, as they dereference the pointer.
    m_bridge = nullptr;
}

std::shared_ptr<BridgeHarness::Answer> BridgeHarness::start(const QString& name, const QJsonObject& arguments)
{
    // Shared with the callback, so an answer that comes after the caller has let go still writes
    // into a live record.
    auto answer = std::make_shared<Answer>();
    auto returned = std::make_shared<bool>(false);
    McpToolHost::ResultCallback record = [answer, returned](bool ok, const QString& text, const QJsonObject& structured) {
        // Every answer is counted but only the first one is kept: after two answers `count` is 2
        // and `text` is still the first one's.
        if (answer->count++ > 0)
            return;
        answer->ok = ok;
        answer->text = text;
        answer->structured = structured;
        // `returned` turns true only after the handler is back, so an answer given from inside the
        // handler sees false and sets beforeReturn.
        answer->beforeReturn = !*returned;
    };
    // Straight to the handler: the guard would hide a second answer.
    const McpBridge::ToolHandler handler = m_bridge->handlers().value(name);
    if (handler)
        handler(arguments, record);
    else
        m_bridge->callTool(name, arguments, record);
    *returned = true;
    return answer;
}

BridgeHarness::Answer BridgeHarness::finish(const std::shared_ptr<Answer>& answer, const QString& name,
                                            std::source_location where)
{
    if (!waitForEvents([&] { return answer->count > 0; }, answerTimeoutMs)) {
        // qFail() records the failure at the caller's place in the test and then returns, so the
        // caller goes on with an answer whose count is 0.
        QTest::qFail(qPrintable(QStringLiteral("tool %1 never answered").arg(name)), where.file_name(), int(where.line()));
        return *answer;
    }
    // A second answer would come from what is still running.
    waitForServiceReplies();
    // One more pass for events that the last replies may have posted, before the answers are
    // counted.
    QCoreApplication::processEvents();
    if (answer->count > 1)
        QTest::qFail(qPrintable(QStringLiteral("tool %1 answered %2 times").arg(name).arg(answer->count)),
                     where.file_name(), int(where.line()));
    return *answer;
}

BridgeHarness::Answer BridgeHarness::call(const QString& name, const QJsonObject& arguments, std::source_location where)
{
    return finish(start(name, arguments), name, where);
}

bool BridgeHarness::waitForServiceReplies(int timeoutMs)
{
    // The cast holds because the constructor creates m_api only as a WatchedApiClient. Without a
    // client nothing can be in flight, so the wait succeeds at once.
    auto* client = static_cast<WatchedApiClient*>(m_api);
    if (!client)
        return true;
    return waitForEvents([client] { return client->replies().isEmpty(); }, timeoutMs);
}

void BridgeHarness::installHooks()
{
    McpBridge& b = *m_bridge;
    // Each hook keeps a copy of this lambda, which points back to the harness; the destructor
    // deletes the bridge while hookCalls still exists.
    const auto record = [this](const char* hook, QVariantList arguments = {}) {
        hookCalls.append({QString::fromLatin1(hook), std::move(arguments)});
    };
    b.playTrackHook = [record](const MusicInfo& t) { record("playTrack", {QVariant::fromValue(t)}); };
    b.nextTrackHook = [record] { record("nextTrack"); };
    b.previousTrackHook = [record] { record("previousTrack"); };
    b.playNextHook = [record](const MusicInfo& t) {
        record("playNext", {QVariant::fromValue(t)});
        return true;
    };
    // Called with two tracks and index 1, it records the whole list as the first argument and 1 as
    // the second. Like playNextHook, it accepts whatever it is given.
    b.playTrackListHook = [record](const QList<MusicInfo>& list, int index) {
        record("playTrackList", {QVariant::fromValue(list), index});
        return true;
    };
    b.isFavoriteHook = [this, record](int id) {
        record("isFavorite", {id});
        // Read at the time of the call, so a test can change the answer between two calls. The
        // other settable answers work the same way.
        return favoriteAnswer;
    };
    b.favoritesChangedHook = [record] { record("favoritesChanged"); };
    b.openPageHook = [record](const QString& page) { record("openPage", {page}); };
    b.audioQualityHook = [this, record] {
        record("audioQuality");
        return audioQualityAnswer;
    };
    b.setAudioQualityHook = [this, record](const QString& q) {
        record("setAudioQuality", {q});
        return setAudioQualityAnswer;
    };
    b.desktopLyricsVisibleHook = [this, record] {
        record("desktopLyricsVisible");
        return desktopLyricsAnswer;
    };
    b.setDesktopLyricsVisibleHook = [record](bool visible) { record("setDesktopLyricsVisible", {visible}); };
    b.openLocalFileHook = [record](const QString& path) { record("openLocalFile", {path}); };
    b.openPlaylistPageHook = [record](int id) { record("openPlaylistPage", {id}); };
    b.openArtistPageHook = [record](const QString& name) { record("openArtistPage", {name}); };
    b.checkUpdateHook = [record] { record("checkUpdate"); };
}

QStringList BridgeHarness::hooksCalled() const
{
    QStringList names;
    for (const HookCall& call : hookCalls)
        names.append(call.hook);
    return names;
}

QString BridgeHarness::toneFile(double seconds)
{
    // Made once per test process: every harness of the process shares them.
    static QTemporaryDir tones;
    // The length is part of the file name, so 20 and 0.5 give tone-20 and tone-0.5 and do not
    // share a file.
    return AudioFixtures::tone(tones.path(), QStringLiteral("tone-%1").arg(seconds), seconds, 440, QStringLiteral("flac"));
}

bool BridgeHarness::playTone(const MusicInfo& track, double seconds)
{
    if (!m_engine)
        return false;
    const QString path = toneFile(seconds);
    if (path.isEmpty())
        return false;
    m_engine->setCurrentMusic(track);
    m_engine->play(QUrl::fromLocalFile(path));
    return QTest::qWaitFor(
        [this] {
            // Three conditions together: the engine reports playing, the position has left 0, and
            // a test may seek straight away.
            return m_engine->isActuallyPlaying() && m_engine->position() > 0 && m_engine->mediaPlayer()->isSeekable();
        },
        15000);
}

MusicInfo BridgeHarness::track(int id, const QString& title, const QString& artist)
{
    MusicInfo t;
    t.id = id;
    // Without a title, id 7 becomes "T7", so tracks with different ids can be told apart by title.
    t.title = title.isEmpty() ? QStringLiteral("T%1").arg(id) : title;
    t.artist = artist;
    t.album = QStringLiteral("Album");
    t.duration = 180;
    t.coverUrl = QStringLiteral("http://127.0.0.1/cover/%1").arg(id);
    return t;
}

bool BridgeHarness::waitForEvents(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake; // ends a wait at the deadline when nothing else happens
    wake.setSingleShot(true);
    for (;;) {
        // At least 1 ms, even if the deadline passed since the last check. A timeout of -1 never
        // expires; its remaining time reads -1, which gives a wake-up every millisecond.
        wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
        // Blocks until some event arrives; `wake` guarantees one, so the loop cannot sleep past
        // the deadline.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // processEvents() leaves deferred deletes alone. Without this line, replies released with
        // deleteLater() would stay children of the manager and waitForServiceReplies() would keep
        // seeing them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Asked before the deadline is checked, so a condition met by the last event still counts.
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

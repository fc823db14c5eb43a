#pragma once

#include "service/MusicInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <source_location>

// A tool's arguments written as JSON text: args(R"({"id": 1})").
inline QJsonObject args(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

class ApiClient;
class FakeMusicService;
class FakeTogetherRoom;
class McpBridge;
class PlayerEngine;
class PlaylistManager;
class TogetherRoomClient;

// A tool bridge set up for one test: the fake service with the demo
// catalogue and library (signed in as "demo-token"), an ApiClient on it or
// none, a real PlayerEngine or none, a play queue of its own on the test's
// database (emptied), cleared settings, and a listen-together client that
// joins rooms of the fake room for real. Hooks, when installed, record every
// call and answer with the values set below.
//
// call() runs one tool and waits for its answer; the test fails when the
// handler never answers or answers more than once (the handler is called
// without the bridge's guard so that a second answer is seen).
class BridgeHarness : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool engine = false;     // a real PlayerEngine
        bool service = true;     // an ApiClient on the fake service
        bool hooks = false;      // all sixteen hooks, recording
        QString token = QStringLiteral("demo-token"); // empty: signed out
    };

    // What a tool answered.
    struct Answer
    {
        int count = 0;           // how many answers came
        bool ok = false;
        QString text;
        QJsonObject structured;
        bool beforeReturn = false; // the first answer came before the handler returned
    };

    struct HookCall
    {
        QString hook;            // the hook's name without "Hook", e.g. "playTrack"
        QVariantList arguments;  // MusicInfo and QList<MusicInfo> as QVariant
    };

    explicit BridgeHarness(const Options& options);
    BridgeHarness();
    ~BridgeHarness() override;

    // Everything listens and the database is open.
    bool ready() const { return m_ready; }

    McpBridge& bridge() { return *m_bridge; }
    FakeMusicService& service() { return *m_service; }
    ApiClient* api() const;
    PlayerEngine* engine() const { return m_engine; }
    PlaylistManager& queue() { return *m_queue; }
    TogetherRoomClient& roomClient() { return *m_roomClient; }
    // The fake room server, started and installed on first use, with the demo room.
    FakeTogetherRoom& room();
    // Joins `roomId` through the service and waits until the socket is up
    // and the room's state has arrived.
    bool joinRoom(const QString& roomId = QStringLiteral("demo"));
    // Deletes the bridge (for tests of late replies).
    void deleteBridge();

    // Runs the tool and waits for its answer (see the class comment).
    Answer call(const QString& name, const QJsonObject& arguments = {},
                std::source_location where = std::source_location::current());
    // Starts the tool and returns its answer record, which fills in as
    // answers come; finish() waits for it as call() does.
    std::shared_ptr<Answer> start(const QString& name, const QJsonObject& arguments = {});
    Answer finish(const std::shared_ptr<Answer>& answer, const QString& name,
                  std::source_location where = std::source_location::current());
    int answerTimeoutMs = 10000;
    // Like QTest::qWaitFor, but it wakes at the next event instead of
    // sleeping 10 ms between looks, so a timed wait ends when its condition
    // comes true rather than up to 10 ms later.
    static bool waitForEvents(const std::function<bool()>& done, int timeoutMs);

    // Waits until every service reply in flight on the harness's ApiClient
    // has been handled (replies started meanwhile included).
    bool waitForServiceReplies(int timeoutMs = 10000);

    // Hooks.
    void installHooks();
    QList<HookCall> hookCalls;
    QStringList hooksCalled() const;
    bool favoriteAnswer = false;          // isFavoriteHook
    QString audioQualityAnswer = QStringLiteral("hq");
    bool setAudioQualityAnswer = true;
    bool desktopLyricsAnswer = false;

    // Playback on the real engine: a stereo FLAC tone of `seconds` made with sox
    // once per test process.
    QString toneFile(double seconds);
    // Plays a tone of `seconds` with `track` as the engine's current track
    // and waits until it really plays and can seek.
    bool playTone(const MusicInfo& track, double seconds = 20);

    // A track record for tests.
    static MusicInfo track(int id, const QString& title = {}, const QString& artist = QStringLiteral("Artist"));

private:
    bool m_ready = false;
    FakeMusicService* m_service = nullptr;
    FakeTogetherRoom* m_room = nullptr;
    ApiClient* m_api = nullptr;
    PlayerEngine* m_engine = nullptr;
    PlaylistManager* m_queue = nullptr;
    TogetherRoomClient* m_roomClient = nullptr;
    McpBridge* m_bridge = nullptr;
};

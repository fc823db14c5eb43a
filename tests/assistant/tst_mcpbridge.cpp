// The tool bridge's core and shared helpers on the bridge harness: dispatch
// with its answer-once guard, the argument readers, the track and state
// objects, finding, searching, starting a list, favourites, the catalogue
// format and its agreement with the registered handlers, and answers that
// arrive after the bridge is gone.

#include "assistant/McpBridge.h"
#include "assistant/McpToolCatalogue.h"
#include "assistant/McpToolRegistry.h"
#include "assistant/tools/ToolArguments.h"
#include "app/ApiBase.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "sharing/TogetherRoomClient.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"
#include "support/FakeTogetherRoom.h"
#include "support/TestTracks.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

using Options = BridgeHarness::Options;

// Malformed text, or text holding an array, gives an empty object here and no error, so a slip in
// a literal shows up as a failed comparison further on.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The counterpart for array texts, with the same silent empty result for bad input.
// rowsReadAsTheirMapsRead checks for that before it compares.
QJsonArray array(const char* json)
{
    return QJsonDocument::fromJson(json).array();
}

// Going through JSON gives the numbers, texts and nested values the variant types that Qt's own
// conversion produces, which a map built by hand might not have.
QVariantMap serviceMap(const char* json)
{
    return object(json).toVariantMap();
}

// Read on each call and not kept, because the harness sets the address and a value taken before
// one exists could be stale.
QString base()
{
    return QString::fromUtf8(Theme::kApiBase);
}

// Everything one callback saw.
struct Seen
{
    // Counts all calls, later ones included, so a test that expects 1 also notices a second
    // answer.
    int count = 0;
    // This and the two fields below hold what the first call brought; later calls leave them
    // alone.
    bool ok = false;
    QString text;
    QJsonObject structured;
};

// The callback shares ownership of the record, so an answer that comes late still has a place to
// write even if the test function has already returned.
McpToolHost::ResultCallback recorder(const std::shared_ptr<Seen>& seen)
{
    return [seen](bool ok, const QString& text, const QJsonObject& structured) {
        // The whole record is replaced, count included, so the new value has to carry the 1
        // itself. On a second call the count goes from 1 to 2 and the first text stays.
        if (seen->count++ == 0)
            *seen = Seen{1, ok, text, structured};
    };
}

// A bridge with one extra handler that answers twice.
class TwiceBridge : public McpBridge
{
public:
    using McpBridge::McpBridge;
    // Kept apart from the constructor, so the test adds the handler itself once the bridge is
    // complete.
    void addTwice()
    {
        // The two answers differ in success flag, text and data, so a test can tell which one got
        // through.
        registerHandler(QStringLiteral("twice"), [](const QJsonObject&, McpToolHost::ResultCallback answer) {
            answer(true, QStringLiteral("first"), QJsonObject{{QStringLiteral("n"), 1}});
            answer(false, QStringLiteral("second"), QJsonObject());
        });
    }
};

// The search route of the fake answers `count` tracks with ids 1.., one
// more with id 0 in front.
void scriptSearch(FakeMusicService& service, int count)
{
    // The row with id 0 is there even for a count of 0, so a search that finds nothing still has
    // one row to drop.
    QJsonArray results{QJsonObject{{QStringLiteral("id"), 0}, {QStringLiteral("title"), QStringLiteral("none")}}};
    for (int i = 1; i <= count; ++i)
        results.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("title"), QStringLiteral("S%1").arg(i)}});
    // The total leaves out the id 0 row: a count of 3 sends four rows and a total of 3.
    service.on("POST", QStringLiteral("/api/music/search"),
               FakeResponse::ok(QJsonObject{{QStringLiteral("total"), count}, {QStringLiteral("results"), results}}));
}

// JSON texts of the expectations and inputs.
const char kJson1[] = R"({"music_id":42})";
// JSON has a single number type, so 42.0 is the whole number 42 and has to be accepted.
const char kJson2[] = R"({"music_id":42.0})";
const char kJson3[] = R"({"music_id":2147483647})";
const char kJson4[] = R"({"music_id":42.5})";
const char kJson5[] = R"({"music_id":"42"})";
const char kJson6[] = R"({"music_id":true})";
const char kJson7[] = R"({"music_id":0})";
const char kJson8[] = R"({"music_id":-3})";
// This is 2^32 + 42. Cut down to 32 bits it would read as a valid 42, so the range has to be
// checked before any narrowing.
const char kJson9[] = R"({"music_id":4294967338})";
const char kJson10[] = R"({"music_id":{}})";
const char kJson11[] = R"({"music_id":null})";
const char kJson12[] = R"({"id":42})";
const char kJson13[] = R"({"query":"  晨光 x \t"})";
const char kJson14[] = R"({"query":"   "})";
const char kJson15[] = R"({"query":"\n\t"})";
const char kJson16[] = R"({"query":5})";
const char kJson17[] = R"({})";
const char kJson18[] = R"({"id":-42,"title":"<b>本地</b>","artist":"Artist","album":"Album", "duration":180,"cover_url":"http://127.0.0.1/cover/-42"})";
const char kJson19[] = R"({"id":0,"title":"","artist":"","album":"","duration":0,"cover_url":""})";
const char kJson20[] = R"({"id":7,"duration":200})";
const char kJson21[] = R"({"id":0})";
// Service rows spell the key coverUrl, while the track objects given to an assistant spell it
// cover_url.
const char kJson22[] = R"({"id":7,"coverUrl":"/c.png"})";
const char kJson23[] = R"({"id":"12","duration":"180"})";
const char kJson24[] = R"({"id":-5})";
// 1e10 is a whole number but too large for an int, in the id as well as in the duration.
const char kJson25[] = R"({"id":1e10,"duration":1e10})";
// This is 2^32 + 7, which would pass for track 7 if the upper bits were dropped.
const char kJson26[] = R"({"id":4294967303})";
const char kJson27[] = R"({"id":7.5,"duration":200.5})";
const char kJson28[] = R"({"id":true})";
const char kJson29[] = R"({"id":"7a"})";
const char kJson30[] = R"({})";
const char kJson31[] = R"({"id":3,"title":"c"})";
const char kJson32[] = R"({"id":0})";
const char kJson33[] = R"({"id":-2})";
const char kJson34[] = R"({"id":1e10})";
const char kJson35[] = R"({"id":1,"title":"a"})";
// Carries markup, a nested object and a list of mixed types, to show that records pass through
// unchanged.
const char kJson36[] = R"({"id":1,"creator":{"nickname":"<i>x</i>"},"tags":[1,"a"]})";
const char kJson37[] = R"([{"id":1,"creator":{"nickname":"<i>x</i>"},"tags":[1,"a"]}])";
const char kJson38[] = R"({"running":false,"source":"","external_id":"","index":0,"total":0,"imported":0, "existed":0,"failed":0,"last_track":"","last_message":"","error":""})";
const char kJson39[] = R"({"running":true,"source":"qq","external_id":"x1","index":2,"total":9,"imported":1, "existed":3,"failed":4,"last_track":"a - b","last_message":"m","error":"e"})";
const char kJson40[] = R"({"type":"number","description":"d"})";
const char kJson41[] = R"({"type":"string","description":"d","enum":["b","a"]})";
const char kJson42[] = R"({"type":"array","description":"d","items":{"type":"number"}})";
const char kJson43[] = R"({"type":"number","description":"曲目 ID（可由 search_music / get_favorites 等获得）"})";
const char kJson44[] = R"([ {"name":"a","description":"A","inputSchema":{"type":"object","properties":{}}}, {"name":"b","description":"B","inputSchema":{"type":"object","properties":{ "x":{"type":"string","description":"X"}, "y":{"type":"number","description":"曲目 ID（可由 search_music / get_favorites 等获得）"}}, "required":["y","x"]}}, {"name":"c","description":"C","inputSchema":{"type":"object","properties":{ "music_id":{"type":"number","description":"曲目 ID（可由 search_music 获得）"}}, "required":["music_id"]}}])";
// A fragment and not a JSON document: it is searched for as bytes in the serialised catalogue.
const char kJson45[] = R"("required":["y","x"])";
const char kJson46[] = R"([ {"name":"get_playback_state","description":"获取当前播放状态：播放/暂停/停止、进度、时长、音量与播放模式。","inputSchema":{"type":"object","properties":{}}}, {"name":"get_current_track","description":"获取当前正在播放的曲目信息（没有则返回 null）。","inputSchema":{"type":"object","properties":{}}}, {"name":"play","description":"开始/继续播放当前曲目。","inputSchema":{"type":"object","properties":{}}}, {"name":"pause","description":"暂停播放。","inputSchema":{"type":"object","properties":{}}}, {"name":"toggle_playback","description":"在播放与暂停之间切换。","inputSchema":{"type":"object","properties":{}}}, {"name":"stop","description":"停止播放。","inputSchema":{"type":"object","properties":{}}}, {"name":"next_track","description":"切到下一首。","inputSchema":{"type":"object","properties":{}}}, {"name":"previous_track","description":"切到上一首。","inputSchema":{"type":"object","properties":{}}}, {"name":"seek","description":"跳转到指定播放位置（秒）。","inputSchema":{"type":"object","properties":{"position":{"type":"number","description":"目标位置（秒）"}},"required":["position"]}}, {"name":"set_volume","description":"设置音量（0-100）。","inputSchema":{"type":"object","properties":{"volume":{"type":"number","description":"音量百分比"}},"required":["volume"]}}, {"name":"set_play_mode","description":"设置播放模式：list=列表循环，single=单曲循环，random=随机。","inputSchema":{"type":"object","properties":{"mode":{"type":"string","description":"播放模式","enum":["list","single","random"]}},"required":["mode"]}} ])";

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class has no fields; each test builds the bridge or harness it needs as a local
// object, so nothing is handed from one test to the next through the class.
class TestMcpBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Dispatch

    void unknownNameIsAnsweredAtOnce_data()
    {
        // The rows fix exact matching: another letter case or a trailing space makes an unknown
        // name, because nothing is folded or trimmed.
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << "no_such_tool";
        QTest::newRow("capitals") << "PAUSE";
        QTest::newRow("mixed capitals") << "Get_Playback_State";
        QTest::newRow("empty") << "";
        QTest::newRow("trailing space") << "pause ";
    }

    void unknownNameIsAnsweredAtOnce()
    {
        QFETCH(QString, name);
        BridgeHarness h;
        QVERIFY(h.ready());
        auto seen = std::make_shared<Seen>();
        h.bridge().callTool(name, {}, recorder(seen));
        QCOMPARE(seen->count, 1); // before callTool returned
        QCOMPARE(seen->ok, false);
        // The name is echoed exactly as it came in, so the row with the trailing space expects
        // that space in the message too.
        QCOMPARE(seen->text, QStringLiteral("未知工具：%1").arg(name));
        QCOMPARE(seen->structured, QJsonObject());
    }

    // An empty callback runs nothing: the engine keeps playing, no hook is called.
    void emptyCallbackRunsNothing()
    {
        BridgeHarness h({.engine = true, .hooks = true});
        QVERIFY(h.ready());
        // A tone has to be really playing first, otherwise pause and stop would have nothing to
        // change and the test would pass without proving anything.
        QVERIFY(h.playTone(BridgeHarness::track(1)));
        // Created after playback has started, so the changes made by starting are not counted.
        QSignalSpy states(h.engine(), &PlayerEngine::stateChanged);
        // The last pair of braces is an empty callback. The fourth name has no handler, so the
        // path for unknown names is tried without a callback as well.
        for (const char* name : {"pause", "stop", "next_track", "no_such_tool"})
            h.bridge().callTool(QString::fromLatin1(name), {}, {});
        // wait returns false when the time runs out without a signal, so a passing run spends the
        // full 300 ms here.
        QVERIFY(!states.wait(300)); // no state change comes
        QCOMPARE(h.engine()->playbackState(), PlayerEngine::Playing);
        // Asks the engine about actual playback as well as its reported state, so a state left at
        // Playing over silent output would not pass.
        QVERIFY(h.engine()->isActuallyPlaying());
        QVERIFY(h.hookCalls.isEmpty());
    }

    void secondAnswerNeverReachesTheServer()
    {
        // Only dispatch is exercised here, so the bridge can do without both objects it normally
        // takes.
        TwiceBridge bridge(nullptr, nullptr);
        bridge.addTwice();
        // Capturing this list by reference works because the handler answers before callTool
        // returns.
        QList<QString> texts;
        bridge.callTool(QStringLiteral("twice"), {},
                        [&texts](bool, const QString& text, const QJsonObject&) { texts.append(text); });
        QCOMPARE(texts, QList<QString>{QStringLiteral("first")});
        // Each call has a guard of its own.
        bridge.callTool(QStringLiteral("twice"), {},
                        [&texts](bool, const QString& text, const QJsonObject&) { texts.append(text); });
        // A guard kept per bridge or per tool would already be used up by the first call, and the
        // list would still hold one entry.
        QCOMPARE(texts, (QList<QString>{QStringLiteral("first"), QStringLiteral("first")}));
    }

    // The server holds the bridge as a tool host; a cast by name finds both.
    void castsByName()
    {
        McpBridge bridge(nullptr, nullptr);
        QObject* object = &bridge;
        // The interface part of the bridge may sit at another address than its QObject part, so
        // the result is compared with what a static cast gives and not with the object pointer.
        QCOMPARE(qobject_cast<McpToolHost*>(object), static_cast<McpToolHost*>(&bridge));
        // qt_metacast takes the class name as text and returns null for a name the object does not
        // support.
        QVERIFY(object->qt_metacast("McpBridge"));
        QVERIFY(object->qt_metacast("McpToolHost"));
    }

    void requiredPositiveInt_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        // Failing rows expect 99, the value the test puts in beforehand: a reader that fails must
        // leave the output variable untouched.
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("参数 music_id 必须是正整数");
        // Two messages are kept apart: a value that is present but unusable is invalid, while an
        // absent one is missing.
        const QString missing = QStringLiteral("缺少参数 music_id");
        QTest::newRow("42") << QByteArray(kJson1) << true << 42 << QString();
        QTest::newRow("42.0") << QByteArray(kJson2) << true << 42 << QString();
        // 2147483647 is the upper end of the accepted range, and the row beyond 32 bits covers
        // values above it.
        QTest::newRow("largest int") << QByteArray(kJson3) << true << 2147483647 << QString();
        // A fraction is refused and not rounded to 42 or 43.
        QTest::newRow("42.5") << QByteArray(kJson4) << false << 99 << invalid;
        // The reader is strict about types: text made of digits is refused here, although
        // musicInfoFromMap accepts it in service data.
        QTest::newRow("text 42") << QByteArray(kJson5) << false << 99 << invalid;
        QTest::newRow("true") << QByteArray(kJson6) << false << 99 << invalid;
        QTest::newRow("0") << QByteArray(kJson7) << false << 99 << invalid;
        QTest::newRow("-3") << QByteArray(kJson8) << false << 99 << invalid;
        QTest::newRow("beyond 32 bits") << QByteArray(kJson9) << false << 99 << invalid;
        QTest::newRow("object") << QByteArray(kJson10) << false << 99 << invalid;
        // An explicit null counts as not given, so it gets the missing message and not the invalid
        // one.
        QTest::newRow("null") << QByteArray(kJson11) << false << 99 << missing;
        QTest::newRow("missing") << QByteArray(kJson12) << false << 99 << missing;
    }

    void requiredPositiveInt()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(int, value);
        QFETCH(QString, error);
        // A start value that no successful row expects, so an overwritten output is noticed.
        int out = 99;
        QString err;
        QCOMPARE(ToolArguments::requiredPositiveInt(QJsonDocument::fromJson(arguments).object(),
                                                    QStringLiteral("music_id"), out, err),
                 ok);
        // Checked after failures too, where it has to be 99 still.
        QCOMPARE(out, value);
        QCOMPARE(err, error);
    }

    void requiredText_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("value");
        // Blanks and tabs are trimmed at both ends and the space inside the text stays: two
        // spaces, the words, a space and a tab become just the words.
        QTest::newRow("spaces around") << QByteArray(kJson13) << true << "晨光 x";
        QTest::newRow("spaces only") << QByteArray(kJson14) << false << "kept";
        // Line breaks and tabs count as blank as well, so nothing is left after trimming.
        QTest::newRow("blank lines") << QByteArray(kJson15) << false << "kept";
        QTest::newRow("number") << QByteArray(kJson16) << false << "kept";
        QTest::newRow("missing") << QByteArray(kJson17) << false << "kept";
    }

    void requiredText()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, value);
        // Stands in the output beforehand; a failed read must not clear it or store the trimmed,
        // empty text.
        QString out = QStringLiteral("kept");
        QString err;
        QCOMPARE(ToolArguments::requiredText(QJsonDocument::fromJson(arguments).object(), QStringLiteral("query"), out,
                                             err),
                 ok);
        QCOMPARE(out, value);
        // Blank text, a value of the wrong type and an absent key all give the same message,
        // unlike the integer reader with its two.
        QCOMPARE(err, ok ? QString() : QStringLiteral("缺少参数 query"));
    }

    // ---- Track objects and service maps

    void trackObjectHasExactlyItsKeys()
    {
        // The negative id and the markup in the title are there to come out as they went in, with
        // no escaping.
        MusicInfo t = BridgeHarness::track(-42, QStringLiteral("<b>本地</b>"));
        // From here to maxQuality, fields get values that have no key in the track object. The
        // exact comparison below fails if one of them, such as the local path, gets into the
        // answer.
        t.localPath = QStringLiteral("/music/a.flac");
        t.playCount = 9;
        t.uploadTime = 123;
        t.hasLyrics = true;
        t.playable = false;
        t.maxQuality = QStringLiteral("sq");
        const QJsonObject expected1 = object(kJson18);
        QCOMPARE(McpBridge::trackJson(t), expected1);
        // The text an assistant reads: keys sorted, whole numbers without a fraction.
        QCOMPARE(QJsonDocument(McpBridge::trackJson(t)).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"album":"Album","artist":"Artist","cover_url":"http://127.0.0.1/cover/-42",)"
                            R"("duration":180,"id":-42,"title":"<b>本地</b>"})"));
        // An empty track still has all six keys, with zeros and empty texts, so a reader need not
        // test for absent keys.
        QCOMPARE(McpBridge::trackJson(MusicInfo()),
                 object(kJson19));
        // The ids run 2 then 1 to show that the order of the list is kept and not sorted.
        const QJsonArray list = McpBridge::tracksJson({BridgeHarness::track(2), BridgeHarness::track(1)});
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("id")).toInt(), 2);
        QCOMPARE(McpBridge::tracksJson({}), QJsonArray());
    }

    void musicInfoFromMap_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("cover"); // "<base>" stands for the base address
        QTest::newRow("id 7 without cover") << QByteArray(kJson20) << 7 << 200
                                            << "<base>/api/music/cover/7";
        // A cover address is made up from the id only when the id is positive, so id 0 gets an
        // empty one.
        QTest::newRow("id 0 without cover") << QByteArray(kJson21) << 0 << 0 << "";
        // A cover sent by the service is taken as it stands, relative path included, and the base
        // address is not put in front.
        QTest::newRow("own cover kept") << QByteArray(kJson22) << 7 << 0 << "/c.png";
        // Digits sent as text are read as numbers: "12" gives id 12 and "180" gives 180 seconds.
        QTest::newRow("ids as text") << QByteArray(kJson23) << 12 << 180
                                     << "<base>/api/music/cover/12";
        // A negative id is kept, since local tracks use them, but it gets no cover address from
        // the service.
        QTest::newRow("negative id") << QByteArray(kJson24) << -5 << 0 << "";
        // A number that does not fit an int becomes 0 and does not wrap or stop at the largest
        // int.
        QTest::newRow("id 1e10") << QByteArray(kJson25) << 0 << 0 << "";
        // Wrapping to 32 bits would give id 7, a different and possibly real track, so the
        // expected id is 0.
        QTest::newRow("id 2^32 + 7") << QByteArray(kJson26) << 0 << 0 << "";
        // A fraction is treated differently by field: 7.5 is no id and becomes 0, while a duration
        // of 200.5 loses its fraction and becomes 200.
        QTest::newRow("fractions: no id, whole seconds") << QByteArray(kJson27) << 0 << 200 << "";
        QTest::newRow("duration 245.5") << QByteArray(R"({"id":7,"duration":245.5})") << 7 << 245
                                        << "<base>/api/music/cover/7";
        QTest::newRow("boolean") << QByteArray(kJson28) << 0 << 0 << "";
        // The text has to be a number as a whole; the leading 7 of "7a" is not picked out.
        QTest::newRow("text not digits") << QByteArray(kJson29) << 0 << 0 << "";
        QTest::newRow("nothing") << QByteArray(kJson30) << 0 << 0 << "";
    }

    void musicInfoFromMap()
    {
        QFETCH(QByteArray, map);
        QFETCH(int, id);
        QFETCH(int, duration);
        QFETCH(QString, cover);
        BridgeHarness h; // sets the base address
        const MusicInfo t = McpBridge::musicInfoFromMap(QJsonDocument::fromJson(map).object().toVariantMap());
        QCOMPARE(t.id, id);
        QCOMPARE(t.duration, duration);
        // The rows hold a placeholder because the data slot runs before the harness of this test
        // exists, so the address can be filled in only here.
        QCOMPARE(t.coverUrl, QString(cover).replace(QStringLiteral("<base>"), base()));
        // None of the maps carries a play count, and -1 keeps that apart from a real count of 0.
        QCOMPARE(t.playCount, -1);
        QVERIFY(t.playable);
    }

    void listsDropIdsBelowOneAndKeepMaps()
    {
        // The ids are 3, 0, -2, 1e10 and 1. The fourth reads as 0 because it does not fit an int,
        // so it is dropped together with 0 and -2.
        const QList<QVariantMap> maps{serviceMap(kJson31), serviceMap(kJson32),
                                      serviceMap(kJson33), serviceMap(kJson34),
                                      serviceMap(kJson35)};
        // What remains keeps the order it arrived in: 3 comes before 1.
        QCOMPARE(TestTracks::idsOf(McpBridge::musicListFromMaps(maps)), (QList<int>{3, 1}));
        const QList<QVariantMap> records{serviceMap(kJson36)};
        // mapsJson filters and reshapes nothing, so the nested creator, the markup and the mixed
        // tag list all survive.
        QCOMPARE(McpBridge::mapsJson(records), array(kJson37));
    }

    void rowsReadAsTheirMapsRead()
    {
        // Reply elements of every shape a field can take; read straight from
        // the JSON they must give what their maps give.
        const QJsonArray rows = array(R"([
            {"id":7,"title":"t","artist":"a","album":"b","duration":200,"coverUrl":"/c.png","extra":[1]},
            {"id":"12","duration":"180","title":12,"artist":1.5,"album":true},
            {"id":8,"title":null,"artist":[1,"x"],"album":{"k":"v"},"duration":null,"coverUrl":""},
            {"id":9.0,"duration":-3,"coverUrl":5},
            {"id":1e10}, {"id":4294967303}, {"id":7.5,"duration":200.5}, {"id":true}, {"id":"7a"},
            {"id":0}, {"id":-5}, {}, 3, "text", null, [1],
            {"id":2147483647,"title":"\u0000 末"}
        ])");
        // A mistake in the literal would give an empty array, and then two empty lists would
        // compare equal below.
        QVERIFY(!rows.isEmpty());
        BridgeHarness h; // sets the base address for made-up cover addresses
        QList<QVariantMap> maps;
        // Elements that are no objects, such as 3, "text", null and [1], become empty maps here,
        // which read as id 0 and are dropped.
        for (const QJsonValue& row : rows)
            maps.append(row.toObject().toVariantMap());
        const QList<MusicInfo> fromRows = McpBridge::musicListFromRows(rows);
        QCOMPARE(fromRows, McpBridge::musicListFromMaps(maps));
        // Spelled out so that both readers cannot be wrong in the same way. "12" and 9.0 count as
        // whole ids, while 1e10, 2^32 + 7, 7.5, true, "7a", 0 and -5 all fall out.
        QCOMPARE(TestTracks::idsOf(fromRows), (QList<int>{7, 12, 8, 9, 2147483647}));
        // A number in a text field is read as its text and not as an empty title.
        QCOMPARE(fromRows.at(1).title, QStringLiteral("12"));
        QCOMPARE(fromRows.at(3).coverUrl, QStringLiteral("5"));
    }

    // ---- Finding and searching

    void resolveTrack_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("failure"); // the message of a failed lookup
        // Id 2 is in the queue twice and the earlier copy wins. The queue is asked before the
        // service, so no request goes out and the answer comes at once.
        QTest::newRow("queue head") << true << 2 << true << "first" << "http://127.0.0.1/cover/2" << 0 << "";
        // The relative cover address comes back as the service sent it.
        QTest::newRow("from the service") << true << 3 << false << "Low Tide" << "/api/music/cover/3" << 1 << "";
        QTest::newRow("unknown id") << true << 999 << false << "" << "" << 1 << "歌曲不存在";
        // The message is empty because this counts as success: without a client the lookup answers
        // at once with a track that has nothing but its id.
        QTest::newRow("no service client") << false << 999 << true << "" << "" << 0 << "";
    }

    void resolveTrack()
    {
        QFETCH(bool, service);
        QFETCH(int, id);
        QFETCH(bool, atOnce);
        QFETCH(QString, title);
        QFETCH(QString, cover);
        QFETCH(int, requests);
        QFETCH(QString, failure);
        BridgeHarness h({.service = service});
        QVERIFY(h.ready());
        MusicInfo first = BridgeHarness::track(2, QStringLiteral("first"));
        // A queue entry can know more than the service does; the local path shows below that the
        // queued track itself was returned.
        first.localPath = QStringLiteral("/music/first.flac");
        h.queue().replacePlaylist({BridgeHarness::track(1), first, BridgeHarness::track(2, QStringLiteral("second"))},
                                  0);
        // Drops whatever was requested during set-up, so the count at the end covers just this
        // lookup.
        h.service().clearRequests();

        int calls = 0;
        MusicInfo got;
        bool gotOk = false;
        // Neither of the expected kinds of message, so an empty one at the end shows that the
        // callback really passed it.
        QString message = QStringLiteral("unset");
        h.bridge().resolveTrack(id, [&](bool ok, const MusicInfo& t, const QString& m) {
            ++calls;
            gotOk = ok;
            got = t;
            message = m;
        });
        // Checked before the event loop runs again, so a count of 1 here means the answer came
        // during the call.
        QCOMPARE(calls, atOnce ? 1 : 0);
        QTRY_COMPARE(calls, 1);
        // Lets outstanding replies come in before counting again, so that a second answer has its
        // chance to show up.
        QVERIFY(h.waitForServiceReplies());
        QCOMPARE(calls, 1);
        QCOMPARE(gotOk, failure.isEmpty());
        QCOMPARE(message, failure);
        QCOMPARE(got.id, id);
        QCOMPARE(got.title, title);
        QCOMPARE(got.coverUrl, cover);
        if (id == 2)
            QCOMPARE(got.localPath, QStringLiteral("/music/first.flac"));
        // A lookup without a result passes a track with the id set and all else at its defaults,
        // and the whole-value comparison notices any stray field.
        if (title.isEmpty())
            QCOMPARE(got, [id] { MusicInfo bare; bare.id = id; return bare; }());
        QCOMPARE(h.service().requestCount(), requests);
    }

    // An id the service does not know, or cannot tell about, is no track:
    // every tool that looks a track up by its id answers the service's
    // message (the transport's when the service gave none) and queues,
    // plays, downloads and stores nothing.
    void aTrackTheServiceRefusesIsNeverUsed_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("status"); // of the lookup; 404 is the demo catalogue's own answer
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // An empty body marks the rows in which no route is scripted.
        const QByteArray unknown; // the catalogue answers
        // The same refusal goes through five tools, because each of them could otherwise carry on
        // with the bare track that a failed lookup passes along.
        for (const char* tool : {"add_to_queue", "play_next", "play_music", "download_music", "add_music_to_local_playlist"})
            QTest::addRow("%s, unknown id", tool) << tool << 404 << unknown << "歌曲不存在";
        QTest::newRow("add_to_queue, service busy") << "add_to_queue" << 503
                                                   << QByteArray(R"({"success":false,"message":"服务繁忙"})") << "服务繁忙";
        // The transport succeeds with status 200 and only the success flag says no, so a check of
        // the status alone would let this through.
        QTest::newRow("play_next, refused without a word") << "play_next" << 200 << QByteArray(R"({"success":false})")
                                                         << "获取曲目信息失败";
    }

    void aTrackTheServiceRefusesIsNeverUsed()
    {
        QFETCH(QString, tool);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true});
        QVERIFY(h.ready());
        const int unknownId = 9999;
        if (!body.isEmpty())
            h.service().on("GET", QStringLiteral("/api/music/info/%1").arg(unknownId),
                           FakeResponse::json(object(body.constData()), status));
        // The queue starts with two tracks and a current index, so an added, moved or started
        // entry would be visible below.
        h.queue().replacePlaylist({BridgeHarness::track(101), BridgeHarness::track(102)}, 0);
        PlaylistDatabase* db = PlaylistDatabase::instance();
        // Created for every row, although one tool uses it, so the count at the end has a list to
        // look at.
        const int localId = db->createPlaylist(QStringLiteral("p"), QString());
        QJsonObject arguments{{QStringLiteral("music_id"), unknownId}};
        if (tool == QLatin1String("add_music_to_local_playlist"))
            arguments.insert(QStringLiteral("local_id"), localId);

        const BridgeHarness::Answer a = h.call(tool, arguments);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(TestTracks::idsOf(h.queue().playlist()), (QList<int>{101, 102}));
        QCOMPARE(h.queue().currentIndex(), 0);
        // Shows that no hook was told to play or refresh anything either.
        QCOMPARE(h.hooksCalled(), QStringList());
        // The download manager is a single shared instance, so it is asked about this id in
        // particular.
        QVERIFY(!MusicDownloadManager::instance()->isPending(unknownId));
        QCOMPARE(db->getPlaylistMusicCount(localId), 0);
        // Exactly one lookup: the refusal is not tried again.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/music/info/%1").arg(unknownId)).size(), 1);
    }

    // The service's own lookup reads a fractional duration as its whole seconds.
    void resolveTrackWithFractionalDuration()
    {
        BridgeHarness h;
        // Replaces the lookup route for any id, because the fraction in the duration is what
        // matters.
        h.service().on("GET", QStringLiteral("/api/music/info/:id"),
                       FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 7}, {QStringLiteral("duration"), 245.5}}));
        MusicInfo got;
        h.bridge().resolveTrack(7, [&got](bool, const MusicInfo& t, const QString&) { got = t; });
        QTRY_COMPARE(got.id, 7);
        // 245.5 seconds become 245: the fraction is cut off and not rounded up, as in
        // musicInfoFromMap.
        QCOMPARE(got.duration, 245);
    }

    void runSearch_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("served"); // -1: the demo catalogue
        QTest::addColumn<int>("expected");
        // The fake sends 101 rows whatever the limit is. With the id 0 row dropped and the rest
        // cut to the limit, 80 remain.
        QTest::newRow("limit 80 of 100") << 80 << 100 << 80;
        QTest::newRow("limit 3 of 100") << 3 << 100 << 3;
        QTest::newRow("limit 80 of the demo catalogue") << 80 << -1 << 3;
        // The scripted reply still holds the id 0 row, so an empty result depends on dropping it.
        QTest::newRow("limit 3, nothing found") << 3 << 0 << 0;
    }

    void runSearch()
    {
        QFETCH(int, limit);
        QFETCH(int, served);
        QFETCH(int, expected);
        BridgeHarness h;
        QVERIFY(h.ready());
        // A count of 0 is scripted too; -1 is the value that leaves the demo catalogue in place.
        if (served >= 0)
            scriptSearch(h.service(), served);
        int calls = 0;
        bool ok = false;
        QList<MusicInfo> found;
        h.bridge().runSearch(QString(), limit, [&](bool o, const QList<MusicInfo>& tracks, const QString& message) {
            ++calls;
            ok = o;
            found = tracks;
            QCOMPARE(message, QString());
        });
        // With a client present the answer waits for the network, so the callback has not run when
        // runSearch returns.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(ok);
        QCOMPARE(found.size(), expected);
        if (expected > 0)
            QCOMPARE(found.first().id, 1); // the id 0 in front was dropped
        // One request per search, for a limit of 80 as for 3; results are not fetched page by
        // page.
        QCOMPARE(h.service().requestsTo(QStringLiteral("/api/music/search")).size(), 1);
    }

    void runSearchFailures()
    {
        BridgeHarness h;
        QVERIFY(h.ready());
        // The server's text for a 500 must not reach the assistant, so it is made different from
        // the fixed message expected below.
        h.service().on("POST", QStringLiteral("/api/music/search"), FakeResponse::fail(500, QStringLiteral("服务器内部秘密")));
        QString message;
        // Starts as true, so the false checked below has to come from the callback.
        bool ok = true;
        h.bridge().runSearch(QStringLiteral("x"), 5, [&](bool o, const QList<MusicInfo>& tracks, const QString& m) {
            ok = o;
            message = m;
            QVERIFY(tracks.isEmpty());
        });
        QTRY_COMPARE(message, QStringLiteral("搜索失败，请稍后重试"));
        QVERIFY(!ok);

        BridgeHarness none({.service = false});
        // Cleared so that the message of the first search cannot be mistaken for an answer to the
        // second.
        message.clear();
        none.bridge().runSearch(QStringLiteral("x"), 5, [&](bool o, const QList<MusicInfo>&, const QString& m) {
            ok = o;
            message = m;
        });
        QCOMPARE(message, QStringLiteral("搜索接口不可用")); // at once
        QVERIFY(!ok);
    }

    // ---- Starting a list

    void playTrackList_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("started");
        QTest::addColumn<QString>("hooks"); // "all", "play only", "none"
        for (const char* hooks : {"all", "play only", "none"}) {
            // An index outside the list is moved to the nearest end: 10 becomes 3 in a list of
            // four, and -1 in the next row becomes 0.
            QTest::addRow("index 10 of 4, %s", hooks) << 10 << 3 << hooks;
            QTest::addRow("index -1, %s", hooks) << -1 << 0 << hooks;
            QTest::addRow("index 1, %s", hooks) << 1 << 1 << hooks;
        }
    }

    void playTrackList()
    {
        QFETCH(int, index);
        QFETCH(int, started);
        QFETCH(QString, hooks);
        BridgeHarness h({.hooks = hooks != QLatin1String("none")});
        QVERIFY(h.ready());
        // The harness installs all hooks together, so this state is reached by taking the list
        // hook away again.
        if (hooks == QLatin1String("play only"))
            h.bridge().playTrackListHook = nullptr;
        const QList<MusicInfo> list{BridgeHarness::track(11), BridgeHarness::track(12), BridgeHarness::track(13),
                                    BridgeHarness::track(14)};
        auto seen = std::make_shared<Seen>();
        // The last argument names the source of the list and ends up in the answer's text.
        h.bridge().playTrackList(list, index, recorder(seen), QStringLiteral("排行榜"));
        // No network is involved, so the answer is there when the call returns.
        QCOMPARE(seen->count, 1);
        QVERIFY(seen->ok);
        const MusicInfo& t = list.at(started);
        QCOMPARE(seen->text, QStringLiteral("开始播放排行榜（共 4 首）：%1 - Artist").arg(t.title));
        // The index reported is the one really started, not the one asked for.
        QCOMPARE(seen->structured, (QJsonObject{{QStringLiteral("count"), 4},
                                                {QStringLiteral("index"), started},
                                                {QStringLiteral("track"), McpBridge::trackJson(t)}}));
        if (hooks == QLatin1String("all")) {
            // The list hook takes over the whole job, so the hook for a single track must not run
            // as well.
            QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrackList")});
            QCOMPARE(h.hookCalls.first().arguments.at(0).value<QList<MusicInfo>>(), list);
            // The hook gets the corrected index too, so the receiver need not check the range
            // again.
            QCOMPARE(h.hookCalls.first().arguments.at(1).toInt(), started);
            QVERIFY(h.queue().playlist().isEmpty()); // the main window decides
        } else {
            // Without the list hook the bridge fills the queue and sets the current index itself.
            QCOMPARE(h.queue().playlist(), list);
            QCOMPARE(h.queue().currentIndex(), started);
            // The play hook then gets the one track to start. With no hooks at all, the filled
            // queue is the whole effect and the answer is still a success.
            if (hooks == QLatin1String("play only")) {
                QCOMPARE(h.hooksCalled(), QStringList{QStringLiteral("playTrack")});
                QCOMPARE(h.hookCalls.first().arguments.at(0).value<MusicInfo>(), t);
            }
        }
    }

    void playTrackListEmpty()
    {
        BridgeHarness h({.hooks = true});
        // Something has to be in the queue, or the last check could not show that an empty list
        // leaves it alone.
        h.queue().replacePlaylist({BridgeHarness::track(5)}, 0);
        auto seen = std::make_shared<Seen>();
        h.bridge().playTrackList({}, 0, recorder(seen), QStringLiteral("收藏"));
        QCOMPARE(seen->count, 1);
        QVERIFY(!seen->ok);
        // The name of the source is used in the failure text as well.
        QCOMPARE(seen->text, QStringLiteral("收藏中没有可播放的曲目"));
        QCOMPARE(seen->structured, QJsonObject());
        QVERIFY(h.hookCalls.isEmpty());
        QCOMPARE(h.queue().playlist().size(), 1);
    }

    // ---- Favourites

    void applyFavorite_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status"); // scripted answer of the service; 0: the fake library
        QTest::addColumn<QString>("serviceMessage");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("add") << true << "demo-token" << 0 << "" << true << "已收藏曲目 2";
        QTest::newRow("remove") << false << "demo-token" << 0 << "" << true << "已取消收藏曲目 2";
        // The service's own message goes to the caller unchanged.
        QTest::newRow("refused with a message") << true << "demo-token" << 403 << "曲目已下架" << false << "曲目已下架";
        // An empty token stands for signed out; the answer asks the user to sign in.
        QTest::newRow("signed out") << true << "" << 0 << "" << false << "请先登录";
    }

    void applyFavorite()
    {
        QFETCH(bool, add);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QString, serviceMessage);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        BridgeHarness h({.hooks = true, .token = token});
        QVERIFY(h.ready());
        // Without a scripted status, the fake's own favourites answer, which is what the two
        // successful rows rely on.
        if (status != 0) {
            h.service().on("POST", QStringLiteral("/api/user/favorites"),
                           FakeResponse::json(QJsonObject{{QStringLiteral("success"), false},
                                                          {QStringLiteral("message"), serviceMessage}},
                                              status));
        }
        auto seen = std::make_shared<Seen>();
        // Filled in at the moment of the answer. Looking at the hooks after the wait could not
        // tell whether the notification came first.
        QStringList hooksAtAnswer;
        h.bridge().applyFavorite(2, add, [&, seen](bool o, const QString& t, const QJsonObject& s) {
            hooksAtAnswer = h.hooksCalled();
            recorder(seen)(o, t, s);
        });
        QTRY_COMPARE(seen->count, 1);
        // Gives a repeated answer time to arrive before the count is checked once more.
        QVERIFY(h.waitForServiceReplies());
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->ok, ok);
        QCOMPARE(seen->text, text);
        if (ok) {
            QCOMPARE(seen->structured,
                     (QJsonObject{{QStringLiteral("music_id"), 2}, {QStringLiteral("favorite"), add}}));
            QCOMPARE(hooksAtAnswer, QStringList{QStringLiteral("favoritesChanged")}); // before the answer
        } else {
            QCOMPARE(seen->structured, QJsonObject());
            // A refused change must not make the rest of the program refresh its favourites.
            QVERIFY(h.hookCalls.isEmpty());
        }
    }

    void applyFavoriteWithoutClientOrHook()
    {
        BridgeHarness none({.service = false, .hooks = true});
        auto seen = std::make_shared<Seen>();
        none.bridge().applyFavorite(2, true, recorder(seen));
        // Compared without waiting: with no client the failure comes before the call returns.
        QCOMPARE(seen->count, 1);
        QCOMPARE(seen->text, QStringLiteral("接口不可用"));
        QVERIFY(none.hookCalls.isEmpty());

        BridgeHarness bare; // no hooks: the notification is skipped
        auto done = std::make_shared<Seen>();
        bare.bridge().applyFavorite(1, true, recorder(done));
        QTRY_COMPARE(done->count, 1);
        QVERIFY(done->ok);
    }

    // ---- Playback state and import status

    void playbackState_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("trackId");
        QTest::addColumn<bool>("listed");
        // The volume is rounded to whole percent: 0.666 is 66.6 and becomes 67, and in the next
        // row 0.4 becomes 0.
        QTest::newRow("0.666, nothing played") << 0.666f << 67 << 0 << false;
        // Outside a room a local file with a negative id is reported like any other track.
        QTest::newRow("0.004, local file") << 0.004f << 0 << -1234 << true;
        QTest::newRow("1.0, service track") << 1.0f << 100 << 3 << true;
    }

    void playbackState()
    {
        QFETCH(float, volume);
        QFETCH(int, percent);
        QFETCH(int, trackId);
        QFETCH(bool, listed);
        BridgeHarness h({.engine = true});
        QVERIFY(h.ready());
        h.engine()->setVolume(volume);
        h.queue().setPlayMode(QStringLiteral("single"));
        MusicInfo current;
        // Id 0 leaves the engine without a current track, the case in which the answer has no
        // track key.
        if (trackId != 0) {
            current = BridgeHarness::track(trackId);
            current.localPath = trackId < 0 ? QStringLiteral("/music/a.flac") : QString();
            h.engine()->setCurrentMusic(current);
        }
        QJsonObject expected{{QStringLiteral("state"), QStringLiteral("stopped")},
                             {QStringLiteral("volume"), percent},
                             {QStringLiteral("position_seconds"), 0.0},
                             {QStringLiteral("duration_seconds"), 0.0},
                             {QStringLiteral("play_mode"), QStringLiteral("single")}};
        // The key is left out when there is no track and not set to null, and comparing the whole
        // object tells the two apart.
        if (listed)
            expected.insert(QStringLiteral("track"), McpBridge::trackJson(current));
        QCOMPARE(h.bridge().playbackStateJson(), expected);
    }

    void playbackStateInARoom()
    {
        BridgeHarness h({.engine = true});
        QVERIFY(h.ready());
        h.engine()->setCurrentMusic(BridgeHarness::track(-7)); // a local file is not the room's track
        QVERIFY(h.joinRoom());
        // The events below have to name the entry that the room is playing at the moment, so its
        // id is taken from the client.
        const QString entry = h.roomClient().currentEntryId();
        h.room().sendEvent(QStringLiteral("demo"),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("playback.updated")},
                                       {QStringLiteral("playback"),
                                        QJsonObject{{QStringLiteral("currentEntryId"), entry},
                                                    {QStringLiteral("positionMs"), 2500}}}});
        // The event travels through the fake room, so the state is read only after the client has
        // taken it in.
        QTRY_COMPARE(h.roomClient().playback().value(QStringLiteral("positionMs")).toLongLong(), 2500LL);
        QJsonObject state = h.bridge().playbackStateJson();
        QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("paused"));
        // The room counts in milliseconds and the answer in seconds: 2500 becomes 2.5.
        QCOMPARE(state.value(QStringLiteral("position_seconds")).toDouble(), 2.5);
        // In a room the play mode is this fixed value and not the mode of the local queue.
        QCOMPARE(state.value(QStringLiteral("play_mode")).toString(), QStringLiteral("list_repeat"));
        // The engine still holds the local file -7, so the key is absent and that file is not
        // presented as what the room plays.
        QVERIFY(!state.contains(QStringLiteral("track")));

        // With track 2 in the engine in place of the local file, the same call reports a track.
        h.engine()->setCurrentMusic(BridgeHarness::track(2));
        h.room().sendEvent(QStringLiteral("demo"),
                           QJsonObject{{QStringLiteral("type"), QStringLiteral("playback.updated")},
                                       {QStringLiteral("playback"),
                                        QJsonObject{{QStringLiteral("currentEntryId"), entry},
                                                    {QStringLiteral("playing"), true},
                                                    {QStringLiteral("positionMs"), 1000},
                                                    {QStringLiteral("effectiveAt"), h.room().serverNowMs()}}}});
        // Waits for the second event; until it is taken in, the state would still read as paused.
        QTRY_VERIFY(h.roomClient().playback().value(QStringLiteral("playing")).toBool());
        state = h.bridge().playbackStateJson();
        QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
        QCOMPARE(state.value(QStringLiteral("track")).toObject(), McpBridge::trackJson(BridgeHarness::track(2)));
    }

    void importStatus()
    {
        BridgeHarness h;
        const QJsonObject expected2 = object(kJson38);
        QCOMPARE(h.bridge().importStatusJson(),
                 expected2);
        McpBridge::ImportState& s = h.bridge().importState;
        // The values go in by position, so the order of the fields in the struct matters. The five
        // numbers all differ, so two swapped counters would show in the comparison.
        s = {true, QStringLiteral("qq"), QStringLiteral("x1"), 2, 9, 1, 3, 4, QStringLiteral("a - b"),
             QStringLiteral("m"), QStringLiteral("e")};
        const QJsonObject expected3 = object(kJson39);
        QCOMPARE(h.bridge().importStatusJson(),
                 expected3);
    }

    // ---- The catalogue

    void builderForms()
    {
        using namespace McpToolCatalogue;
        QCOMPARE(schemaProperty(QStringLiteral("number"), QStringLiteral("d")), object(kJson40));
        // The values are given as b then a, to show that their order is kept.
        QCOMPARE(enumProperty(QStringLiteral("d"), {QStringLiteral("b"), QStringLiteral("a")}),
                 object(kJson41));
        QCOMPARE(arrayProperty(QStringLiteral("number"), QStringLiteral("d")),
                 object(kJson42));
        QCOMPARE(trackIdProperty(),
                 object(kJson43));
        QJsonArray catalogue;
        // With no required names the schema has no required key at all, not an empty list.
        appendTool(catalogue, QStringLiteral("a"), QStringLiteral("A"), {}, {});
        appendTool(catalogue, QStringLiteral("b"), QStringLiteral("B"),
                   {{QStringLiteral("x"), schemaProperty(QStringLiteral("string"), QStringLiteral("X"))},
                    {QStringLiteral("y"), trackIdProperty()}},
                   {QStringLiteral("y"), QStringLiteral("x")});
        // This short form makes music_id required, and its description names just search_music,
        // where trackIdProperty names get_favorites as well.
        appendTrackIdTool(catalogue, QStringLiteral("c"), QStringLiteral("C"));
        const QJsonArray expected4 = array(kJson44);
        QCOMPARE(catalogue, expected4);
        // "required" keeps its order in the text the server sends.
        const QByteArray sent = QJsonDocument(catalogue).toJson(QJsonDocument::Compact);
        // Compared as sent bytes because the order y, x differs from the sorted order of the
        // property keys.
        QVERIFY(sent.contains(kJson45));
    }

    void playbackEntries()
    {
        BridgeHarness h({.service = false});
        QJsonArray tools = h.bridge().listTools();
        // Cutting from the end leaves the first eleven entries, positions 0 to 10. A shorter
        // catalogue skips the loop and fails the comparison.
        while (tools.size() > 11)
            tools.removeLast();
        const QJsonArray expected5 = array(kJson46);
        QCOMPARE(tools, expected5);
    }

    // Only the format's own keys and types appear anywhere in the catalogue.
    void catalogueFormat()
    {
        BridgeHarness h({.service = false});
        const QSet<QString> toolKeys{QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("inputSchema")};
        const QSet<QString> types{QStringLiteral("number"), QStringLiteral("string"), QStringLiteral("boolean"),
                                  QStringLiteral("array")};
        for (const QJsonValue& v : h.bridge().listTools()) {
            const QJsonObject tool = v.toObject();
            const QStringList keys = tool.keys();
            // Comparing sets in full reports an extra key as well as an absent one.
            QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), toolKeys);
            const QJsonObject schema = tool.value(QStringLiteral("inputSchema")).toObject();
            QCOMPARE(schema.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
            QVERIFY(schema.value(QStringLiteral("properties")).isObject());
            for (const QString& key : schema.keys())
                QVERIFY2(key == QLatin1String("type") || key == QLatin1String("properties") || key == QLatin1String("required"),
                         qPrintable(key));
            // A list of required names may be absent, but when it is there it must name something.
            if (schema.contains(QStringLiteral("required")))
                QVERIFY(!schema.value(QStringLiteral("required")).toArray().isEmpty());
            const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
            for (const QJsonValue& p : properties) {
                QVERIFY(types.contains(p.toObject().value(QStringLiteral("type")).toString()));
                QVERIFY(!p.toObject().value(QStringLiteral("description")).toString().isEmpty());
            }
            // Each required name has to be a declared property, or a caller would be asked for a
            // parameter that nothing describes.
            for (const QJsonValue& r : schema.value(QStringLiteral("required")).toArray())
                QVERIFY(properties.contains(r.toString()));
        }
    }

    void catalogueIgnoresState_data()
    {
        QTest::addColumn<bool>("hooks");
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("engine");
        QTest::newRow("hooks") << true << "demo-token" << false << false;
        QTest::newRow("signed out") << false << "" << false << false;
        QTest::newRow("in a room") << true << "demo-token" << true << true;
    }

    void catalogueIgnoresState()
    {
        QFETCH(bool, hooks);
        QFETCH(QString, token);
        QFETCH(bool, room);
        QFETCH(bool, engine);
        QJsonArray plain;
        {
            // The barest case: no service client, no token, no hooks and no engine. The block ends
            // this harness before the next one is set up, and just the catalogue is carried over.
            BridgeHarness h({.service = false, .token = QString()});
            plain = h.bridge().listTools();
        }
        BridgeHarness h({.engine = engine, .hooks = hooks, .token = token});
        QVERIFY(h.ready());
        if (room)
            QVERIFY(h.joinRoom());
        // Order and content must both match, so a tool may depend on the state when it runs but
        // not in how it is listed.
        QCOMPARE(h.bridge().listTools(), plain);
    }

    // The catalogue, the registered names and the rows are one list.
    void catalogueEqualsRegistry()
    {
        const QList<McpToolRow>& rows = McpToolRegistry::rows();
        QSet<QString> names;
        QSet<int> positions;
        QStringList rowNames;
        for (const McpToolRow& row : rows) {
            QVERIFY2(!names.contains(row.name), qPrintable(QStringLiteral("repeated name %1").arg(row.name)));
            QVERIFY2(!positions.contains(row.position), qPrintable(QStringLiteral("repeated position %1").arg(row.position)));
            // Positions lie between 0 and 100. Gaps are allowed, except in the range checked
            // further down.
            QVERIFY(row.position >= 0 && row.position <= 100);
            QVERIFY(row.entry && row.handler);
            names.insert(row.name);
            positions.insert(row.position);
            rowNames.append(row.name);
        }
        // Strictly rising positions mean the rows are already in catalogue order, which the
        // comparison with the listed names relies on.
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows.at(i - 1).position < rows.at(i).position);
        // Positions 0 to 10 must all be taken, because playbackEntries expects exactly these
        // eleven at the front.
        for (int p = 0; p <= 10; ++p)
            QVERIFY2(positions.contains(p), "the playback family is complete");

        BridgeHarness h({.service = false});
        QStringList listed;
        for (const QJsonValue& v : h.bridge().listTools())
            listed.append(v.toObject().value(QStringLiteral("name")).toString());
        QCOMPARE(listed, rowNames); // one entry per row, named as the row
        QCOMPARE(h.bridge().toolNames(), rowNames);
        // Compared as sets, since the order of the handler keys need not be the order of the rows.
        const QStringList registered = h.bridge().handlers().keys();
        QCOMPARE(QSet<QString>(registered.cbegin(), registered.cend()), names);

        // Calling a listed tool never meets the unknown-tool failure.
        for (const QString& name : listed) {
            auto seen = std::make_shared<Seen>();
            // No arguments are given, so a tool may well fail with a message of its own; just the
            // text for unknown tools is ruled out.
            h.bridge().callTool(name, {}, recorder(seen));
            // Some tools may answer later, so the count is waited for.
            QTRY_COMPARE(seen->count, 1);
            QVERIFY2(!seen->text.startsWith(QStringLiteral("未知工具")), qPrintable(name));
        }
    }

    // ---- Replies after the bridge is gone

    void lateReplyAfterTheBridgeIsGone_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::newRow("search") << "search";
        QTest::newRow("resolve") << "resolve";
        QTest::newRow("favourite") << "favourite";
    }

    void lateReplyAfterTheBridgeIsGone()
    {
        QFETCH(QString, helper);
        BridgeHarness h({.hooks = true});
        QVERIFY(h.ready());
        // A guarded pointer turns null if the exchange is destroyed before the reply, so it does
        // not dangle.
        QList<QPointer<FakeExchange>> held;
        // Takes the request and does not answer it, which keeps it open until the test replies.
        const auto hold = [&held](FakeExchange* ex) { held.append(ex); };
        h.service().on("POST", QStringLiteral("/api/music/search"), hold);
        h.service().on("GET", QStringLiteral("/api/music/info/:id"), hold);
        h.service().on("POST", QStringLiteral("/api/user/favorites"), hold);

        int calls = 0;
        if (helper == QLatin1String("search"))
            h.bridge().runSearch(QStringLiteral("x"), 5, [&](bool, const QList<MusicInfo>&, const QString&) { ++calls; });
        else if (helper == QLatin1String("resolve"))
            h.bridge().resolveTrack(2, [&](bool, const MusicInfo&, const QString&) { ++calls; });
        else
            h.bridge().applyFavorite(2, true, [&](bool, const QString&, const QJsonObject&) { ++calls; });
        // The request has to reach the fake before the bridge goes, otherwise there would be no
        // late reply to test.
        QTRY_COMPARE(held.size(), 1);
        h.deleteBridge();
        // One body serves all three helpers: the id suits the track lookup and the results suit
        // the search. A callback still connected would get a proper success.
        held.first()->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("id"), 2},
                                                           {QStringLiteral("results"), QJsonArray{QJsonObject{{QStringLiteral("id"), 1}}}}}));
        QVERIFY(h.waitForServiceReplies());
        // The callbacks capture local variables of the caller, so a reply that comes after the
        // bridge is gone has to be dropped without calling them.
        QCOMPARE(calls, 0);
        QVERIFY(h.hookCalls.isEmpty());
    }
};

// Supplies main with an application object and its event loop, which the waiting checks need. The
// moc include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestMcpBridge)
#include "tst_mcpbridge.moc"

// The whole tool catalogue: every tool at its position in the catalogue's
// order, the registry, the listed entries and the handlers one list, the
// counts of argument forms, the entries the catalogue's format singles out,
// and every listed tool called with {} through the server.

#include "assistant/McpBridge.h"
#include "assistant/McpServer.h"
#include "assistant/McpToolRegistry.h"
#include "support/BridgeHarness.h"
#include "support/McpServedCall.h"
#include "support/RawHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

// The 101 tools in catalogue order.
const QStringList kCatalogue{
    "get_playback_state", "get_current_track", "play", "pause", "toggle_playback", "stop", "next_track",
    "previous_track", "seek", "set_volume", "set_play_mode", "get_queue", "play_queue_index", "add_to_queue",
    "add_search_result_to_queue", "play_next", "remove_from_queue", "clear_queue", "search_music", "play_music",
    "play_search_result", "search_artists", "get_ranking", "get_latest_music", "get_daily_recommendations",
    "get_recommended_playlists", "get_music_detail", "get_lyrics", "get_comments", "get_favorites", "is_favorite",
    "add_favorite", "remove_favorite", "toggle_favorite", "list_playlists", "get_playlist_detail",
    "get_playlist_tracks", "play_playlist", "create_playlist", "update_playlist", "delete_playlist",
    "add_music_to_playlist", "remove_music_from_playlist", "list_favorite_playlists", "favorite_playlist",
    "unfavorite_playlist", "list_downloads", "download_music", "cancel_download", "get_user_info", "get_vip_status",
    "get_notifications", "get_recently_played", "list_local_playlists", "get_local_playlist_tracks",
    "create_local_playlist", "delete_local_playlist", "add_music_to_local_playlist",
    "remove_music_from_local_playlist", "play_local_playlist", "open_page", "get_audio_quality", "set_audio_quality",
    "get_desktop_lyrics", "set_desktop_lyrics", "get_theme_mode", "set_theme_mode", "get_mic_sync", "set_mic_sync",
    "list_lan_devices", "select_lan_device", "get_remote_queue", "search_playlists", "get_uploaded_music",
    "post_comment", "delete_comment", "mark_notifications_read", "batch_search_music", "batch_add_favorites",
    "batch_add_to_playlist", "open_local_file", "clear_recently_played", "resume_last_played",
    "update_local_playlist", "download_playlist", "remove_download", "get_external_playlist",
    "start_external_import", "get_import_status", "create_video_render", "get_video_render_status",
    "download_video_render", "logout", "get_vip_pricing", "check_update", "open_playlist_page", "open_artist_page",
    "play_ranking", "play_latest_music", "play_daily_recommendations", "play_favorites"};

// The tools with optional arguments only.
const QStringList kOptionalOnly{"get_latest_music", "get_recommended_playlists", "get_notifications",
                                "get_recently_played", "mark_notifications_read", "play_latest_music"};

// The presence of the "required" key decides first, whatever the array holds; properties are
// looked at after that. An entry without an inputSchema gives an empty object here and so counts
// as "none".
QString formOf(const QJsonObject& tool)
{
    const QJsonObject schema = tool.value(QStringLiteral("inputSchema")).toObject();
    if (schema.contains(QStringLiteral("required")))
        return QStringLiteral("required");
    // {"type":"object","properties":{}} gives "none"; a schema whose properties hold just "limit",
    // with no "required", gives "optional".
    return schema.value(QStringLiteral("properties")).toObject().isEmpty() ? QStringLiteral("none") : QStringLiteral("optional");
}

// Linear search that returns the first entry with the name. An unknown name gives an empty object
// instead of stopping the test, so a missing tool shows up as a failed comparison in the caller.
QJsonObject entry(const QJsonArray& tools, const QString& name)
{
    for (const QJsonValue& v : tools) {
        if (v.toObject().value(QStringLiteral("name")).toString() == name)
            return v.toObject();
    }
    return {};
}

// The names the bridge lists, in order.
QStringList listedNames(const QJsonArray& tools)
{
    QStringList names;
    // Order and duplicates are kept, and an entry without a name adds an empty string, so the
    // result has as many elements as the catalogue and can be compared with it position by
    // position.
    for (const QJsonValue& v : tools)
        names.append(v.toObject().value(QStringLiteral("name")).toString());
    return names;
}

} // namespace

// Each case builds its own BridgeHarness, so the cases share nothing but the two constant lists.
// Those lists and the counts are written out by hand as the expectation: a new tool needs its name
// at the right place in kCatalogue, the total 101 raised, the count of its argument form raised,
// and an entry in kOptionalOnly when its arguments are all optional.
class TestToolCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Distinct names at their positions, equal to the registry, the listed
    // entries and the registered handlers.
    void namesAndOrder()
    {
        QCOMPARE(kCatalogue.size(), 101);
        // A set drops duplicates, so a name entered twice in place of another would still give 101
        // above but 100 here. The positions checked below rely on this, because indexOf() finds
        // the first occurrence.
        QCOMPARE(QSet<QString>(kCatalogue.cbegin(), kCatalogue.cend()).size(), 101);
        const QStringList& expected = kCatalogue;

        QStringList rowNames;
        for (const McpToolRow& row : McpToolRegistry::rows()) {
            // Positions count from 0: get_playback_state is 0 and play is 2. A row whose name is
            // not in kCatalogue gets -1 from indexOf(), and the message then reads "expected at
            // -1".
            QVERIFY2(row.position == kCatalogue.indexOf(row.name),
                     qPrintable(QStringLiteral("%1 at %2, expected at %3").arg(row.name).arg(row.position).arg(kCatalogue.indexOf(row.name))));
            // Collected in the order rows() yields them, which the position check alone does not
            // cover. Comparing this list with the bridge's, and the bridge's with kCatalogue,
            // settles that order too.
            rowNames.append(row.name);
        }
        BridgeHarness h({.service = false});
        const QStringList listed = listedNames(h.bridge().listTools());
        QCOMPARE(listed, rowNames);
        QCOMPARE(h.bridge().toolNames(), rowNames);
        const QStringList handlers = h.bridge().handlers().keys();
        // Compared as sets, so the order in which keys() returns the handlers has no bearing. The
        // check works both ways: a listed tool without a handler fails, and so does a handler that
        // no entry lists.
        QCOMPARE(QSet<QString>(handlers.cbegin(), handlers.cend()), QSet<QString>(listed.cbegin(), listed.cend()));
        // Gathers the absent names before the full comparison below, so that a failure names every
        // missing tool at once instead of the first index at which the two lists differ.
        QStringList missing;
        for (const QString& name : expected) {
            if (!listed.contains(name))
                missing.append(name);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: %1").arg(missing.join(QStringLiteral(", ")))));
        QCOMPARE(listed, expected);
        QCOMPARE(listed.size(), 101);
    }

    // 35 without arguments, 6 with optional ones only, 60 with "required".
    void argumentForms()
    {
        BridgeHarness h({.service = false});
        const QJsonArray tools = h.bridge().listTools();
        QHash<QString, int> counts;
        QStringList optional;
        for (const QJsonValue& v : tools) {
            const QString form = formOf(v.toObject());
            // operator[] inserts a new form with the value 0 before the increment, and value()
            // below gives 0 for a form that did not occur, so no form needs setting up.
            ++counts[form];
            if (form == QLatin1String("optional"))
                optional.append(v.toObject().value(QStringLiteral("name")).toString());
        }
        // Checked ahead of the counts because it shows which tool changed its form. If a tool
        // without arguments gained an optional one, the counts would merely move from 35 and 6 to
        // 34 and 7. The names must also come in catalogue order.
        QCOMPARE(optional, kOptionalOnly);
        QCOMPARE(counts.value(QStringLiteral("none")), 35);
        QCOMPARE(counts.value(QStringLiteral("optional")), 6);
        QCOMPARE(counts.value(QStringLiteral("required")), 60);
    }

    // Entries the catalogue's format singles out.
    void singledOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("schema");
        // A property fragment shared by the add_to_queue and create_video_render rows. It carries
        // no comma at its end: the first row closes the object right after it, the second goes on
        // with its own leading comma. The play_next row spells its text out because that
        // description names search_music alone.
        const QByteArray anyTrack = R"("music_id":{"type":"number","description":"曲目 ID（可由 search_music / get_favorites 等获得）"})";
        QTest::newRow("no arguments") << "get_playback_state" << QByteArray(R"({"type":"object","properties":{}})");
        QTest::newRow("optional only")
            << "get_latest_music" << QByteArray(R"({"type":"object","properties":{"limit":{"type":"number","description":"返回数量，默认 30，最大 100"}}})");
        QTest::newRow("track id alone")
            << "play_next"
            << QByteArray(R"({"type":"object","properties":{"music_id":{"type":"number","description":"曲目 ID（可由 search_music 获得）"}},"required":["music_id"]})");
        QTest::newRow("add_to_queue, the longer track id text") << "add_to_queue"
                                                      << QByteArray(R"({"type":"object","properties":{)" + anyTrack + R"(},"required":["music_id"]})");
        QTest::newRow("start_external_import")
            << "start_external_import"
            << QByteArray(R"({"type":"object","properties":{"source":{"type":"string","description":"来源平台","enum":["netease","qq","kugou","qishui"]},)"
                          R"("external_id":{"type":"string","description":"外部歌单 ID"},"target_playlist_id":{"type":"number","description":"站内目标歌单 ID，可选"},)"
                          R"("target_name":{"type":"string","description":"新建站内歌单名称，可选"}},"required":["source","external_id"]})");
        QTest::newRow("select_lan_device")
            << "select_lan_device"
            << QByteArray(R"({"type":"object","properties":{"device_id":{"type":"string","description":"设备 ID，空串=本机"}},"required":["device_id"]})");
        QTest::newRow("create_video_render")
            << "create_video_render"
            << QByteArray(R"({"type":"object","properties":{)" + anyTrack
                          + R"(,"start_sec":{"type":"number","description":"起始秒数，默认 0"},"watermarked":{"type":"boolean","description":"是否加水印，默认 true"}},"required":["music_id"]})");
        QTest::newRow("open_page")
            << "open_page"
            << QByteArray(R"({"type":"object","properties":{"page":{"type":"string","description":"页面","enum":["home","favorites","recent","downloads","hot","latest","daily","settings"]}},"required":["page"]})");
    }

    void singledOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, schema);
        BridgeHarness h({.service = false});
        const QJsonObject tool = entry(h.bridge().listTools(), name);
        // Both sides are compared as parsed objects: the order of keys and the spacing do not
        // count, while descriptions, types and the order inside "enum" and "required" do.
        QCOMPARE(tool.value(QStringLiteral("inputSchema")).toObject(), QJsonDocument::fromJson(schema).object());
    }

    // "required" goes out in the entry's order; the records of
    // batch_search_music have no "required" of their own.
    void requiredOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("required");
        // playlist_id before music_id is not alphabetical. QJsonObject sorts its keys, but an
        // array keeps its order, so a sorted "required" would fail this row.
        QTest::newRow("add_music_to_playlist") << "add_music_to_playlist" << QByteArray(R"("required":["playlist_id","music_id"])");
        QTest::newRow("post_comment") << "post_comment" << QByteArray(R"("required":["music_id","content"])");
        QTest::newRow("start_external_import") << "start_external_import" << QByteArray(R"("required":["source","external_id"])");
        QTest::newRow("get_external_playlist") << "get_external_playlist" << QByteArray(R"("required":["source","playlist_id"])");
    }

    void requiredOrder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, required);
        BridgeHarness h({.service = false});
        // Searches the serialised text. Compact output has no blanks or line breaks, which is what
        // lets the fragments in the data rows match; indented output would not contain them.
        const QByteArray sent = QJsonDocument(entry(h.bridge().listTools(), name)).toJson(QJsonDocument::Compact);
        QVERIFY2(sent.contains(required), sent.constData());
        // The first "items" is the tool's argument of that name, the second is the schema keyword
        // that describes one element of the array.
        const QJsonObject items = entry(h.bridge().listTools(), QStringLiteral("batch_search_music"))
                                      .value(QStringLiteral("inputSchema")).toObject()
                                      .value(QStringLiteral("properties")).toObject()
                                      .value(QStringLiteral("items")).toObject()
                                      .value(QStringLiteral("items")).toObject();
        // Gives the next check its meaning: a wrong step in the chain above ends in an empty
        // object, which has no "required" either, but also no "type".
        QCOMPARE(items.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
        QVERIFY(!items.contains(QStringLiteral("required")));
    }

    // tools/list through the server carries the bridge's catalogue whole, and
    // every listed tool called with {} is known to the server's host.
    void throughTheServer()
    {
        BridgeHarness h({.hooks = true});
        QVERIFY(h.ready());
        McpServer server;
        // The server is handed a pointer to the harness's bridge. The harness is declared first
        // and therefore destroyed last, so the bridge outlives the server; keep that order.
        server.setToolHost(&h.bridge());
        // Port 0 asks the system for a free port, which is why the request below takes its port
        // from server.port().
        QVERIFY(server.start(0, {}, false));
        const std::unique_ptr<RawHttpClient> list(RawHttpClient::exchange(
            server.port(), RawHttpClient::post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})")));
        QCOMPARE(list->status(), 200);
        // A missing or mistyped level in the reply turns into an empty array, which then fails
        // against the bridge's full list instead of going unnoticed.
        const QJsonArray tools = QJsonDocument::fromJson(list->body()).object().value(QStringLiteral("result")).toObject()
                                     .value(QStringLiteral("tools")).toArray();
        QCOMPARE(tools, h.bridge().listTools());

        for (const QString& name : listedNames(tools)) {
            const McpServedCall call = McpServedCall::run(
                h.bridge(), QJsonDocument(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), QJsonObject()}})
                                .toJson(QJsonDocument::Compact));
            // Status 200 does not mean that the tool succeeded. With {} a tool that has required
            // arguments may well answer with an error, such as the missing music_id of
            // create_video_render, and still pass. What must not come back is an empty text or the
            // one for an unknown tool.
            QVERIFY2(call.status == 200, qPrintable(name));
            QVERIFY2(!call.text().isEmpty(), qPrintable(name));
            QVERIFY2(!call.text().startsWith(QStringLiteral("未知工具")), qPrintable(name));
        }
    }
};

QTEST_MAIN(TestToolCatalogue)
#include "tst_toolcatalogue.moc"

// The comment, notification, upload and playlist-search tools on the bridge
// harness: the fake library's playlist search and uploads, and comment and
// notification routes scripted per test.

#include "assistant/McpBridge.h"
#include "support/BridgeHarness.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// A data object with nested values and keys the program does not know.
const QByteArray kData = R"({"id":31,"user":{"id":2,"badges":["a",{"b":null}]},"x-new":1.5})";

// The bytes of kData are spliced into the reply as text, and the tests parse the same bytes for
// their expected value. Both sides thus share one source, and a key lost on the way shows up as a
// difference.
FakeResponse dataReply()
{
    return FakeResponse::text(R"({"success":true,"message":"ok","data":)" + kData + "}", 200, "application/json");
}

// An empty message is still sent as a key with an empty value and not left out, so refusals()
// checks the fallback against an empty text in particular.
FakeResponse refusal(const QString& message)
{
    return FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), message}}, 403);
}

} // namespace

class TestCommunityTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchPlaylists_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("reply"); // scripted, or empty for the fake library
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("structured");
        // With no scripted reply the search runs against the fake library, which has no playlist
        // of this name. Finding nothing is a success with an empty array.
        QTest::newRow("nothing found") << QByteArray(R"({"query":"无此歌单"})") << QByteArray() << true << "找到 0 个歌单"
                                       << QByteArray(R"({"playlists":[]})");
        // The same bytes serve as the service's results and as the expected playlists, so markup,
        // nested objects and the null must all survive. Only the key around the list changes, from
        // results to playlists.
        const QByteArray odd = R"([{"id":5,"name":"<b>雨</b>","creator":{"id":1,"tags":[]},"x":null}])";
        QTest::newRow("service keys") << QByteArray(R"({"query":"雨"})")
                                      << QByteArray(R"({"success":true,"results":)" + odd + "}") << true << "找到 1 个歌单"
                                      << QByteArray(R"({"playlists":)" + odd + "}");
        // The service's message 忙 must not appear: this tool answers a refusal with its own fixed
        // text, unlike the comment tools in refusals().
        QTest::newRow("refused") << QByteArray(R"({"query":"雨"})") << QByteArray(R"({"success":false,"message":"忙"})")
                                 << false << "歌单搜索失败，请稍后重试" << QByteArray("{}");
    }

    void searchPlaylists()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, structured);
        BridgeHarness h;
        if (!reply.isEmpty())
            h.service().on("POST", QStringLiteral("/api/playlists/search"), FakeResponse::text(reply, 200, "application/json"));
        const BridgeHarness::Answer a = h.call(QStringLiteral("search_playlists"), args(arguments));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, args(structured));
        // The query is compared with the one in the arguments, which shows that the search really
        // was sent with it and not answered locally.
        QCOMPARE(h.service().lastRequest().json().value(QStringLiteral("query")), args(arguments).value(QStringLiteral("query")));
    }

    void uploaded_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("oneBad");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("kept");
        // The text shows the service's total when there is one and otherwise the number of tracks
        // kept. Here total is 0 and one of three rows is unusable, so it says 2; in the next row
        // it says 57 although only 20 tracks came along.
        QTest::newRow("total 0, three rows, one id 0") << 0 << 3 << true << 2 << 2;
        QTest::newRow("total 57, 20 rows") << 57 << 20 << false << 57 << 20;
    }

    void uploaded()
    {
        QFETCH(int, total);
        QFETCH(int, rows);
        QFETCH(bool, oneBad);
        QFETCH(int, shown);
        QFETCH(int, kept);
        QJsonArray list;
        // With oneBad set, the second row gets id 0. It lies between good rows, so the tool has to
        // skip it and carry on for two tracks to remain.
        for (int i = 1; i <= rows; ++i)
            list.append(QJsonObject{{QStringLiteral("id"), oneBad && i == 2 ? 0 : i},
                                    {QStringLiteral("title"), QStringLiteral("t%1").arg(i)},
                                    {QStringLiteral("status"), QJsonObject{{QStringLiteral("ok"), true}}}});
        BridgeHarness h;
        h.service().on("GET", QStringLiteral("/api/user/uploaded-music"),
                       FakeResponse::json({{QStringLiteral("success"), true},
                                           {QStringLiteral("total"), total},
                                           {QStringLiteral("musicList"), list}}));
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_uploaded_music"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已上传 %1 首").arg(shown));
        // The structured total stays as the service sent it, even when it is 0 and the text has
        // switched to the number of kept tracks.
        QCOMPARE(a.structured.value(QStringLiteral("total")).toInt(), total);
        QCOMPARE(a.structured.value(QStringLiteral("tracks")).toArray().size(), kept);
    }

    void uploadedSignedOut()
    {
        BridgeHarness h({.token = QString()});
        const BridgeHarness::Answer a = h.call(QStringLiteral("get_uploaded_music"));
        QVERIFY(!a.ok);
        QCOMPARE(a.text, QStringLiteral("获取上传曲目失败（可能未登录）"));
        QCOMPARE(a.structured, QJsonObject());
    }

    // The posted body: trimmed content, a parent id only when it is a whole
    // number of at least 1; the data object comes back whole.
    void postComment_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("body");
        // Outer blanks are removed from the content before it is posted, and the argument music_id
        // becomes musicId in the body.
        QTest::newRow("trimmed content") << QByteArray(R"({"music_id":4,"content":"  好听  "})")
                                         << QByteArray(R"({"musicId":4,"content":"好听"})");
        // An unusable parent id does not stop the comment. It is dropped without a word and the
        // comment is posted as one with no parent, whereas a bad music_id is refused in checks().
        QTest::newRow("parent -5") << QByteArray(R"({"music_id":4,"content":"a","parent_id":-5})")
                                   << QByteArray(R"({"musicId":4,"content":"a"})");
        QTest::newRow("parent 2.5") << QByteArray(R"({"music_id":4,"content":"a","parent_id":2.5})")
                                    << QByteArray(R"({"musicId":4,"content":"a"})");
        QTest::newRow("parent as a text") << QByteArray(R"({"music_id":4,"content":"a","parent_id":"9"})")
                                          << QByteArray(R"({"musicId":4,"content":"a"})");
        QTest::newRow("a reply") << QByteArray(R"({"music_id":4,"content":"a","parent_id":9})")
                                 << QByteArray(R"({"musicId":4,"content":"a","parentId":9})");
    }

    void postComment()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, body);
        BridgeHarness h;
        h.service().on("POST", QStringLiteral("/api/comments"), dataReply());
        const BridgeHarness::Answer a = h.call(QStringLiteral("post_comment"), args(arguments));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("评论已发表"));
        // The service's data object is returned unchanged, including the null inside the nested
        // array and the key x-new.
        QCOMPARE(a.structured, args(kData));
        // The whole body is compared, so sending parentId as 0 or null for a comment without a
        // parent would fail just as a wrong value would.
        QCOMPARE(h.service().lastRequest().json(), args(body));
    }

    // Argument and client checks in their order, answered before any request.
    void checks_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank query") << true << "search_playlists" << QByteArray(R"({"query":"  "})") << "缺少参数 query";
        QTest::newRow("search, no client") << false << "search_playlists" << QByteArray(R"({"query":"a"})") << "接口不可用";
        QTest::newRow("uploads, no client") << false << "get_uploaded_music" << QByteArray("{}") << "接口不可用";
        // The id is bad and the content is missing as well; only the id is reported, since the
        // arguments are read one after the other.
        QTest::newRow("first argument reported") << true << "post_comment" << QByteArray(R"({"music_id":"x"})")
                                                 << "参数 music_id 必须是正整数";
        // Content made of blanks and line breaks only counts as missing, so an empty comment
        // cannot be posted.
        QTest::newRow("blank content") << true << "post_comment" << QByteArray(R"({"music_id":1,"content":" \n "})")
                                       << "缺少参数 content";
        // For post_comment the arguments come before the client: both are missing here and the
        // content is what gets reported.
        QTest::newRow("post, no client, no content") << false << "post_comment" << QByteArray(R"({"music_id":1})")
                                                     << "缺少参数 content";
        QTest::newRow("post, no client") << false << "post_comment" << QByteArray(R"({"music_id":1,"content":"a"})")
                                         << "接口不可用";
        QTest::newRow("delete, no id") << true << "delete_comment" << QByteArray("{}") << "缺少参数 comment_id";
        QTest::newRow("delete, no client") << false << "delete_comment" << QByteArray(R"({"comment_id":3})") << "接口不可用";
        // mark_notifications_read has the opposite order. The text "x" would be refused as holding
        // no valid id if a client were there, but the missing client is reported first.
        QTest::newRow("mark, no client") << false << "mark_notifications_read" << QByteArray(R"({"ids":"x"})")
                                         << "接口不可用";
        QTest::newRow("mark, no client, no ids") << false << "mark_notifications_read" << QByteArray("{}") << "接口不可用";
    }

    void checks()
    {
        QFETCH(bool, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        // The fake service can be asked for its request count even when the bridge was given no
        // client, so one check serves all rows. Nothing is cleared beforehand, which means that
        // setting up the harness must not send a request either.
        BridgeHarness h({.service = service});
        const BridgeHarness::Answer a = h.call(name, args(arguments));
        QVERIFY(a.beforeReturn);
        QVERIFY(!a.ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, QJsonObject());
        QCOMPARE(h.service().requestCount(), 0);
    }

    void deleteComment()
    {
        BridgeHarness h;
        h.service().on("DELETE", QStringLiteral("/api/comments"), dataReply());
        const BridgeHarness::Answer a = h.call(QStringLiteral("delete_comment"), args(R"({"comment_id":88})"));
        QVERIFY(a.ok);
        QCOMPARE(a.text, QStringLiteral("已删除评论 88"));
        // The route replies with a data object, but the answer holds only the deleted id.
        // post_comment, by contrast, returns the data it receives.
        QCOMPARE(a.structured, QJsonObject({{QStringLiteral("comment_id"), 88}}));
        // The id travels in the query string of the DELETE request, not in its path or body.
        QCOMPARE(h.service().lastRequest().query.queryItemValue(QStringLiteral("id")), QStringLiteral("88"));
    }

    // A refusal's message, else the tool's own text.
    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("post_comment") << "post_comment" << QByteArray("POST") << "/api/comments"
                                      << QByteArray(R"({"music_id":1,"content":"a"})") << "发表评论失败";
        QTest::newRow("delete_comment") << "delete_comment" << QByteArray("DELETE") << "/api/comments"
                                        << QByteArray(R"({"comment_id":1})") << "删除评论失败";
        // Empty arguments are valid for this tool and mean all notifications, so the call gets
        // through to the service and meets the scripted refusal.
        QTest::newRow("mark_notifications_read") << "mark_notifications_read" << QByteArray("POST")
                                                 << "/api/user/notifications/read" << QByteArray("{}") << "标记已读失败";
    }

    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, fallback);
        // Each row runs twice, first with a message to pass on and then with an empty one. The
        // harness is created inside the loop, so the second reply is scripted on a fresh service.
        for (const QString& message : {QStringLiteral("评论已关闭"), QString()}) {
            BridgeHarness h;
            h.service().on(method, path, refusal(message));
            const BridgeHarness::Answer a = h.call(name, args(arguments));
            QVERIFY(!a.ok);
            QCOMPARE(a.text, message.isEmpty() ? fallback : message);
            QCOMPARE(a.structured, QJsonObject());
        }
    }

    // Only a missing or null list marks everything read; a list that was
    // sent but holds no usable id is refused without a request.
    void markRead_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent"); // the "ids" sent, or empty for no request
        // Of 5, 0, "7", 5 and 2.5 only the two 5s are whole numbers above 0. Duplicates are
        // neither removed nor merged, so [5,5] is sent and the text counts 2.
        QTest::newRow("5, 0, \"7\", 5, 2.5") << QByteArray(R"({"ids":[5,0,"7",5,2.5]})") << true
                                             << "已标记 2 条消息为已读" << QByteArray("[5,5]");
        // On the wire an empty ids array stands for "mark everything". This is what a missing or
        // null argument is turned into.
        QTest::newRow("absent") << QByteArray("{}") << true << "已把全部消息标记为已读" << QByteArray("[]");
        QTest::newRow("null") << QByteArray(R"({"ids":null})") << true << "已把全部消息标记为已读" << QByteArray("[]");
        const QString none = QStringLiteral("ids 中没有有效的消息 ID");
        // Because an empty array means everything to the service, a caller's empty or unusable
        // list must not be passed on as []; that would mark all messages read when none was
        // validly named.
        QTest::newRow("empty array") << QByteArray(R"({"ids":[]})") << false << none << QByteArray();
        QTest::newRow("not an array") << QByteArray(R"({"ids":5})") << false << none << QByteArray();
        QTest::newRow("a text") << QByteArray(R"({"ids":"1,2"})") << false << none << QByteArray();
        QTest::newRow("only unusable items") << QByteArray(R"({"ids":[0,-1,"3",null,1.5,{}]})") << false << none
                                             << QByteArray();
    }

    void markRead()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        BridgeHarness h;
        h.service().on("POST", QStringLiteral("/api/user/notifications/read"), dataReply());
        const BridgeHarness::Answer a = h.call(QStringLiteral("mark_notifications_read"), args(arguments));
        QCOMPARE(a.ok, ok);
        QCOMPARE(a.text, text);
        QCOMPARE(a.structured, ok ? args(kData) : QJsonObject());
        // An empty byte array means that no request is expected. The rows for everything hold the
        // two characters [] instead, which is not empty, so they take the other branch and check
        // the body.
        if (sent.isEmpty()) {
            QVERIFY(a.beforeReturn);
            QCOMPARE(h.service().requestCount(), 0);
        } else {
            QCOMPARE(h.service().requestCount(), 1);
            // The full body is compared, so ids has to be sent even when it is empty and no other
            // key may stand beside it.
            QCOMPARE(h.service().lastRequest().json(), args(R"({"ids":)" + sent + "}"));
        }
    }
};

QTEST_MAIN(TestCommunityTools)
#include "tst_communitytools.moc"

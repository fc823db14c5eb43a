/*
 * Drives ApiClient's playlist previews and its streamed playlist import against a fake HTTP
 * service, and checks both what the callbacks receive and which request went out. Preview and
 * PullLog supply the callbacks and keep what arrives. A test registers an answer on the service,
 * calls the client, waits in the event loop for the recorder to fill, then compares the record and
 * the last request. The callbacks hold the recorder's address, so it must stay in place for as
 * long as a reply can still report. The service is shared by all tests and put back to a known
 * state before each of them.
 */
#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QNetworkReply>
#include <QtTest>

namespace {

// One preview answer, whatever the source.
struct Preview
{
    // A count rather than a flag: the tests wait for exactly 1, so an answer delivered twice
    // before the check fails the wait.
    int calls = 0;
    bool ok = false;
    QString message;
    QString id;
    QString name;
    // Starts at -1 because 0 is a count that several rows expect; an untouched field can't pass
    // for it.
    int trackCount = -1;
    QStringList tracks; // "title|artist"

    // One recorder serves all four info types, which share the field names used here but not the
    // type of id. The lambda captures this, so the Preview may not be copied or destroyed before
    // the answer has come.
    template<typename Info>
    std::function<void(bool, const QString&, const Info&)> callback()
    {
        return [this](bool o, const QString& m, const Info& info) {
            ++calls;
            ok = o;
            message = m;
            // Decided at compile time for each Info: a qint64 id such as 77 becomes the text "77",
            // other ids are assigned as they are. An ordinary if would need both assignments to
            // compile for every type.
            if constexpr (std::is_same_v<decltype(info.id), qint64>)
                id = QString::number(info.id);
            else
                id = info.id;
            name = info.name;
            trackCount = info.trackCount;
            // Each track becomes one string, so a data row can spell out its whole list. A track
            // without an artist ends in the bar, as in "Two|".
            for (const ApiClient::ExternalTrack& t : info.tracks)
                tracks << t.title + QLatin1Char('|') + t.artist;
        };
    }
};

// Every callback of one import, in order, as "kind:detail".
struct PullLog
{
    // All kinds of callback go into one list, so comparing it checks their order among each other
    // as well as their number.
    QStringList calls;
    // Each record field keeps only the latest event of its kind. The summary has no field, as its
    // numbers are written into the call text.
    ApiClient::ExternalPullStart start;
    ApiClient::ExternalPullProgress progress;
    ApiClient::ExternalPullTrack track;

    // The lambdas write through this, so the log must outlive the stream it is passed to.
    ApiClient::ExternalPullCallbacks callbacks()
    {
        ApiClient::ExternalPullCallbacks c;
        c.start = [this](const ApiClient::ExternalPullStart& s) {
            start = s;
            calls << QStringLiteral("start");
        };
        c.track = [this](const ApiClient::ExternalPullTrack& t) {
            track = t;
            calls << QStringLiteral("track:") + t.title;
        };
        c.progress = [this](const ApiClient::ExternalPullProgress& p) {
            progress = p;
            calls << QStringLiteral("progress");
        };
        c.summary = [this](const ApiClient::ExternalPullSummary& s) {
            // Counts of 3, 1, 1 and 1 give "summary:3/1/1/1". Chaining arg() is harmless here
            // because numbers can't bring in a % marker of their own.
            calls << QStringLiteral("summary:%1/%2/%3/%4").arg(s.total).arg(s.imported).arg(s.existed).arg(s.failed);
        };
        c.error = [this](const QString& m) { calls << QStringLiteral("error:") + m; };
        return c;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table that the
// slot of the same name is run over, row by row.
class TestApiClientImports : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;

private Q_SLOTS:
    // Runs once before everything else; if listening fails here, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(m_service.listen()); }

    // Runs before each test and each data row. Signing in again matters because some tests sign
    // out or use another token.
    void init()
    {
        Theme::setApiBase(m_service.baseUrl().toString());
        m_service.reset();
        TestSession::signIn(QStringLiteral("tk"));
    }

    // The columns after body hold what the callback must report. Every failure row expects the
    // requested id back, along with an empty name, a count of 0 and no tracks.
    void previews_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message"); // "<transport>": Qt's text
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("trackCount");
        QTest::addColumn<QStringList>("tracks");

        const QStringList none;
        // Names are trimmed, the empty artist is left out and the others are joined with " / ".
        // The song with a blank name is missing from the tracks but still counted: 3 songs, 2
        // tracks. The reply has no playlist name, so one is made from the id.
        QTest::newRow("netease")
            << "netease" << 200
            << QByteArray(R"({"code":200,"songs":[{"name":" One ","ar":[{"name":" A "},{"name":""},{"name":"B"}]},)"
                          R"({"name":"  "},{"name":"Two","ar":[]}]})")
            << true << "" << "77" << "网易云歌单 77" << 3
            << QStringList{QStringLiteral("One|A / B"), QStringLiteral("Two|")};
        // The code inside the body decides even when HTTP says 200, and msg becomes the message.
        QTest::newRow("netease code 404 with msg") << "netease" << 200 << QByteArray(R"({"code":404,"msg":"gone"})")
                                                   << false << "gone" << "77" << "" << 0 << none;
        QTest::newRow("netease not JSON") << "netease" << 200 << QByteArray("<html>") << false << "歌单不存在" << "77"
                                          << "" << 0 << none;
        // The reverse case: a body with code 200 doesn't rescue an HTTP 500.
        QTest::newRow("netease HTTP 500") << "netease" << 500 << QByteArray(R"({"code":200})") << false
                                          << "<transport>" << "77" << "" << 0 << none;

        // The first list's blank name is passed over for "Mix", and an empty song name falls back
        // to title. With one song kept, the count is 1 and not the declared 5 + 7.
        QTest::newRow("qq, name from the second list, title fallback")
            << "qq" << 200
            << QByteArray(R"({"response":{"code":0,"cdlist":[{"dissname":" ","songnum":5,"songlist":[]},)"
                          R"({"dissname":"Mix","songnum":7,"songlist":[{"name":"","title":" Song ","singer":[{"name":"S"}]}]}]}})")
            << true << "" << "d1" << "Mix" << 1 << QStringList{QStringLiteral("Song|S")};
        // The only song has no name and is dropped, so the count falls back to the sum of the
        // declared numbers, 5 + 7 = 12.
        QTest::newRow("qq, declared counts when no song is kept")
            << "qq" << 200
            << QByteArray(R"({"response":{"code":0,"cdlist":[{"songnum":5},{"songnum":7,"songlist":[{"name":""}]}]}})")
            << true << "" << "d1" << "" << 12 << none;
        // A missing code is reported as -1 and so counts as a failure, not as 0.
        QTest::newRow("qq without code") << "qq" << 200 << QByteArray(R"({"response":{"cdlist":[{}]}})") << false
                                         << "拉取歌单失败 (code=-1)" << "d1" << "" << 0 << none;
        QTest::newRow("qq empty cdlist") << "qq" << 200 << QByteArray(R"({"response":{"code":0,"cdlist":[]}})")
                                         << false << "歌单不存在" << "d1" << "" << 0 << none;
        QTest::newRow("qq not JSON") << "qq" << 200 << QByteArray("nope") << false << "响应格式错误" << "d1" << ""
                                     << 0 << none;

        // The reply's "k9" replaces the requested "k1". An entry with a title but no name is
        // dropped, which leaves a count of 1 despite the declared 4.
        QTest::newRow("kugou, reply's own id")
            << "kugou" << 200
            << QByteArray(R"({"response":{"code":0,"listid":"k9","name":" K ","songnum":4,)"
                          R"("songlist":[{"name":"T","singer":[{"name":"X"}]},{"title":"no name"}]}})")
            << true << "" << "k9" << "K" << 1 << QStringList{QStringLiteral("T|X")};
        // An empty listid keeps the requested "k1", and without any songs the declared 4 is the
        // count.
        QTest::newRow("kugou, declared count and requested id")
            << "kugou" << 200 << QByteArray(R"({"response":{"code":0,"listid":"","songnum":4}})") << true << ""
            << "k1" << "" << 4 << none;
        // With no response object, the error text at the root is the message.
        QTest::newRow("kugou root error") << "kugou" << 200 << QByteArray(R"({"error":"blocked"})") << false
                                          << "blocked" << "k1" << "" << 0 << none;
        // Once there is a response object its code makes the message, and the root's "e" goes
        // unused.
        QTest::newRow("kugou code 3") << "kugou" << 200 << QByteArray(R"({"response":{"code":3},"error":"e"})")
                                      << false << "拉取歌单失败 (code=3)" << "k1" << "" << 0 << none;

        // A name alone is enough for success; the id stays the requested one and the count is 0.
        QTest::newRow("qishui name only") << "qishui" << 200 << QByteArray(R"({"data":{"name":" Q "}})") << true << ""
                                          << "q1" << "Q" << 0 << none;
        QTest::newRow("qishui with tracks")
            << "qishui" << 200
            << QByteArray(R"({"data":{"playlist_id":"q2","songlist":[{"name":"A","singer":[{"name":"B"}]}]}})")
            << true << "" << "q2" << "" << 1 << QStringList{QStringLiteral("A|B")};
        QTest::newRow("qishui message") << "qishui" << 200 << QByteArray(R"({"message":"m"})") << false << "m" << "q1"
                                        << "" << 0 << none;
        QTest::newRow("qishui not JSON") << "qishui" << 200 << QByteArray("x") << false << "响应格式错误" << "q1"
                                         << "" << 0 << none;
    }

    void previews()
    {
        QFETCH(QString, source);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, trackCount);
        QFETCH(QStringList, tracks);
        // The wildcard answers whichever preview address is asked for, so a wrong address shows up
        // in the comparison with target further down and not as an unanswered route.
        m_service.on("GET", QStringLiteral("/loser/*"), FakeResponse::text(body, status, "application/json"));

        ApiClient client;
        Preview p;
        QString target;
        // netease takes a number as its id, the other three a string.
        if (source == QLatin1String("netease")) {
            client.fetchNeteasePlaylist(77, p.callback<ApiClient::NeteasePlaylistInfo>());
            target = QStringLiteral("/loser/netease/playlist/track/all?id=77");
        } else if (source == QLatin1String("qq")) {
            client.fetchQqPlaylist(QStringLiteral("d1"), p.callback<ApiClient::QqPlaylistInfo>());
            target = QStringLiteral("/loser/qq/getSongListDetail?disstid=d1");
        } else if (source == QLatin1String("kugou")) {
            client.fetchKugouPlaylist(QStringLiteral("k1"), p.callback<ApiClient::KugouPlaylistInfo>());
            target = QStringLiteral("/loser/kugou/getSongListDetail?listid=k1");
        } else {
            client.fetchQishuiPlaylist(QStringLiteral("q1"), p.callback<ApiClient::QishuiPlaylistInfo>());
            target = QStringLiteral("/loser/qishui/getSongListDetail?playlist_id=q1");
        }
        QTRY_COMPARE_WITH_TIMEOUT(p.calls, 1, 10000);
        QCOMPARE(p.ok, ok);
        // Qt's text has more in it than the reason phrase, so only that part is looked for.
        if (message == QLatin1String("<transport>"))
            QVERIFY(p.message.contains(QLatin1String("Internal Server Error")));
        else
            QCOMPARE(p.message, message);
        QCOMPARE(p.id, id);
        QCOMPARE(p.name, name);
        QCOMPARE(p.trackCount, trackCount);
        QCOMPARE(p.tracks, tracks);

        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(QString::fromUtf8(sent.target), target);
        // netease expects the bare token here, the other sources the "Bearer " form.
        if (source == QLatin1String("netease"))
            QCOMPARE(sent.header("Authorization"), QByteArray("tk"));
        else
            QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tk"));
    }

    // ---- import stream

    void pullRequest_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<QString>("query");

        // The source's id travels under a different parameter name for each service, while the
        // target and token parameters are the same for all.
        QTest::newRow("qq into 5") << "qq" << "tk" << "" << "disstid=123&targetPlaylistId=5&token=tk";
        QTest::newRow("netease") << "netease" << "tk" << "" << "playlistId=123&targetPlaylistId=5&token=tk";
        QTest::newRow("kugou") << "kugou" << "tk" << "" << "listid=123&targetPlaylistId=5&token=tk";
        QTest::newRow("qishui, signed out") << "qishui" << "" << "" << "playlist_id=123&targetPlaylistId=5";
        // A name of nothing but spaces counts as no name, so the import goes to playlist 5.
        QTest::newRow("name of spaces") << "qq" << "tk" << "   " << "disstid=123&targetPlaylistId=5&token=tk";
        // A real name takes the place of the id: 5 is passed in this row too, yet targetPlaylistId
        // isn't sent.
        QTest::newRow("new name, trimmed") << "qq" << "tk" << " 新歌单 " << "disstid=123&targetPlaylistName=新歌单&token=tk";
    }

    void pullRequest()
    {
        QFETCH(QString, source);
        QFETCH(QString, token);
        QFETCH(QString, targetName);
        QFETCH(QString, query);
        TestSession::signIn(token);
        // The done event ends the import without an error, which leaves exactly one call in the
        // log to wait for.
        m_service.on("GET", QStringLiteral("/loser/:source/pull"),
                     FakeResponse::events({fakeSseEvent("done", "{}")}));
        ApiClient client;
        PullLog log;
        QVERIFY(client.pullExternalPlaylist(source, QStringLiteral("123"), 5, targetName, log.callbacks()));
        QTRY_COMPARE_WITH_TIMEOUT(log.calls.size(), 1, 10000);
        const FakeRequest sent = m_service.lastRequest();
        QCOMPARE(sent.path, QStringLiteral("/loser/%1/pull").arg(source));
        // Decoded in full so that the rows can write the Chinese name plainly. The comparison
        // covers the order of the parameters too.
        QCOMPARE(sent.query.toString(QUrl::FullyDecoded), query);
        QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
        // The token goes out twice, in the query and bare in the header; signed out, it is in
        // neither.
        QCOMPARE(sent.hasHeader("Authorization"), !token.isEmpty());
        if (!token.isEmpty())
            QCOMPARE(sent.header("Authorization"), token.toUtf8());
    }

    // The source becomes a segment of the request path, so only exact, known names may pass; "QQ"
    // is refused although "qq" is accepted.
    void unknownSourceIsRefused_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("other service") << "spotify";
        QTest::newRow("letter case") << "QQ";
        QTest::newRow("path segments") << "../../api/user";
        QTest::newRow("empty") << "";
    }

    void unknownSourceIsRefused()
    {
        QFETCH(QString, source);
        ApiClient client;
        PullLog log;
        // Refusal happens within the call: it returns null and has reported its error by then, so
        // the log is read without waiting.
        QCOMPARE(client.pullExternalPlaylist(source, QStringLiteral("1"), 5, QString(), log.callbacks()), nullptr);
        QCOMPARE(log.calls.size(), 1);
        QVERIFY(log.calls.at(0).startsWith(QLatin1String("error:")));
        // Lets pending events run, so that a request started by the call has a chance to show up
        // in the count.
        QCoreApplication::processEvents();
        QCOMPARE(m_service.requestCount(), 0);
    }

    void pullEvents_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("calls");

        const QByteArray track = fakeSseEvent("track", R"({"title":"T","status":"added"})");
        // After done, closing the stream is no error, but a track event that still arrives is
        // passed on.
        QTest::newRow("done then track: both, nothing more")
            << 200 << QList<QByteArray>{fakeSseEvent("done", R"({"total":3,"imported":1,"existed":1,"failed":1})"), track}
            << QStringList{QStringLiteral("summary:3/1/1/1"), QStringLiteral("track:T")};
        QTest::newRow("done without data") << 200 << QList<QByteArray>{"event: done\n\n"}
                                           << QStringList{QStringLiteral("summary:0/0/0/0")};
        // A stream that closes without done or error gets one final error after its tracks.
        QTest::newRow("closes after tracks") << 200 << QList<QByteArray>{track, track, track}
                                             << QStringList{QStringLiteral("track:T"), QStringLiteral("track:T"),
                                                            QStringLiteral("track:T"), QStringLiteral("error:连接已中断")};
        // An event without a name calls nothing. The error event is the final word, and the close
        // after it adds no second error.
        QTest::newRow("message events call nothing")
            << 200 << QList<QByteArray>{"data: {\"title\":\"x\"}\n\n", fakeSseEvent("error", R"({"message":"boom"})")}
            << QStringList{QStringLiteral("error:boom")};
        // An event counts only once an empty line ends it. This done is never delivered, so the
        // close is taken as an interruption.
        QTest::newRow("last event without its empty line")
            << 200 << QList<QByteArray>{"event: done\ndata: {}\n"} << QStringList{QStringLiteral("error:连接已中断")};
    }

    void pullEvents()
    {
        QFETCH(int, status);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, calls);
        FakeResponse stream = FakeResponse::events(pieces, 20);
        stream.status = status;
        m_service.on("GET", QStringLiteral("/loser/:source/pull"), stream);
        ApiClient client;
        PullLog log;
        QNetworkReply* reply = client.pullExternalPlaylist(QStringLiteral("qq"), QStringLiteral("1"), 5, QString(),
                                                           log.callbacks());
        // Waiting for the reply to be destroyed, not for a number of calls, means the log is
        // complete when compared and a surplus call is noticed. It also shows that the reply gets
        // deleted without the caller's help.
        QSignalSpy destroyed(reply, &QObject::destroyed);
        QVERIFY(destroyed.wait(10000));
        QCOMPARE(log.calls, calls);
    }

    void pullRecords()
    {
        // Each event leaves out some fields, so the checks below cover the defaults as well as the
        // values sent.
        m_service.on("GET", QStringLiteral("/loser/:source/pull"),
                     FakeResponse::events({fakeSseEvent("start", R"({"source":"qq","total":30,"targetPlaylistId":12,"targetPlaylistCreated":true})"),
                                           fakeSseEvent("progress", R"({"index":2,"total":30,"bytes":2.9})"),
                                           fakeSseEvent("track", R"({"index":1,"sourceId":"s","artist":"A","playlistAdded":1,"message":" m "})"),
                                           fakeSseEvent("done", "{}")}));
        ApiClient client;
        PullLog log;
        client.pullExternalPlaylist(QStringLiteral("qq"), QStringLiteral("1"), 5, QString(), log.callbacks());
        QTRY_COMPARE_WITH_TIMEOUT(log.calls.size(), 4, 10000);
        QCOMPARE(log.start.source, QStringLiteral("qq"));
        QCOMPARE(log.start.total, 30);
        QCOMPARE(log.start.targetPlaylistId, 12);
        QVERIFY(log.start.targetPlaylistCreated);
        QCOMPARE(log.progress.index, 2);
        // The fraction is cut off, not rounded: 2.9 becomes 2.
        QCOMPARE(log.progress.bytes, 2);
        QCOMPARE(log.progress.totalBytes, 0);
        // A missing percent reads as -1, while a missing totalBytes or musicId reads as 0.
        QCOMPARE(log.progress.percent, -1);
        QCOMPARE(log.track.sourceId, QStringLiteral("s"));
        QCOMPARE(log.track.musicId, 0);
        QVERIFY(!log.track.playlistAdded); // only the literal true
        QCOMPARE(log.track.message, QStringLiteral(" m "));
    }

    void abortBeforeAndAfterDone()
    {
        QPointer<FakeExchange> exchange;
        // The handler sends start and leaves the stream open, so nothing but the abort ends it.
        // The exchange is kept for the second round to write done.
        m_service.on("GET", QStringLiteral("/loser/:source/pull"), [&](FakeExchange* ex) {
            exchange = ex;
            ex->beginStream();
            ex->writeEvent("start", "{}");
        });
        ApiClient client;
        for (const bool afterDone : {false, true}) {
            PullLog log;
            QNetworkReply* reply = client.pullExternalPlaylist(QStringLiteral("qq"), QStringLiteral("1"), 5, QString(),
                                                               log.callbacks());
            // Waiting for start makes sure that the exchange of this round is in place before
            // anything is written to it.
            QTRY_COMPARE_WITH_TIMEOUT(log.calls.size(), 1, 10000);
            if (afterDone) {
                exchange->writeEvent("done", "{}");
                QTRY_COMPARE_WITH_TIMEOUT(log.calls.size(), 2, 10000);
            }
            // An abort reports its error before it returns, so the log is read right after it with
            // no wait.
            reply->abort();
            if (afterDone) {
                // Start and summary make 2, and the abort after done must add nothing. In the
                // other round the 2 are start and the abort's error.
                QCOMPARE(log.calls.size(), 2);
            } else {
                QCOMPARE(log.calls.size(), 2);
                QVERIFY(log.calls.at(1).startsWith(QLatin1String("error:")));
                // "error:" is 6 characters long, so a longer entry proves that there is a text
                // behind it.
                QVERIFY(log.calls.at(1).size() > 6);
            }
        }
    }

    // The request address carries the token in its query, and Qt's text for a failed reply quotes
    // the address. Neither the reported error nor anything logged meanwhile may show the token.
    void tokenNeverTravelsWithTheErrorText()
    {
        TestSession::signIn(QStringLiteral("s3cr3t-token"));
        m_service.on("GET", QStringLiteral("/loser/:source/pull"), FakeResponse::fail(404, QString()));
        QStringList logged;
        // A message handler is a plain function pointer and its lambda can't capture, so it
        // reaches the local list through a static pointer.
        static QStringList* sink = nullptr;
        sink = &logged;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { sink->append(m); });
        ApiClient client;
        PullLog log;
        QNetworkReply* reply = client.pullExternalPlaylist(QStringLiteral("qq"), QStringLiteral("1"), 5, QString(),
                                                           log.callbacks());
        QSignalSpy destroyed(reply, &QObject::destroyed);
        // The result is kept and checked only after the old handler is back. A failing QVERIFY
        // returns at once and would leave a handler installed that writes to a list already gone.
        const bool gone = destroyed.wait(10000);
        qInstallMessageHandler(previous);
        QVERIFY(gone);
        QCOMPARE(log.calls.size(), 1);
        // Makes sure the error is the one from the HTTP reply, so that the token check below looks
        // at the right text.
        QVERIFY2(log.calls.at(0).contains(QLatin1String("404")) || log.calls.at(0).contains(QLatin1String("Not Found")),
                 qPrintable(log.calls.at(0)));
        // Looks for the first part of the token only, so a shortened form is found too.
        QVERIFY2(!log.calls.at(0).contains(QLatin1String("s3cr3t")), qPrintable(log.calls.at(0)));
        for (const QString& line : logged)
            QVERIFY2(!line.contains(QLatin1String("s3cr3t")), qPrintable(line));
    }
};

// Supplies main(). The moc file is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestApiClientImports)
#include "tst_apiclientimports.moc"

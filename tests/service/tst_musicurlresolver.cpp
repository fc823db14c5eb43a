/*
 * Resolves music file addresses against a fake service and checks the link, status and error text
 * handed to the callback. Addresses that are not music file requests come straight back, while the
 * others cost a request whose link is joined to the service base and kept for a limited time. Time
 * is a plain number that the tests move by hand, so expiry is checked to the millisecond without
 * waiting. The service is reset before each test, which lets the tests compare absolute request
 * counts.
 */
#include "app/ApiBase.h"
#include "service/MusicUrlResolver.h"
#include "support/FakeMusicService.h"

#include <QtTest>

namespace {

// Records what a callback was given. The count tells an answer made inside resolve() from a later
// one, and from none at all.
struct Answer
{
    int calls = 0;
    bool ok = false;
    QUrl url;
    // Starts at -1 because 0 is a real answer, given for pass-through addresses and for failures
    // without an HTTP reply.
    int status = -1;
    QString error;

    // The returned function holds this object's address, so an Answer must stay in place and alive
    // while its resolution is pending.
    MusicUrlResolver::Callback callback()
    {
        return [this](bool o, const QUrl& u, int s, const QString& e) {
            ++calls;
            ok = o;
            url = u;
            status = s;
            error = e;
        };
    }
};

FakeResponse playable(const QString& link)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("url"), link}});
}

} // namespace

class TestMusicUrlResolver : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    // Milliseconds on the resolver's clock. It is not put back between tests, so tests move it
    // relative to its current value.
    qint64 m_now = 1'000'000;

    QUrl fileUrl(const QString& rest) const { return m_service.url(QStringLiteral("/api/music/file/") + rest); }

    // A resolver with the test's clock.
    std::unique_ptr<MusicUrlResolver> makeResolver()
    {
        auto r = std::make_unique<MusicUrlResolver>();
        // The clock reads the member on each call, so changing m_now affects a resolver that
        // already exists.
        r->setClock([this] { return m_now; });
        return r;
    }

    // Needs a fresh Answer: one whose count is already 1 would satisfy the wait at once. On a
    // timeout the macro leaves only this helper, and the caller's own checks still run.
    void resolveAndWait(MusicUrlResolver& resolver, const QUrl& url, Answer& answer)
    {
        resolver.resolve(url, nullptr, answer.callback());
        QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
    }

    void otherAddressesPassThrough_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/music/a.flac"));
        QTest::newRow("outside stream") << QUrl(QStringLiteral("https://radio.example/live?x=1"));
        // The path is matched with its letter case, so "/API/" is not taken for a music file
        // request.
        QTest::newRow("letter case of the path") << QUrl(QStringLiteral("http://h/API/music/file/1"));
    }

    void otherAddressesPassThrough()
    {
        QFETCH(QUrl, url);
        auto resolver = makeResolver();
        Answer a;
        resolver->resolve(url, nullptr, a.callback());
        QCOMPARE(a.calls, 1); // inside resolve()
        QVERIFY(a.ok);
        QCOMPARE(a.url, url);
        // No HTTP exchange took place, hence 0 rather than 200.
        QCOMPARE(a.status, 0);
        QVERIFY(a.error.isEmpty());
        QCOMPARE(m_service.requestCount(), 0);
    }

    void cacheHitAndExpiry()
    {
        m_service.on("GET", QStringLiteral("/api/music/file/:id"), playable(QStringLiteral("/audio/7.flac")));
        auto resolver = makeResolver();
        const QUrl url = fileUrl(QStringLiteral("7?quality=sq"));

        Answer first;
        resolveAndWait(*resolver, url, first);
        QVERIFY(first.ok);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.url, m_service.url(QStringLiteral("/audio/7.flac")));
        const FakeRequest sent = m_service.lastRequest();
        // Asks caches on the way not to keep the reply, which leaves the lifetime of a link to the
        // resolver.
        QCOMPARE(sent.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("quality")), QStringLiteral("sq"));

        // The last millisecond in which the entry counts: stored at T, it is asked for at T +
        // lifetime - 1.
        m_now += MusicUrlResolver::kCacheLifetimeMs - 1;
        Answer hit;
        resolver->resolve(url, nullptr, hit.callback());
        // A hit is answered before resolve() returns, and with the status of the original reply.
        QCOMPARE(hit.calls, 1);
        QVERIFY(hit.ok);
        QCOMPARE(hit.url, first.url);
        QCOMPARE(hit.status, 200);
        QCOMPARE(m_service.requestCount(), 1);

        // Another quality is another key.
        Answer otherQuality;
        resolveAndWait(*resolver, fileUrl(QStringLiteral("7?quality=hq")), otherQuality);
        QCOMPARE(m_service.requestCount(), 2);

        m_now += 1; // exactly at the expiry the entry no longer counts
        Answer expired;
        resolver->resolve(url, nullptr, expired.callback());
        // Nothing yet inside resolve() means the entry was not used and a request is under way.
        QCOMPARE(expired.calls, 0);
        QTRY_COMPARE_WITH_TIMEOUT(expired.calls, 1, 10000);
        QCOMPARE(m_service.requestCount(), 3);
    }

    void linkJoining_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected"); // "{base}" is the service base address

        QTest::newRow("leading slash") << "/media/a.mp3?sig=1" << "{base}/media/a.mp3?sig=1";
        QTest::newRow("no leading slash") << "media/a.mp3" << "{base}/media/a.mp3";
        QTest::newRow("https kept") << "https://cdn.example/a.mp3?t=2" << "https://cdn.example/a.mp3?t=2";
        QTest::newRow("http kept") << "http://cdn.example/a.mp3" << "http://cdn.example/a.mp3";
        // The scheme is recognised in either case; QUrl then writes it in lower case, which is why
        // the expected text differs from the link.
        QTest::newRow("upper-case scheme is absolute") << "HTTPS://cdn.example/a.mp3" << "https://cdn.example/a.mp3";
        // Only http and https count as absolute. Any other scheme is treated as a path below the
        // base, so a reply cannot point the player at a local file.
        QTest::newRow("other scheme is joined") << "file:///etc/passwd" << "{base}/file:///etc/passwd";
    }

    void linkJoining()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        // A base with a path of its own shows that links are appended to the whole base. Ordinary
        // URL resolution would let "/media/a.mp3" replace "/prefix".
        Theme::setApiBase(m_service.baseUrl().toString() + QStringLiteral("/prefix"));
        m_service.on("GET", QStringLiteral("/prefix/api/music/file/:id"), playable(link));
        auto resolver = makeResolver();
        Answer a;
        resolveAndWait(*resolver, m_service.url(QStringLiteral("/prefix/api/music/file/3")), a);
        // Put back before the first check, because a failing check returns at once and later tests
        // would inherit the prefix.
        Theme::setApiBase(m_service.baseUrl().toString());
        QVERIFY(a.ok);
        expected.replace(QLatin1String("{base}"), m_service.baseUrl().toString() + QStringLiteral("/prefix"));
        QCOMPARE(a.url, QUrl(expected, QUrl::TolerantMode));
        QVERIFY(a.url.scheme() == QLatin1String("http") || a.url.scheme() == QLatin1String("https"));
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "<transport>": Qt's text for the failure

        QTest::newRow("403 with message") << 403 << QByteArray(R"({"success":false,"message":"仅限会员"})")
                                          << QStringLiteral("仅限会员");
        QTest::newRow("500 empty body") << 500 << QByteArray() << QStringLiteral("<transport>");
        // Only the JSON boolean true is success; the string "true" fails although a usable url
        // comes with it.
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","data":{"url":"/a"}})")
                                         << QStringLiteral("播放地址解析失败");
        QTest::newRow("not json") << 200 << QByteArray("<html/>") << QStringLiteral("播放地址解析失败");
        // Success without a link is still a failure, and with no message from the service the
        // resolver's own text is used.
        QTest::newRow("empty url") << 200 << QByteArray(R"({"success":true,"data":{"url":""}})")
                                   << QStringLiteral("播放地址解析失败");
        QTest::newRow("refused with message") << 200 << QByteArray(R"({"success":false,"message":"下架"})")
                                              << QStringLiteral("下架");
    }

    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_service.on("GET", QStringLiteral("/api/music/file/:id"),
                     FakeResponse::text(body, status, QByteArrayLiteral("application/json")));
        auto resolver = makeResolver();
        const QUrl url = fileUrl(QStringLiteral("9"));
        Answer a;
        // Has to be registered before the call. Qt Test also fails the row if the warning never
        // appears, so this checks the logging too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[music-url\\] 解析音质地址失败:")));
        resolveAndWait(*resolver, url, a);
        QVERIFY(!a.ok);
        // A failure hands back the address that was asked for, not an empty one.
        QCOMPARE(a.url, url);
        // The HTTP status is kept even when the body is the reason for the failure, so a refusal
        // sent with 200 reports 200.
        QCOMPARE(a.status, status);
        // Qt's wording may vary, so the text only has to be present and must not be a raw JSON
        // body.
        if (error == QLatin1String("<transport>"))
            QVERIFY(!a.error.isEmpty() && !a.error.startsWith(QLatin1Char('{')));
        else
            QCOMPARE(a.error, error);
    }

    void connectionFailureAndTimeout()
    {
        FakeMusicService gone;
        QVERIFY(gone.listen());
        // The address is taken while the service listens; once it is closed, nothing answers on
        // that port and the connection is refused.
        const QUrl refusedUrl = gone.url(QStringLiteral("/api/music/file/1"));
        gone.close();
        m_service.on("GET", QStringLiteral("/api/music/file/:id"), FakeResponse::never());

        auto resolver = makeResolver();
        resolver->setTransferTimeoutMs(200);
        // Each call covers one warning, and two failures follow.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[music-url\\]")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[music-url\\]")));
        Answer refused;
        resolveAndWait(*resolver, refusedUrl, refused);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.status, 0);
        QVERIFY(!refused.error.isEmpty());

        Answer stalled;
        // The service never answers this one, so only the 200 ms transfer timeout can end it.
        resolver->resolve(fileUrl(QStringLiteral("1")), nullptr, stalled.callback());
        QTRY_COMPARE_WITH_TIMEOUT(stalled.calls, 1, 10000);
        QVERIFY(!stalled.ok);
        QCOMPARE(stalled.status, 0);
    }

    void failureKeepsTheEarlierEntry()
    {
        m_service.onSequence("GET", QStringLiteral("/api/music/file/:id"),
                             {playable(QStringLiteral("/audio/first.mp3")), FakeResponse::fail(503, QStringLiteral("忙"))});
        auto resolver = makeResolver();
        const QUrl url = fileUrl(QStringLiteral("5"));
        Answer first;
        resolveAndWait(*resolver, url, first);
        QVERIFY(first.ok);

        const qint64 start = m_now;
        // Exactly one lifetime later the entry no longer counts, so the second reply of the
        // sequence, the 503, is used.
        m_now += MusicUrlResolver::kCacheLifetimeMs; // expired: asks again, and fails
        Answer failed;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[music-url\\]")));
        resolveAndWait(*resolver, url, failed);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error, QStringLiteral("忙"));

        // Turning the clock back makes the entry valid again if it still exists. Had the expired
        // lookup or the failure removed it, there would be no answer inside resolve().
        m_now = start + 1; // the entry from the success is still there
        Answer hit;
        resolver->resolve(url, nullptr, hit.callback());
        QCOMPARE(hit.calls, 1);
        QCOMPARE(hit.url, first.url);
    }

    void destroyedContextGetsNoCallback()
    {
        QPointer<FakeExchange> pending;
        // Keeps the exchange open without answering, so the test chooses when the reply comes.
        m_service.on("GET", QStringLiteral("/api/music/file/:id"), [&](FakeExchange* ex) { pending = ex; });
        auto resolver = makeResolver();
        auto* context = new QObject;
        Answer a;
        resolver->resolve(fileUrl(QStringLiteral("2")), context, a.callback());
        // The request must have reached the service before the context goes; otherwise there would
        // be no exchange to answer.
        QTRY_VERIFY_WITH_TIMEOUT(pending, 10000);
        delete context;
        pending->respond(playable(QStringLiteral("/a.mp3")));
        // A later resolution through the same resolver finishes after the first reply.
        m_service.on("GET", QStringLiteral("/api/music/file/:id"), playable(QStringLiteral("/b.mp3")));
        Answer later;
        // Another id, so this needs a request of its own. Waiting for it gives the first reply
        // time to arrive, and a count of 0 then means dropped rather than late.
        resolveAndWait(*resolver, fileUrl(QStringLiteral("4")), later);
        QVERIFY(later.ok);
        QCOMPARE(a.calls, 0);
    }
};

QTEST_MAIN(TestMusicUrlResolver)
#include "tst_musicurlresolver.moc"

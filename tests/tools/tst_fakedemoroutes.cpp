#include "app/ApiBase.h"
#include "service/ApiClient.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeMembershipRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"
#include "support/FakeNotificationFeed.h"
#include "support/QrReader.h"
#include "support/TestSession.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>

namespace {

struct Fetched
{
    bool done = false;
    int status = 0;
    QByteArray body;
    qint64 elapsedMs = 0;
};

// A GET through Qt's network stack, answered into the returned record.
std::shared_ptr<Fetched> fetch(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& range = {})
{
    auto out = std::make_shared<Fetched>();
    QNetworkRequest request(url);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, out, clock] {
        out->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out->body = reply->readAll();
        out->elapsedMs = clock->elapsed();
        out->done = true;
        reply->deleteLater();
    });
    return out;
}

QList<int> idsOf(const QVariantMap& data)
{
    QList<int> ids;
    for (const QVariant& item : data.value(QStringLiteral("items")).toList())
        ids << item.toMap().value(QStringLiteral("id")).toInt();
    return ids;
}

QList<int> range(int from, int downTo)
{
    QList<int> ids;
    for (int id = from; id >= downTo; --id)
        ids << id;
    return ids;
}

} // namespace

// The standalone server's membership, notification and slow-audio demo
// routes answer the client as the real service would.
class TestFakeDemoRoutes : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    FakeNotificationFeed m_feed{30, 6, QDateTime(QDate(2026, 3, 4), QTime(12, 0))};
    QList<QJsonObject> m_orders;
    QNetworkAccessManager m_manager;

    QVariantMap order(int planId, const QString& payType)
    {
        ApiClient client;
        QVariantMap answer;
        bool done = false;
        bool ok = false;
        client.createVipPayOrder(planId, payType, [&](bool success, const QString&, const QVariantMap& data) {
            ok = success;
            answer = data;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000) || !ok)
            return {};
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        FakeAccountRoutes::install(m_service);
        FakeMembershipRoutes::install(m_service, [this](const QJsonObject&, const QJsonObject& o) { m_orders << o; });
        m_feed.install(m_service);
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init() { TestSession::signIn(QString::fromLatin1(FakeAccountRoutes::kToken)); }

    // Each plan answers in its own form; a picture reads back as the order text.
    void ordersByPlan_data()
    {
        QTest::addColumn<int>("planId");
        QTest::addColumn<QString>("payType");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("image");
        QTest::newRow("qrcode") << 1 << "alipay" << QStringList{"qrcode"} << "";
        QTest::newRow("payurl") << 2 << "wxpay" << QStringList{"payurl"} << "";
        QTest::newRow("payurl2") << 3 << "alipay" << QStringList{"payurl2"} << "";
        QTest::newRow("img") << 4 << "wxpay" << QStringList{"img"} << "normal";
        QTest::newRow("slow img") << 5 << "alipay" << QStringList{"img"} << "slow";
        QTest::newRow("broken img") << 6 << "wxpay" << QStringList{"img", "qrcode"} << "broken";
    }
    void ordersByPlan()
    {
        QFETCH(int, planId);
        QFETCH(QString, payType);
        QFETCH(QStringList, keys);
        QFETCH(QString, image);
        m_orders.clear();
        const QVariantMap answer = order(planId, payType);
        QStringList answered = answer.keys();
        answered.sort();
        QCOMPARE(answered, keys);
        QCOMPARE(m_orders.size(), 1);
        QCOMPARE(m_orders.first().toVariantMap(), answer);

        const QString key = keys.last() == QLatin1String("img") ? QStringLiteral("img") : keys.first();
        const QRegularExpression form(QStringLiteral("^https://example\\.invalid/pay/%1/\\d+\\?plan=%2&key=%3$")
                                          .arg(payType)
                                          .arg(planId)
                                          .arg(key));
        if (image.isEmpty()) {
            QVERIFY2(form.match(answer.value(key).toString()).hasMatch(), qPrintable(answer.value(key).toString()));
            return;
        }
        const QUrl picture(answer.value(QStringLiteral("img")).toString());
        QCOMPARE(picture.host(), QStringLiteral("127.0.0.1"));
        const auto got = fetch(m_manager, picture);
        QTRY_VERIFY_WITH_TIMEOUT(got->done, 15000);
        QCOMPARE(got->status, 200);
        const QImage decoded = QImage::fromData(got->body);
        if (image == QLatin1String("broken")) {
            QVERIFY(decoded.isNull());
            QVERIFY(form.match(answer.value(QStringLiteral("qrcode")).toString()).hasMatch());
            return;
        }
        QVERIFY(!decoded.isNull());
        if (image == QLatin1String("slow"))
            // (the server's coarse timer may fire up to 5 % early)
            QVERIFY2(got->elapsedMs >= FakeMembershipRoutes::kSlowImageMs * 9 / 10, qPrintable(QString::number(got->elapsedMs)));
        if (QrReader::zbarimg().isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QVERIFY(form.match(QString::fromUtf8(QrReader::decode(decoded))).hasMatch());
    }

    void orderRefusals()
    {
        QVERIFY(order(99, QStringLiteral("alipay")).isEmpty()); // no such plan
        QVERIFY(order(1, QStringLiteral("cash")).isEmpty());    // no such pay type
        // Without the demo token.
        QNetworkRequest post(m_service.url(QStringLiteral("/api/vip/pay/create")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = m_manager.post(post, R"({"pricingId":1,"payType":"alipay"})");
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
        reply->deleteLater();
        // An order never made has no picture.
        const auto got = fetch(m_manager, m_service.url(QStringLiteral("/api/demo/vip/qr/999.png")));
        QTRY_VERIFY_WITH_TIMEOUT(got->done, 10000);
        QCOMPARE(got->status, 404);
    }

    // Pages newest first, by "since" and "before", then read marks.
    void notificationPagesAndReadMarks()
    {
        ApiClient client;
        QList<QVariantMap> pages;
        const auto collect = [&pages](bool ok, const QString&, const QVariantMap& data) {
            pages << (ok ? data : QVariantMap{{QStringLiteral("failed"), true}});
        };
        client.fetchNotifications(0, 0, 0, collect);
        client.fetchNotifications(0, 11, 20, collect);
        client.fetchNotifications(25, 0, 20, collect);
        client.fetchNotifications(20, 25, 2, collect);
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 4, 10000);
        QCOMPARE(idsOf(pages.at(0)), range(30, 11));
        QCOMPARE(pages.at(0).value(QStringLiteral("hasMore")).toBool(), true);
        QCOMPARE(pages.at(0).value(QStringLiteral("unread")).toInt(), 6);
        QCOMPARE(idsOf(pages.at(1)), range(10, 1));
        QCOMPARE(pages.at(1).value(QStringLiteral("hasMore")).toBool(), false);
        QCOMPARE(idsOf(pages.at(2)), range(30, 26));
        QCOMPARE(idsOf(pages.at(3)), range(24, 23));
        QCOMPARE(pages.at(3).value(QStringLiteral("hasMore")).toBool(), true);
        const QVariantMap newest = pages.at(0).value(QStringLiteral("items")).toList().first().toMap();
        QCOMPARE(newest.value(QStringLiteral("read")).toBool(), false);
        QCOMPARE(newest.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2026-03-04 12:00:00"));

        QList<int> unread;
        const auto count = [&unread](bool ok, const QString&, const QVariantMap& data) {
            unread << (ok ? data.value(QStringLiteral("unread")).toInt() : -1);
        };
        client.markNotificationsRead({30, 1}, count); // 1 was read already
        QTRY_COMPARE_WITH_TIMEOUT(unread, QList<int>{5}, 10000);
        client.markNotificationsRead({}, count);
        QTRY_COMPARE_WITH_TIMEOUT(unread, (QList<int>{5, 0}), 10000);
        QCOMPARE(m_feed.unread(), 0);

        TestSession::signIn(QString());
        bool refused = false;
        client.fetchNotifications(0, 0, 0, [&](bool ok, const QString&, const QVariantMap&) { refused = !ok; });
        QTRY_VERIFY_WITH_TIMEOUT(refused, 10000);
    }

    // The stream opens with "ready", then carries every pushed notification.
    void streamReadyThenMessages()
    {
        ApiClient client;
        QList<int> ready;
        QList<QVariantMap> messages;
        QNetworkReply* stream = client.streamNotifications([&](int unread, int latestId) { ready << unread << latestId; },
                                                           [&](const QVariantMap& item) { messages << item; });
        const int latest = m_feed.items().last().value(QStringLiteral("id")).toInt();
        QTRY_COMPARE_WITH_TIMEOUT(ready, (QList<int>{m_feed.unread(), latest}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_feed.openStreams(), 1, 10000);

        m_feed.push(QStringLiteral("直接推送"), QStringLiteral("正文"));
        const auto pushed = fetch(m_manager, m_service.url(QStringLiteral("/api/demo/notifications/push")));
        QTRY_VERIFY_WITH_TIMEOUT(pushed->done, 10000);
        QCOMPARE(pushed->status, 404); // a GET is not the push route
        QNetworkRequest post(m_service.url(QStringLiteral("/api/demo/notifications/push")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* viaRoute = m_manager.post(post, R"({"title":"经由路由","body":""})");
        connect(viaRoute, &QNetworkReply::finished, viaRoute, &QObject::deleteLater);

        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
        QCOMPARE(messages.at(0).value(QStringLiteral("id")).toInt(), latest + 1);
        QCOMPARE(messages.at(0).value(QStringLiteral("title")).toString(), QStringLiteral("直接推送"));
        QCOMPARE(messages.at(0).value(QStringLiteral("read")).toBool(), false);
        QCOMPARE(messages.at(1).value(QStringLiteral("id")).toInt(), latest + 2);
        QCOMPARE(messages.at(1).value(QStringLiteral("title")).toString(), QStringLiteral("经由路由"));
        stream->abort();
        stream->deleteLater();

        ApiClient fresh;
        QList<int> first;
        fresh.fetchNotifications(0, 0, 2, [&](bool, const QString&, const QVariantMap& data) { first = idsOf(data); });
        QTRY_COMPARE_WITH_TIMEOUT(first, (QList<int>{latest + 2, latest + 1}), 10000);
    }

    // The slow mode spreads the whole body over the time asked; ranges still work.
    void slowAudioTrickles()
    {
        FakeMusicService slow;
        FakeMusicCatalogue::installAudio(slow, 1500);
        QVERIFY(slow.listen());
        const FakeMusicCatalogue::Track track = FakeMusicCatalogue::tracks().first();
        const QUrl url = slow.url(QStringLiteral("/api/demo/audio/%1.wav").arg(track.id));
        const auto whole = fetch(m_manager, url);
        const auto part = fetch(m_manager, url, "bytes=0-99");
        QTRY_VERIFY_WITH_TIMEOUT(whole->done && part->done, 20000);
        QCOMPARE(whole->body, FakeMusicCatalogue::sineWav(track.frequencyHz, track.durationSec * 1000));
        QVERIFY2(whole->elapsedMs >= 1200, qPrintable(QString::number(whole->elapsedMs)));
        QCOMPARE(part->status, 206);
        QCOMPARE(part->body, whole->body.left(100));
    }
};

QTEST_MAIN(TestFakeDemoRoutes)
#include "tst_fakedemoroutes.moc"

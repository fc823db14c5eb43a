/*
 * Checks the protocol text for a null reply and for a finished reply fetched from a local fake
 * server.
 */
#include "shell/HttpProtocolLabel.h"
#include "support/FakeMusicService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

class TestHttpProtocolLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels()
    {
        QCOMPARE(httpProtocolLabel(nullptr), QStringLiteral("未知"));

        FakeMusicService service;
        QVERIFY(service.listen());
        service.on("GET", QStringLiteral("/x"), FakeResponse::ok());
        QNetworkAccessManager manager;
        QScopedPointer<QNetworkReply> reply(manager.get(QNetworkRequest(service.url(QStringLiteral("/x")))));
        // The spy connects before the event loop runs, so it cannot miss the signal. The label is
        // read only after the reply has finished.
        QSignalSpy finished(reply.data(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(httpProtocolLabel(reply.data()), QStringLiteral("HTTP/1.x"));
    }
};

QTEST_MAIN(TestHttpProtocolLabel)
#include "tst_httpprotocollabel.moc"

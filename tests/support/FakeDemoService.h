#pragma once

#include "support/FakeMusicService.h"
#include "support/FakeNotificationFeed.h"
#include "support/FakeTlsFront.h"
#include "support/FakeTogetherRoom.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

// The standalone fake service's whole demo on 127.0.0.1: the catalogue, the
// signed-in library, the account routes, membership orders, notifications,
// listen-together rooms (one "demo" room to join), the update check, and the
// outside hosts (GitHub and the CDN), played by a TLS address in front of the
// same server. The demo's music-source manifest names its repository there and
// that repository meets every requirement of the source check, so a program
// pointed at outsideOrigin() (trusting authorityFile()) keeps the demo as its
// music source.
class FakeDemoService : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int slowAudioSeconds = 0;   // spread each audio body over this long
        // "500": every audio body answers 500; "close": the connection
        // closes about 1.5 s into the audio; empty: the audio works.
        QString failAudio;
        int notifyEverySeconds = 0; // push a notification this often
        QString offeredVersion;     // offered as an update, with package and changelog
    };

    FakeDemoService();
    explicit FakeDemoService(const Options& options, QObject* parent = nullptr);

    // Listens on `port` (0: any free one); the rooms and the outside host
    // take free ports. False, with `error`, when a server cannot start.
    bool listen(quint16 port, QString* error = nullptr);

    FakeMusicService& service() { return m_service; }
    QUrl baseUrl() const { return m_service.baseUrl(); }
    // "https://127.0.0.1:<port>"; the plain base address when no
    // certificate could be made (openssl missing).
    QUrl outsideOrigin() const { return m_outsideOrigin; }
    // The PEM file of the authority behind the outside host's certificate;
    // empty without one.
    QString authorityFile() const { return m_authorityFile; }

Q_SIGNALS:
    void orderMade(const QJsonObject& request, const QJsonObject& order);
    void notificationPushed(const QJsonObject& item);

private:
    bool listenOutside(QString* warning);

    Options m_options;
    FakeMusicService m_service;
    FakeNotificationFeed m_notifications;
    FakeTogetherRoom m_rooms;
    FakeTlsFront m_outside;
    QTimer m_notifyTimer;
    QTemporaryDir m_files;
    QUrl m_outsideOrigin;
    QString m_authorityFile;
    int m_pushed = 0;
};

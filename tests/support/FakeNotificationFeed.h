#pragma once

#include "support/FakeMusicService.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The signed-in demo user's notifications, kept in memory by the standalone
// fake service: pages of the list (newest first, "since" and "before" ids,
// "limit" up to kMaxLimit), read marks (an empty id list marks all), and the
// live stream, which opens with a "ready" event and then carries a "message"
// event for every notification pushed while it is open. Needs the demo token.
class FakeNotificationFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultLimit = 20;
    static constexpr int kMaxLimit = 50;

    // `count` demo notifications with ids 1..count, one every 37 minutes back
    // from `now`; the newest `unread` of them unread.
    explicit FakeNotificationFeed(int count = 30, int unread = 6,
                                  const QDateTime& now = QDateTime::currentDateTime(), QObject* parent = nullptr);

    // Routes: GET/POST under /api/user/notifications (list, "read", "stream"),
    // and POST /api/demo/notifications/push {"title", "body"} to push a
    // message from outside (no token needed).
    void install(FakeMusicService& service);

    // Stores a new unread notification and sends it to every open stream.
    QJsonObject push(const QString& title, const QString& body);

    QList<QJsonObject> items() const { return m_items; } // oldest first
    int unread() const;
    int openStreams() const;

Q_SIGNALS:
    void pushed(const QJsonObject& item);

private:
    QJsonObject page(const FakeRequest& request) const;
    QJsonObject markRead(const QJsonObject& body);

    QList<QJsonObject> m_items; // ids ascending
    QList<QPointer<FakeExchange>> m_streams;
};

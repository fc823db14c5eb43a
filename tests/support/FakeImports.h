#pragma once

#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>

// Scripted outside-playlist imports: the import stream ("/loser/:source/pull")
// held open for a test, which writes its events one by one and ends it as the
// case needs (with "done", with "error", or by closing it early), and preview
// answers built from a name and a number of songs.
class FakeImports : public QObject
{
    Q_OBJECT
public:
    // Installs the route on `service` (newest route wins).
    explicit FakeImports(FakeMusicService& service, QObject* parent = nullptr);

    // The running pull's exchange, or null before the request / after it ended.
    FakeExchange* exchange() const { return m_exchange; }
    FakeRequest request() const { return m_request; }
    int pulls() const { return m_pulls; }
    // The client went away (aborted or finished reading).
    bool clientGone() const { return m_gone; }

    void start(int total);
    void track(const QString& title, const QString& status);
    // A negative percent leaves the member out.
    void progress(int percent);
    void done(int total, int imported, int existed, int failed);
    // An empty message leaves the member out.
    void error(const QString& message);
    // Ends the stream without a final event.
    void close();

    // Tracks of a preview: {"name": title, and the artist under `artistsKey`}.
    static QJsonArray songs(int count, const QString& artistsKey = QStringLiteral("singer"));
    // A QQ preview of that name and declared count.
    static FakeResponse qqPreview(const QString& name, int declared, const QJsonArray& songs);

private:
    void event(const QByteArray& name, const QJsonObject& data);

    QPointer<FakeExchange> m_exchange;
    FakeRequest m_request;
    int m_pulls = 0;
    bool m_gone = false;
};

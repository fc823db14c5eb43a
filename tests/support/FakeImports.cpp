/*
 * Holds the latest pull request open as an event stream and lets a test push events into it. The
 * route handler stores the exchange and its request, then opens the stream; the public calls build
 * JSON and pass it through one writer. That writer drops events while no exchange is held, so a
 * test has to wait for a pull before scripting it. Finishing lets go of the exchange.
 */
#include "support/FakeImports.h"

#include <QJsonDocument>

FakeImports::FakeImports(FakeMusicService& service, QObject* parent)
    : QObject(parent)
{
    // The service keeps the handler and may outlive this object, so the handler checks a guarded
    // pointer and answers 500 once the object is gone.
    QPointer<FakeImports> self(this);
    service.on("GET", QStringLiteral("/loser/:source/pull"), [self](FakeExchange* ex) {
        if (!self) {
            ex->respond(FakeResponse::fail(500, QStringLiteral("no stream")));
            return;
        }
        self->m_exchange = ex;
        self->m_request = ex->request();
        self->m_gone = false;
        ++self->m_pulls;
        QObject::connect(ex, &FakeExchange::clientGone, self, [self] { self->m_gone = true; });
        ex->beginStream();
    });
}

void FakeImports::event(const QByteArray& name, const QJsonObject& data)
{
    if (m_exchange)
        m_exchange->writeEvent(name, QJsonDocument(data).toJson(QJsonDocument::Compact));
}

void FakeImports::start(int total)
{
    event("start", {{QStringLiteral("source"), m_request.params.value(QStringLiteral("source"))},
                    {QStringLiteral("total"), total},
                    {QStringLiteral("targetPlaylistId"), 1},
                    {QStringLiteral("targetPlaylistCreated"), false}});
}

void FakeImports::track(const QString& title, const QString& status)
{
    event("track", {{QStringLiteral("title"), title}, {QStringLiteral("status"), status}});
}

void FakeImports::progress(int percent)
{
    QJsonObject data{{QStringLiteral("index"), 1}, {QStringLiteral("total"), 1}};
    // Zero is a real value and is sent; progress(-1) sends just index and total.
    if (percent >= 0)
        data.insert(QStringLiteral("percent"), percent);
    event("progress", data);
}

void FakeImports::done(int total, int imported, int existed, int failed)
{
    event("done", {{QStringLiteral("total"), total}, {QStringLiteral("imported"), imported},
                   {QStringLiteral("existed"), existed}, {QStringLiteral("failed"), failed}});
    close();
}

void FakeImports::error(const QString& message)
{
    QJsonObject data;
    if (!message.isEmpty())
        data.insert(QStringLiteral("message"), message);
    event("error", data);
    close();
}

void FakeImports::close()
{
    // Clearing the pointer makes later events no-ops and a second close harmless.
    if (m_exchange)
        m_exchange->finish();
    m_exchange = nullptr;
}

QJsonArray FakeImports::songs(int count, const QString& artistsKey)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("歌曲 %1").arg(i)},
                                {artistsKey, QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("歌手")}}}}});
    return list;
}

FakeResponse FakeImports::qqPreview(const QString& name, int declared, const QJsonArray& songs)
{
    // The declared count is not compared with the list, so declared 5 with 2 songs yields a
    // preview that lists fewer than it claims.
    return FakeResponse::json(QJsonObject{
        {QStringLiteral("response"),
         QJsonObject{{QStringLiteral("code"), 0},
                     {QStringLiteral("cdlist"), QJsonArray{QJsonObject{{QStringLiteral("dissname"), name},
                                                                       {QStringLiteral("songnum"), declared},
                                                                       {QStringLiteral("songlist"), songs}}}}}}});
}

/*
 * Produces the server-sent events of a separation stream as text and registers the stem files
 * those events point at. The event builders keep no state: a test joins their results in the order
 * it wants to send them. `chunk` and `done` only write URLs under `prefix`; each file is answered
 * once the test calls `serve` with the same path.
 */
#include "support/FakeStemRoutes.h"

#include "support/FakeMusicService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray FakeStemRoutes::queued(const QString& jobId, int queuePosition)
{
    return fakeSseEvent("queued", compact({{QStringLiteral("jobId"), jobId}, {QStringLiteral("queuePosition"), queuePosition}}));
}

QByteArray FakeStemRoutes::meta(int totalChunks)
{
    return fakeSseEvent("meta", compact({{QStringLiteral("totalChunks"), totalChunks}}));
}

QByteArray FakeStemRoutes::chunk(const QByteArray& indexJson, double startSec, double endSec, int totalChunks,
                                 const QString& prefix)
{
    // Quotes are dropped for the file names only. An `indexJson` of "3" in quotes gives
    // vocals-3.mp3, while the event still carries the index as text.
    const QString index = QString::fromUtf8(indexJson).remove(QLatin1Char('"'));
    QJsonObject o{{QStringLiteral("startSec"), startSec},
                  {QStringLiteral("endSec"), endSec},
                  {QStringLiteral("totalChunks"), totalChunks},
                  {QStringLiteral("vocalsUrl"), QStringLiteral("%1/vocals-%2.mp3").arg(prefix, index)},
                  {QStringLiteral("accompanimentUrl"), QStringLiteral("%1/accompaniment-%2.mp3").arg(prefix, index)}};
    // The index goes in as raw JSON, so a test can send text or huge numbers.
    QByteArray body = compact(o);
    // Takes off the closing brace so that the index can follow as a last member: {"endSec":8}
    // becomes {"endSec":8,"index":3}. The leading comma is right because the object already has
    // members.
    body.chop(1);
    body += ",\"index\":" + indexJson + "}";
    return fakeSseEvent("chunk", body);
}

QByteArray FakeStemRoutes::chunk(int index, double startSec, double endSec, int totalChunks, const QString& prefix)
{
    return chunk(QByteArray::number(index), startSec, endSec, totalChunks, prefix);
}

QByteArray FakeStemRoutes::done(bool withFiles, const QString& prefix)
{
    if (!withFiles)
        return fakeSseEvent("done", "{}");
    return fakeSseEvent("done", compact({{QStringLiteral("vocalsUrl"), prefix + QStringLiteral("/full-vocals.mp3")},
                                         {QStringLiteral("accompanimentUrl"),
                                          prefix + QStringLiteral("/full-accompaniment.mp3")}}));
}

QByteArray FakeStemRoutes::error(const QString& message)
{
    return fakeSseEvent("error", compact({{QStringLiteral("message"), message}}));
}

void FakeStemRoutes::serve(FakeMusicService& service, const QString& path, const QByteArray& body, Delivery delivery)
{
    FakeResponse response = FakeResponse::text(body, 200, "audio/mpeg");
    if (delivery == Delivery::Chunked) {
        // The body moves into `chunks`, split in two: 5 bytes go out as 2 and 3. `mid` takes the
        // odd byte, so nothing is lost.
        response.body.clear();
        const qsizetype half = body.size() / 2;
        response.chunks = {body.left(half), body.mid(half)};
    } else if (delivery == Delivery::CutShort) {
        // A body of 10 bytes is cut after 9, so the client sees fewer bytes than were declared.
        response.closeAfter(body.size() - 1);
    }
    service.on("GET", path, response);
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>

class QNetworkReply;

// Line framing of the service's server-sent-event streams.
//
// parseSseEvents() consumes every complete line of `buffer` (a line ends at a
// line feed; one carriage return before it is dropped), collects "event:" and
// "data:" fields into `eventName` and `data`, and calls `handler` once per
// event at each empty line, in stream order. The name defaults to "message".
// Any other line (comments, "id:", "retry:", unknown fields) is ignored. An
// incomplete last line stays in the buffer for the next pass.
//
// Bounds: a line or an event's data beyond the limits ends the stream. The
// function then clears the state and returns false; the caller must stop
// reading and report the failure. Returns true otherwise.
struct SseLimits
{
    qsizetype maxLineBytes = 4 * 1024 * 1024;
    qsizetype maxEventBytes = 4 * 1024 * 1024;
};

using SseHandler = std::function<void(const QString& name, const QByteArray& data)>;

bool parseSseEvents(QByteArray& buffer, QString& eventName, QByteArray& data, const SseHandler& handler,
                    const SseLimits& limits = {});

// The parse state of one open stream, shared by its read and end closures.
struct SseStreamState
{
    QByteArray buffer;
    QString eventName;
    QByteArray data;
    bool terminal = false;   // a "done" or "error" event arrived; nothing more is delivered
    bool overflowed = false; // a line or event broke the bounds; the stream is over
    SseLimits limits;
};

using SseJsonCallback = std::function<void(const QString& name, const QVariantMap& data)>;

// The read step of a stream whose events carry JSON objects and end with a
// terminal "done" or "error" event. Reads only a reply with HTTP status 200;
// on the final call (the reply finished without being aborted) a last line or
// event that the stream left open is flushed. Events whose data is not a JSON
// object are dropped. Returns false when the stream broke the bounds (state
// marked overflowed and terminal); the caller then ends the stream as failed.
bool drainSseReply(QNetworkReply* reply, SseStreamState& state, const SseJsonCallback& onEvent, bool final);

/*
 * Splits a byte stream into server-sent events and delivers those that carry JSON objects.
 * drainSseReply() appends what the reply has to the stream's buffer and runs parseSseEvents() over
 * it; partial lines and half-collected events stay in the state between calls, so an event may
 * arrive in any number of pieces.
 */
#include "service/SseReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace {

const QByteArray kEventField = QByteArrayLiteral("event:");
const QByteArray kDataField = QByteArrayLiteral("data:");

} // namespace

bool parseSseEvents(QByteArray& buffer, QString& eventName, QByteArray& data, const SseHandler& handler,
                    const SseLimits& limits)
{
    const auto overflow = [&] {
        buffer.clear();
        eventName.clear();
        data.clear();
        return false;
    };

    qsizetype pos = 0;
    while (pos < buffer.size()) {
        const qsizetype lf = buffer.indexOf('\n', pos);
        if (lf < 0)
            break;
        qsizetype lineLength = lf - pos;
        // Measured before the carriage return is dropped, so that byte counts towards the limit.
        if (lineLength > limits.maxLineBytes)
            return overflow();
        if (lineLength > 0 && buffer.at(lf - 1) == '\r')
            --lineLength;
        const QByteArrayView line(buffer.constData() + pos, lineLength);
        pos = lf + 1;

        if (line.isEmpty()) {
            // Repeated empty lines, with nothing collected since the last event, produce no event.
            if (data.isEmpty() && eventName.isEmpty())
                continue;
            const QString name = eventName.isEmpty() ? QStringLiteral("message") : eventName;
            // Copied and cleared before the handler runs, so the next event starts from empty
            // fields.
            const QByteArray payload = data;
            eventName.clear();
            data.clear();
            handler(name, payload);
            continue;
        }
        if (line.front() == ':')
            continue;
        if (line.startsWith(kEventField)) {
            eventName = QString::fromUtf8(line.sliced(kEventField.size())).trimmed();
        } else if (line.startsWith(kDataField)) {
            const QByteArray value = line.sliced(kDataField.size()).toByteArray().trimmed();
            // Several data lines form one payload: "data: a" followed by "data: b" gives "a\nb".
            if (!data.isEmpty())
                data.append('\n');
            data.append(value);
            if (data.size() > limits.maxEventBytes)
                return overflow();
        }
    }
    buffer.remove(0, pos);
    // What remains is a line without its end; checking it here keeps an endless line from growing
    // the buffer without bound.
    if (buffer.size() > limits.maxLineBytes)
        return overflow();
    return true;
}

bool drainSseReply(QNetworkReply* reply, SseStreamState& state, const SseJsonCallback& onEvent, bool final)
{
    // Later calls read nothing more, yet keep returning false after an overflow.
    if (state.terminal)
        return !state.overflowed;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return true;

    state.buffer.append(reply->readAll());
    // The first line feed closes an open last line, the second is the empty line that delivers the
    // event. If the last line was already complete, the first delivers it and the second does
    // nothing.
    if (final && (!state.buffer.isEmpty() || !state.data.isEmpty()))
        state.buffer.append("\n\n");

    const bool withinBounds = parseSseEvents(
        state.buffer, state.eventName, state.data,
        [&state, &onEvent](const QString& name, const QByteArray& data) {
            // The parser goes on through the bytes already buffered, so events behind the terminal
            // one are dropped here.
            if (state.terminal)
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(data);
            if (!doc.isObject())
                return;
            // Set before the callback, so the state already reads as ended when the callback looks
            // at it.
            if (name == QLatin1String("done") || name == QLatin1String("error"))
                state.terminal = true;
            if (onEvent)
                onEvent(name, doc.object().toVariantMap());
        },
        state.limits);
    if (!withinBounds) {
        state.overflowed = true;
        state.terminal = true;
    }
    return withinBounds;
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Turns the bytes a connection has sent so far into one HTTP/1.1 request, with
// bounds: a header block over kMaxHeaderBytes, a body over kMaxBodyBytes, a
// negative content length and a request line of fewer than two words are
// refused with a status. Pure: no sockets, no state between calls.
class McpRequestParser
{
public:
    static constexpr qint64 kMaxHeaderBytes = 16 * 1024;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

    struct Request
    {
        QString method;                  // first word, upper-cased
        QString path;                    // target up to its first "?"
        QString query;                   // target after its first "?"
        QHash<QString, QString> headers; // names lower-cased, values trimmed; last wins
        QByteArray body;                 // exactly content-length bytes
    };

    enum class State {
        Incomplete, // wait for more bytes
        Complete,   // `request` holds the request; later bytes are to be ignored
        Refused     // answer `status` and close
    };

    struct Result
    {
        State state = State::Incomplete;
        // The header block is complete: `request` holds all but the body
        // while that is still arriving, and the whole request when Complete.
        bool headComplete = false;
        Request request;
        int status = 0;         // for Refused: 400, 413 or 431
        QByteArray error;       // for Refused: a short word for the JSON body
    };

    static Result parse(const QByteArray& buffer);
};

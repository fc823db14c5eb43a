#pragma once

#include <QByteArray>
#include <QString>

class ExternalRequestTarget;
class QLocalServer;
class QObject;

// One running instance per user: a second start hands its request over a local
// socket and ends. The socket lives in a folder only this user can enter.
class SingleInstance
{
public:
    SingleInstance() = delete;

    static constexpr const char* kServerName = "VezoRivevSingleInstance";
    static constexpr int kConnectTimeoutMs = 1500;
    static constexpr int kWriteTimeoutMs = 500;
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;

    // The full path of the socket: $XDG_RUNTIME_DIR when it is private to this
    // user, else a private folder of our own under the temporary folder. Empty
    // (logged) when that folder is not ours or not private: then this instance
    // neither connects nor listens.
    static QString serverPath();

    enum class Attempt {
        HandedOver, // a running instance took the request
        NoServer,   // nothing listens (or a stale entry refused): safe to take over the name
        NoAnswer,   // something is there but did not answer in time: leave it alone
    };

    // The client side, run before the application object exists.
    static Attempt handOver(int argc, char** argv);
    // The one line a second start sends for its command line. A file path
    // holding a line break goes as a "file:" address.
    static QByteArray handOverLine(int argc, char** argv);

    // The server side: listens as a child of `parent` and carries out every
    // received line on `target`. A stale entry is removed first only when the
    // hand-over attempt found no server. Null when listening fails (logged).
    static QLocalServer* listen(QObject* parent, ExternalRequestTarget* target, Attempt previousAttempt);
};

// Carries out one received line ("PLAY\t<path>", "SSO\t<url>", "TOGETHER\t<url>", "SHOW").
void handleSingleInstanceLine(ExternalRequestTarget* window, const QByteArray& line);

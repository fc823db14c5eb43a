#pragma once

#include <QByteArray>
#include <QString>

class FakeMusicService;

// Scripted pieces of the stem separation side of the fake service: the
// events of the separation stream and the stem files it points at.
class FakeStemRoutes
{
public:
    FakeStemRoutes() = delete;

    // Event texts of the separation stream.
    static QByteArray queued(const QString& jobId, int queuePosition);
    static QByteArray meta(int totalChunks);
    // A chunk whose files are "<prefix>/vocals-<index>.mp3" and "<prefix>/accompaniment-<index>.mp3".
    static QByteArray chunk(const QByteArray& indexJson, double startSec, double endSec, int totalChunks,
                            const QString& prefix = QStringLiteral("/stems"));
    static QByteArray chunk(int index, double startSec, double endSec, int totalChunks,
                            const QString& prefix = QStringLiteral("/stems"));
    // "done", naming "<prefix>/full-vocals.mp3" and "<prefix>/full-accompaniment.mp3" unless `withFiles` is false.
    static QByteArray done(bool withFiles = true, const QString& prefix = QStringLiteral("/stems"));
    static QByteArray error(const QString& message);

    // How a stem file goes out.
    enum class Delivery {
        Declared, // with Content-Length
        Chunked,  // chunked transfer, no Content-Length
        CutShort, // Content-Length of the whole body, connection closed one byte early
    };
    // Serves `body` at GET `path`.
    static void serve(FakeMusicService& service, const QString& path, const QByteArray& body,
                      Delivery delivery = Delivery::Declared);
};

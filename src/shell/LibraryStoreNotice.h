#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class PlaylistDatabase;
class PlaylistManager;

// Tells the user, in the interface's language, what the library could not
// keep: once at start when the library cannot be written (or not even read),
// with where it lives, and whenever the play queue refused a change (a full
// disk, a read-only library), with why. The same message is not repeated
// while it is still on screen.
class LibraryStoreNotice : public QObject
{
    Q_OBJECT
public:
    LibraryStoreNotice(PlaylistManager* queue, PlaylistDatabase* library, QObject* parent = nullptr);

    // The start message; empty while the library can be written.
    QString startText() const;
    // The message of a refused change of the queue, or of the play mode.
    QString refusedText(bool playMode) const;
    // Why the library's latest write failed, and where it lives.
    QString reasonText() const;

    // Emits the start message, if there is one.
    void announceStart();

    static constexpr int kStartMs = 10000;
    static constexpr int kRefusedMs = 5000;

Q_SIGNALS:
    void toastRequested(const QString& text, int type, int durationMs);

private:
    void say(const QString& text, int durationMs);

    PlaylistDatabase* m_library;
    QString m_lastText;
    QElapsedTimer m_lastShown;
};

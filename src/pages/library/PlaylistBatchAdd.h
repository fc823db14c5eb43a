#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class ApiClient;

// Adds a list of songs to one online playlist, one request after another,
// with a progress toast after each answer and one summary toast at the end.
// It is a child of the service client, not of the dialog that started it: a
// dialog closed in the middle does not stop the run, the remaining songs are
// still sent and the summary shows on the window. It deletes itself after the
// summary; destroying the client (which drops every answer) ends it silently.
class PlaylistBatchAdd : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStartToastMs = 3000;
    static constexpr int kProgressToastMs = 1500;
    static constexpr int kSummaryToastMs = 3000;

    // The songs a run sends: those with a service id, in order, repeats kept.
    static QList<MusicInfo> onlineSongs(const QList<MusicInfo>& songs);

    // `toastParent` (the dialog) carries the toasts while it exists; after it
    // is gone they go to `window`. Nothing is sent before start().
    PlaylistBatchAdd(ApiClient* client, int playlistId, const QList<MusicInfo>& songs, QWidget* toastParent,
                     QWidget* window);

    // Shows the first toast and sends the first song. False (and nothing
    // sent) without a client or without an online song.
    bool start();

    int playlistId() const { return m_playlistId; }
    int total() const { return int(m_songs.size()); }
    int added() const { return m_added; }
    int failed() const { return m_failed; }
    bool isRunning() const { return m_running; }

    void showBatchProgress(int done, int total);
    void reportBatchResult(int added, int failed);

Q_SIGNALS:
    // After each answer.
    void progressed(int done, int total);
    // After the last answer and the summary toast; the object then deletes itself.
    void finished(int added, int failed);

private:
    void step(int index);
    QWidget* toastParent() const;

    QPointer<ApiClient> m_client;
    int m_playlistId = 0;
    QList<MusicInfo> m_songs;
    QPointer<QWidget> m_toastParent;
    QPointer<QWidget> m_window;
    int m_added = 0;
    int m_failed = 0;
    bool m_running = false;
};

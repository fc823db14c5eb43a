#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAudioOutput;
class QMediaPlayer;

// Owns every player the engine no longer uses: each is silenced the moment
// it is handed over and freed as soon as freeing it cannot wait on its
// pipeline. Taking down a pipeline whose local media never answered (a file
// on a share that sleeps, a pipe that brings no data) waits inside the media
// backend for as long as the media keeps it, up to for ever; such a player
// is kept, muted and owned by no parent, until its media answers (loads or
// fails), and then freed. How many may wait at once is bounded: the engine
// asks before it makes another player that might stick.
class SetAsidePlayers : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxWaiting = 4;

    explicit SetAsidePlayers(QObject* parent = nullptr);
    // Players still waiting for their media stay behind, muted: freeing them
    // would wait on their pipelines.
    ~SetAsidePlayers() override;

    // Takes `player` with its audio output (and `output`, when it is another
    // object to free with it): silenced at once, freed now or once it answers.
    void take(QMediaPlayer* player, QAudioOutput* output = nullptr);

    // True while the player's local media has neither loaded nor failed, so
    // that taking its pipeline down could wait on the media.
    static bool waitsOnItsMedia(const QMediaPlayer* player);

    int waiting() const;
    bool full() const { return waiting() >= kMaxWaiting; }
    // Every player ever kept waiting, for the log and for tests.
    int waitedTotal() const { return m_waitedTotal; }

private:
    // Frees a player that no longer waits, without waiting on its pipeline.
    static void free(QMediaPlayer* player, QAudioOutput* output);
    void onAnswered(QMediaPlayer* player);

    QList<QPointer<QMediaPlayer>> m_waiting;
    int m_waitedTotal = 0;
};

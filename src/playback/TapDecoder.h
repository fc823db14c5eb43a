#pragma once

#include <QAudioBuffer>
#include <QObject>
#include <QUrl>

class QAudioDecoder;
class QThread;

// One decoder of DecodedBufferTap, made, driven and destroyed on a thread of
// its own: starting, stopping and freeing a decoder wait on its pipeline,
// and a decoder reading a slice of a file reads it on the thread it lives
// on; a file on a share that sleeps, or a pipe, never holds the window's
// thread. Buffers are read only as far as the tap grants them (so the
// decoder waits while the tap has enough), in track time, and handed over
// with queued signals. A decoder that never answers keeps only its own
// thread: release() lets it go, and the thread ends when the decoder does.
class TapDecoder : public QObject
{
    Q_OBJECT
public:
    // Makes the thread and the decoder on it, decoding `source` from at or
    // before `fromMs` (from a slice of a local file when `slice`, else from
    // its top). The tap connects to the signals before calling start().
    static TapDecoder* create(const QUrl& source, qint64 fromMs, bool slice);

    // Queued to the decoder's thread; any thread may call them.
    void start();
    void grant(int buffers);
    // Stops and frees the decoder on its thread, then the thread ends.
    void release();

    // Threads of released decoders that have not ended yet.
    static int lingering();

Q_SIGNALS:
    // Where decoding begins in the track (a slice's start, else 0).
    void begins(qint64 startUs, bool onSlice);
    void decoded(const QAudioBuffer& buffer);
    void finished();
    void failed(const QString& message, bool onSlice);

private:
    TapDecoder(const QUrl& source, qint64 fromMs, bool slice);
    void startHere();
    void drain();

    QUrl m_source;
    qint64 m_fromMs = 0;
    bool m_slice = false;
    bool m_onSlice = false;
    qint64 m_offsetUs = 0;
    int m_credit = 0;
    QAudioDecoder* m_decoder = nullptr;
};

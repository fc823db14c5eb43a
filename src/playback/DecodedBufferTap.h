#pragma once

#include <QAudioBuffer>
#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

class QAudioDecoder;
class QTimer;

// Hands out the decoded audio of what the engine plays, on the GUI thread and
// in step with the playback position. Qt 6.4 has no tap on the player's own
// decoder, so a second decoder reads the same source (a local file, a cache
// file or a stream's loopback relay) and its buffers are released as the
// engine's position passes their start times. The decoder waits while its
// small queue is full, so it never runs more than a few buffers ahead.
// Every decoder is asked for 32-bit float stereo at 44.1 kHz: Qt 6.4's
// GStreamer decoder fails MP3 without an output format.
// QAudioDecoder cannot seek: after a seek on a local file the decoder starts
// again on an AudioFileSlice near the target; a stream is decoded from its
// start and the buffers before the target are dropped.
// With a Qt that offers a buffer output on the player, only this class changes.
class DecodedBufferTap : public QObject
{
    Q_OBJECT
public:
    explicit DecodedBufferTap(QObject* parent = nullptr);
    ~DecodedBufferTap() override;

    // Starts decoding `url` at `fromMs` (nothing before it is handed out); an
    // empty address stops the tap.
    void setSource(const QUrl& url, qint64 fromMs = 0);
    QUrl source() const { return m_source; }

    // The engine's position, from every position report and after a seek.
    void setPosition(qint64 ms);
    // Whether the player is playing (the position runs on between reports).
    void setPlaying(bool playing);

    // Buffers read from the decoder and dropped unheard (before a seek target).
    qint64 skippedBuffers() const { return m_skippedBuffers; }

    // How far beyond the estimated position a buffer may be released.
    static constexpr qint64 kLeadMs = 30;
    // A position further than this from the decoder's place is a seek.
    static constexpr qint64 kResyncMs = 1500;
    static constexpr int kOutputRate = 44100;

Q_SIGNALS:
    void audioBufferReceived(const QAudioBuffer& buffer);

private:
    void restartDecoder(qint64 fromMs);
    void updateClock();
    void pump();
    qint64 estimatedPositionMs() const;
    QAudioBuffer readDecoded();

    QAudioDecoder* m_decoder = nullptr;
    QTimer* m_clock = nullptr;
    QUrl m_source;
    QAudioBuffer m_held;          // read from the decoder, not yet due
    bool m_hasHeld = false;
    bool m_finished = false;
    bool m_playing = false;
    qint64 m_positionMs = 0;      // last reported position
    QElapsedTimer m_sinceReport;  // time since that report
    qint64 m_decodedUpToMs = 0;   // end time of the last buffer read (or where the decoder starts)
    qint64 m_decoderOffsetUs = 0; // track time of the decoder's time 0 (a slice's start)
    qint64 m_dropBeforeUs = 0;    // buffers ending at or before this are not handed out
    qint64 m_skippedBuffers = 0;
    bool m_sliceFailed = false;   // this source did not decode from a slice: always from its top
};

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
// With a Qt that offers a buffer output on the player, only this class changes.
class DecodedBufferTap : public QObject
{
    Q_OBJECT
public:
    explicit DecodedBufferTap(QObject* parent = nullptr);
    ~DecodedBufferTap() override;

    // Starts decoding `url` from its start; an empty address stops the tap.
    void setSource(const QUrl& url);
    QUrl source() const { return m_source; }

    // The engine's position, from every position report and after a seek.
    void setPosition(qint64 ms);
    // Whether the player is playing (the position runs on between reports).
    void setPlaying(bool playing);

    // How far beyond the estimated position a buffer may be released.
    static constexpr qint64 kLeadMs = 30;
    // A position further than this from the decoder's place is a seek.
    static constexpr qint64 kResyncMs = 1500;

Q_SIGNALS:
    void audioBufferReceived(const QAudioBuffer& buffer);

private:
    void restartDecoder();
    void pump();
    qint64 estimatedPositionMs() const;

    QAudioDecoder* m_decoder = nullptr;
    QTimer* m_clock = nullptr;
    QUrl m_source;
    QAudioBuffer m_held;          // read from the decoder, not yet due
    bool m_hasHeld = false;
    bool m_finished = false;
    bool m_playing = false;
    qint64 m_positionMs = 0;      // last reported position
    QElapsedTimer m_sinceReport;  // time since that report
    qint64 m_decodedUpToMs = 0;   // end time of the last buffer read
};

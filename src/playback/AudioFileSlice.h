#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QMutex>

// A local WAV, FLAC or MP3 file presented from a frame boundary at or shortly
// before a time, so that a QAudioDecoder (which cannot seek) starts decoding
// there instead of at the top of the file. WAV gets a header of its own that
// describes only the rest of the data, FLAC its stream header; MP3 frames need
// none and start a few frames early so the decoder has their bit reservoir.
// Read-only and random access; reads and seeks may come from the framework's
// streaming thread and the GUI thread in turn.
class AudioFileSlice : public QIODevice
{
    Q_OBJECT
public:
    // MP3 frames decoded before the target to fill the bit reservoir.
    static constexpr int kMp3LeadInFrames = 3;
    // Upper bounds for the header parsers.
    static constexpr int kMaxWavChunks = 64;
    static constexpr int kMaxFlacBlocks = 1024;
    static constexpr qint64 kFlacScanWindow = 1024 * 1024;
    static constexpr qint64 kMp3ResyncBytes = 8192;

    // The slice of `path` that starts at or before `targetMs`; null (and
    // nothing left open) when the file is none of the three formats or its
    // headers do not hold up.
    static AudioFileSlice* open(const QString& path, qint64 targetMs, QObject* parent = nullptr);

    // Where in the track the first decoded sample of the slice lies.
    qint64 startUs() const { return m_startUs; }

    qint64 size() const override;
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    explicit AudioFileSlice(QObject* parent);

    mutable QMutex m_mutex;
    QFile m_file;
    QByteArray m_head;   // served before the file's bytes
    qint64 m_from = 0;   // first byte of the file served after the head
    qint64 m_end = 0;    // one past the last byte served
    qint64 m_startUs = 0;
};

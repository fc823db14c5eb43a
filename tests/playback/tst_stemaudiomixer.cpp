/*
 * Feeds a stem mixer with short tones and hand-made buffers and examines the samples it writes
 * instead of playing them. `initTestCase` makes the MP3 stems, `decodedMixer` registers them as a
 * chunk and waits for the decoder, and `processOriginalBuffer` then stands in for the player. The
 * bytes written go through `CaptureSink` and `CaptureDevice` into a `Capture`, whose flags also
 * make the output fail or fill up. Each stem has its own frequency, so the level of a tone tells
 * which one is heard. A `Capture` must outlive the mixer writing to it, so the tests declare it
 * first.
 */
#include "support/AudioFixtures.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "playback/PlayerEngine.h"
#include "playback/StemAudioMixer.h"
#include "playback/StemAudioSink.h"

#include <QAudioDecoder>
#include <QAudioOutput>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The rate of the hand-made buffers and of the decoded chunks. Times in the tests turn into frames
// with it: 500000 microseconds are frame 22050, and 441 frames last 10 ms.
constexpr int kRate = 44100;

// What the mixer wrote to its outputs, and how the next output behaves.
struct Capture
{
    // Collects the bytes of every sink built on this capture, one after another. A restarted
    // output goes on appending, so a test that wants just the newest bytes clears it first.
    QByteArray pcm;
    QAudioFormat format; // of the last output built
    int sinksCreated = 0;
    // The flags are read when the sink is asked, not when it is built, so a test can change them
    // while a mixer is already using this capture.
    bool failStart = false;
    bool failAfterWrite = false;
    qint64 acceptPerWrite = -1; // bytes taken per write, -1 for all
};

// Opens itself in the constructor, because a `QIODevice` refuses writes until it is open. It can't
// be read from.
class CaptureDevice : public QIODevice
{
public:
    explicit CaptureDevice(Capture* capture) : m_capture(capture) { open(QIODevice::WriteOnly); }
    // Counts the bytes of this one device, while `pcm` runs on across sinks. The failure and
    // "full" rules depend on this count, so they begin anew with each sink.
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // With a limit of 100, a first write of 441 stereo float frames, 3528 bytes, takes 100 bytes
    // and later writes take none. Returning 0 means "no room now", while a negative result would
    // mean an error.
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_capture->acceptPerWrite >= 0 && written > 0)
            return 0; // full after the first write
        const qint64 n = m_capture->acceptPerWrite >= 0 ? qMin(len, m_capture->acceptPerWrite) : len;
        m_capture->pcm.append(data, n);
        written += n;
        return n;
    }

private:
    Capture* m_capture;
};

class CaptureSink : public StemAudioSink
{
public:
    // The device is a member, so the pointer that `start` returns stays valid exactly as long as
    // the sink itself.
    explicit CaptureSink(Capture* capture) : m_capture(capture), m_device(capture) {}
    QIODevice* start(qsizetype) override { return m_capture->failStart ? nullptr : &m_device; }
    void stop() override { m_stopped = true; }
    // The state is worked out on each call. A sink whose output has failed reads as stopped even
    // though `stop` was not called.
    QAudio::State state() const override
    {
        return m_stopped || failing() ? QAudio::StoppedState : QAudio::ActiveState;
    }
    QAudio::Error error() const override
    {
        // Tested first, so a sink that could not start reports the open error even when the other
        // failure flag is set too.
        if (m_capture->failStart)
            return QAudio::OpenError;
        return failing() ? QAudio::IOError : QAudio::NoError;
    }

private:
    // Needs at least one accepted byte, so the output starts normally and the trouble shows after
    // the first write.
    bool failing() const { return m_capture->failAfterWrite && m_device.written > 0; }
    Capture* m_capture;
    CaptureDevice m_device;
    bool m_stopped = false;
};

// Runs a tool to its end and gives false when it can't be started, takes longer than a minute,
// crashes or returns a non-zero code. The callers treat these alike.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A stereo sine MP3 (sox, then lame) of `seconds` at `rate`.
QString makeMp3(const QString& folder, const QString& name, double seconds, int frequency, int rate = kRate)
{
    // The WAV is an intermediate step and is removed once the MP3 exists. The volume of 0.5 sets
    // the amplitude that the level checks build on: above 0.4 counts as heard and below 0.02 as
    // silent.
    const QString wav = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    const QString mp3 = folder + QLatin1Char('/') + name + QStringLiteral(".mp3");
    // `||` stops at the first failure, so lame is not run on a WAV that sox could not write. The
    // empty result tells the caller that no stem was made.
    if (!run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                     QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav,
                                     QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                     QString::number(frequency), QStringLiteral("vol"), QStringLiteral("0.5")})
        || !run(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("192"), wav, mp3}))
        return QString();
    QFile::remove(wav);
    return mp3;
}

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int channels, int rate = kRate)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

// A float buffer of `frames` frames, every sample `value`, starting at `startUs`.
QAudioBuffer floatBuffer(qint64 startUs, int frames, float value, int channels = 2)
{
    QList<float> samples(frames * channels, value);
    // This constructor copies the samples into the byte array, so the buffer does not depend on
    // the local list after the return.
    const QByteArray bytes(reinterpret_cast<const char*>(samples.constData()), samples.size() * sizeof(float));
    return QAudioBuffer(bytes, audioFormat(QAudioFormat::Float, channels), startUs);
}

// Copies the bytes instead of casting the pointer, since a byte array need not be aligned for
// floats. Bytes short of a whole sample at the end are left out by the division.
QList<float> floatsOf(const QByteArray& pcm)
{
    QList<float> out(pcm.size() / sizeof(float));
    std::memcpy(out.data(), pcm.constData(), out.size() * sizeof(float));
    return out;
}

// Assumes 44100 Hz. Samples at another rate go to `AudioFixtures::toneLevel` with their own rate,
// or the tone would be looked for at the wrong pitch.
double toneLevel(const QList<float>& stereo, double frequency)
{
    return AudioFixtures::toneLevel(stereo, frequency, kRate);
}

} // namespace

class TestStemAudioMixer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    FakeMusicService m_service;
    QString m_vocals;        // 2 s, 440 Hz
    QString m_accompaniment; // 2 s, 1000 Hz
    QString m_vocals48k;

    // A mixer with chunk 0 (0..2 s) decoded and output captured.
    std::unique_ptr<StemAudioMixer> decodedMixer(Capture* capture)
    {
        auto mixer = std::make_unique<StemAudioMixer>();
        // The lambda keeps the bare pointer to the capture and uses it whenever the mixer builds
        // an output, which can be several times in one test.
        mixer->setSinkFactory([capture](const QAudioFormat& format, const QAudioDevice&, QObject* parent) {
            capture->format = format;
            auto* sink = new CaptureSink(capture);
            // Gives the sink an owner, so it is destroyed along with its parent if nothing deletes
            // it earlier.
            sink->setParent(parent);
            ++capture->sinksCreated;
            return sink;
        });
        // Switched on before the chunk is added. An enabled mixer with no known position starts
        // decoding a chunk as soon as it is registered, so no buffer is needed to set it off.
        mixer->setEnabled(true);
        mixer->addChunk(0, 0.0, 2.0, m_vocals, m_accompaniment);
        // A failed decode ends the wait as well, so it shows at once and not after a minute. The
        // mixer is still returned then, which is why callers check both the pointer and
        // `hasDecodedChunk(0)`. The pointer is null after a timeout.
        if (!QTest::qWaitFor([&] { return mixer->hasDecodedChunk(0) || mixer->isChunkFailed(0); }, 60000))
            return {};
        return mixer;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip the remaining tests, which would have no stems to
    // work with.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        m_vocals = makeMp3(m_dir.path(), QStringLiteral("vocals"), 2.0, 440);
        m_accompaniment = makeMp3(m_dir.path(), QStringLiteral("accompaniment"), 2.0, 1000);
        m_vocals48k = makeMp3(m_dir.path(), QStringLiteral("vocals48k"), 2.0, 440, 48000);
        QVERIFY(!m_vocals.isEmpty() && !m_accompaniment.isEmpty() && !m_vocals48k.isEmpty());
    }

    // ---- sources and decoding ----

    void decodedChunkFrameCounts_data()
    {
        QTest::addColumn<bool>("vocals48k");
        QTest::newRow("44.1 kHz stems") << false;
        QTest::newRow("48 kHz vocals resampled") << true;
    }
    void decodedChunkFrameCounts()
    {
        QFETCH(bool, vocals48k);
        StemAudioMixer mixer;
        QSignalSpy decoding(&mixer, &StemAudioMixer::chunkDecoding);
        mixer.setEnabled(true);
        // The chunk number 3 says nothing about its place in the track: the range 10 to 12 s does.
        // Its samples are still stored from index 0.
        mixer.addChunk(3, 10.0, 12.0, vocals48k ? m_vocals48k : m_vocals, m_accompaniment);
        QCOMPARE(decoding.count(), 1); // position unknown: decoded at once
        QTRY_VERIFY_WITH_TIMEOUT(mixer.hasDecodedChunk(3), 60000);
        const auto chunk = mixer.decodedChunk(3);
        // Decoded MP3s run longer than 2 s (encoder delay and padding): cut to the chunk's range.
        QCOMPARE(chunk->vocals.size(), qsizetype(2 * 88200));
        // Two seconds at 44100 Hz are 88200 frames of two floats. The 48 kHz stem must come to the
        // same count, since it is resampled to the common rate.
        QCOMPARE(chunk->accompaniment.size(), qsizetype(2 * 88200));
        QCOMPARE(chunk->sampleRate, 44100);
        // The vocals stem is the 440 Hz tone, at its level (amplitude 0.5).
        const QList<float> middle = chunk->vocals.mid(2 * 22050, 2 * 44100);
        // `middle` is one second taken from 0.5 s on, clear of the edges of the MP3. The pitch
        // check also guards the resampling: 48 kHz samples used as 44.1 kHz ones would sound at
        // about 404 Hz instead of 440.
        QVERIFY(toneLevel(middle, 440) > 0.4);
        QVERIFY(toneLevel(middle, 1000) < 0.02);
    }

    void resampleTrimsTheLeadingDelay_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("decodedFrames");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("outFrames");
        // 91200 frames were decoded where 88200 are wanted. At most 1105 are skipped at the front,
        // and the remaining 1895 surplus frames fall off the end.
        QTest::newRow("3000 frames too long") << 44100 << qint64(88200 + 3000) << 2.0 << qint64(1105) << qint64(88200);
        // Just 500 frames are surplus, so only those are skipped. Skipping 1105 would cut into the
        // sound and leave the chunk short.
        QTest::newRow("500 frames too long") << 44100 << qint64(88200 + 500) << 2.0 << qint64(500) << qint64(88200);
        // With fewer frames than the range asks for nothing is skipped, and the result stays short
        // instead of being stretched to 88200.
        QTest::newRow("shorter") << 44100 << qint64(88000) << 2.0 << qint64(0) << qint64(88000);
        QTest::newRow("48 kHz 10 s") << 48000 << qint64(480000) << 10.0 << qint64(0) << qint64(441000);
        // The skip is counted at the input rate: 1105 * 48000 / 44100 is 1202.7, rounded to 1203.
        // The 5000 surplus frames are enough to allow it.
        QTest::newRow("48 kHz delay scaled") << 48000 << qint64(96000 + 5000) << 2.0 << qint64(1203) << qint64(88200);
        // One frame has no neighbour to interpolate with, so nothing comes out.
        QTest::newRow("one frame") << 44100 << qint64(1) << 2.0 << qint64(0) << qint64(0);
        // A range of 0.00001 s is 0.44 of a frame at 44100 Hz, which rounds to none.
        QTest::newRow("empty range") << 44100 << qint64(1000) << 0.00001 << qint64(0) << qint64(0);
    }
    void resampleTrimsTheLeadingDelay()
    {
        QFETCH(int, rate);
        QFETCH(qint64, decodedFrames);
        QFETCH(double, seconds);
        QFETCH(qint64, skipped);
        QFETCH(qint64, outFrames);
        // Each left sample holds its own frame number and each right one its negative. An output
        // value therefore names the input position it was read from and shows whether the channels
        // were swapped.
        QList<float> in(decodedFrames * 2);
        for (qint64 i = 0; i < decodedFrames; ++i) {
            in[i * 2] = float(i);
            in[i * 2 + 1] = -float(i);
        }
        const QList<float> out = StemAudioMixer::resampleChunk(in, rate, 5.0, 5.0 + seconds);
        QCOMPARE(out.size() / 2, outFrames);
        if (outFrames == 0)
            return;
        QCOMPARE(out.at(0), float(skipped));
        QCOMPARE(out.at(1), -float(skipped));
        // Linear interpolation between neighbours; never past the input.
        const double step = double(qMin(qRound64(seconds * rate), decodedFrames - skipped)) / double(outFrames);
        QCOMPARE(out.at(2), float(skipped + step));
        // The last sample belongs to the right channel and is the negative of a frame number.
        // Staying at or above -(frames - 1) means the read did not go beyond the last input frame.
        QVERIFY(out.last() >= -float(decodedFrames - 1));
    }

    void convertsDecodedFormats_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<float>>("expected");
        // Packs the values one after another in the machine's own byte order, which is how a
        // decoder delivers samples.
        auto bytes = [](auto... v) {
            QByteArray out;
            ((out.append(reinterpret_cast<const char*>(&v), sizeof v)), ...);
            return out;
        };
        // Unsigned samples are centred on 128 and scaled by 127, so 255 gives exactly 1 and 1
        // gives exactly -1. The mono value is written to both channels, which turns three samples
        // into six.
        QTest::newRow("u8 mono") << int(QAudioFormat::UInt8) << 1 << bytes(quint8(128), quint8(255), quint8(1))
                                 << QList<float>{0, 0, 1, 1, -1, -1};
        // Signed samples are divided by the size of the negative limit: 16384 / 32768 = 0.5 and
        // -32768 / 32768 = -1.
        QTest::newRow("s16 stereo") << int(QAudioFormat::Int16) << 2 << bytes(qint16(16384), qint16(-32768))
                                    << QList<float>{0.5f, -1.0f};
        QTest::newRow("s32 stereo") << int(QAudioFormat::Int32) << 2 << bytes(qint32(1073741824), qint32(-2147483647 - 1))
                                    << QList<float>{0.5f, -1.0f};
        QTest::newRow("float, third channel dropped") << int(QAudioFormat::Float) << 3 << bytes(0.25f, -0.75f, 0.9f)
                                                      << QList<float>{0.25f, -0.75f};
    }
    void convertsDecodedFormats()
    {
        QFETCH(int, sampleFormat);
        QFETCH(int, channels);
        QFETCH(QByteArray, raw);
        QFETCH(QList<float>, expected);
        const QAudioFormat format = audioFormat(QAudioFormat::SampleFormat(sampleFormat), channels);
        QList<float> samples;
        // Zero stands for "not known yet". The first buffer sets the rate, and later buffers have
        // to match it to be appended.
        int rate = 0;
        StemAudioMixer::appendStereoSamples(QAudioBuffer(raw, format), samples, rate);
        QCOMPARE(rate, kRate);
        QCOMPARE(samples.size(), expected.size());
        for (qsizetype i = 0; i < samples.size(); ++i)
            QVERIFY2(qAbs(samples.at(i) - expected.at(i)) < 1e-6, qPrintable(QString::number(i)));
        // A later buffer at another rate is ignored whole; so is an unknown format.
        StemAudioMixer::appendStereoSamples(QAudioBuffer(raw, audioFormat(QAudioFormat::SampleFormat(sampleFormat), channels, 48000)),
                                            samples, rate);
        StemAudioMixer::appendStereoSamples(QAudioBuffer(raw, audioFormat(QAudioFormat::Unknown, channels)), samples, rate);
        QCOMPARE(samples.size(), expected.size());
    }

    void registrationAndPrefetchWindow()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.mp3"));
        StemAudioMixer mixer;
        // With no sink there is no output, so this test watches registration and decoding alone.
        mixer.setSinkFactory([](const QAudioFormat&, const QAudioDevice&, QObject*) { return nullptr; });
        QSignalSpy decoding(&mixer, &StemAudioMixer::chunkDecoding);
        mixer.setEnabled(true);
        // Five registrations that must be turned down: an empty range, a negative start, an end
        // that is not a number, a negative chunk number and a stem file that does not exist.
        mixer.addChunk(0, 10, 10, m_vocals, m_accompaniment);
        mixer.addChunk(0, -1, 5, m_vocals, m_accompaniment);
        mixer.addChunk(0, 0, qQNaN(), m_vocals, m_accompaniment);
        mixer.addChunk(-1, 0, 5, m_vocals, m_accompaniment);
        mixer.addChunk(0, 0, 5, m_vocals, missing);
        QVERIFY(mixer.registeredChunks().isEmpty());

        // No stem decoded yet: the buffer only moves the position (to 100 s).
        mixer.processOriginalBuffer(floatBuffer(99990000, 441, 0.1f), -1);
        // The position is where the buffer ends, not where it begins: 99.99 s plus 441 frames, or
        // 10 ms, is 100 s.
        QCOMPARE(mixer.positionUs(), qint64(100000000));
        mixer.addChunk(1, 40, 60, m_vocals, m_accompaniment);   // 40 s behind
        mixer.addChunk(2, 101, 110, m_vocals, m_accompaniment); // within 2 s ahead
        mixer.addChunk(3, 60, 71, m_vocals, m_accompaniment);   // 29 s behind
        QCOMPARE(mixer.registeredChunks(), (QList<int>{1, 2, 3}));
        // All three chunks are registered, but chunk 1 ended 40 s before the position and is left
        // undecoded. Chunk 3 ended 29 s before it, inside the 30 s kept behind, and chunk 2 begins
        // 1 s ahead, inside the 2 s looked ahead.
        QCOMPARE(decoding.count(), 2);
        QCOMPARE(decoding.at(0).at(0).toInt(), 2);
        QCOMPARE(decoding.at(1).at(0).toInt(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(mixer.hasDecodedChunk(2), 60000);

        // Same paths keep the samples; a new path decodes again.
        mixer.addChunk(2, 101, 110, m_vocals, m_accompaniment);
        QVERIFY(mixer.hasDecodedChunk(2));
        QCOMPARE(decoding.count(), 2);
        // The same two files the other way round count as a change. The old samples are dropped at
        // once, so the chunk is not mixed with swapped stems while the new decode runs.
        mixer.addChunk(2, 101, 110, m_accompaniment, m_vocals);
        QVERIFY(!mixer.hasDecodedChunk(2));
        QCOMPARE(decoding.count(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(mixer.hasDecodedChunk(2), 60000);
    }

    // Seeks, pauses and switching the mix off and on restart the output; the chunks then
    // registered are still decoded only around the last play position, not
    // all of them (five minutes of stems are about 200 MB of samples).
    void outputResetKeepsTheChunkWindow_data()
    {
        QTest::addColumn<QString>("reset");
        QTest::newRow("seek or pause") << "output";
        QTest::newRow("switched off and on") << "enabled";
    }
    void outputResetKeepsTheChunkWindow()
    {
        QFETCH(QString, reset);
        StemAudioMixer mixer;
        mixer.setSinkFactory([](const QAudioFormat&, const QAudioDevice&, QObject*) { return nullptr; });
        QSignalSpy decoding(&mixer, &StemAudioMixer::chunkDecoding);
        mixer.setEnabled(true);
        mixer.processOriginalBuffer(floatBuffer(99990000, 441, 0.1f), -1); // at 100 s, nothing to mix yet
        if (reset == QLatin1String("output")) {
            mixer.resetOutput();
        } else {
            mixer.setEnabled(false);
            mixer.setEnabled(true);
        }
        // Both kinds of reset make the reported position unknown. Without a separate memory of the
        // last position, the chunks added below would count as "position unknown" and all thirty
        // would decode at once.
        QCOMPARE(mixer.positionUs(), qint64(-1));

        // Chunk i covers 10i to 10i + 10 seconds. With the position at 100 s, chunk 6 ends at 70
        // s, exactly 30 s behind, and is left out, while chunk 7 ends at 80 s and is taken. Chunk
        // 10 begins at 100 s, and chunk 11 at 110 s is too far ahead.
        for (int i = 0; i < 30; ++i) // 10-second chunks over five minutes
            mixer.addChunk(i, i * 10.0, i * 10.0 + 10.0, m_vocals, m_accompaniment);
        QList<int> decoded;
        for (const QList<QVariant>& args : decoding)
            decoded.append(args.at(0).toInt());
        // From 30 s behind the position to 2 s ahead of it: 70..80 s up to 100..110 s.
        QCOMPARE(decoded, (QList<int>{7, 8, 9, 10}));

        // A new track forgets the position: its chunks decode at once again.
        mixer.clearChunks();
        decoding.clear();
        // At 200 s this chunk is far outside the window around 100 s, so a decode shows that the
        // old position is really gone.
        mixer.addChunk(20, 200, 210, m_vocals, m_accompaniment);
        QCOMPARE(decoding.count(), 1);
    }

    void failedStemFailsTheChunkOnce()
    {
        const QString junk = m_dir.filePath(QStringLiteral("junk.mp3"));
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file exists, so the chunk is accepted. Its contents are no audio, so the failure
        // comes later, from the decoder, and is reported by signal.
        file.write(QByteArray(4096, 'x'));
        file.close();
        StemAudioMixer mixer;
        QSignalSpy failed(&mixer, &StemAudioMixer::chunkDecodeFailed);
        QSignalSpy decoding(&mixer, &StemAudioMixer::chunkDecoding);
        mixer.setEnabled(true);
        mixer.addChunk(0, 0, 2, m_vocals, junk);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        QCOMPARE(failed.at(0).at(0).toInt(), 0);
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QVERIFY(mixer.isChunkFailed(0));
        // Not tried again until the mixer is enabled again.
        mixer.processOriginalBuffer(floatBuffer(500000, 441, 0.1f), -1);
        // The position lies inside the chunk, so this buffer would have asked for a decode if the
        // failure were not remembered. Without that memory a bad file would be tried again on each
        // buffer.
        QCOMPARE(decoding.count(), 1);
        mixer.setEnabled(false);
        mixer.setEnabled(true);
        mixer.processOriginalBuffer(floatBuffer(500000, 441, 0.1f), -1);
        QCOMPARE(decoding.count(), 2);
        // The second attempt fails and is reported like the first, so switching off and on clears
        // the memory of the failure but does not hide the next one.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 60000);
    }

    void clearChunksDropsLateCompletions()
    {
        Capture capture;
        StemAudioMixer mixer;
        mixer.setSinkFactory([&capture](const QAudioFormat&, const QAudioDevice&, QObject*) {
            return new CaptureSink(&capture);
        });
        QSignalSpy failed(&mixer, &StemAudioMixer::chunkDecodeFailed);
        QSignalSpy ready(&mixer, &StemAudioMixer::fullTracksReady);
        mixer.setEnabled(true);
        mixer.addChunk(0, 0, 2, m_vocals, m_accompaniment);
        // The pair to be cleared is a 440 Hz tone and its successor a 1000 Hz one. A late result
        // from the first would show as 440 Hz in the output or as a second `fullTracksReady`.
        mixer.loadFullTracks(m_vocals48k, m_vocals48k);
        QVERIFY(mixer.isChunkLoading(0));
        mixer.clearChunks();
        QVERIFY(mixer.registeredChunks().isEmpty());
        // The next track's stems decode; the cleared ones never come back.
        mixer.addChunk(1, 4, 6, m_vocals, m_accompaniment);
        mixer.loadFullTracks(m_accompaniment, m_accompaniment);
        QTRY_VERIFY_WITH_TIMEOUT(mixer.hasDecodedChunk(1) && mixer.hasReadyFullTracks(), 60000);
        QVERIFY(!mixer.hasDecodedChunk(0));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(ready.count(), 1);
        mixer.setGains(1, 1, 1);
        // The buffer lies at 0.5 s, while chunk 1 covers 4 to 6 s, so the sound has to come from
        // the whole-track pair.
        mixer.processOriginalBuffer(floatBuffer(500000, 4410, 0.0f), -1); // whole-track stems only
        const QList<float> out = floatsOf(capture.pcm);
        QCOMPARE(out.size(), qsizetype(2 * 4410));
        // Both stems are the same tone at amplitude 0.5, and at full gain they add up to nearly 1.
        // One stem alone would stay near 0.5 and fail here.
        QVERIFY(toneLevel(out, 1000) > 0.8);
        QVERIFY(toneLevel(out, 440) < 0.02);
    }

    // A minute-long track's stems, as a chunk and as the whole-track pair, are
    // decoded and converted away from the GUI thread: it spends next to no
    // time on them (gathered on it, buffer by buffer, they held it for
    // minutes), and the stems come out whole and in place (440 Hz for 40 s,
    // then 1000 Hz).
    void longStemsArePreparedAwayFromTheGuiThread()
    {
        // The tone changes at 40 s, so a stem whose pieces were lost or put in the wrong place
        // shows the wrong pitch at the points tested below.
        const QString track =
            AudioFixtures::toneChange(m_dir.path(), QStringLiteral("long"), 40, 440, 20, 1000, QStringLiteral("mp3"));
        QVERIFY(!track.isEmpty());
        StemAudioMixer mixer;
        mixer.setSinkFactory([](const QAudioFormat&, const QAudioDevice&, QObject*) { return nullptr; });
        QSignalSpy failed(&mixer, &StemAudioMixer::chunkDecodeFailed);
        QSignalSpy fullFailed(&mixer, &StemAudioMixer::fullTracksFailed);
        mixer.setEnabled(true);
        { QAudioDecoder loadsTheMediaFramework; } // once per process, not part of the preparation
        // Measures the processor time of this thread, not the time that passes, so waiting for the
        // decoder costs nothing while work done on the thread does.
        const double cpuBefore = BenchFigures::threadCpuMs();
        mixer.addChunk(0, 0.0, 60.0, track, track);
        mixer.loadFullTracks(track, track);
        // The wait also ends on either failure signal. The checks after it then tell success from
        // failure without using up the two minutes.
        QTRY_VERIFY_WITH_TIMEOUT((mixer.hasDecodedChunk(0) && mixer.hasReadyFullTracks()) || !failed.isEmpty()
                                     || !fullFailed.isEmpty(),
                                 120000);
        const double guiCpuMs = BenchFigures::threadCpuMs() - cpuBefore;
        qInfo("GUI thread: %.0f ms of processor time", guiCpuMs);
        QVERIFY(failed.isEmpty() && fullFailed.isEmpty());
        // Gathering 21 MB of samples buffer by buffer costs the GUI thread nothing.
        QVERIFY2(guiCpuMs < 1000, qPrintable(QString::number(guiCpuMs)));

        const auto chunk = mixer.decodedChunk(0);
        QCOMPARE(chunk->vocals.size(), qsizetype(2 * 60 * kRate));
        QCOMPARE(chunk->accompaniment.size(), chunk->vocals.size());
        // One second from 10 s in one stem and one second from 50 s in the other, each well away
        // from the change at 40 s.
        const QList<float> early = chunk->vocals.mid(2 * 10 * kRate, 2 * kRate);
        const QList<float> late = chunk->accompaniment.mid(2 * 50 * kRate, 2 * kRate);
        QVERIFY(toneLevel(early, 440) > 0.4 && toneLevel(early, 1000) < 0.02);
        QVERIFY(toneLevel(late, 1000) > 0.4 && toneLevel(late, 440) < 0.02);

        // The whole-track stems, read back from their files, hold the same.
        Capture capture;
        mixer.setSinkFactory([&capture](const QAudioFormat&, const QAudioDevice&, QObject*) {
            return new CaptureSink(&capture);
        });
        // The decoded chunk covers the whole minute. It is removed so that the buffers below are
        // mixed from the whole-track stems.
        mixer.clearChunks();
        QSignalSpy ready(&mixer, &StemAudioMixer::fullTracksReady);
        mixer.loadFullTracks(track, track);
        QVERIFY(ready.wait(120000));
        // Both stems come from the same file, so one is silenced to keep the level near 0.5
        // instead of adding the two up.
        mixer.setGains(1, 1, 0);
        for (const qint64 at : {qint64(10000000), qint64(50000000)}) {
            capture.pcm.clear();
            // Each place starts with a new output and with the gains already at their targets. The
            // bytes in `pcm` then belong to this one-second buffer alone.
            mixer.resetOutput();
            mixer.processOriginalBuffer(floatBuffer(at, kRate, 0.0f), -1);
            const QList<float> out = floatsOf(capture.pcm);
            QCOMPARE(out.size(), qsizetype(2 * kRate));
            QVERIFY(toneLevel(out, at < 40000000 ? 440 : 1000) > 0.4);
            QVERIFY(toneLevel(out, at < 40000000 ? 1000 : 440) < 0.02);
        }
    }

    void fullTrackSampleEdges()
    {
        StemAudioMixer::FullTrack track;
        track.file = std::make_shared<QTemporaryFile>();
        QVERIFY(track.file->open());
        QList<float> frames;
        // Left holds the frame number and right its negative, so an interpolated value reads
        // directly as a position.
        for (int i = 0; i < 10; ++i)
            frames << float(i) << float(-i);
        track.file->write(reinterpret_cast<const char*>(frames.constData()), frames.size() * sizeof(float));
        // Pushes the buffered samples out to the file, since `sample` has to find them there.
        track.file->flush();
        // Two frames a second make the limits easy to reach: the first block holds frames 0 to 7
        // and the second begins at frame 8, with just frames 8 and 9 in it.
        track.sampleRate = 2; // 4-second blocks of 8 frames
        track.frameCount = 10;
        float l = 0, r = 0;
        QVERIFY(track.sample(1.25, l, r)); // frame 2.5
        QCOMPARE(l, 2.5f);
        QCOMPARE(r, -2.5f);
        // 3.75 s is frame 7.5, between frame 7 in the first block and frame 8 in the next. Both
        // must be at hand, or the blend at the edge would be wrong.
        QVERIFY(track.sample(3.75, l, r)); // 7.5: across the block's end
        QCOMPARE(l, 7.5f);
        // 4.5 s is frame 9, the last one. There is no frame 10 to blend with, so it serves as its
        // own neighbour.
        QVERIFY(track.sample(4.5, l, r)); // last frame: used twice
        QCOMPARE(l, 9.0f);
        // 5.0 s is frame 10, equal to the frame count and so already outside the track.
        QVERIFY(!track.sample(5.0, l, r)); // at the frame count
        QVERIFY(!track.sample(-0.1, l, r));
        track.frameCount = 20; // claims more than the file holds: short read
        // 9.0 s is frame 18, which the raised count allows but the file can't deliver. The call
        // gives false, and the cache is marked empty so that a partly filled block is not used by
        // the next call.
        QVERIFY(!track.sample(9.0, l, r));
        QCOMPARE(track.cacheFirst, qint64(-1));
    }

    void fullTracksMixWithoutChunks()
    {
        Capture capture;
        StemAudioMixer mixer;
        mixer.setSinkFactory([&capture](const QAudioFormat&, const QAudioDevice&, QObject*) {
            ++capture.sinksCreated;
            return new CaptureSink(&capture);
        });
        QSignalSpy ready(&mixer, &StemAudioMixer::fullTracksReady);
        QSignalSpy active(&mixer, &StemAudioMixer::playbackActive);
        mixer.setEnabled(true);
        mixer.loadFullTracks(m_vocals, m_accompaniment);
        // Asked for while the first pair is still loading, this one is ignored. The 440 Hz heard
        // below comes from `m_vocals` in the vocals place, so the first request won.
        mixer.loadFullTracks(m_accompaniment, m_vocals); // loaded once
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 60000);
        mixer.setGains(1, 1, 0);
        mixer.processOriginalBuffer(floatBuffer(500000, 4410, 0.3f), -1);
        // Begins exactly where the buffer before it ended, so the mix runs on and `playbackActive`
        // is not sent again.
        mixer.processOriginalBuffer(floatBuffer(600000, 4410, 0.3f), -1);
        QCOMPARE(active.count(), 1);
        // -1 stands for the whole-track stems, while a chunk is announced by its number.
        QCOMPARE(active.at(0).at(0).toInt(), -1);
        const QList<float> out = floatsOf(capture.pcm);
        QCOMPARE(out.size(), qsizetype(2 * 8820));
        QVERIFY(toneLevel(out, 440) > 0.4);
        QVERIFY(toneLevel(out, 1000) < 0.02);
        // Restarted output announces the source again.
        mixer.resetOutput();
        mixer.processOriginalBuffer(floatBuffer(700000, 441, 0.3f), -1);
        QCOMPARE(active.count(), 2);

        // Failed whole-track stems are dropped and may be loaded again.
        QSignalSpy failed(&mixer, &StemAudioMixer::fullTracksFailed);
        mixer.clearChunks();
        // The missing file is not refused on the spot but reported through `fullTracksFailed`.
        // Afterwards the mixer must be free to load again, unlike the repeated request further up.
        mixer.loadFullTracks(m_vocals, m_dir.filePath(QStringLiteral("nothing-here.mp3")));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 60000);
        QVERIFY(!mixer.hasReadyFullTracks());
        mixer.loadFullTracks(m_vocals, m_accompaniment);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 60000);
    }

    // ---- live mix ----

    void gainsSelectTheStem_data()
    {
        QTest::addColumn<double>("vocals");
        QTest::addColumn<double>("accompaniment");
        QTest::addColumn<int>("heard");
        QTest::addColumn<int>("silent");
        QTest::newRow("vocals only") << 1.0 << 0.0 << 440 << 1000;
        QTest::newRow("accompaniment only") << 0.0 << 1.0 << 1000 << 440;
    }
    void gainsSelectTheStem()
    {
        QFETCH(double, vocals);
        QFETCH(double, accompaniment);
        QFETCH(int, heard);
        QFETCH(int, silent);
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        QSignalSpy mixing(mixer.get(), &StemAudioMixer::mixOutputChanged);
        QSignalSpy active(mixer.get(), &StemAudioMixer::playbackActive);
        // Set before the first buffer, when there is no output yet. The gains are then in place
        // from the first sample, and the comparison below does not meet a ramp.
        mixer->setGains(1.0, vocals, accompaniment);
        mixer->processOriginalBuffer(floatBuffer(500000, 4410, 0.25f), 500);
        QCOMPARE(mixing.count(), 1);
        QCOMPARE(mixing.at(0).at(0).toBool(), true);
        QCOMPARE(active.count(), 1);
        QCOMPARE(active.at(0).at(0).toInt(), 0);

        const QList<float> out = floatsOf(capture.pcm);
        QCOMPARE(out.size(), qsizetype(2 * 4410));
        QVERIFY(toneLevel(out, heard) > 0.4);
        QVERIFY(toneLevel(out, silent) < 0.02);
        // Sample for sample the chosen stem, none of the unmixed 0.25.
        const auto chunk = mixer->decodedChunk(0);
        const QList<float>& stem = vocals > 0 ? chunk->vocals : chunk->accompaniment;
        // The buffer starts at 0.5 s, which is frame 22050 or sample 44100 of the stem. Output
        // sample i must equal stem sample 44100 + i, within a small rounding margin.
        for (int i = 0; i < 4410 * 2; ++i)
            QVERIFY2(qAbs(out.at(i) - stem.at(22050 * 2 + i)) < 1e-3, qPrintable(QString::number(i)));
    }

    void jumpRestartsTheOutput_data()
    {
        QTest::addColumn<qint64>("nextStartUs");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("contiguous") << qint64(600000) << false;
        // The first buffer ends at 600000, and the jump is measured from there. 900000 is exactly
        // 300 ms away and still allowed, and one microsecond more restarts the output. The same
        // limit applies backwards, at 300000 and 299999.
        QTest::newRow("300 ms ahead") << qint64(900000) << false;
        QTest::newRow("just over 300 ms ahead") << qint64(900001) << true;
        QTest::newRow("back 300 ms") << qint64(300000) << false;
        QTest::newRow("back over 300 ms") << qint64(299999) << true;
        QTest::newRow("seek to 1.5 s") << qint64(1500000) << true;
    }
    void jumpRestartsTheOutput()
    {
        QFETCH(qint64, nextStartUs);
        QFETCH(bool, restarts);
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        QSignalSpy mixing(mixer.get(), &StemAudioMixer::mixOutputChanged);
        mixer->processOriginalBuffer(floatBuffer(500000, 4410, 0.25f), -1); // 0.5 .. 0.6 s
        // Changed while the output is running, so how the next buffer reaches the new gains shows
        // whether the output was restarted.
        mixer->setGains(1.0, 0.0, 0.8);
        // At about 0.0015 per frame, 441 frames move a gain by 0.667. Without a restart the vocals
        // gain goes from 0.8 to about 0.13, which lies strictly between start and target as the
        // last check demands.
        mixer->processOriginalBuffer(floatBuffer(nextStartUs, 441, 0.25f), -1);
        QCOMPARE(capture.sinksCreated, restarts ? 2 : 1);
        QCOMPARE(mixing.count(), restarts ? 3 : 1); // on, (off, on)
        // After a restart the gains snap to their targets; otherwise they ramp.
        if (restarts)
            QCOMPARE(mixer->currentGain(1), 0.0f);
        else
            QVERIFY(mixer->currentGain(1) > 0.0f && mixer->currentGain(1) < 0.8f);
    }

    void gainRampAndLimits()
    {
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        // Starts the output at the initial stem gains of 0.8. The changes that follow then have to
        // ramp from there.
        mixer->processOriginalBuffer(floatBuffer(500000, 441, 0.0f), -1);
        mixer->setGains(1, 0, 1);
        mixer->processOriginalBuffer(floatBuffer(510000, 100, 0.0f), -1);
        // A full swing of 1 takes 15 ms, or 661.5 frames. After 100 frames a gain has moved by
        // 0.151: vocals from 0.8 to 0.649 and accompaniment from 0.8 to 0.951.
        const float step = 1.0f / (44100 * 0.015f); // about 0.00151
        QVERIFY(qAbs(mixer->currentGain(1) - (0.8f - 100 * step)) < 1e-4);
        QVERIFY(qAbs(mixer->currentGain(2) - (0.8f + 100 * step)) < 1e-4);
        // 100 frames last 2268 microseconds, so this start follows on directly. Going from 0.8 to
        // 0 needs 529.2 frames, and the 530 played by now just reach it. The gain must stop at
        // exactly 0 and not run below.
        mixer->processOriginalBuffer(floatBuffer(512268, 430, 0.0f), -1); // 530 frames in all: 0.8 takes ~12 ms
        QCOMPARE(mixer->currentGain(1), 0.0f);
        QCOMPARE(mixer->currentGain(2), 1.0f);

        // Targets are held between 0 and 1: 2 becomes 1 and -1 becomes 0. A value that is not a
        // number becomes 0, since it would otherwise spoil every sample it is multiplied with.
        mixer->setGains(2, -1, qQNaN());
        QCOMPARE(mixer->targetGain(0), 1.0f);
        QCOMPARE(mixer->targetGain(1), 0.0f);
        QCOMPARE(mixer->targetGain(2), 0.0f);
    }

    // The tail of a buffer that runs past the decoded chunk carries the
    // unmixed sound times the master gain, written in the input's format.
    void writesTheInputFormat_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<double>>("in");
        QTest::addColumn<QList<double>>("out");
        QTest::addColumn<double>("master");
        QTest::newRow("u8") << int(QAudioFormat::UInt8) << 1 << QList<double>{128, 255, 1} << QList<double>{128, 255, 1} << 1.0;
        QTest::newRow("u8 half") << int(QAudioFormat::UInt8) << 1 << QList<double>{255, 1} << QList<double>{192, 64} << 0.5; // ±63.5 round away from zero
        // Half the distance from 128 is kept: 127 * 0.5 is 63.5, which becomes 64 and gives 192,
        // and its mirror image gives 64.
        QTest::newRow("s16 stereo") << int(QAudioFormat::Int16) << 2 << QList<double>{16384, -32768} << QList<double>{16384, -32767} << 1.0;
        // Reading divides by 2147483648 but writing multiplies by 2147483647, so the negative
        // limit comes back one step smaller, as it does for 16 bits above. 0.5 gives 1073741823.5,
        // which rounds up to the value that went in.
        QTest::newRow("s32") << int(QAudioFormat::Int32) << 1 << QList<double>{-2147483648.0, 1073741824} << QList<double>{-2147483647, 1073741824} << 1.0;
        // Values beyond full scale are cut to 1 and -1, since a float format would otherwise carry
        // them on to the device.
        QTest::newRow("float limited") << int(QAudioFormat::Float) << 2 << QList<double>{1.2, -3.0} << QList<double>{1.0, -1.0} << 1.0;
    }
    void writesTheInputFormat()
    {
        QFETCH(int, sampleFormat);
        QFETCH(int, channels);
        QFETCH(QList<double>, in);
        QFETCH(QList<double>, out);
        QFETCH(double, master);
        const auto sf = QAudioFormat::SampleFormat(sampleFormat);
        const QAudioFormat format = audioFormat(sf, channels);
        const int bps = format.bytesPerSample();
        // Turns one number into the bytes of one sample in the tested format. `decode` is the
        // reverse, so the rows can list plain sample values for every format.
        auto encode = [&](double v) {
            QByteArray b(bps, '\0');
            switch (sf) {
            case QAudioFormat::UInt8: b[0] = char(quint8(v)); break;
            case QAudioFormat::Int16: { const qint16 s = qint16(v); std::memcpy(b.data(), &s, 2); break; }
            case QAudioFormat::Int32: { const qint32 s = qint32(v); std::memcpy(b.data(), &s, 4); break; }
            default: { const float s = float(v); std::memcpy(b.data(), &s, 4); break; }
            }
            return b;
        };
        auto decode = [&](const char* p) -> double {
            switch (sf) {
            case QAudioFormat::UInt8: return *reinterpret_cast<const quint8*>(p);
            case QAudioFormat::Int16: { qint16 s; std::memcpy(&s, p, 2); return s; }
            case QAudioFormat::Int32: { qint32 s; std::memcpy(&s, p, 4); return s; }
            default: { float s; std::memcpy(&s, p, 4); return s; }
            }
        };
        // Frames 0 and 1 lie inside the chunk (0..2 s), the rest after its last frame.
        const int covered = 2;
        // The covered frames are filled with silence, which is 128 in the unsigned format. They
        // make the mix start, but their output comes from the stems and is not compared.
        QByteArray raw;
        for (int f = 0; f < covered; ++f)
            for (int c = 0; c < channels; ++c)
                raw += encode(sf == QAudioFormat::UInt8 ? 128 : 0);
        for (double v : in)
            for (int c = 0; c < channels; ++c)
                raw += encode(v);

        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        // Set before the first buffer so the master gain applies in full from the start. A ramp
        // over these few frames would still be near its old value.
        mixer->setGains(master, 0.8, 0.8);
        mixer->processOriginalBuffer(QAudioBuffer(raw, format, 1999950), -1);
        // One buffer in gives exactly as many bytes out, which shows that sample size and channel
        // count of the input are kept.
        QCOMPARE(capture.pcm.size(), raw.size());
        for (int i = 0; i < in.size(); ++i)
            for (int c = 0; c < channels; ++c)
                QCOMPARE(decode(capture.pcm.constData() + ((covered + i) * channels + c) * bps), out.at(i));
    }

    void monoAveragesTheStereoMix()
    {
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        mixer->setGains(1, 1, 1);
        mixer->processOriginalBuffer(floatBuffer(1000000, 10, 0.0f, 1), -1);
        const QList<float> out = floatsOf(capture.pcm);
        const auto chunk = mixer->decodedChunk(0);
        QCOMPARE(out.size(), qsizetype(10));
        for (int i = 0; i < 10; ++i) {
            // The buffer starts at 1 s, so mono frame i belongs to stem frame 44100 + i, and j is
            // the index of its left sample.
            const qsizetype j = (44100 + i) * 2;
            // The stems are added up per channel, then left and right are averaged. Two tones of
            // amplitude 0.5 can add up to a full 1 and slightly more after MP3 coding, which is
            // why the expected value is limited below.
            const float expected = (chunk->vocals.at(j) + chunk->accompaniment.at(j) + chunk->vocals.at(j + 1)
                                    + chunk->accompaniment.at(j + 1)) * 0.5f;
            QVERIFY(qAbs(out.at(i) - qBound(-1.0f, expected, 1.0f)) < 1e-3);
        }
    }

    // Past the stems the mix stops and the engine's own sound comes back.
    void uncoveredPositionFallsBackAndUnmutes()
    {
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        PlayerEngine engine;
        // The engine is muted and unmuted by this signal alone, which is how the checks below see
        // whether the change of sound source reaches it.
        connect(mixer.get(), &StemAudioMixer::mixOutputChanged, &engine, &PlayerEngine::setOriginalAudioMuted);
        QSignalSpy fallback(mixer.get(), &StemAudioMixer::playbackFallback);

        // Half of this buffer lies inside the chunk, which is enough to keep the mix on for its
        // full length. Falling back in the middle would mean a gap or a doubled sound within one
        // buffer.
        mixer->processOriginalBuffer(floatBuffer(1950000, 4410, 0.25f), -1); // 1.95 .. 2.05 s
        QVERIFY(mixer->isMixOutputActive());
        QVERIFY(engine.mediaOutput()->isMuted());
        QCOMPARE(capture.pcm.size(), qsizetype(4410 * 2 * sizeof(float)));
        const QList<float> out = floatsOf(capture.pcm);
        QCOMPARE(out.last(), 0.25f); // the uncovered tail is the unmixed sound
        QCOMPARE(fallback.count(), 0);

        mixer->processOriginalBuffer(floatBuffer(2050000, 4410, 0.25f), -1);
        QCOMPARE(fallback.count(), 1);
        QVERIFY(!mixer->isMixOutputActive());
        QVERIFY(!engine.mediaOutput()->isMuted());
        QCOMPARE(capture.pcm.size(), qsizetype(4410 * 2 * sizeof(float))); // nothing more written
        // The position moves on although nothing was mixed: 2.05 s plus 0.1 s. The mixer needs it
        // to decode the chunks that come next.
        QCOMPARE(mixer->positionUs(), qint64(2150000));

        // A buffer of no frames while mixing falls back too.
        mixer->processOriginalBuffer(floatBuffer(1000000, 441, 0.25f), -1);
        QVERIFY(mixer->isMixOutputActive());
        // Four bytes are half a stereo float frame, so the buffer counts as holding no frames
        // although it is not empty.
        mixer->processOriginalBuffer(QAudioBuffer(QByteArray(4, '\0'), audioFormat(QAudioFormat::Float, 2), 1010000), -1);
        QCOMPARE(fallback.count(), 2);
        QVERIFY(!engine.mediaOutput()->isMuted());
    }

    // Wired to a playing engine as the stem mixer dialog wires it: the mix
    // takes over (engine muted) while the stems cover the position and hands
    // back (unmuted) where they end; in every format, from a file and from a
    // stream read through the engine's relay.
    void followsAPlayingEngine_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("stream");
        for (const char* format : {"wav", "flac", "mp3"}) {
            // Each format runs twice, once from the file and once through the stream, because the
            // decoded audio may reach the mixer by different ways.
            QTest::addRow("%s file", format) << QString::fromLatin1(format) << false;
            QTest::addRow("%s stream", format) << QString::fromLatin1(format) << true;
        }
    }
    void followsAPlayingEngine()
    {
        QFETCH(QString, format);
        QFETCH(bool, stream);
        // Six seconds of sound against two seconds of stems, so playback runs past their end and
        // the fallback can be seen. Its 300 Hz lies apart from both stems.
        const QString original = AudioFixtures::tone(m_dir.path(), QStringLiteral("original"), 6, 300, format);
        QVERIFY(!original.isEmpty());
        const QUrl url = AudioFixtures::source(m_service, original, stream);
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        PlayerEngine engine;
        // Asks the engine to deliver decoded buffers on behalf of the mixer. The connection that
        // follows depends on them.
        engine.wantDecodedAudio(mixer.get(), true);
        connect(&engine, &PlayerEngine::decodedAudioBuffer, mixer.get(), [&](const QAudioBuffer& buffer) {
            // Buffers that arrive while the engine is not really playing are passed over, so the
            // mix does not take over before there is something to replace.
            if (engine.isActuallyPlaying())
                mixer->processOriginalBuffer(buffer, engine.position());
        });
        connect(mixer.get(), &StemAudioMixer::mixOutputChanged, &engine, &PlayerEngine::setOriginalAudioMuted);
        // A seek restarts the output, so sound mixed for the old place is not carried over to the
        // new one.
        connect(&engine, &PlayerEngine::seekStarted, mixer.get(), &StemAudioMixer::resetOutput);
        QSignalSpy fallback(mixer.get(), &StemAudioMixer::playbackFallback);
        mixer->setGains(1, 1, 0);

        engine.play(url);
        QTRY_VERIFY_WITH_TIMEOUT(mixer->isMixOutputActive(), 30000);
        QVERIFY(engine.mediaOutput()->isMuted());
        QTRY_VERIFY_WITH_TIMEOUT(fallback.count() >= 1, 15000);
        QVERIFY(!engine.mediaOutput()->isMuted());
        // What was heard while mixing was the vocals stem, not the 300 Hz original.
        QList<float> out;
        int rate = 0;
        // The mixer writes in the format it was given, which depends on the decoder, so the bytes
        // are read back with the format the sink was built with. Tone levels are then taken at
        // that rate.
        StemAudioMixer::appendStereoSamples(QAudioBuffer(capture.pcm, capture.format), out, rate);
        QVERIFY(rate > 0);
        // Asks for more than a tenth of a second of sound, enough for the tone levels to mean
        // something.
        QVERIFY(out.size() > 2 * rate / 10);
        // The limits are looser than for the hand-made buffers, since the last buffer of the mix
        // can end in unmixed 300 Hz sound where the stems stop.
        QVERIFY(AudioFixtures::toneLevel(out, 440, rate) > 0.2);
        QVERIFY(AudioFixtures::toneLevel(out, 300, rate) < 0.05);
        engine.stop();
    }

    void outputProblems()
    {
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        QSignalSpy unavailable(mixer.get(), &StemAudioMixer::outputUnavailable);
        QSignalSpy mixing(mixer.get(), &StemAudioMixer::mixOutputChanged);

        // Unsupported unmixed format: once.
        const QAudioFormat sixChannels = audioFormat(QAudioFormat::Float, 6);
        // Ten frames of six float channels, placed inside the chunk, so the format is the one
        // thing that keeps them from being mixed.
        mixer->processOriginalBuffer(QAudioBuffer(QByteArray(6 * 4 * 10, '\0'), sixChannels, 500000), -1);
        mixer->processOriginalBuffer(QAudioBuffer(QByteArray(6 * 4 * 10, '\0'), sixChannels, 500000), -1);
        QCOMPARE(unavailable.count(), 1);
        QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("当前原曲 PCM 格式不支持人声分离混音"));

        // The output cannot start: reported once, the mix never becomes active.
        mixer->setEnabled(false);
        mixer->setEnabled(true);
        capture.failStart = true;
        // Two buffers meet the same failed start but make one report. The listener would otherwise
        // get a message for each buffer that plays.
        mixer->processOriginalBuffer(floatBuffer(500000, 441, 0.25f), -1);
        mixer->processOriginalBuffer(floatBuffer(510000, 441, 0.25f), -1);
        QCOMPARE(unavailable.count(), 2);
        QCOMPARE(unavailable.at(1).at(0).toString(), QStringLiteral("无法启动分离混音输出（错误码 %1）").arg(int(QAudio::OpenError)));
        QCOMPARE(mixing.count(), 0);

        // The output fails after a write: the mix stops, reported every time.
        capture.failStart = false;
        capture.failAfterWrite = true;
        // The mixer was not switched off and on since the failed start, yet this buffer gets as
        // far as writing. A start that failed is thus tried again with later buffers.
        mixer->processOriginalBuffer(floatBuffer(520000, 441, 0.25f), -1);
        QCOMPARE(unavailable.count(), 3);
        QCOMPARE(unavailable.at(2).at(0).toString(), QStringLiteral("分离混音输出失败（错误码 %1）").arg(int(QAudio::IOError)));
        QVERIFY(!mixer->isMixOutputActive());
        mixer->processOriginalBuffer(floatBuffer(530000, 441, 0.25f), -1);
        // The next buffer tries again, fails again and is reported again, unlike the two cases
        // above, which are reported once.
        QCOMPARE(unavailable.count(), 4);

        // An output that takes part of a buffer: the rest is dropped.
        capture.failAfterWrite = false;
        capture.acceptPerWrite = 100;
        capture.pcm.clear();
        mixer->processOriginalBuffer(floatBuffer(540000, 441, 0.25f), -1);
        // 441 stereo float frames are 3528 bytes, of which the device takes 100 and then no more.
        // The mix stays active, so a full output is not treated as a failed one.
        QCOMPARE(capture.pcm.size(), qsizetype(100));
        QVERIFY(mixer->isMixOutputActive());
    }

    void disablingAndClearingStopTheMix()
    {
        Capture capture;
        auto mixer = decodedMixer(&capture);
        QVERIFY(mixer && mixer->hasDecodedChunk(0));
        QSignalSpy mixing(mixer.get(), &StemAudioMixer::mixOutputChanged);
        mixer->processOriginalBuffer(floatBuffer(500000, 441, 0.25f), -1);
        mixer->setEnabled(false);
        // Once for the start and once for the stop, so a listener that mutes the original sound on
        // the first is told to bring it back.
        QCOMPARE(mixing.count(), 2);
        QCOMPARE(mixing.at(1).at(0).toBool(), false);
        mixer->processOriginalBuffer(floatBuffer(510000, 441, 0.25f), -1); // disabled: ignored
        QCOMPARE(mixing.count(), 2);
        // The decoded chunk survives being switched off: the next buffer mixes at once, with no
        // wait for a decoder.
        mixer->setEnabled(true);
        mixer->processOriginalBuffer(floatBuffer(510000, 441, 0.25f), -1);
        mixer->clearChunks();
        // Another start and stop. Clearing the chunks has to announce the stop itself, since no
        // further buffer may come to notice that the stems are gone.
        QCOMPARE(mixing.count(), 4);
        QCOMPARE(mixer->positionUs(), qint64(-1));
        // Nothing left to mix: buffers only move the position.
        mixer->processOriginalBuffer(floatBuffer(520000, 441, 0.25f), -1);
        QCOMPARE(mixing.count(), 4);
    }
};

QTEST_MAIN(TestStemAudioMixer)
#include "tst_stemaudiomixer.moc"

#include "playback/AudioFileSlice.h"
#include "playback/DecodedBufferTap.h"
#include "playback/PlayerEngine.h"
#include "playback/StemAudioMixer.h"

#include "support/AudioFixtures.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <memory>

// The decoded-buffer tap on real decoded audio: alone on local files (and the
// file slices it starts from after a seek), and inside the engine on files and
// on streams served by the fake service and read through the engine's relay.
class TestDecodedBufferTap : public QObject
{
    Q_OBJECT

    struct Received
    {
        QAudioBuffer buffer;
        qint64 positionMs = 0; // the tap's position when it came out
    };

    QTemporaryDir m_dir;
    FakeMusicService m_service;
    QHash<QString, QString> m_short;   // by format: 6 s, 60 Hz
    QHash<QString, QString> m_twoTone; // by format: 440 Hz for 60 s, then 1000 Hz for 15 s

    static qint64 endMs(const QAudioBuffer& buffer) { return (buffer.startTime() + buffer.duration()) / 1000; }

    // Every buffer the tap hands out, with the position at that moment.
    static void record(DecodedBufferTap& tap, QList<Received>& into, const qint64& positionMs)
    {
        connect(&tap, &DecodedBufferTap::audioBufferReceived, &tap, [&into, &positionMs](const QAudioBuffer& buffer) {
            into.append({buffer, positionMs});
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.listen());
        for (const QString& format : {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("mp3")}) {
            m_short[format] = AudioFixtures::tone(m_dir.path(), QStringLiteral("short"), 6, 60, format);
            m_twoTone[format] = AudioFixtures::toneChange(m_dir.path(), QStringLiteral("two-tone"), 60, 440, 15, 1000, format);
            QVERIFY(!m_short[format].isEmpty() && !m_twoTone[format].isEmpty());
        }
    }

    // Buffers come out as the position reaches them, one after the other,
    // in a format the bass analysis and the stem mixer take.
    void followsThePositionInEveryFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("wav") << "wav";
        QTest::newRow("flac") << "flac";
        QTest::newRow("mp3") << "mp3";
    }
    void followsThePositionInEveryFormat()
    {
        QFETCH(QString, format);
        DecodedBufferTap tap;
        QList<Received> got;
        qint64 position = 0;
        record(tap, got, position);
        tap.setSource(QUrl::fromLocalFile(m_short.value(format)));
        for (position = 0; position <= 3000; position += 500) {
            tap.setPosition(position);
            QTRY_VERIFY_WITH_TIMEOUT(!got.isEmpty() && endMs(got.last().buffer) >= position, 30000);
        }
        qint64 expectedStartUs = 0;
        for (const Received& r : got) {
            const QAudioFormat f = r.buffer.format();
            QVERIFY(f.sampleRate() > 0 && f.channelCount() >= 1 && f.channelCount() <= 2);
            QVERIFY(f.sampleFormat() != QAudioFormat::Unknown);
            QVERIFY(r.buffer.frameCount() > 0);
            QVERIFY2(r.buffer.startTime() / 1000 <= r.positionMs + DecodedBufferTap::kLeadMs,
                     qPrintable(QStringLiteral("%1 ms out at %2 ms").arg(r.buffer.startTime() / 1000).arg(r.positionMs)));
            QVERIFY2(qAbs(r.buffer.startTime() - expectedStartUs) <= 1000, qPrintable(QString::number(r.buffer.startTime())));
            expectedStartUs = r.buffer.startTime() + r.buffer.duration();
        }
        QCOMPARE(tap.skippedBuffers(), qint64(0));
    }

    // A seek on a local file starts the decoder near the target instead of
    // decoding (and dropping) everything before it, and the buffers that
    // follow carry the audio of their time stamps.
    void seekStartsDecodingNearTheTarget_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("fromMs");
        for (const char* format : {"wav", "flac", "mp3"}) {
            QTest::addRow("%s forward", format) << QString::fromLatin1(format) << qint64(0);
            QTest::addRow("%s back", format) << QString::fromLatin1(format) << qint64(72000);
        }
    }
    void seekStartsDecodingNearTheTarget()
    {
        QFETCH(QString, format);
        QFETCH(qint64, fromMs);
        constexpr qint64 kTargetMs = 59500; // the tone changes at 60 s
        DecodedBufferTap tap;
        QList<Received> got;
        qint64 position = 0;
        record(tap, got, position);
        tap.setSource(QUrl::fromLocalFile(m_twoTone.value(format)));
        tap.setPosition(position = fromMs);
        QTRY_VERIFY_WITH_TIMEOUT(!got.isEmpty() && endMs(got.last().buffer) > fromMs, 30000);

        got.clear();
        const qint64 skippedBefore = tap.skippedBuffers();
        QElapsedTimer clock;
        clock.start();
        tap.setPosition(position = kTargetMs);
        QTRY_VERIFY_WITH_TIMEOUT(!got.isEmpty(), 60000);
        qInfo("%s: first buffer %lld ms after the seek from %lld ms to %lld ms (%lld buffers dropped)",
              qPrintable(format), clock.elapsed(), fromMs, kTargetMs, tap.skippedBuffers() - skippedBefore);
        // The first buffer out covers the target.
        const QAudioBuffer first = got.first().buffer;
        QVERIFY2(first.startTime() / 1000 <= kTargetMs + DecodedBufferTap::kLeadMs && endMs(first) > kTargetMs,
                 qPrintable(QStringLiteral("%1..%2 ms").arg(first.startTime() / 1000).arg(endMs(first))));
        // Nothing like the minute before it was decoded to get there.
        QVERIFY2(tap.skippedBuffers() - skippedBefore < 50, qPrintable(QString::number(tap.skippedBuffers() - skippedBefore)));

        tap.setPosition(position = 61000);
        QTRY_VERIFY_WITH_TIMEOUT(endMs(got.last().buffer) >= 61000, 30000);
        QList<float> before, after; // well clear of the change at 60 s
        int rate = 0;
        for (const Received& r : got) {
            if (endMs(r.buffer) < 59950)
                StemAudioMixer::appendStereoSamples(r.buffer, before, rate);
            else if (r.buffer.startTime() / 1000 > 60050)
                StemAudioMixer::appendStereoSamples(r.buffer, after, rate);
        }
        QVERIFY(before.size() > 2 * 4410 && after.size() > 2 * 4410);
        QVERIFY2(AudioFixtures::toneLevel(before, 440, rate) > 0.5 && AudioFixtures::toneLevel(before, 1000, rate) < 0.1,
                 "before 60 s");
        QVERIFY2(AudioFixtures::toneLevel(after, 1000, rate) > 0.5 && AudioFixtures::toneLevel(after, 440, rate) < 0.1,
                 "after 60 s");
    }

    // Where a slice starts, for the files a decoder meets: just before the
    // target, or none at all when the file gives nothing to start from.
    void sliceStartsJustBeforeTheTarget_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("targetMs");
        QTest::addColumn<qint64>("startMs"); // -1: no slice
        for (const char* format : {"wav", "flac", "mp3"}) {
            QTest::addRow("%s in the middle", format) << QString::fromLatin1(format) << qint64(30000) << qint64(30000);
            QTest::addRow("%s past the end", format) << QString::fromLatin1(format) << qint64(600000) << qint64(75000);
        }
        QTest::newRow("mp3 behind an ID3 tag") << "id3.mp3" << qint64(30000) << qint64(30000);
        QTest::newRow("mp3 at its top") << "mp3" << qint64(0) << qint64(-1);
        QTest::newRow("not audio") << "text" << qint64(30000) << qint64(-1);
    }
    void sliceStartsJustBeforeTheTarget()
    {
        QFETCH(QString, file);
        QFETCH(qint64, targetMs);
        QFETCH(qint64, startMs);
        QString path = m_twoTone.value(file);
        if (file == QLatin1String("id3.mp3")) {
            path = m_dir.filePath(file);
            const int tagBytes = 3 * AudioFileSlice::kMp3ResyncBytes; // too far to stumble on the audio
            QByteArray tag("ID3\x03\x00\x00", 6);
            for (int shift = 21; shift >= 0; shift -= 7) // synch-safe size
                tag += char((tagBytes >> shift) & 0x7F);
            QVERIFY(TestFiles::write(path, tag + QByteArray(tagBytes, '\0') + TestFiles::read(m_twoTone.value("mp3"))));
        } else if (file == QLatin1String("text")) {
            path = m_dir.filePath(QStringLiteral("notes.txt"));
            QVERIFY(TestFiles::write(path, QByteArray(200000, 'x')));
        }
        std::unique_ptr<AudioFileSlice> slice(AudioFileSlice::open(path, targetMs));
        if (startMs < 0) {
            QVERIFY(!slice);
            return;
        }
        QVERIFY(slice);
        // At most a few frames early (an MP3 starts three frames ahead for its bit reservoir).
        QVERIFY2(slice->startUs() <= startMs * 1000 && slice->startUs() > startMs * 1000 - 200000,
                 qPrintable(QString::number(slice->startUs())));
        QVERIFY(slice->size() > 0 && slice->size() < QFileInfo(path).size());
        QVERIFY(slice->isOpen() && slice->isReadable());
        const QByteArray head = slice->read(4);
        if (file.endsWith(QLatin1String("mp3")))
            QCOMPARE(uchar(head.at(0)), uchar(0xFF)); // a frame
        else
            QCOMPARE(head, file == QLatin1String("wav") ? QByteArray("RIFF") : QByteArray("fLaC"));
    }

    // In the engine, on files and on streams, every format feeds the
    // decoded-buffer signal and the bass level.
    void engineFeedsTheBassLevel_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("stream");
        for (const char* format : {"wav", "flac", "mp3"}) {
            QTest::addRow("%s file", format) << QString::fromLatin1(format) << false;
            QTest::addRow("%s stream", format) << QString::fromLatin1(format) << true;
        }
    }
    void engineFeedsTheBassLevel()
    {
        QFETCH(QString, format);
        QFETCH(bool, stream);
        const QUrl url = AudioFixtures::source(m_service, m_short.value(format), stream);
        PlayerEngine engine;
        engine.wantDecodedAudio(this, true);
        QSignalSpy buffers(&engine, &PlayerEngine::decodedAudioBuffer);
        QSignalSpy levels(&engine, &PlayerEngine::lowFrequencyLevelChanged);
        engine.play(url);
        QVERIFY(QTest::qWaitFor([&] { return engine.isActuallyPlaying() && engine.position() > 1500; }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(buffers.count() > 10, 15000);
        QCOMPARE(levels.count(), buffers.count());
        const double level = levels.last().at(0).toDouble();
        QVERIFY2(level > 0.5, qPrintable(QString::number(level)));
        engine.stop();
    }

    // The engine decodes only while a client wants its decoded audio: nothing
    // comes while nobody asks; a client joining mid-track gets the audio from
    // where the player is; one letting go leaves the other served; the last
    // one destroyed stops it; after a stop, playing again with a client feeds
    // it again from the start.
    void decodesOnlyWhileWanted_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("stream");
        QTest::newRow("wav file") << "wav" << false;
        QTest::newRow("mp3 stream") << "mp3" << true;
    }
    void decodesOnlyWhileWanted()
    {
        QFETCH(QString, format);
        QFETCH(bool, stream);
        const QUrl url = AudioFixtures::source(m_service, m_twoTone.value(format), stream);
        PlayerEngine engine;
        QList<QAudioBuffer> got;
        connect(&engine, &PlayerEngine::decodedAudioBuffer, this, [&got](const QAudioBuffer& buffer) { got.append(buffer); });
        QSignalSpy levels(&engine, &PlayerEngine::lowFrequencyLevelChanged);
        const auto playsPast = [&engine](qint64 ms) {
            return QTest::qWaitFor([&] { return engine.isActuallyPlaying() && engine.position() > ms; }, 30000);
        };

        engine.play(url);
        QVERIFY(playsPast(2500));
        QVERIFY(!engine.decodedAudioWanted());
        QCOMPARE(got.size(), 0);
        QCOMPARE(levels.count(), 0);

        auto first = std::make_unique<QObject>();
        QObject second;
        const qint64 joinedAtMs = engine.position();
        engine.wantDecodedAudio(first.get(), true);
        engine.wantDecodedAudio(&second, true);
        QTRY_VERIFY_WITH_TIMEOUT(got.size() > 5, 15000);
        const qint64 firstStartMs = got.first().startTime() / 1000;
        QVERIFY2(firstStartMs >= joinedAtMs - 200 && firstStartMs <= joinedAtMs + DecodedBufferTap::kResyncMs,
                 qPrintable(QStringLiteral("joined at %1 ms, first buffer at %2 ms").arg(joinedAtMs).arg(firstStartMs)));
        QCOMPARE(levels.count(), got.size());

        engine.wantDecodedAudio(&second, false);
        const qsizetype whileOne = got.size();
        QTRY_VERIFY_WITH_TIMEOUT(got.size() > whileOne + 5, 15000);

        first.reset();
        QVERIFY(!engine.decodedAudioWanted());
        const qsizetype atRelease = got.size();
        QVERIFY(playsPast(engine.position() + 1000));
        QCOMPARE(got.size(), atRelease);

        engine.wantDecodedAudio(&second, true);
        engine.stop();
        QTRY_COMPARE_WITH_TIMEOUT(engine.playbackState(), PlayerEngine::Stopped, 15000);
        got.clear();
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(got.size() > 5, 30000);
        QVERIFY2(got.first().startTime() / 1000 < DecodedBufferTap::kResyncMs,
                 qPrintable(QString::number(got.first().startTime())));
        engine.stop();
    }

    // A tap without a source has nothing to release: its clock sleeps even
    // while the player plays.
    void clockSleepsWithoutASource()
    {
        DecodedBufferTap tap;
        auto* clock = tap.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(clock);
        tap.setPlaying(true);
        QVERIFY(!clock->isActive());
        tap.setSource(QUrl::fromLocalFile(m_short.value(QStringLiteral("wav"))));
        QVERIFY(clock->isActive());
        tap.setSource(QUrl());
        QVERIFY(!clock->isActive());
    }
};

QTEST_MAIN(TestDecodedBufferTap)
#include "tst_decodedbuffertap.moc"

/*
 * Generates a small music catalogue in code and serves it over the fake service's routes. Whether
 * a track has verses decides its path: without them it is a plain sine with numbered lines, with
 * them a tune. One timing function feeds the LRC text, the word-timed JSON and the notes of the
 * tune, so words and sound stay in step. The handlers own copies of the track list, and audio and
 * covers are cached per installation, keyed by track id.
 */
#include "support/FakeMusicCatalogue.h"

#include "support/FakeMusicService.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// 16-bit mono PCM: the 44-byte header for `samples` samples.
QByteArray wavHeader(qint64 samples, int sampleRate)
{
    const quint32 dataBytes = quint32(samples * 2);
    QByteArray head(44, Qt::Uninitialized);
    char* p = head.data();
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes. For 88200 samples the data is 176400 bytes,
    // this field 176436 and the whole file 176444.
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20); // PCM
    qToLittleEndian<quint16>(1, p + 22); // mono
    qToLittleEndian<quint32>(quint32(sampleRate), p + 24);
    // Bytes per second: one channel of two bytes per sample. It has to agree with the rate above
    // and the block size of 2 below.
    qToLittleEndian<quint32>(quint32(sampleRate * 2), p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return head;
}

// A verse's sung words: at its spaces (each word keeping the space after it,
// so the words make up the line), or one character each where it has none.
QStringList wordsOf(const QString& verse)
{
    QStringList words;
    if (verse.contains(QLatin1Char(' '))) {
        // Runs of spaces collapse into one, and a verse of nothing but spaces gives an empty list,
        // which timedLyrics has to handle.
        const QStringList parts = verse.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); ++i)
            words << (i + 1 < parts.size() ? parts.at(i) + QLatin1Char(' ') : parts.at(i));
    } else {
        // Goes by UTF-16 unit, so verses without spaces should keep to characters that fit in one
        // unit.
        for (const QChar c : verse)
            words << QString(c);
    }
    return words;
}

QString lrcTime(qint64 ms)
{
    // Hundredths are cut, not rounded: 61239 ms gives [01:01.23].
    return QStringLiteral("[%1:%2.%3]")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 10 % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

QList<FakeMusicCatalogue::Track> FakeMusicCatalogue::tracks()
{
    return {
        {1, QStringLiteral("晨光"), QStringLiteral("演示乐队"), QStringLiteral("演示专辑"), 440.0, 4, {}},
        {2, QStringLiteral("Night Drive"), QStringLiteral("Demo Band"), QStringLiteral("Demo Album"), 523.25, 5, {}},
        {3, QStringLiteral("Low Tide"), QStringLiteral("Demo Band"), QStringLiteral("Demo Album"), 329.63, 6, {}},
    };
}

QList<FakeMusicCatalogue::Track> FakeMusicCatalogue::demoTracks()
{
    // The sung tracks first, so the lists open with lengths to show.
    return QList<Track>{
        {4, QStringLiteral("晚风"), QStringLiteral("演示乐队"), QStringLiteral("演示长曲"), 392.0, 36,
         {QStringLiteral("晚风吹过小城的街"), QStringLiteral("灯一盏一盏亮起来"), QStringLiteral("我们慢慢走回家")}},
        {5, QStringLiteral("Harbour Lights"), QStringLiteral("Echo Street"), QStringLiteral("Long Songs"), 293.66, 64,
         {QStringLiteral("Harbour lights are calling me home"), QStringLiteral("Over the water the night is slow"),
          QStringLiteral("Every wave a song I know")}},
        {6, QStringLiteral("在很远很远的海边有一座整夜亮着灯的小城（慢板演示版）"), QStringLiteral("演示乐队"),
         QStringLiteral("演示长曲"), 349.23, 88,
         {QStringLiteral("海边的小城整夜亮着灯"), QStringLiteral("有人在窗前等一艘船"), QStringLiteral("风把歌声带到很远"),
          QStringLiteral("天亮以前我们都还醒着")}},
    } + tracks();
}

QJsonObject FakeMusicCatalogue::record(const Track& t)
{
    // Shared by the chart rows, the info answer and the search results, so a member added here
    // appears in all three. Lyrics can be promised for each track because plain tones get numbered
    // lines.
    return QJsonObject{
        {QStringLiteral("id"), t.id},
        {QStringLiteral("title"), t.title},
        {QStringLiteral("artist"), t.artist},
        {QStringLiteral("album"), t.album},
        {QStringLiteral("duration"), t.durationSec},
        {QStringLiteral("coverUrl"), QStringLiteral("/api/music/cover/%1").arg(t.id)},
        {QStringLiteral("playCount"), 100 * t.id},
        {QStringLiteral("hasLyrics"), true},
        {QStringLiteral("maxQuality"), QStringLiteral("sq")},
    };
}

QDateTime FakeMusicCatalogue::uploadedAt(int position)
{
    // Counted back from a fixed moment, not from the clock, so answers repeat from run to run;
    // position 2 is two days older than position 0.
    return QDateTime(QDate(2026, 11, 30), QTime(8, 30), Qt::UTC).addDays(-position);
}

QByteArray FakeMusicCatalogue::sineWav(double frequencyHz, int durationMs, int sampleRate)
{
    // Widened before multiplying: at 22050 Hz the product passes the 32-bit limit at about 97
    // seconds. A 4000 ms tone gives 88200 samples.
    const qint64 samples = qint64(sampleRate) * durationMs / 1000;
    QByteArray wav = wavHeader(samples, sampleRate);
    wav.resize(44 + samples * 2);
    char* out = wav.data() + 44;
    for (qint64 i = 0; i < samples; ++i) {
        // Peaks at 0.3 of full scale, about 9830, so the conversion to 16 bits cannot overflow.
        const double v = 0.3 * std::sin(2.0 * std::numbers::pi * frequencyHz * double(i) / sampleRate);
        qToLittleEndian<qint16>(qint16(v * 32767.0), out + 2 * i);
    }
    return wav;
}

QByteArray FakeMusicCatalogue::coverPng(int id)
{
    QImage image(64, 64, QImage::Format_RGB32);
    // The step of 67 degrees sets neighbouring ids well apart: id 1 has hue 67, id 6 has 402 % 360
    // = 42. Ids must not be negative, as the remainder would be a negative hue.
    image.fill(QColor::fromHsv((id * 67) % 360, 160, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QColor FakeMusicCatalogue::avatarColour(int userId)
{
    // avatarPng fills its picture from here, so both change together. User 1 has hue 47, user 8
    // has 376 % 360 = 16.
    return QColor::fromHsv((userId * 47) % 360, 200, 220);
}

QByteArray FakeMusicCatalogue::avatarPng(int userId)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(avatarColour(userId));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QList<LyricLine> FakeMusicCatalogue::timedLyrics(const Track& t)
{
    QList<LyricLine> lines;
    if (t.verses.isEmpty()) {
        // One line per second from 0: a 4-second track has lines at 0, 1000, 2000 and 3000 ms.
        // Only start and text are set, and the word list stays empty.
        for (int s = 0; s < t.durationSec; ++s) {
            LyricLine line;
            line.startMs = s * 1000;
            line.text = QStringLiteral("%1 · %2").arg(t.title).arg(s + 1);
            lines << line;
        }
        return lines;
    }
    // Two beats in, then the verses in turn while a whole line and the two
    // beats after it still fit.
    const qint64 endMs = qint64(t.durationSec) * 1000 - 2 * kBeatMs;
    qint64 at = 2 * kBeatMs;
    // No bound on the index is needed: each line moves the time forward until one no longer fits.
    // The first verse that is too long ends the song, even if a later, shorter one would still
    // fit.
    for (int i = 0;; ++i) {
        const QStringList words = wordsOf(t.verses.at(i % t.verses.size()));
        // One beat more than there are words, because the last word is held for two: 8 words take
        // 9 * 500 = 4500 ms.
        const qint64 length = (words.size() + 1) * qint64(kBeatMs);
        // The empty check also protects the call to last() below, which needs at least one word.
        if (words.isEmpty() || at + length > endMs)
            break;
        LyricLine line;
        line.startMs = at;
        for (qsizetype w = 0; w < words.size(); ++w) {
            LyricWord word;
            word.text = words.at(w);
            word.startMs = at + w * kBeatMs;
            // In an 8-word line starting at 1000 ms, the last word runs from 4500 to 5500 ms and
            // the next line starts at 6500 ms.
            word.endMs = word.startMs + (w + 1 < words.size() ? 1 : 2) * kBeatMs;
            line.text += word.text;
            line.words << word;
        }
        line.endMs = line.words.last().endMs;
        lines << line;
        at = line.endMs + 2 * kBeatMs;
    }
    return lines;
}

QString FakeMusicCatalogue::lyrics(const Track& t)
{
    QString lrc = QStringLiteral("[ti:%1]\n[ar:%2]\n").arg(t.title, t.artist);
    // Only line starts go into this text; line ends and word times are found in richLyrics alone.
    for (const LyricLine& line : timedLyrics(t))
        lrc += lrcTime(line.startMs) + line.text + QLatin1Char('\n');
    return lrc;
}

QJsonObject FakeMusicCatalogue::richLyrics(const Track& t)
{
    // An empty object tells the info route to leave the member out.
    if (t.verses.isEmpty())
        return {};
    QJsonArray lines;
    for (const LyricLine& line : timedLyrics(t)) {
        QJsonArray words;
        for (const LyricWord& w : line.words)
            words.append(QJsonObject{{QStringLiteral("text"), w.text},
                                     {QStringLiteral("startMs"), w.startMs},
                                     {QStringLiteral("endMs"), w.endMs}});
        lines.append(QJsonObject{{QStringLiteral("startMs"), line.startMs},
                                 {QStringLiteral("endMs"), line.endMs},
                                 {QStringLiteral("text"), line.text},
                                 {QStringLiteral("words"), words}});
    }
    return QJsonObject{{QStringLiteral("lines"), lines}};
}

QByteArray FakeMusicCatalogue::audioWav(const Track& t, int sampleRate)
{
    if (t.verses.isEmpty())
        return sineWav(t.frequencyHz, t.durationSec * 1000, sampleRate);

    // A soft drone an octave below the key note, and one note of a
    // pentatonic tune per sung word, each struck and fading. Sines come from
    // the two-term recurrence and the fade from a running factor, so a
    // track of a minute and a half takes a few tens of milliseconds.
    const qint64 samples = qint64(sampleRate) * t.durationSec;
    // Tones are summed in floating point and turned into 16-bit samples once at the end, so drone
    // and notes can overlap without rounding at each step.
    std::vector<float> mix(size_t(samples), 0.0f);
    // Adds a tone to samples from (inclusive) to to (exclusive). Attack and release are lengths in
    // samples, and fade multiplies the level at each sample. The range is not checked here, so
    // callers must keep it inside the buffer.
    const auto addTone = [&mix](double frequency, double rate, qint64 from, qint64 to, double amplitude,
                                double attack, double release, double fade) {
        const double w = 2.0 * std::numbers::pi * frequency / rate;
        // Uses sin((n+1)w) = 2cos(w)sin(nw) - sin((n-1)w), which needs the two values before it;
        // hence the start with sin(-w) and sin(0). Each tone begins at zero, so it enters without
        // a jump.
        const double k = 2.0 * std::cos(w);
        double previous = -std::sin(w); // sin(-w)
        double current = 0.0;            // sin(0)
        double decay = amplitude;
        for (qint64 i = from; i < to; ++i) {
            const double n = double(i - from);
            double envelope = decay;
            // With an attack of 0 the condition never holds, which also avoids dividing by zero;
            // the release works the same way.
            if (n < attack)
                envelope *= n / attack;
            if (double(to - i) < release)
                envelope *= double(to - i) / release;
            mix[size_t(i)] += float(envelope * current);
            const double next = k * current - previous;
            previous = current;
            current = next;
            decay *= fade;
        }
    };
    // Fade 1.0 keeps the drone level through the whole track, so the rests between lines are not
    // silent.
    addTone(t.frequencyHz / 2.0, sampleRate, 0, samples, 0.06, 0, 0, 1.0);

    // Semitones above the key note, where 12 is the octave. The contour below holds indexes into
    // this table, so its entries must stay under 7.
    static constexpr int kScale[] = {0, 2, 4, 7, 9, 12, 14};
    static constexpr int kContour[] = {0, 2, 4, 2, 3, 4, 5, 4, 2, 1};
    // Falls to 1/e in 0.6 s.
    const double fade = std::exp(-1.0 / (0.6 * sampleRate));
    const QList<LyricLine> lines = timedLyrics(t);
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QList<LyricWord>& words = lines.at(l).words;
        for (qsizetype w = 0; w < words.size(); ++w) {
            const bool last = w + 1 == words.size();
            const int degree = last ? (l % 2 == 0 ? 2 : 0) : kContour[(w + 3 * l) % std::size(kContour)];
            // Equal temperament: with a key note of 392 Hz, degree 2 is 4 semitones up, about
            // 493.9 Hz.
            const double frequency = t.frequencyHz * std::pow(2.0, kScale[degree] / 12.0);
            const qint64 from = words.at(w).startMs * sampleRate / 1000;
            // Keeps the note inside the buffer even if a word were timed past the end of the
            // track.
            const qint64 to = std::min(samples, words.at(w).endMs * sampleRate / 1000);
            // Words of a line follow each other without overlap, so the peak is at most 0.25 +
            // 0.06 = 0.31. The short ramps (15 ms in, 30 ms out) avoid clicks where notes meet.
            addTone(frequency, sampleRate, from, to, 0.25, 0.015 * sampleRate, 0.03 * sampleRate, fade);
        }
    }

    QByteArray wav = wavHeader(samples, sampleRate);
    wav.resize(44 + samples * 2);
    char* out = wav.data() + 44;
    // The clamp matters only if the amplitudes above are raised; a value past full scale would not
    // fit the 16-bit sample.
    for (qint64 i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(std::clamp(mix[size_t(i)], -1.0f, 1.0f) * 32767.0f), out + 2 * i);
    return wav;
}

void FakeMusicCatalogue::install(FakeMusicService& service, const QList<Track>& catalogue)
{
    const QList<Track> all = catalogue;
    // The chart rows also carry the upload time, as the service's do: the
    // catalogue's first track is the newest, a day apart each.
    QJsonArray list;
    for (qsizetype i = 0; i < all.size(); ++i) {
        QJsonObject row = record(all.at(i));
        // Added to the chart rows alone; info and search answers go without it.
        row.insert(QStringLiteral("createdAt"), uploadedAt(int(i)).toString(Qt::ISODateWithMs));
        list.append(row);
    }

    const auto findTrack = [all](const QString& idText, Track* out) {
        bool ok = false;
        const int id = idText.toInt(&ok);
        for (const Track& t : all) {
            // Text that is no number converts to 0, so the flag is needed to keep it from matching
            // a track with id 0.
            if (ok && t.id == id) {
                *out = t;
                return true;
            }
        }
        return false;
    };

    service.on("GET", QStringLiteral("/api/music/ranking"), FakeResponse::ok(list));
    service.on("GET", QStringLiteral("/api/music/latest"), FakeResponse::ok(list));
    service.on("GET", QStringLiteral("/api/music/info/:id"), [findTrack](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌曲不存在")));
            return;
        }
        QJsonObject r = record(t);
        r.insert(QStringLiteral("lyrics"), lyrics(t));
        // Plain tones get just the LRC text; the member is absent, not empty.
        if (const QJsonObject rich = richLyrics(t); !rich.isEmpty())
            r.insert(QStringLiteral("lyricsRich"), rich);
        ex->respond(FakeResponse::ok(r));
    });
    service.on("POST", QStringLiteral("/api/music/search"), [all](FakeExchange* ex) {
        const QString query = ex->request().json().value(QStringLiteral("query")).toString();
        QJsonArray results;
        for (const Track& t : all) {
            // Looks at title and artist but not the album; an empty query returns the whole
            // catalogue. The results always form a single page whose size is the number of hits.
            if (query.isEmpty() || t.title.contains(query, Qt::CaseInsensitive)
                || t.artist.contains(query, Qt::CaseInsensitive))
                results.append(record(t));
        }
        ex->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("total"), results.size()},
                                                 {QStringLiteral("page"), 1},
                                                 {QStringLiteral("pageSize"), results.size()},
                                                 {QStringLiteral("results"), results}}));
    });
    service.on("GET", QStringLiteral("/api/music/file/:id"), [findTrack](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌曲不存在")));
            return;
        }
        // The quality asked for is echoed in the answer and the address, "hq" if none is given.
        // The audio route does not read it, so each quality yields the same bytes.
        QString quality = ex->request().query.queryItemValue(QStringLiteral("quality"));
        if (quality.isEmpty())
            quality = QStringLiteral("hq");
        ex->respond(FakeResponse::ok(QJsonObject{
            {QStringLiteral("url"), QStringLiteral("/api/demo/audio/%1.wav?quality=%2").arg(t.id).arg(quality)},
            {QStringLiteral("quality"), quality}}));
    });

    // Audio and covers are generated once, on first request.
    installAudio(service, 0, all);
    // Shared so that copies of the handler fill one cache, which lives as long as the route does.
    auto covers = std::make_shared<QHash<int, QByteArray>>();
    service.on("GET", QStringLiteral("/api/music/cover/:id"), [findTrack, covers](FakeExchange* ex) {
        Track t;
        if (!findTrack(ex->request().params.value(QStringLiteral("id")), &t)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        if (!covers->contains(t.id))
            covers->insert(t.id, coverPng(t.id));
        ex->respond(FakeResponse::bytes(covers->value(t.id), "image/png"));
    });
    // Independent of the catalogue: each positive id has an avatar, while zero, negative or
    // non-numeric ids get a 404.
    service.on("GET", QStringLiteral("/api/user/avatar/:id"), [](FakeExchange* ex) {
        bool ok = false;
        const int id = ex->request().params.value(QStringLiteral("id")).toInt(&ok);
        if (!ok || id <= 0) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        ex->respond(FakeResponse::bytes(avatarPng(id), "image/png"));
    });
}

void FakeMusicCatalogue::installAudio(FakeMusicService& service, int spreadMs, const QList<Track>& catalogue)
{
    const QList<Track> all = catalogue;
    auto audio = std::make_shared<QHash<int, QByteArray>>();
    service.on("GET", QStringLiteral("/api/demo/audio/:file"), [all, audio, spreadMs](FakeExchange* ex) {
        QString file = ex->request().params.value(QStringLiteral("file"));
        // The extension is optional: "4.wav" and "4" both find track 4.
        file.chop(file.endsWith(QLatin1String(".wav")) ? 4 : 0);
        bool ok = false;
        const int id = file.toInt(&ok);
        const auto t = std::find_if(all.cbegin(), all.cend(), [ok, id](const Track& track) { return ok && track.id == id; });
        if (t == all.cend()) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        // Rendering a sung track is the costly step, so it happens on the first request and later
        // ones reuse the bytes.
        if (!audio->contains(t->id))
            audio->insert(t->id, audioWav(*t));
        const QByteArray& body = audio->value(t->id);
        FakeResponse answer = FakeResponse::bytes(body, "audio/wav");
        // Bytes per second for the wanted duration: 176444 bytes over 2000 ms give 88222. The
        // lower limit of 1 keeps a tiny body with a long spread from rounding to 0.
        if (spreadMs > 0)
            answer.throttle(int(qMax<qint64>(1, qint64(body.size()) * 1000 / spreadMs)));
        ex->respond(answer);
    });
}

// Times the lyrics work done on the GUI thread when a track starts: parsing a
// 2,000-line LRC text and a 2,000-line rich payload with 8 words a line (goal:
// at most 10 ms per parse), and reading the embedded lyrics of a FLAC file
// whose 16 MiB picture block comes before its comments (goal: at most 5 ms;
// the picture is skipped, not read). Then one hostile LRC line: 800 KB of
// text under 2,000 time tags (goal: at most 10 ms to parse).
//
//   ./dev.sh bench                                  (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_lyrics [rounds]   (this one alone)

#include "support/LyricFixtures.h"
#include "support/TagBytes.h"
#include "support/TestFiles.h"
#include "lyrics/EmbeddedLyrics.h"
#include "lyrics/LyricsParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kParseGoalMs = 10.0;
constexpr double kReadGoalMs = 5.0;
constexpr int kLines = 2000;
constexpr int kWordsPerLine = 8;

QString tag(qint64 ms)
{
    return QStringLiteral("[%1:%2.%3]")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'));
}

// A bilingual LRC: every fourth line carries a translation line in braces.
QString lrcText()
{
    QString text = QStringLiteral("[ar:Someone]\n[ti:A long song]\n[offset:0]\n");
    for (int i = 0; i < kLines; ++i) {
        text += tag(qint64(i) * 1700) + QStringLiteral("第%1行 the words of line number %1 go here\r\n").arg(i);
        if (i % 4 == 0)
            text += QStringLiteral("{\"translation of line %1\"}\r\n").arg(i);
    }
    return text;
}

QVariantMap richPayload()
{
    QVariantList lines;
    for (int i = 0; i < kLines; ++i) {
        const double start = i * 1700.0;
        QVariantList words;
        QString text;
        for (int w = 0; w < kWordsPerLine; ++w) {
            const QString word = QStringLiteral("word%1 ").arg(w);
            text += word;
            words << QVariantMap{{"startMs", start + w * 200.0}, {"endMs", start + w * 200.0 + 190.0}, {"text", word}};
        }
        lines << QVariantMap{{"startMs", start},
                             {"endMs", start + 1650.0},
                             {"text", text},
                             {"translation", QStringLiteral("translation %1").arg(i)},
                             {"romanization", QString()},
                             {"background", i % 10 == 9},
                             {"words", words}};
    }
    return {{"lyricsRich", QVariantMap{{"lines", lines}}}, {"lyrics", lrcText()}};
}

struct Figures
{
    double median = 0;
    double worst = 0;
};

Figures measure(int rounds, const std::function<qsizetype()>& run, qsizetype* result)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        *result = run();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

bool report(const char* name, const Figures& f, double goalMs)
{
    const bool ok = f.median <= goalMs;
    std::printf("%-58s median %7.3f ms  worst %7.3f ms  goal %.0f ms  %s\n", name, f.median, f.worst, goalMs,
                ok ? "ok" : "OVER");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }

    const QString lrc = lrcText();
    const QVariantMap payload = richPayload();

    const QByteArray picture(0xFFFFFF - 8, '\x5A');
    QByteArray flac("fLaC");
    flac += TagBytes::flacBlock(0, QByteArray(34, '\0'), false);
    flac += TagBytes::flacBlock(6, picture, false);
    flac += TagBytes::flacBlock(4, TagBytes::vorbisComment({"TITLE=t", "LYRICS=" + lrc.toUtf8()}), true);
    const QString flacPath = dir.filePath(QStringLiteral("picture-first.flac"));
    if (!TestFiles::write(flacPath, flac)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(flacPath));
        return 2;
    }

    std::printf("Lyrics, %d lines (%d rounds each)\n", kLines, rounds);
    qsizetype n = 0;
    bool ok = true;
    ok &= report("parseLrc: bilingual LRC text",
                 measure(rounds, [&] { return LyricsParser::parseLrc(lrc).size(); }, &n), kParseGoalMs);
    if (n != kLines) {
        std::fprintf(stderr, "parseLrc gave %lld lines\n", qlonglong(n));
        return 2;
    }
    ok &= report("parsePayload: rich lines, 8 words each",
                 measure(rounds, [&] { return LyricsParser::parsePayload(payload).size(); }, &n), kParseGoalMs);
    if (n != kLines) {
        std::fprintf(stderr, "parsePayload gave %lld lines\n", qlonglong(n));
        return 2;
    }
    ok &= report("readEmbeddedLyricsText: FLAC, 16 MiB picture first",
                 measure(rounds, [&] { return EmbeddedLyrics::readEmbeddedLyricsText(flacPath).size(); }, &n),
                 kReadGoalMs);
    if (n == 0) {
        std::fprintf(stderr, "no lyrics read from %s\n", qPrintable(flacPath));
        return 2;
    }
    const QString hostile = LyricFixtures::longLineUnderTags(2000, 800 * 1024);
    ok &= report("parseLrc: 800 KB line under 2,000 time tags",
                 measure(rounds, [&] { return LyricsParser::parseLrc(hostile).size(); }, &n), kParseGoalMs);
    if (n != 2000) {
        std::fprintf(stderr, "parseLrc gave %lld lines\n", qlonglong(n));
        return 2;
    }
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    return 0;
}

// Times the parsing work of updates and music-source checks that runs on the
// GUI thread: checking a 20,000-entry repository tree reply (goal 40 ms), and
// cutting one version's section out of a 2 MiB changelog (goal 5 ms).
//
//   ./dev.sh bench                                (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_updates [rounds]

#include "account/MusicSourceVerifier.h"
#include "account/UpdateChecker.h"
#include "support/BenchFigures.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// Builds a compact JSON body shaped like GitHub's tree listing. The fixed files come first and
// generated ones fill up to `entries`; since the filler loop starts at index 8, 20000 means 20000
// in total. A count below 8 still yields the 8 fixed entries.
QByteArray treeReply(int entries)
{
    QJsonArray tree;
    // Paths with their sizes in bytes. main() treats a rejected reply as unexpected, so this table
    // has to stay in step with what treeMeetsRequirements() asks for.
    const QList<QPair<QString, qint64>> required{
        {QStringLiteral("backend/pom.xml"), 4096},
        {QStringLiteral("backend/src/main/java/com/vesk/music/Main.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/AgplSourceManifestHandler.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/ServletRegistrar.java"), 4096},
        {QStringLiteral("frontend/package.json"), 256},
        {QStringLiteral("frontend/src/main.js"), 256},
        {QStringLiteral("README.md"), 256},
        {QStringLiteral("LICENSE"), 34523},
    };
    for (const auto& file : required)
        tree.append(QJsonObject{{"path", file.first}, {"mode", "100644"}, {"type", "blob"},
                                {"sha", "3f786850e387550fdab836ed7e6dc881de23001b"}, {"size", file.second},
                                {"url", "https://api.github.com/repos/o/r/git/blobs/3f786850e387550fdab836ed7e6dc881de23001b"}});
    // Forty consecutive indices share a module folder: i = 85 gives module2/file85.js. Multiples
    // of ten become folders, so i = 90 is a tree entry although its path ends in .js.
    for (int i = int(required.size()); i < entries; ++i) {
        const bool folder = i % 10 == 0;
        QJsonObject entry{{"path", QStringLiteral("frontend/src/components/module%1/file%2.js").arg(i / 40).arg(i)},
                          {"mode", folder ? "040000" : "100644"},
                          {"type", folder ? "tree" : "blob"},
                          {"sha", "3f786850e387550fdab836ed7e6dc881de23001b"},
                          {"url", "https://api.github.com/repos/o/r/git/blobs/3f786850e387550fdab836ed7e6dc881de23001b"}};
        // Only blobs carry a size, as in GitHub's replies. The values run from 1000 to 5999, for
        // example 1085 for i = 85.
        if (!folder)
            entry.insert(QStringLiteral("size"), 1000 + i % 5000);
        tree.append(entry);
    }
    // `truncated` is false because GitHub sets it to true on a listing that it had to cut short.
    return QJsonDocument(QJsonObject{{"sha", "abc"}, {"url", "https://api.github.com/repos/o/r/git/trees/abc"},
                                     {"tree", tree}, {"truncated", false}})
        .toJson(QJsonDocument::Compact);
}

// Builds a changelog of numbered releases with twelve lines each. The length is counted in QString
// characters; the text is plain ASCII, so that equals its size in UTF-8 bytes.
QString changelog(qint64 bytes)
{
    QString text = QStringLiteral("# Changelog\n\n");
    int n = 0;
    // The length is checked only between releases, so the last one is complete and the text may
    // run past the limit by part of a release.
    while (text.size() < bytes) {
        // The running number n is split into two version parts: n = 150 becomes 2026.1001.50. This
        // keeps the headings distinct.
        text += QStringLiteral("## [2026.%1.%2] - 2026-01-01\n").arg(1000 + n / 100).arg(n % 100);
        for (int line = 0; line < 12; ++line)
            text += QStringLiteral("- fixed item %1 of release %2 with a few words\n").arg(line).arg(n);
        text += QLatin1Char('\n');
        ++n;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 21;

    const QByteArray tree = treeReply(20000);
    std::printf("tree reply: 20000 entries, %lld bytes\n", qint64(tree.size()));
    // Set anew in each round; the input never changes, so the last verdict stands for the whole
    // measurement.
    bool passed = false;
    const BenchFigures treeFigures =
        BenchFigures::measure(rounds, [&] { passed = MusicSourceVerifier::treeMeetsRequirements(tree); });
    if (!passed)
        std::printf("the tree reply unexpectedly fails the requirements\n");
    // Of which the JSON parser alone:
    const BenchFigures parseFigures =
        BenchFigures::measure(rounds, [&] { QJsonDocument::fromJson(tree).object().size(); });

    const QString text = changelog(2 * 1024 * 1024);
    std::printf("changelog: %lld characters\n", qint64(text.size()));
    // The wanted section near the end, the worst case for the heading search.
    const QString wanted = QStringLiteral("2026.%1.%2").arg(1000 + 1).arg(50);
    QString section;
    const BenchFigures sectionFigures =
        BenchFigures::measure(rounds, [&] { section = UpdateChecker::extractChangelogSection(text, wanted); });
    const QString last = text.mid(text.lastIndexOf(QStringLiteral("## [")) + 4, 11);
    const BenchFigures lastFigures =
        BenchFigures::measure(rounds, [&] { section = UpdateChecker::extractChangelogSection(text, last); });
    if (section.isEmpty())
        std::printf("the wanted section was not found\n");

    // A fast check of a rejected reply must not count as a success, hence the verdict is part of
    // the result.
    bool ok = BenchFigures::report("check a 20,000-entry tree reply", treeFigures, 40.0) && passed;
    // Shown for comparison only: its result is not taken into `ok`, although report() needs some
    // goal value.
    BenchFigures::report("  of which parsing the JSON (no goal)", parseFigures, 40.0);
    // report() stands left of && so that it still runs when an earlier figure has already made
    // `ok` false.
    ok = BenchFigures::report("extract an early section of a 2 MiB changelog", sectionFigures, 5.0) && ok;
    ok = BenchFigures::report("extract the last section of a 2 MiB changelog", lastFigures, 5.0) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    return 0;
}

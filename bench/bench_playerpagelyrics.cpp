// Times the now-playing page's position update (updateLyricHighlight) on a
// 2,000-line word-timed track with the lyrics view present: the current line
// and word found again, the view moved and the bar line sent when they
// changed, as playback moves on in 50 ms steps through the whole track.
// Goal: at most 20 µs per position update. The lyrics arrive from the fake
// service as the page loads them for a service track. Then hostile lyrics:
// loading a local file whose sidecar is one untimed 2,000,000-character line,
// the view, the bar line and the desktop text fed (goal: at most 40 ms), and
// one frame of the player bar's scrolling lyric label showing that line
// (goal: at most 1 ms).
//
//   ./dev.sh bench                                            (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_playerpagelyrics   (this one alone)

#include "app/ApiBase.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageLyrics.h"
#include "support/BenchFigures.h"
#include "support/FakeMusicService.h"
#include "support/LyricFixtures.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kGoalUs = 20.0;
constexpr int kLines = 2000;
constexpr qint64 kLineMs = 4000;
constexpr int kWords = 8;
constexpr qint64 kStepMs = 50;
constexpr int kBatch = 1000;
constexpr double kHostileLoadGoalMs = 40.0;
constexpr double kLabelFrameGoalMs = 1.0;
constexpr int kUntimedChars = 2000000;

QJsonObject richTrack()
{
    QJsonArray lines;
    for (int i = 0; i < kLines; ++i) {
        const qint64 start = i * kLineMs;
        QJsonArray words;
        QString text;
        for (int w = 0; w < kWords; ++w) {
            const QString word = QStringLiteral("word%1 ").arg(w);
            const qint64 each = (kLineMs - 400) / kWords;
            words.append(QJsonObject{{QStringLiteral("text"), word},
                                     {QStringLiteral("startMs"), start + w * each},
                                     {QStringLiteral("endMs"), start + (w + 1) * each}});
            text += word;
        }
        QJsonObject line{{QStringLiteral("startMs"), start},
                         {QStringLiteral("endMs"), start + kLineMs - 200},
                         {QStringLiteral("text"), text},
                         {QStringLiteral("words"), words}};
        if (i % 4 == 0)
            line.insert(QStringLiteral("translation"), QStringLiteral("第%1行").arg(i));
        lines.append(line);
    }
    return QJsonObject{{QStringLiteral("lyricsRich"), QJsonObject{{QStringLiteral("lines"), lines}}}};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FakeMusicService service;
    if (!service.listen()) {
        std::printf("bench_playerpagelyrics: the fake service did not start\n");
        return 1;
    }
    Theme::setApiBase(service.baseUrl().toString());
    service.on("GET", QStringLiteral("/api/music/info/:id"), FakeResponse::ok(richTrack()));

    QWidget window;
    window.resize(1600, 1000);
    auto* page = new PlayerPage(nullptr, nullptr, &window);
    page->setGeometry(0, 0, 1600, 1000);
    window.show();

    MusicInfo track;
    track.id = 1;
    page->loadLyricsForTrack(track);
    QElapsedTimer wait;
    wait.start();
    while (page->lyrics()->lines().size() != kLines && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (page->lyrics()->lines().size() != kLines) {
        std::printf("bench_playerpagelyrics: the lyrics did not load\n");
        return 1;
    }
    QCoreApplication::processEvents();

    int lineChanges = 0;
    QObject::connect(page, &PlayerPage::barLyricLineChanged, [&lineChanges] { ++lineChanges; });

    // Each sample is one batch of kBatch updates; its time per update in ms.
    QList<double> perUpdateMs;
    const qint64 end = kLines * kLineMs;
    qint64 position = 0;
    while (position < end) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kBatch; ++i) {
            page->updateLyricHighlight(position);
            position += kStepMs;
        }
        perUpdateMs << clock.nsecsElapsed() / 1e6 / kBatch;
        // The view's frames run between batches, as they would between updates.
        QCoreApplication::processEvents();
    }
    const BenchFigures figures = BenchFigures::of(perUpdateMs);
    const bool ok = figures.samples > 0 && figures.median * 1000.0 <= kGoalUs;
    std::printf("%-48s median %7.2f µs  worst %7.2f µs  goal %.0f µs  %s  (%d updates, %d bar signals)\n",
                "player page position update, 2000 lines", figures.median * 1000.0, figures.worst * 1000.0, kGoalUs,
                ok ? "ok" : "OVER", int(perUpdateMs.size()) * kBatch, lineChanges);

    // Hostile lyrics: a sidecar of one untimed line.
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("untimed.mp3"));
    const QString untimed = LyricFixtures::untimedWords(kUntimedChars);
    if (!dir.isValid() || !TestFiles::write(audio, QByteArray(64, '\0'))
        || !TestFiles::write(dir.filePath(QStringLiteral("untimed.lrc")), untimed.toUtf8())) {
        std::printf("bench_playerpagelyrics: cannot write the sidecar\n");
        return 1;
    }
    auto* bar = new PlayerBar(nullptr, &window);
    bar->setGeometry(0, 900, 1600, 92);
    bar->show();
    QCoreApplication::processEvents();
    int round = 0;
    std::fflush(stdout);
    const BenchFigures loads = BenchFigures::measure(5, [&] {
        MusicInfo local;
        local.id = -1000 - round++; // a new track each round: nothing comes from the cache
        local.localPath = audio;
        page->loadLyricsForTrack(local);
    });
    BenchFigures::report("load a 2 M-char untimed sidecar", loads, kHostileLoadGoalMs);
    QString barText;
    QObject::connect(page, &PlayerPage::barLyricLineChanged, [&barText](const QString& text) { barText = text; });
    page->updateLyricHighlight(0);

    // The bar's lyric label as the bar shows a lyric line in it.
    QLabel* label = bar->findChild<QLabel*>(QStringLiteral("pbLyric"));
    if (!label || barText.isEmpty()) {
        std::printf("bench_playerpagelyrics: no bar lyric label or line\n");
        return 1;
    }
    QMetaObject::invokeMethod(label, "setMarqueeText", Q_ARG(QString, barText));
    label->show();
    const BenchFigures frames = BenchFigures::measure(200, [label] { label->repaint(); });
    BenchFigures::report("bar lyric label frame, 2 M-char line", frames, kLabelFrameGoalMs);
    return 0;
}

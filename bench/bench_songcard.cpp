// Times one song row card of the shared song list, 1000 x 76 logical pixels,
// as scrolling uses it: binding it to another song (covers already in the
// cover cache), binding the same song at another row (the short cut), and
// painting it with its children plain and with liquid glass at progress 1
// (the glass surface already rendered). Goals: at most 150 µs, 5 µs, 0.5 ms
// and 1 ms (medians). Times are the thread's CPU time, so that other work on
// a shared machine does not count.
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bin/bench_songcard [rounds]         (this one alone)

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "library/CoverCache.h"
#include "pages/browse/SongCardWidget.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kBindGoalUs = 150.0;
constexpr double kShortCutGoalUs = 5.0;
constexpr double kPaintGoalUs = 500.0;
constexpr double kGlassPaintGoalUs = 1000.0;
const QSize kWindow(1000, 300);

struct Figures
{
    double median = 0;
    double worst = 0;
};

Figures summarise(QList<double> us)
{
    std::sort(us.begin(), us.end());
    return {us.at(us.size() / 2), us.last()};
}

bool report(const char* name, const Figures& f, double goal)
{
    const bool ok = f.median <= goal;
    std::printf("%-46s median %8.2f µs  worst %9.2f µs  goal %6.0f µs  %s\n", name, f.median, f.worst, goal,
                ok ? "ok" : "OVER");
    return ok;
}

MusicInfo song(int id)
{
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("一首很长很长的中文歌曲名字 %1 (Live Version)").arg(id);
    m.artist = QStringLiteral("Artist %1 & Friends").arg(id);
    m.album = QStringLiteral("Album %1").arg(id);
    m.duration = 180 + id;
    m.playCount = 12345 * id;
    m.hasLyrics = id % 2 == 0;
    m.maxQuality = id % 2 == 0 ? QStringLiteral("sq") : QStringLiteral("hq");
    m.coverUrl = QStringLiteral("http://127.0.0.1:9/covers/%1.jpg").arg(id);
    return m;
}

QPixmap detailed(const QSize& size, const QColor& from, const QColor& to)
{
    QPixmap p(size);
    QPainter painter(&p);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    painter.fillRect(p.rect(), g);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
    for (int x = 0; x < size.width(); x += 37)
        painter.drawLine(x, 0, x + 400, size.height());
    return p;
}

// The time this thread spent on the CPU, so that other work on a shared
// machine does not count.
class CpuTimer
{
public:
    void start() { m_startMs = BenchFigures::threadCpuMs(); }
    void restart() { start(); }
    double elapsedUs() const { return (BenchFigures::threadCpuMs() - m_startMs) * 1000.0; }

private:
    double m_startMs = 0;
};

double elapsedUs(const CpuTimer& t)
{
    return t.elapsedUs();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 400;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);

    QWidget window;
    window.resize(kWindow);
    window.setProperty("veskLiquidBackdrop", detailed(kWindow, QColor(15, 23, 41), QColor(94, 99, 187)));
    auto* card = new SongCardWidget(&window);
    card->setGeometry(0, 100, kWindow.width(), SongCardWidget::kHeight);
    window.show();

    const MusicInfo a = song(1);
    const MusicInfo b = song(2);
    for (const MusicInfo& m : {a, b}) {
        CoverCache::instance()->set(CoverCache::musicIdFromCoverUrl(m.coverUrl),
                                    detailed(QSize(960, 960), QColor(200, 40, 60), QColor(30, 180, 90)));
        card->bind(m, 0);
    }
    QCoreApplication::processEvents();

    QList<double> binds;
    QList<double> shortCuts;
    for (int i = 0; i < rounds; ++i) {
        CpuTimer t;
        t.start();
        card->bind(i % 2 ? a : b, i % 50);
        binds << elapsedUs(t);
        if (card->boundMusicId() != (i % 2 ? a.id : b.id)) {
            std::fprintf(stderr, "the card did not bind in round %d\n", i);
            return 2;
        }
        // The same song scrolled to another row.
        t.restart();
        card->bind(i % 2 ? a : b, i % 50 + 1);
        shortCuts << elapsedUs(t);
        QCoreApplication::processEvents();
    }

    card->setPlaying(true);
    QCoreApplication::processEvents();
    QImage device(card->size(), QImage::Format_ARGB32_Premultiplied);
    QList<double> plain;
    for (int i = 0; i < rounds; ++i) {
        device.fill(Qt::transparent);
        CpuTimer t;
        t.start();
        card->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        plain << elapsedUs(t);
    }

    AppearanceSettings* appearance = AppearanceSettings::instance();
    appearance->setLiquidGlassEnabled(true);
    QElapsedTimer wait;
    wait.start();
    while (appearance->liquidGlassProgress() < 1.0 && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (appearance->liquidGlassProgress() < 1.0) {
        std::fprintf(stderr, "the liquid glass did not reach progress 1\n");
        return 2;
    }
    device.fill(Qt::transparent);
    card->render(&device, QPoint(), QRegion(), QWidget::DrawChildren); // renders the glass once
    QList<double> glass;
    for (int i = 0; i < rounds; ++i) {
        device.fill(Qt::transparent);
        CpuTimer t;
        t.start();
        card->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
        glass << elapsedUs(t);
    }
    // The settings' animation must have stopped before the process ends.
    appearance->setLiquidGlassEnabled(false);
    wait.restart();
    while (appearance->liquidGlassProgress() > 0.0 && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::printf("Song row card, %dx%d at device pixel ratio %g, %d rounds\n", card->width(), card->height(),
                card->devicePixelRatioF(), rounds);
    bool ok = report("bind to another song", summarise(binds), kBindGoalUs);
    ok = report("bind the same song at another row", summarise(shortCuts), kShortCutGoalUs) && ok;
    ok = report("paint, plain", summarise(plain), kPaintGoalUs) && ok;
    ok = report("paint, liquid glass at 1 (cached surface)", summarise(glass), kGlassPaintGoalUs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    return 0;
}

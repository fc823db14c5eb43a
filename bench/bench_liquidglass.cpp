// Times one liquid-glass surface of 400 x 800 logical pixels at device pixel
// ratio 2 (800 x 1600 rendered pixels), as a glass panel of the window paints
// it: cold (the backdrop, size or theme changed, so the software renderer
// runs) and cached (an ordinary repaint: one image draw). Goals: at most 15 ms
// cold, at most 2 ms cached.
//
//   ./dev.sh bench                                     (all benchmarks)
//   build/bench/bin/bench_liquidglass [rounds]         (this one alone)

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double kColdGoalMs = 15.0;
constexpr double kCachedGoalMs = 2.0;
constexpr double kDpr = 2.0;
const QSize kWindow(1280, 900);         // logical pixels
const QRectF kPanel(120, 60, 400, 800); // the panel in the window

struct Figures
{
    double median = 0;
    double worst = 0;
};

Figures summarise(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.at(ms.size() / 2), ms.last()};
}

bool report(const char* name, const Figures& f, double goal)
{
    const bool ok = f.median <= goal;
    std::printf("%-44s median %7.2f ms  worst %7.2f ms  goal %.0f ms  %s\n", name, f.median, f.worst, goal,
                ok ? "ok" : "OVER");
    return ok;
}

// A window background at device resolution with detail everywhere, so that
// every sample reads different pixels.
QImage windowBackdrop()
{
    QImage image(kWindow * kDpr, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, image.width(), image.height());
    g.setColorAt(0, QColor(15, 23, 41));
    g.setColorAt(0.5, QColor(124, 221, 241));
    g.setColorAt(1, QColor(94, 99, 187));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 90), 3));
    for (int x = 0; x < image.width(); x += 37)
        p.drawLine(x, 0, x + 400, image.height());
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 40;

    LiquidGlass::Backdrop backdrop;
    backdrop.setImage(windowBackdrop(), QRect(QPoint(0, 0), kWindow));
    QImage device(kPanel.size().toSize() * kDpr, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(kDpr);
    const QRectF target(QPointF(0, 0), kPanel.size());

    QList<double> cold;
    QList<double> cached;
    LiquidGlass::Surface surface;
    bool dark = false;
    for (int i = 0; i < rounds; ++i) {
        device.fill(Qt::transparent);
        QPainter painter(&device);
        // A theme switch: every key but the theme unchanged, so the renderer runs.
        dark = !dark;
        QElapsedTimer t;
        t.start();
        const bool drawn = surface.paint(painter, target, backdrop, kPanel, 24, dark);
        cold << t.nsecsElapsed() / 1e6;
        const qint64 key = surface.image().cacheKey();
        t.restart();
        const bool again = surface.paint(painter, target, backdrop, kPanel, 24, dark);
        cached << t.nsecsElapsed() / 1e6;
        if (!drawn || !again || surface.image().cacheKey() != key || surface.image().size() != QSize(800, 1600)) {
            std::fprintf(stderr, "the surface did not render as expected in round %d\n", i);
            return 2;
        }
    }

    std::printf("Liquid glass, one %gx%g surface at device pixel ratio %g (%dx%d pixels), %d rounds, %d threads\n",
                kPanel.width(), kPanel.height(), kDpr, int(kPanel.width() * kDpr), int(kPanel.height() * kDpr), rounds,
                QThreadPool::globalInstance()->maxThreadCount());
    bool ok = report("cold (software render + draw)", summarise(cold), kColdGoalMs);
    ok = report("cached (draw of the kept image)", summarise(cached), kCachedGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    return 0;
}

// Times the now-playing page's painted backdrop at 1920x1080: the blur worker
// on a 1920x1080 shell snapshot and on a 1000x1000 cover (goal: at most 30 ms
// each; it runs on the thread pool, off the GUI thread), and one paint of the
// backdrop with both blurred pixmaps held (goal: at most 3 ms; the lyrics view
// is translucent, so each of its frames repaints this). The first paint after
// a new blur or size composes the backdrop once; it is shown for reference.
//
//   ./dev.sh bench                                                 (all benchmarks)
//   tests/support/isolated-run build/bench/bin/bench_playerpagebackdrop   (this one alone)

#include "player/PlayerPageBlurredBackdrop.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QThreadPool>
#include <QWidget>

#include <cstdio>

namespace {

constexpr double kWorkerGoalMs = 30.0;
constexpr double kPaintGoalMs = 3.0;
const QSize kPage(1920, 1080);

QImage picture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(0.5, QColor(200, 120, 40));
    gradient.setColorAt(1, QColor(30, 160, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    for (int i = 0; i < size.width(); i += 37)
        painter.drawLine(i, 0, size.width() - i, size.height());
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool ok = true;

    const QImage shell = picture(kPage);
    const QImage cover = picture(QSize(1000, 1000));
    ok = BenchFigures::report("blur worker, 1920x1080 snapshot",
                              BenchFigures::measure(30, [&] {
                                  PlayerPageBlurredBackdrop::blurredBackdropImage(shell, kPage);
                              }),
                              kWorkerGoalMs)
        && ok;
    ok = BenchFigures::report("blur worker, 1000x1000 cover for 1920x1080",
                              BenchFigures::measure(30, [&] {
                                  PlayerPageBlurredBackdrop::blurredBackdropImage(cover, kPage);
                              }),
                              kWorkerGoalMs)
        && ok;

    QWidget page;
    page.resize(kPage);
    PlayerPageBlurredBackdrop backdrop(&page);
    backdrop.setAlbum(QPixmap::fromImage(cover), QColor(90, 60, 40));
    backdrop.setUnderlaySnapshot(QPixmap::fromImage(shell), kPage);
    backdrop.scheduleCoverBlur(QPixmap::fromImage(cover), kPage);
    QElapsedTimer waited;
    waited.start();
    while ((backdrop.underlayBlur().isNull() || backdrop.coverBlur().isNull()) && waited.elapsed() < 10000) {
        QThreadPool::globalInstance()->waitForDone(50);
        QCoreApplication::processEvents();
    }
    if (backdrop.underlayBlur().isNull() || backdrop.coverBlur().isNull()) {
        std::printf("blurs did not arrive\n");
        return 1;
    }

    QImage target(kPage, QImage::Format_ARGB32_Premultiplied);
    QList<double> compose;
    for (int i = 0; i < 10; ++i) {
        backdrop.setAlbum(QPixmap(), QColor(90, 60, 40 + i)); // a new tint composes again
        QPainter painter(&target);
        QElapsedTimer clock;
        clock.start();
        backdrop.paint(painter, target.rect());
        compose << clock.nsecsElapsed() / 1e6;
    }
    std::printf("%-48s median %7.2f ms  worst %7.2f ms  (reference)\n", "backdrop composed anew, 1920x1080",
                BenchFigures::of(compose).median, BenchFigures::of(compose).worst);

    QPainter painter(&target);
    ok = BenchFigures::report("backdrop paint, both blurs held, 1920x1080",
                              BenchFigures::measure(200, [&] { backdrop.paint(painter, target.rect()); }),
                              kPaintGoalMs)
        && ok;
    painter.end();
    // A figure over the goal is reported, not fatal: the other benchmarks still run.
    Q_UNUSED(ok)
    return 0;
}

// Times the add-to-playlist overlay over a 1280 x 800 host: one backdrop
// refresh of the frosted look (the capture of the host and its blur) at device
// pixel ratio 1 and 2, and one frame of the open animation with liquid glass
// on (the card's new width and its repaint, whose glass renders afresh since
// the width and corner radius change every frame). Goals: at most 25 ms
// (ratio 1) and 60 ms (ratio 2) a refresh; at most 8 ms a frame.
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bin/bench_addtoplaylist [rounds]    (this one alone)
//
// The ratio-2 figure comes from a second run of this program with
// QT_SCALE_FACTOR=2, since the ratio is fixed once the application exists.

#include "app/AppearanceSettings.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "support/BenchFigures.h"
#include "support/TestTracks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QProcess>
#include <QPushButton>

#include <cstdio>

namespace {

constexpr double kRefreshGoalDpr1Ms = 25.0;
constexpr double kRefreshGoalDpr2Ms = 60.0;
constexpr double kFrameGoalMs = 8.0;
constexpr int kFrameStepMs = 16;
const QSize kHost(1280, 800);
const char* const kChildFlag = "--refresh-only";

// A host with a painted background and a page of widgets on it.
class BusyHost : public QWidget
{
public:
    BusyHost()
    {
        auto* grid = new QGridLayout(this);
        for (int i = 0; i < 48; ++i) {
            if (i % 3 == 0)
                grid->addWidget(new QPushButton(QStringLiteral("按钮 %1").arg(i), this), i / 6, i % 6);
            else
                grid->addWidget(new QLabel(QStringLiteral("第 %1 行 some text 歌曲").arg(i), this), i / 6, i % 6);
        }
        resize(kHost);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(15, 23, 41));
        g.setColorAt(0.5, QColor(124, 221, 241));
        g.setColorAt(1, QColor(94, 99, 187));
        p.fillRect(rect(), g);
    }
};

BenchFigures measureRefresh(int rounds)
{
    BusyHost window;
    window.show();
    auto* dialog = new AddToPlaylistDialog(TestTracks::online(5), nullptr, &window);
    dialog->openOn(&window);
    BenchFigures::runEventsFor(300);
    const BenchFigures figures = BenchFigures::measure(rounds, [dialog] { dialog->refreshBackdrop(); });
    dialog->dismiss();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool child = argc > 1 && qstrcmp(argv[argc - 1], kChildFlag) == 0;
    const int rounds = argc > 1 && qstrcmp(argv[1], kChildFlag) != 0 ? std::max(3, QByteArray(argv[1]).toInt()) : 20;
    AppearanceSettings::instance()->setLiquidGlassEnabled(false);
    BenchFigures::runEventsFor(400);

    const double dpr = app.devicePixelRatio();
    const BenchFigures refresh = measureRefresh(rounds);
    if (child) {
        BenchFigures::report(dpr == 2.0 ? "backdrop refresh, 1280x800 host, ratio 2" : "backdrop refresh (ratio not 2!)",
                             refresh, kRefreshGoalDpr2Ms);
        return 0;
    }
    std::printf("Add-to-playlist overlay over a %dx%d host, %d rounds\n", kHost.width(), kHost.height(), rounds);
    bool ok = BenchFigures::report(dpr > 1.0 ? "backdrop refresh (ratio above 1!)" : "backdrop refresh, 1280x800 host, ratio 1",
                                   refresh, kRefreshGoalDpr1Ms);
    std::fflush(stdout);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(), {QString::number(rounds), QString::fromLatin1(kChildFlag)});
    if (!second.waitForFinished(120000) || second.exitCode() != 0)
        std::printf("the ratio-2 run failed\n");

    // One open-animation frame with liquid glass: the animation is moved by
    // hand one 16 ms step at a time and the dialog painted each time.
    AppearanceSettings::instance()->setLiquidGlassEnabled(true);
    BenchFigures::runEventsFor(500);
    BusyHost window;
    window.show();
    QImage device(kHost * dpr, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(dpr);
    QList<double> frames;
    for (int round = 0; round < std::max(3, rounds / 4); ++round) {
        auto* dialog = new AddToPlaylistDialog(TestTracks::online(5), nullptr, &window);
        dialog->openOn(&window);
        auto* group = dialog->findChild<QParallelAnimationGroup*>();
        if (!group) {
            std::fprintf(stderr, "no open animation\n");
            return 2;
        }
        group->pause();
        for (int t = kFrameStepMs; t <= AddToPlaylistDialog::kAnimationMs; t += kFrameStepMs) {
            QElapsedTimer clock;
            clock.start();
            group->setCurrentTime(t);
            QPainter painter(&device);
            dialog->render(&painter);
            painter.end();
            frames << clock.nsecsElapsed() / 1e6;
        }
        dialog->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ok = BenchFigures::report("open-animation frame, liquid glass", BenchFigures::of(frames), kFrameGoalMs) && ok;
    std::printf("%s\n", ok ? "all within the goal" : "some figures are OVER the goal");
    AppearanceSettings::instance()->setLiquidGlassEnabled(false);
    return 0;
}

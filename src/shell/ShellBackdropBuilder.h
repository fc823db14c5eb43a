#pragma once

#include <QObject>
#include <QPixmap>
#include <QSize>

class QPainter;
class QTimer;
class QWidget;
class ShellBackdropSettings;

// Renders the main window's background (ambient gradient, picture or solid
// colour) into cached pixmaps and publishes them on the window as
// "veskFrostedBackdrop" (soft: the background blurred once more) and
// "veskLiquidBackdrop" (sharp, device resolution, at most 4096 a side) for the
// glass surfaces. The background and its frosted form have no fine detail, so
// they are kept at no more than GlassPaint::kBlurWorkingSide pixels a side,
// with a device pixel ratio that gives them the window's logical size (up to
// 1600 a side); readers map them onto the window by their pixel size. Every
// request to rebuild goes through one single-shot timer, so a burst of
// resizes or of look changes renders once, after the burst. GUI thread only.
class ShellBackdropBuilder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFrostedSide = 1600;
    static constexpr int kMaxLiquidSide = 4096;
    static constexpr int kResizeDebounceMs = 150;
    static constexpr double kSourceBlurRadius = 16.0;
    static constexpr double kFrostedBlurRadius = 32.0;

    // `window` receives the two properties; `backdrop` is the widget painted
    // with the background, whose size and pixel ratio the pixmaps follow.
    ShellBackdropBuilder(QWidget* window, QWidget* backdrop, QObject* parent = nullptr);

    // Brings the pixmaps and properties up to date; renders only what changed.
    void rebuild();
    // Rebuilds after `ms` (at least 0), replacing a rebuild already scheduled.
    void schedule(int ms);
    // The wait after a resize before the rebuild, so that a burst of resizes
    // renders once; settable for tests on loaded machines.
    int resizeDebounceMs() const { return m_resizeDebounceMs; }
    void setResizeDebounceMs(int ms) { m_resizeDebounceMs = qMax(0, ms); }
    // Forgets both pixmaps; the next rebuild renders them anew.
    void drop();
    // The liquid look is off and faded out: forgets the sharp pixmap and
    // publishes a null one.
    void dropLiquid();

    void paint(QPainter& painter, const QRect& rect);
    // The background at exactly `size` pixels, device pixel ratio 1; null for
    // a side below 1.
    QPixmap pixmapForSize(const QSize& size);

    // The background as painted: its deviceIndependentSize() is sourceSize(),
    // the window's size bounded to kMaxFrostedSide.
    QPixmap source() const { return m_source; }
    QSize sourceSize() const { return m_sourceSize; }
    QPixmap liquid() const { return m_liquid; }
    QTimer* timer() const { return m_timer; }
    // How many pixmaps were rendered since construction.
    int renderCount() const { return m_renderCount; }

    // A new pixmap of `size` with the background of the current settings.
    static QPixmap render(ShellBackdropSettings* settings, bool dark, const QSize& size, bool forLiquid);
    // `size` scaled down to fit `maxSide` a side, aspect ratio kept.
    static QSize boundedSize(const QSize& size, int maxSide);

Q_SIGNALS:
    // New pixmaps were published; chrome that draws them repaints.
    void rebuilt();

private:
    QWidget* m_window;
    QWidget* m_backdrop;
    QTimer* m_timer;
    QPixmap m_source;
    QSize m_sourceSize;
    QPixmap m_liquid;
    int m_renderCount = 0;
    int m_resizeDebounceMs = kResizeDebounceMs;
};

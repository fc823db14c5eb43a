#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The one place that makes a top-level window (a card dialog, a menu, a popup)
// translucent. Translucency needs a compositing manager: without one the
// window system shows no alpha, and every transparent pixel (rounded corners,
// the margin a drop shadow is drawn in) comes out black. Where none runs the
// window stays opaque and is cut to its surface's rounded rectangle instead.
class WindowTranslucency : public QObject
{
    Q_OBJECT
public:
    // Whether a compositing manager draws this screen. On X11 that is the
    // owner of the selection _NET_WM_CM_S<screen>; the other platforms
    // (Wayland, offscreen) composite.
    static bool compositorRunning();
    // For tests: answers in place of the window system; an empty function
    // asks the window system again.
    static void setCompositorProbeForTesting(std::function<bool()> probe);

    // Makes `window` translucent where a compositor runs. Elsewhere it stays
    // opaque and shows only the rectangle of `surface` (a descendant of the
    // window, or the window itself when null) with corners of `radius`,
    // following both as they move and resize. Decided once per window.
    static void apply(QWidget* window, QWidget* surface, qreal radius);

    // True when `window` was left opaque and is masked to its surface.
    static bool isMasked(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowTranslucency(QWidget* window, QWidget* surface, qreal radius);
    void updateMask();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_surface;
    qreal m_radius = 0.0;
};

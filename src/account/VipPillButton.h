#pragma once

#include "app/WidgetOnScreen.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>

class QTimer;
class VipPillGlow;

// The membership pill of the title bar: a small "VIP" button, gold with a
// pulsing glow while the membership is active, grey and flat otherwise. Its
// look does not depend on the dark or light mode.
//
// The glow lies under the pill (VipPillGlow, a sibling): each pulse eases its
// blur radius from 10 to 18 over 2200 ms and starts again at 10, shown as a
// few pictures rendered once, switched only when the next one is due. The
// pulse rests while the pill is hidden (signed out), its window minimised,
// or something opaque covers it (the now-playing page), and picks up again
// when the pill is back in sight.
class VipPillButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kPulseMs = 2200;
    static constexpr double kGlowFrom = 10.0;
    static constexpr double kGlowTo = 18.0;
    // Pictures per pulse, one for each pixel of blur radius.
    static constexpr int kGlowFrames = 9;
    // While covered or unexposed, how often it looks whether it is back in sight.
    static constexpr int kCoveredCheckMs = 500;

    explicit VipPillButton(QWidget* parent = nullptr);
    ~VipPillButton() override;

    void setVipActive(bool active);
    bool isVipActive() const { return m_active; }

    void applyStyle();
    // Restarts the pulse from its start.
    void updateGlowAnimation();

    // The pulse's timer is running (active and on screen).
    bool isGlowRunning() const;
    // The glow picture shown (0 .. kGlowFrames - 1), or -1 when none is.
    int glowFrame() const;
    // The blur radius of picture `frame`.
    static double glowRadius(int frame);
    // The picture due `elapsedMs` into the pulse, and when the next one is due.
    static int frameAt(qint64 elapsedMs);
    static qint64 nextFrameAfter(qint64 elapsedMs);
    // The glow under the pill (null without a parent).
    QWidget* glowWidget() const;

protected:
    bool event(QEvent* event) override;

private:
    void tick();
    void syncPulse();
    void placeGlow();
    void adoptGlow();
    bool inSight() const;

    bool m_active = false;
    QPointer<VipPillGlow> m_glow;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_clock;
    WidgetOnScreen m_onScreen;
};

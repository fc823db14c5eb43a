#pragma once

#include "shell/glass/LiquidGlassSurface.h"

class QPainter;
class QWidget;

// The liquid-glass body of a home page widget: a copy of the application's
// liquid-glass progress that follows its animation (repainting the owner and
// giving up the cached rendering once it reaches 0), and the glass surface
// itself. A member of the widget it paints.
class GlassBody
{
public:
    explicit GlassBody(QWidget* owner);
    GlassBody(const GlassBody&) = delete;
    GlassBody& operator=(const GlassBody&) = delete;

    double progress() const { return m_progress; }
    const LiquidGlass::Surface& surface() const { return m_surface; }

    // Paints the glass at the progress's opacity into the owner's whole
    // rectangle, refracting the window backdrop under it. True when glass was
    // painted; never without progress or without a backdrop.
    bool paint(QPainter& painter, double radius, bool dark);

private:
    QWidget* m_owner;
    double m_progress = 0.0;
    LiquidGlass::Surface m_surface;
};

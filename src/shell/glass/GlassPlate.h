#pragma once

#include "shell/glass/LiquidGlassSurface.h"

#include <QWidget>

class GlassWidget;

// The body of a GlassWidget: frosted, liquid, or the two blended by the
// liquid-glass progress. Transparent for the mouse. Created by GlassWidget only.
class GlassPlate : public QWidget
{
    Q_OBJECT
public:
    explicit GlassPlate(GlassWidget* owner);

    // The cached liquid rendering (null when none).
    const LiquidGlass::Surface& surface() const { return m_surface; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool paintLiquid(QPainter& painter, bool dark);

    GlassWidget* m_owner;
    LiquidGlass::Surface m_surface;
};

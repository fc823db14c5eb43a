#pragma once

#include "shell/glass/LiquidGlassSurface.h"

#include <QPushButton>

class QPainter;

// One of the home page's shortcut tiles to the charts: a rounded tile painted
// in liquid glass (or the window's frosted backdrop without it) under a light
// tint. The page fills it with its glyph, caption and arrow labels.
class GlassDiscoveryButton : public QPushButton
{
    Q_OBJECT
public:
    explicit GlassDiscoveryButton(QWidget* parent = nullptr);

    const LiquidGlass::Surface& glass() const { return m_glass; }

    // The body of a home page button: the liquid glass at `progress` over the
    // window backdrop (corner `radius`), else the frosted backdrop into the
    // whole rectangle. True when glass was painted.
    static bool paintBody(QPainter& painter, QWidget* button, LiquidGlass::Surface& surface, double progress,
                          double radius, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_glassProgress = 0.0;
    LiquidGlass::Surface m_glass;
};

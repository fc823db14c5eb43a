#pragma once

#include "pages/browse/GlassBody.h"

#include <QPushButton>

// One of the home page's shortcut tiles to the charts: a rounded tile painted
// in liquid glass (or the window's frosted backdrop without it) under a light
// tint. The page fills it with its glyph, caption and arrow labels.
class GlassDiscoveryButton : public QPushButton
{
    Q_OBJECT
public:
    explicit GlassDiscoveryButton(QWidget* parent = nullptr);

    const LiquidGlass::Surface& glass() const { return m_glass.surface(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlassBody m_glass{this};
};

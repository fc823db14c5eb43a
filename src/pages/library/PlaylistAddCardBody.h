#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QWidget>

// The painted body of the add-to-playlist card: a plain rounded panel (frosted
// look) and, with liquid glass, refracting glass rendered from the host pixels
// captured around the card. The reveal progress rounds the glass corners more
// while the card is still opening.
class PlaylistAddCardBody : public QWidget
{
public:
    static constexpr int kPanelRadius = 14;

    explicit PlaylistAddCardBody(QWidget* parent);

    const LiquidGlass::Backdrop& glassBackdrop() const { return m_glassBackdrop; }
    // Replaces the captured pixels and drops the cached glass.
    void setGlassBackdrop(const QImage& image, const QRect& rect);
    // An empty glass backdrop and no cached glass.
    void clearGlassBackdrop();

    const LiquidGlass::Surface& glassSurface() const { return m_glassSurface; }

    double revealProgress() const { return m_revealProgress; }
    void setRevealProgress(double progress) { m_revealProgress = progress; }

    // 26 while closed, 18 when fully open.
    double glassCornerRadius() const { return 18.0 + 8.0 * (1.0 - m_revealProgress); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiquidGlass::Backdrop m_glassBackdrop;
    LiquidGlass::Surface m_glassSurface;
    double m_revealProgress = 1.0;
};

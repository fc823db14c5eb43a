#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QWidget>

// The rounded glass card of the playlist import dialog ("externalImportBox"):
// a theme fill, the window's liquid-glass backdrop blended by the glass
// progress, and a thin rim. Repaints on theme and glass-progress changes.
class ImportGlassPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ImportGlassPanel(QWidget* parent = nullptr);

    static constexpr double kRadius = 14.0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LiquidGlass::Surface m_surface;
    LiquidGlass::Backdrop m_backdrop;
};

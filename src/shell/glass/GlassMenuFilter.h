#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QObject>
#include <QPointer>

class QMenu;

// Paints a glass body behind one menu's items (LiquidGlass::installMenu).
class GlassMenuFilter : public QObject
{
    Q_OBJECT
public:
    explicit GlassMenuFilter(QMenu* menu);

    // The corner radius of the painted body.
    static constexpr double kRadius = 14.0;

    bool eventFilter(QObject* object, QEvent* event) override;

    const LiquidGlass::Surface& surface() const { return m_surface; }

private:
    void paintBody();

    QPointer<QMenu> m_menu;
    LiquidGlass::Surface m_surface;
    LiquidGlass::Backdrop m_backdrop;
};

#pragma once

#include "shell/glass/LiquidGlass.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QPainter;

namespace LiquidGlass {

class Backdrop;

// A track-and-knob control (the toggle switch) in liquid glass. A whole-control
// rendering would come from the GPU; here the control is composed of a track
// surface, an accent wash and a knob surface, each cached on its own.
class ControlSurface
{
public:
    // Draws the control into `target`; `source` is the same area in the
    // backdrop's window coordinates. False only for unusable input.
    bool paint(QPainter& painter, const QRectF& target, const Backdrop& backdrop, const QRectF& source,
               const ControlRecipe& recipe);

    // Drops the cached whole-control rendering.
    void clear() { m_image = QImage(); }

    const Surface& track() const { return m_track; }
    const Surface& knob() const { return m_knob; }

private:
    bool recipeChanged(const ControlRecipe& recipe) const;

    QImage m_image;
    qint64 m_backdropKey = 0;
    QRect m_backdropRect;
    QRectF m_source;
    QSizeF m_targetSize;
    QSize m_outputSize;
    ControlRecipe m_recipe;
    bool m_hasRecipe = false;
    Surface m_track;
    Surface m_knob;
};

} // namespace LiquidGlass

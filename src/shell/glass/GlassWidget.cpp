/*
 * Stacks a painted plate under a transparent content widget and keeps the look's settings. The
 * setters store a value and schedule a repaint; the plate fetches the values from here when it
 * paints. Changes of theme or liquid progress arrive as signals and schedule the same repaint.
 */
#include "shell/glass/GlassWidget.h"

#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "shell/glass/GlassPlate.h"

#include <QStackedLayout>

#include <algorithm>

GlassWidget::GlassWidget(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    // The plate must exist before any setter runs, since repaintAll() uses it unchecked.
    m_plate = new GlassPlate(this);
    m_content = new QWidget(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground, true);
    m_content->setAutoFillBackground(false);

    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_plate);
    stack->addWidget(m_content);
    // In StackAll mode both widgets stay visible and the current one is raised. The plate became
    // current when it was added first, so without this line it would cover the content.
    stack->setCurrentWidget(m_content);

    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, [this] { repaintAll(); });
    connect(AppearanceSettings::instance(), &AppearanceSettings::liquidGlassProgressChanged, this,
            [this] { refreshBackdrop(); });
}

GlassWidget::~GlassWidget() = default;

void GlassWidget::repaintAll()
{
    m_plate->update();
    update();
}

void GlassWidget::setOpacity(double opacity)
{
    // NaN becomes 0 as well.
    m_opacity = opacity > 0.0 ? std::min(opacity, 1.0) : 0.0;
    repaintAll();
}

void GlassWidget::setBaseColor(const QColor& color)
{
    m_baseColor = color;
    repaintAll();
}

void GlassWidget::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    repaintAll();
}

void GlassWidget::setBorderRadius(int radius)
{
    m_borderRadius = radius < 1 ? 0 : radius;
    repaintAll();
}

void GlassWidget::setBackdropCaptureEnabled(bool enabled)
{
    m_backdropCapture = enabled;
    repaintAll();
}

void GlassWidget::refreshBackdrop()
{
    repaintAll();
}

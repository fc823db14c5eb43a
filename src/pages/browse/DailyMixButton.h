#pragma once

#include "pages/browse/GlassBody.h"

#include <QPushButton>

// The home page's large daily-mix entry: a rounded card painted in liquid
// glass (or the window's frosted backdrop without it) under a cyan-to-indigo
// tint with two faint rings. The page fills it with its labels; below 650
// pixels of width it hides the child named "hpDailyCover".
class DailyMixButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int kArtworkMinWidth = 650;

    explicit DailyMixButton(QWidget* parent = nullptr);

    const LiquidGlass::Surface& glass() const { return m_glass.surface(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    GlassBody m_glass{this};
};

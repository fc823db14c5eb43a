#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QListView>
#include <QPointer>

class QComboBox;

// The popup list of a combo box in the glass look (LiquidGlass::installComboBox).
class GlassComboPopupView : public QListView
{
    Q_OBJECT
public:
    explicit GlassComboPopupView(QComboBox* combo);

    // Applies the style sheet for the current theme and liquid state, unless
    // the same one is applied already.
    void restyle();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QComboBox> m_combo;
    LiquidGlass::Surface m_surface;
    LiquidGlass::Backdrop m_backdrop;
    bool m_styled = false;
    bool m_styledDark = false;
    bool m_styledLiquid = false;
};

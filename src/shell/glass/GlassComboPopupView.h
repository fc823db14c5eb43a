#pragma once

#include "shell/glass/LiquidGlassBackdrop.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QColor>
#include <QListView>
#include <QPointer>

class QComboBox;

// The popup list of a combo box in the glass look (LiquidGlass::installComboBox).
class GlassComboPopupView : public QListView
{
    Q_OBJECT
public:
    explicit GlassComboPopupView(QComboBox* combo);

    // The corner radius of the list's rounded body.
    static constexpr int kRadius = 14;

    // Applies the style sheet for the current theme and liquid state, unless
    // the same one is applied already.
    void restyle();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Paints the card on the popup's container, behind the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintCard(QWidget* container);

    QPointer<QComboBox> m_combo;
    QPointer<QWidget> m_container;
    QColor m_body;
    QColor m_rim;
    LiquidGlass::Surface m_surface;
    LiquidGlass::Backdrop m_backdrop;
    bool m_styled = false;
    bool m_styledDark = false;
    bool m_styledLiquid = false;
};

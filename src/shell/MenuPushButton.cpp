/*
 * Paints the button in two passes: the face with its menu flag cleared, then, if a menu is set, an
 * arrow placed by hand.
 */
#include "shell/MenuPushButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

MenuPushButton::MenuPushButton(const QString& text, QWidget* parent, int arrowInset)
    : QPushButton(text, parent)
    , m_arrowInset(arrowInset)
{
}

void MenuPushButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QStyleOptionButton face = option;
    face.features &= ~QStyleOptionButton::HasMenu;
    painter.drawControl(QStyle::CE_PushButton, face);
    if (!(option.features & QStyleOptionButton::HasMenu))
        return;
    const int side = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    QStyleOptionButton arrow = option;
    // With width 120, height 30, inset 10 and side 12, the arrow starts at x 98, y 9.
    arrow.rect = QRect(width() - m_arrowInset - side, (height() - side) / 2, side, side);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
}

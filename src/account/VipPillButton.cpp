#include "account/VipPillButton.h"

#include <QStyle>

VipPillButton::VipPillButton(QWidget* parent)
    : QPushButton(QStringLiteral("VIP"), parent)
{
    setObjectName(QStringLiteral("tbVipPill"));
    setFixedHeight(28);
    setMinimumWidth(48);
    setCursor(Qt::PointingHandCursor);
    setProperty("vipActive", false);
}

void VipPillButton::setVipActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    setProperty("vipActive", active);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

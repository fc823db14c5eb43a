#include "account/NotificationPanel.h"

NotificationPanel::NotificationPanel(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    hide();
}

void NotificationPanel::retranslate() {}

void NotificationPanel::openDrawer()
{
    m_open = true;
    syncToHost();
    show();
    raise();
}

void NotificationPanel::closeDrawer()
{
    m_open = false;
    hide();
    emit drawerClosed();
}

void NotificationPanel::syncToHost()
{
    const QWidget* host = parentWidget();
    if (!host)
        return;
    setGeometry(m_open ? host->width() - kDrawerWidth : host->width(), 0, kDrawerWidth, host->height());
}

#include "pages/library/PlaylistPanel.h"

PlaylistPanel::PlaylistPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playlistPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    hide();
}

void PlaylistPanel::refresh() {}

void PlaylistPanel::openDrawer()
{
    refresh();
    m_open = true;
    syncToHost();
    show();
    raise();
}

void PlaylistPanel::closeDrawer()
{
    m_open = false;
    hide();
    emit drawerClosed();
}

void PlaylistPanel::syncToHost()
{
    const QWidget* host = parentWidget();
    if (!host)
        return;
    setGeometry(m_open ? host->width() - kDrawerWidth : host->width(), 0, kDrawerWidth, host->height());
}

void PlaylistPanel::setFullPlayerMode(bool fullPlayer)
{
    m_fullPlayerMode = fullPlayer;
}

void PlaylistPanel::setLiquidGlassBackdrop(const QImage&, const QRect& region)
{
    m_backdropRegion = region;
}

void PlaylistPanel::refreshFavoriteDisplay() {}
void PlaylistPanel::setTogetherState(bool, const QVariantMap&, bool) {}

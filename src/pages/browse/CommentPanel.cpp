#include "pages/browse/CommentPanel.h"

CommentPanel::CommentPanel(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("commentPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    hide();
}

void CommentPanel::showMusicComments(int) {}

void CommentPanel::openFor(int musicId)
{
    showMusicComments(musicId);
    m_open = true;
    syncToHost();
    show();
    raise();
}

void CommentPanel::closeDrawer()
{
    m_open = false;
    hide();
    emit drawerClosed();
}

void CommentPanel::syncToHost()
{
    const QWidget* host = parentWidget();
    if (!host)
        return;
    setGeometry(m_open ? host->width() - kDrawerWidth : host->width(), 0, kDrawerWidth, host->height());
}

void CommentPanel::retranslate() {}

#include "lyrics/DesktopLrc.h"

DesktopLrc::DesktopLrc(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("desktopLrc"));
    setAttribute(Qt::WA_TranslucentBackground, true);
    resize(800, 120);
}

void DesktopLrc::showWindow()
{
    show();
}

void DesktopLrc::hideWindow()
{
    hide();
}

void DesktopLrc::loadLrcText(const QString&) {}
void DesktopLrc::updatePosition(qint64) {}
void DesktopLrc::setDuration(qint64) {}
void DesktopLrc::setCurrentSong(const QString&, const QString&) {}
void DesktopLrc::setPlaybackState(bool) {}
void DesktopLrc::setPlaybackAvailable(bool) {}

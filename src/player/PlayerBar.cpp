#include "player/PlayerBar.h"

PlayerBar::PlayerBar(PlayerEngine*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playerBar"));
    setFixedHeight(88);
}

void PlayerBar::setSongInfo(const QString&, const QString&, const QString&) {}
void PlayerBar::setFavoriteStatus(bool) {}
void PlayerBar::setFavoriteCount(int) {}
void PlayerBar::setLoading(bool) {}
void PlayerBar::updatePlayModeBtn(const QString&) {}
void PlayerBar::setTogetherActive(bool) {}
void PlayerBar::setBarLyricLine(const QString&, int, bool) {}
void PlayerBar::retranslate() {}
void PlayerBar::setMaxQuality(const QString&, bool) {}
void PlayerBar::setDesktopLyricsChecked(bool) {}
void PlayerBar::applyShellBackdropChrome() {}
void PlayerBar::refreshGlassBackdrop() {}
void PlayerBar::relayoutChrome() {}
void PlayerBar::setChromeVisible(bool) {}
void PlayerBar::setCoverVisible(bool) {}
void PlayerBar::setFloatingProgressSuppressed(bool) {}

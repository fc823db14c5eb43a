#include "player/PlayerPage.h"

PlayerPage::PlayerPage(PlayerEngine*, ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playerPage"));
    setAttribute(Qt::WA_StyledBackground, true);
}

void PlayerPage::setMusicInfo(int, const QString&, const QString&, const QString&, const QString&) {}
void PlayerPage::loadLyricsForTrack(const MusicInfo&) {}
void PlayerPage::setFavoriteStatus(bool) {}
void PlayerPage::setFavoriteCount(int) {}
void PlayerPage::setCommentCount(int) {}
void PlayerPage::updatePlayModeBtn(const QString&) {}
void PlayerPage::updateLyricHighlight(qint64) {}
void PlayerPage::retranslate() {}
void PlayerPage::refreshAudioQuality(const QString&) {}
void PlayerPage::emitDesktopLyricsPayload() {}
void PlayerPage::setTogetherState(bool, const QVariantList&, bool) {}
void PlayerPage::setDesktopLyricsChecked(bool) {}
void PlayerPage::setOpenTransitionActive(bool) {}
void PlayerPage::setUnderlaySnapshot(const QPixmap&, const QSize&) {}
void PlayerPage::refreshUnderlayBackdrop(QWidget*, const QSize&) {}

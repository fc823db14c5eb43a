#include "pages/library/PlaylistDetailPage.h"

PlaylistDetailPage::PlaylistDetailPage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("playlistDetailPage"));
}

void PlaylistDetailPage::loadPlaylist(int, bool) {}
void PlaylistDetailPage::retranslate() {}
void PlaylistDetailPage::setPlaybackPaused(bool) {}
void PlaylistDetailPage::updatePlayingHighlight() {}
void PlaylistDetailPage::refreshDownloadDisplay() {}
void PlaylistDetailPage::setFavoritedMusicIds(const QSet<int>&) {}

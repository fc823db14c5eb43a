#include "pages/library/RecentPage.h"

RecentPage::RecentPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recentPage"));
}

void RecentPage::refresh() {}
void RecentPage::retranslate() {}
void RecentPage::setPlaybackPaused(bool) {}
void RecentPage::updatePlayingHighlight() {}
void RecentPage::refreshDownloadDisplay() {}
void RecentPage::setFavoritedMusicIds(const QSet<int>&) {}

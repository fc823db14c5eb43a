#include "pages/library/DownloadPage.h"

DownloadPage::DownloadPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadPage"));
}

void DownloadPage::refresh() {}
void DownloadPage::retranslate() {}
void DownloadPage::setPlaybackPaused(bool) {}
void DownloadPage::updatePlayingHighlight() {}
void DownloadPage::setFavoritedMusicIds(const QSet<int>&) {}

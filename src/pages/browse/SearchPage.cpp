#include "pages/browse/SearchPage.h"

SearchPage::SearchPage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("searchPage"));
}

void SearchPage::search(const QString&) {}
void SearchPage::retranslate() {}
void SearchPage::setPlaybackPaused(bool) {}
void SearchPage::updatePlayingHighlight() {}
void SearchPage::refreshDownloadDisplay() {}
void SearchPage::setFavoritedMusicIds(const QSet<int>&) {}

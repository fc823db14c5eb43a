#include "pages/library/FavoritesPage.h"

FavoritesPage::FavoritesPage(ApiClient*, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("favoritesPage"));
}

void FavoritesPage::refresh() {}
void FavoritesPage::retranslate() {}
void FavoritesPage::setPlaybackPaused(bool) {}
void FavoritesPage::updatePlayingHighlight() {}
void FavoritesPage::refreshDownloadDisplay() {}

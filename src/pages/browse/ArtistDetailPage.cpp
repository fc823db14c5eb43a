#include "pages/browse/ArtistDetailPage.h"

ArtistDetailPage::ArtistDetailPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("artistDetailPage"));
}

void ArtistDetailPage::loadArtist(const QVariantMap&) {}
void ArtistDetailPage::retranslate() {}
void ArtistDetailPage::setPlaybackPaused(bool) {}
void ArtistDetailPage::updatePlayingHighlight() {}
void ArtistDetailPage::refreshDownloadDisplay() {}
void ArtistDetailPage::setFavoritedMusicIds(const QSet<int>&) {}

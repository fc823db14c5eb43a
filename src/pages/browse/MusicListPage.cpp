#include "pages/browse/MusicListPage.h"

MusicListPage::MusicListPage(MusicListPage::Type type, QWidget* parent)
    : QWidget(parent)
    , m_type(type)
{
    setObjectName(QStringLiteral("musicListPage"));
}

void MusicListPage::refresh() {}
void MusicListPage::refreshKeepingContent() {}
void MusicListPage::releaseCachedData() {}
void MusicListPage::retranslate() {}
void MusicListPage::setPlaybackPaused(bool) {}
void MusicListPage::updatePlayingHighlight() {}
void MusicListPage::refreshDownloadDisplay() {}
void MusicListPage::setFavoritedMusicIds(const QSet<int>&) {}

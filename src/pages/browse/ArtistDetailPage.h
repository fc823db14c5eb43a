#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

class QPushButton;
class QShowEvent;
class SongPageScaffold;

// One artist with their songs, from the artist map the search gave (no
// request of its own): the name, a song count, play all, a more menu
// (download all, add all to queue, batch management) and the songs in the
// shared song list with the batch bar. GUI thread only.
class ArtistDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit ArtistDetailPage(QWidget* parent);

    void loadArtist(const QVariantMap& artist);
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);
    int currentPlayingMusicId() const;

    // The songs of an artist map's "musicList": every non-empty map, in order.
    static QList<MusicInfo> tracksFromArtistMap(const QVariantMap& artist);

    // For tests and the window.
    SongPageScaffold* scaffold() const { return m_scaffold; }
    QPushButton* backButton() const { return m_back; }
    const QList<MusicInfo>& songs() const;
    QString artistName() const { return m_artistName; }

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void backRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

private:
    void showMoreMenu();
    void applyPageStyle(bool dark);
    void showName();

    SongPageScaffold* m_scaffold = nullptr;
    QWidget* m_topBar = nullptr;
    QPushButton* m_back = nullptr;
    QString m_artistName;
};

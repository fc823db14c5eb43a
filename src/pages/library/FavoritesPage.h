#pragma once

#include "app/ReplyGeneration.h"
#include "pages/library/SongTextFilter.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QString>
#include <QWidget>

class ApiClient;
class CoverHeader;
class SongPageScaffold;

// The signed-in user's favourite songs under a cover header with the user's
// nickname and the number of favourites; the search box filters them on
// every keystroke. Playing, downloading and unfavouriting go out as signals
// for the main window. Each load carries a generation and the session token
// it was made for: a reply of an earlier load, or from before a sign-in
// change, is dropped. A change of session reloads the page by itself.
class FavoritesPage : public QWidget
{
    Q_OBJECT
public:
    FavoritesPage(ApiClient* apiClient, QWidget* parent);

    void refresh();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    int currentPlayingMusicId() const;

    // For tests and the benchmark.
    SongPageScaffold* scaffold() const { return m_scaffold; }
    CoverHeader* coverHeader() const { return m_coverHeader; }
    const QList<MusicInfo>& allSongs() const { return m_all; }
    const QList<MusicInfo>& filteredSongs() const;

Q_SIGNALS:
    void playRequested(int musicId, const QString& title, const QString& artist, const QString& coverUrl);
    void playAllRequested(const QList<MusicInfo>& results);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void unfavoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

private:
    friend class FavoritesPageTestAccess;

    void setupUi();
    void loadFavorites();
    void onFavoritesReply(bool ok, const QList<QVariantMap>& maps);
    void applyFilter();
    void updateHeaderMeta();
    void updateCoverImage();
    void showMoreMenu();

    ApiClient* m_client;
    SongPageScaffold* m_scaffold = nullptr;
    CoverHeader* m_coverHeader = nullptr;
    QList<MusicInfo> m_all;
    SongTextFilter m_textFilter;
    ReplyGeneration m_loads;
};

#pragma once

#include "app/ReplyGeneration.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

class ApiClient;
class CoverGridHost;
class CoverListCard;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QStackedWidget;
class SongPageScaffold;

// The results of one keyword search in three tabs: songs (paged, with the
// shared song list, its menu and batch mode), playlists (a grid of cover
// cards) and artists (tiles). Every search carries a generation: replies of
// an older search, and song pages of an older keyword, are dropped. The page
// plays, downloads and favourites nothing itself; it emits intents for the
// main window. GUI thread only.
class SearchPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab { Songs = 0, Playlists = 1, Artists = 2 };
    static constexpr int kPageSize = 50;
    static constexpr int kRowPitch = 82;
    static constexpr int kLoadAheadPx = 120;

    SearchPage(ApiClient* apiClient, QWidget* parent);

    void search(const QString& query);
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);
    int currentPlayingMusicId() const;

    // One song result as a track; the cover always comes from the service.
    static MusicInfo musicFromMap(const QVariantMap& map);
    // Columns of the playlist grid for a viewport width; `cellWidth` gets the
    // width of one card.
    static int gridColumns(int viewportWidth, int* cellWidth);

    // For tests and the window: what the page shows now.
    SongPageScaffold* scaffold() const { return m_scaffold; }
    Tab activeTab() const { return m_activeTab; }
    void setActiveTab(Tab tab);
    QString keyword() const { return m_keyword; }
    const QList<MusicInfo>& songResults() const { return m_songs; }
    const QList<CoverListCard*>& playlistCards() const { return m_cards; }
    QList<QWidget*> artistTiles() const;
    QPushButton* loadMoreButton() const { return m_loadMore; }
    QLabel* titleLabel() const;
    QLabel* suffixLabel() const { return m_suffix; }
    QWidget* hintBlock() const { return m_hint; }
    QLabel* playlistEmptyLabel() const { return m_playlistEmptyText; }
    QLabel* artistEmptyLabel() const { return m_artistEmptyText; }
    QScrollArea* playlistScrollArea() const { return m_playlistScroll; }
    CoverGridHost* playlistGridHost() const { return m_gridHost; }
    bool isSongRequestOutstanding() const { return m_songRequestOutstanding; }
    bool hasMoreSongs() const { return m_moreSongs; }

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void addAllToQueueRequested(const QList<MusicInfo>& songs);
    void playNextRequested(const MusicInfo& track);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void openPlaylist(int playlistId);
    void openArtist(const QVariantMap& artist);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

private:
    friend class SearchPageTestAccess;

    void setupUi();
    QWidget* buildPlaylistsPage();
    QWidget* buildArtistsPage();
    void applyPageStyle(bool dark);
    void showHintState(bool hint);
    void updateTitleRow();
    void syncSongChrome();
    void fetchMusicResults(bool append);
    void fetchPlaylistResults();
    void fetchArtistResults();
    void applyMusicResults();
    void applyPlaylistResults();
    void relayoutPlaylistGrid();
    void applyArtistResults();
    void showSongsEmpty(const QString& text);
    void hideSongsEmpty();
    void showPlaylistEmpty(const QString& text);
    void hidePlaylistEmpty();
    void showArtistEmpty(const QString& text);
    void hideArtistEmpty();
    void enterBatchMode();
    void exitBatchMode();
    void addAllToQueue();
    void onSongListScrolled(int scrollTop);
    void showSongContextMenu(const MusicInfo& info, const QPoint& globalPos);
    QString emptyText(const char* key) const;

    ApiClient* m_api = nullptr;
    SongPageScaffold* m_scaffold = nullptr;
    QString m_keyword;
    Tab m_activeTab = Songs;
    QList<MusicInfo> m_songs;
    QList<QVariantMap> m_playlistResults;
    QList<QVariantMap> m_artistResults;
    QList<CoverListCard*> m_cards;
    int m_currentPage = 1;
    int m_total = 0;
    // The search the outstanding requests belong to; a reply of another is stale.
    ReplyGeneration m_searches;
    bool m_songRequestOutstanding = false;
    bool m_moreSongs = false;
    bool m_playlistRequestOutstanding = false;
    bool m_artistRequestOutstanding = false;

    QLabel* m_suffix = nullptr;
    QWidget* m_tabBar = nullptr;
    QButtonGroup* m_tabGroup = nullptr;
    QPushButton* m_tabButtons[3] = {nullptr, nullptr, nullptr};
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_downloadAll = nullptr;
    QPushButton* m_addAllToQueue = nullptr;
    QPushButton* m_batchManage = nullptr;
    QPushButton* m_loadMore = nullptr;
    QScrollArea* m_playlistScroll = nullptr;
    CoverGridHost* m_gridHost = nullptr;
    QWidget* m_gridInner = nullptr;
    QWidget* m_playlistEmpty = nullptr;
    QLabel* m_playlistEmptyIcon = nullptr;
    QLabel* m_playlistEmptyText = nullptr;
    QScrollArea* m_artistScroll = nullptr;
    QWidget* m_artistGrid = nullptr;
    QGridLayout* m_artistLayout = nullptr;
    QWidget* m_artistEmpty = nullptr;
    QLabel* m_artistEmptyIcon = nullptr;
    QLabel* m_artistEmptyText = nullptr;
    QWidget* m_hint = nullptr;
    QLabel* m_hintLabel = nullptr;
};

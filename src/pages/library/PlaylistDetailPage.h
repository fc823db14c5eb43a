#pragma once

#include "app/ReplyGeneration.h"
#include "pages/library/SongTextFilter.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QWidget>

class ApiClient;
class CoverHeader;
class SongPageScaffold;
class QTimer;

// One online playlist: a cover header with its name, creator and song count,
// a search box that filters its songs 180 ms after the last keystroke, and
// the owner's and the visitor's actions (edit the description, collect,
// remove songs one by one or in a batch). Playing, queueing, downloading and
// favouriting go out as signals for the main window.
//
// Every load carries a generation and the session token it was made for; a
// detail, song or collected-state reply of an earlier load, or from before a
// sign-in change, is dropped. An action's reply (removal, description,
// collect) changes the page only while the playlist and load it was started
// on are still shown. A batch removal sends its requests one after another
// and takes out only the songs whose request succeeded.
//
// The page follows every change the service takes to the playlist it shows,
// whoever asked for it through the client (the sidebar's rename, the add-to-
// playlist dialog, the assistant, the page itself): shortly after the last
// one it reads the playlist again in place, keeping the filter, the scroll
// position and the header as they are, and keeping everything shown when
// that reading fails. Deleting the shown playlist leaves the page.
class PlaylistDetailPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFilterDelayMs = 180;
    // Changes closer together than this are followed with one reading.
    static constexpr int kFollowDelayMs = 120;

    PlaylistDetailPage(ApiClient* apiClient, QWidget* parent);

    void loadPlaylist(int playlistId, bool playAllWhenLoaded);
    void reloadPlaylist();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();
    void setFavoritedMusicIds(const QSet<int>& ids);
    int currentPlayingMusicId() const;
    // The signed-in user's id ("id", else "userId"), 0 when signed out.
    int currentUserId() const;

    // Actions.
    void showMoreMenu();
    void addAllToQueue();
    void editPlaylistDescription();
    void toggleCollectPlaylist();
    void showSongContextMenu(const MusicInfo& song, const QPoint& globalPos);
    void removeSongFromPlaylist(const MusicInfo& song);
    void removeSongsFromPlaylistBatch(const QList<MusicInfo>& songs);

    // State, for tests.
    int playlistId() const { return m_playlistId; }
    QString playlistName() const { return m_name; }
    QString description() const { return m_description; }
    bool isOwner() const { return m_owner; }
    bool isCollected() const { return m_collected; }
    const QList<MusicInfo>& allSongs() const { return m_all; }
    const QList<MusicInfo>& filteredSongs() const;
    SongPageScaffold* scaffold() const { return m_scaffold; }
    CoverHeader* coverHeader() const { return m_coverHeader; }

Q_SIGNALS:
    void playMusic(const MusicInfo& track);
    void playNextRequested(const MusicInfo& track);
    void playAllRequested(const QList<MusicInfo>& songs);
    void downloadRequested(const MusicInfo& track);
    void downloadAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    // The shown playlist was deleted while the page is on screen.
    void backRequested();
    void refreshSidebarPlaylists();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    // Declared for the main window; this page offers no batch unfavourite.
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
    // Informs only: the page removes the songs itself.
    void batchRemoveFromPlaylistRequested(const QList<MusicInfo>& songs);

private:
    friend class PlaylistDetailPageTestAccess;

    void setupUi();
    void applyFilter();
    void updateHeaderMeta();
    void updateCoverImage();
    void refreshPlaylistCollectedState();
    void onSessionChanged();
    // A change of playlist `playlistId` the client reported.
    void followPlaylistChange(int playlistId);
    // The service deleted playlist `playlistId`: when it is the one shown,
    // the page forgets it and, while on screen, asks to be left.
    void leaveDeletedPlaylist(int playlistId);
    // Reads the shown playlist again without clearing what is shown.
    void refreshInPlace();
    void requestDetail();
    // Replies of the load `generation` made under `token`.
    void onDetailReply(bool ok, const QVariantMap& detail);
    void onSongsReply(bool ok, const QList<QVariantMap>& maps);
    // Counts a detail or song reply and tells whether it belongs to the
    // current load and session.
    bool admitLoadReply(ReplyGeneration::Ticket generation, const QString& token);
    bool isShown(int playlistId, ReplyGeneration::Ticket generation) const;
    void applyRemovals(const QList<int>& ids, bool lastOnly);

    ApiClient* m_client;
    SongPageScaffold* m_scaffold = nullptr;
    CoverHeader* m_coverHeader = nullptr;

    int m_playlistId = 0;
    int m_coverMusicId = 0;
    int m_creatorId = 0;
    bool m_owner = false;
    bool m_collected = false;
    QString m_name;
    // m_name is the page's own stand-in, not the playlist's name.
    bool m_nameIsFallback = false;
    QString m_description;
    QString m_creatorName;
    bool m_playAllWhenLoaded = false;
    int m_lastScrollValue = 0;
    int m_lastLoadedId = -1;
    int m_restoreOffset = 0;
    QList<MusicInfo> m_all;
    SongTextFilter m_textFilter;

    ReplyGeneration m_loads;
    ReplyGeneration m_collectedState;
    bool m_loadInFlight = false;
    // A reading of refreshInPlace is on its way.
    bool m_refreshInFlight = false;
    QTimer* m_followTimer = nullptr;
    int m_filterRuns = 0;
};

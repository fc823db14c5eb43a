#pragma once

#include "app/ReplyGeneration.h"
#include "shell/SidebarPlaylistEntry.h"
#include "shell/glass/LiquidGlassSurface.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

class ApiClient;
class PlaylistListItem;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The fixed column at the left of the main window: logo, library navigation,
// the user's own and collected online playlists with their covers, the create
// and import entries, and settings at the bottom. Clicks become signals for the
// main window; the two playlist lists it loads, edits and fills with covers
// itself, through the borrowed ApiClient (null switches the service off).
class Sidebar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxCoverRequestsInFlight = 5;
    static constexpr int kRefreshDelayMs = 90;

    Sidebar(ApiClient* apiClient, QWidget* parent = nullptr);

    void setActiveNav(const QString& key);
    QString activeNav() const { return m_activeKey; }

    void loadPlaylists();
    void refreshPlaylists() { loadPlaylists(); }
    void loadFavPlaylists();
    void refreshPlaylistList();
    void refreshFavPlaylistList();
    void schedulePlaylistListRefresh();
    void scheduleFavPlaylistListRefresh();
    void enqueueMissingPlaylistCovers();
    void enqueueMissingFavPlaylistCovers();
    void pumpPlaylistCoverRequests();
    void pumpFavPlaylistCoverRequests();
    void retranslate();
    QPushButton* createNavItem(const QString& key, const QString& text, const QIcon& icon);

    QList<SidebarPlaylistEntry> playlists() const { return m_own.entries; }
    QList<SidebarPlaylistEntry> favPlaylists() const { return m_fav.entries; }
    // Cover requests of the current cover pass not yet answered, per list.
    int playlistCoversInFlight() const { return m_own.inFlight; }
    int favPlaylistCoversInFlight() const { return m_fav.inFlight; }

    // The scrolling middle part, and the headers, entries and rows in it
    // that are never shown cut in half at the rest position.
    QScrollArea* scrollArea() const { return m_scroll; }
    QList<QWidget*> wholeItems() const;

    // The cover address of a playlist map of the service; empty when none.
    static QString playlistCoverUrlFromMap(const QVariantMap& map);
    // The cover address of a playlist's first track; empty when none.
    static QString firstTrackCoverUrl(const QList<QVariantMap>& tracks);

Q_SIGNALS:
    void navigationRequested(const QString& key);
    void playlistClicked(int playlistId);
    void playlistCreateRequested();
    void neteaseImportRequested();
    void qqImportRequested();
    void kugouImportRequested();
    void qishuiImportRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The state of one of the two playlist lists.
    struct PlaylistList
    {
        bool favourites = false;
        QList<SidebarPlaylistEntry> entries;
        QList<PlaylistListItem*> rows;
        QWidget* container = nullptr;
        QVBoxLayout* layout = nullptr;
        QTimer* refreshTimer = nullptr;
        QList<int> coverQueue;
        int inFlight = 0;
        // A round per cover pass (a new list, a clear): a cover reply of an
        // earlier pass neither counts against the requests in flight nor shows.
        ReplyGeneration coverPasses;
        // A round per list request and clear; a list reply must also still
        // belong to the account it was asked for.
        ReplyGeneration loads;
    };

    void setupUi();
    // Ends the scroll area where the rest position shows only whole items:
    // when the content is taller than the room, the item the room's bottom
    // edge would cut starts below the scroll area instead.
    void fitScrollToWholeItems();
    QIcon navIconFor(const QString& key, bool active) const;
    void refreshTheme();
    void clearList(PlaylistList& list);
    void requestList(PlaylistList& list);
    void rebuildRows(PlaylistList& list);
    void scheduleRefresh(PlaylistList& list);
    void enqueueMissingCovers(PlaylistList& list);
    void pumpCovers(PlaylistList& list);
    void renamePlaylist(int id);
    void editPlaylistDescription(int id);
    void deletePlaylist(int id);
    void unfavoritePlaylist(int id);
    void reportEditFailed();
    void deleteConfirmed(int id, const QString& token);
    // True while the session still belongs to the account `token` named.
    static bool sameAccount(const QString& token);

    ApiClient* m_api = nullptr;
    QMap<QString, QPushButton*> m_navItems;
    QString m_activeKey;
    PlaylistList m_own;
    PlaylistList m_fav;
    QSet<int> m_requestedCoverIds;
    QPushButton* m_favoritesNav = nullptr;
    QPushButton* m_recentNav = nullptr;
    QPushButton* m_downloadsNav = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    QPushButton* m_createBtn = nullptr;
    QPushButton* m_importBtn = nullptr;
    QList<QPushButton*> m_importButtons; // NetEase, QQ, Kugou, Qishui
    QWidget* m_scrollRoom = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QTimer* m_fitTimer = nullptr;
    // Coalesces the changes the service took through the client (the
    // assistant's among them) into one reload of both lists.
    QTimer* m_followTimer = nullptr;
    LiquidGlass::Surface m_surface;
};

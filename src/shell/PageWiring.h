#pragma once

#include <QObject>
#include <QString>

class ArtistDetailPage;
class DownloadPage;
class FavoritesPage;
class HomePage;
class MainWindow;
class MusicListPage;
class PageRegistry;
class PlaylistDetailPage;
class RecentPage;
class SearchPage;
class SettingsPage;
class VipPage;

// The main window's pages and what leads to them. It registers every page
// with the page registry (how it is built, which broadcasts it takes, and the
// connections of its requests to the window's operations, made once when it
// is built), and connects the sidebar, the title bar and the page navigator:
// each sidebar entry and title-bar button opens its page, and the sidebar
// highlights the entry of the page shown (none for a page it has no entry
// for). It holds only the window and the registry, and calls the window's
// public operations. GUI thread only.
class PageWiring : public QObject
{
    Q_OBJECT
public:
    PageWiring(MainWindow* window, PageRegistry* pages, QObject* parent = nullptr);

    // Once, before the first page is built.
    void registerPages();
    // Once, after the navigator exists.
    void connectNavigation();

private:
    // The song-list actions every song page shares: play all, play/pause,
    // batch favourite, add to a playlist and, where the page offers them, the
    // downloads.
    template <class Page>
    void wireSongActions(Page* page);
    void wireHomePage(HomePage* page);
    void wireSettingsPage(SettingsPage* page);
    void wireFavoritesPage(FavoritesPage* page);
    void wireRecentPage(RecentPage* page);
    void wireDownloadPage(DownloadPage* page);
    void wireMusicListPage(MusicListPage* page);
    void wirePlaylistDetailPage(PlaylistDetailPage* page);
    void wireSearchPage(SearchPage* page);
    void wireArtistPage(ArtistDetailPage* page);
    void wireVipPage(VipPage* page);

    MainWindow* m_window;
    PageRegistry* m_pages;
    QString m_sidebarKey = QStringLiteral("home"); // the sidebar entry of the page shown; empty: none
};

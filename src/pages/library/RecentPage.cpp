/*
 * Shows the play history on top of a shared song-list scaffold and keeps that list in step with
 * the database. One load routine serves construction, refreshing, the menu and clearing: it
 * compares the database's revision number with the one it last loaded and, unless forced, skips
 * the query when they match. Row and batch actions pass straight through as the page's own
 * signals. The page keeps no song list itself, so songs() and the menu read the scaffold's.
 */
#include "pages/library/RecentPage.h"

#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongPageScaffold.h"
#include "shell/QuestionBox.h"
#include "shell/Toast.h"

#include <QPushButton>

RecentPage::RecentPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recentPage"));
    setupUi();
}

void RecentPage::setupUi()
{
    SongPageScaffold::Options options;
    options.titleKey = "recentPlay";
    options.playAllKey = "play";
    m_scaffold = new SongPageScaffold(this, options);

    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &RecentPage::showMoreMenu);
    connect(m_scaffold, &SongPageScaffold::playRequested, this, &RecentPage::playRequested);
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &RecentPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &RecentPage::downloadRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &RecentPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &RecentPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &RecentPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &RecentPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &RecentPage::batchFavoriteToggleRequested);

    // Forced, because the initial loaded revision of 0 could equal the database's own; the first
    // read would then be skipped, leaving neither rows nor the empty notice.
    loadRecentPlays(true);
}

const QList<MusicInfo>& RecentPage::songs() const
{
    return m_scaffold->songs();
}

void RecentPage::refresh()
{
    loadRecentPlays(false);
}

void RecentPage::loadRecentPlays(bool force)
{
    PlaylistDatabase* db = PlaylistDatabase::instance();
    const quint64 revision = db->recentPlaysRevision();
    if (!force && revision == m_loadedRevision) {
        // Nothing was played or cleared since the last read: the rows stand.
        m_scaffold->updatePlayingHighlight();
        return;
    }
    // Stored before the empty check, so an empty history counts as loaded too and is not queried
    // again on each refresh.
    m_loadedRevision = revision;
    ++m_loads;
    const QList<MusicInfo> songs = db->getRecentPlays(kLoadLimit);
    if (songs.isEmpty()) {
        m_scaffold->clearSongs();
        m_scaffold->showStatus(I18n::text("emptyRecent"), "SearchOff");
        return;
    }
    m_scaffold->setSongs(songs);
}

void RecentPage::showMoreMenu()
{
    // Read once as the menu is built and passed to every entry that works on songs; refresh gets a
    // fixed true because it is useful on an empty list as well.
    const bool has = m_scaffold->hasSongs();
    m_scaffold->showMenu({
        {"downloadAll", "Download", has, [this] { Q_EMIT downloadAllRequested(m_scaffold->songs()); }},
        {"addAllToQueue", "MusicList", has, [this] { m_scaffold->addAllToQueue(); }},
        {},
        {"batchManage", "Batch", has, [this] { m_scaffold->enterBatchMode(); }},
        {"clearRecentList", "Delete", has, [this] { confirmClearRecent(); }},
        {},
        {"refresh", "Refresh", true, [this] { loadRecentPlays(true); }},
    });
}

void RecentPage::confirmClearRecent()
{
    if (!m_scaffold->hasSongs())
        return;
    QuestionBox::ask(this, I18n::text("clearRecentList"), I18n::text("clearRecentConfirm"), QuestionBox::Answer::No,
                     this, [this](bool yes) {
                         // Any answer but yes leaves both the database and the rows as they are.
                         if (!yes)
                             return;
                         PlaylistDatabase::instance()->clearRecentPlays();
                         Toast::show(this, I18n::text("clearRecentSuccess"), Toast::Success, SongPageScaffold::kToastMs);
                         // Forced, so the rows are replaced without relying on the revision number
                         // having moved.
                         loadRecentPlays(true);
                     });
}

void RecentPage::retranslate()
{
    m_scaffold->retranslate();
}

void RecentPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void RecentPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

void RecentPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

void RecentPage::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_scaffold->setFavoritedMusicIds(ids);
}

int RecentPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

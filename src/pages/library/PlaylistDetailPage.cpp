/*
 * Shows one playlist: its header, its songs and the actions on them. A load runs in two steps, the
 * detail and then the songs, and ends in onSongsReply(), which fills m_all; applyFilter() passes
 * what matches the search to the scaffold. Tickets from m_loads and m_collectedState, together
 * with the session token, decide whether a reading still counts, so a new load, a refresh, a
 * deletion or a change of account can overtake requests on their way. Edits, collecting and
 * removals change the page only after the service has confirmed them.
 */
#include "pages/library/PlaylistDetailPage.h"

#include "app/ApiBase.h"
#include "app/ModalRun.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongMenuBuilder.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/CoverHeader.h"
#include "pages/library/LineInputDialog.h"
#include "service/ApiClient.h"
#include "service/PlaylistDeletions.h"
#include "shell/Toast.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

QString sessionToken()
{
    return UserManager::instance()->token();
}


// One song of the music list. A list runs to thousands of songs: each map is
// walked once (a look-up per key would visit its nodes again and again).
MusicInfo songFromMap(const QVariantMap& map)
{
    MusicInfo song;
    QString coverPath;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString& key = it.key();
        if (key == u"id")
            song.id = it.value().toInt();
        else if (key == u"title")
            song.title = it.value().toString();
        else if (key == u"artist")
            song.artist = it.value().toString();
        else if (key == u"album")
            song.album = it.value().toString();
        else if (key == u"duration")
            song.duration = it.value().toInt();
        else if (key == u"maxQuality")
            song.maxQuality = it.value().toString();
        else if (key == u"playable")
            song.playable = it.value().toBool(); // true when absent
        else if (key == u"coverUrl")
            song.coverUrl = it.value().toString();
        else if (key == u"coverPath")
            coverPath = it.value().toString();
    }
    // The path stands in only when there is no URL. It is kept aside during the walk because the
    // order of the keys must not decide which one wins.
    if (song.coverUrl.isEmpty())
        song.coverUrl = coverPath;
    return song;
}

} // namespace

PlaylistDetailPage::PlaylistDetailPage(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_client(apiClient)
{
    setObjectName(QStringLiteral("playlistDetailPage"));
    setupUi();
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &PlaylistDetailPage::onSessionChanged);
    // Single shot, and started again by each change, so a burst of changes ends in one refresh
    // after the last of them.
    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(kFollowDelayMs);
    connect(m_followTimer, &QTimer::timeout, this, &PlaylistDetailPage::refreshInPlace);
    if (m_client)
        connect(m_client, &ApiClient::playlistChanged, this, &PlaylistDetailPage::followPlaylistChange);
    connect(PlaylistDeletions::instance(), &PlaylistDeletions::playlistDeleted, this,
            &PlaylistDetailPage::leaveDeletedPlaylist);
}

void PlaylistDetailPage::setupUi()
{
    SongPageScaffold::Options options;
    options.playAllKey = "play";
    options.batchUnfavorite = false;
    options.batchRemoveFromPlaylist = true;
    m_scaffold = new SongPageScaffold(this, options);
    m_coverHeader = new CoverHeader(m_scaffold, QStringLiteral("playlistListDetail"), "Music", kFilterDelayMs);
    m_scaffold->titleLabel()->setWordWrap(true);

    SongListWidget* list = m_scaffold->list();
    list->onFavorite = nullptr;
    list->onContextMenu = [this](const MusicInfo& song, const QPoint& pos) { showSongContextMenu(song, pos); };
    // Remembered for the next load of the same playlist and for a refresh in place, which both put
    // the list back to this offset.
    connect(list, &SongListWidget::scrolled, this, [this](int top) { m_lastScrollValue = top; });

    connect(m_scaffold, &SongPageScaffold::playRequested, this, &PlaylistDetailPage::playMusic);
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &PlaylistDetailPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &PlaylistDetailPage::downloadRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &PlaylistDetailPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &PlaylistDetailPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &PlaylistDetailPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &PlaylistDetailPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchRemoveFromPlaylistRequested, this,
            [this](const QList<MusicInfo>& songs) {
                // The signal goes out before anything is sent; the removal itself is done by this
                // page.
                Q_EMIT batchRemoveFromPlaylistRequested(songs);
                removeSongsFromPlaylistBatch(songs);
            });
    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &PlaylistDetailPage::showMoreMenu);
    connect(m_coverHeader, &CoverHeader::filterRequested, this, &PlaylistDetailPage::applyFilter);

    updateHeaderMeta();
    m_coverHeader->showPlaceholderCover();
}

// The songs the search lets through, as the scaffold holds them; the whole playlist is in m_all.
const QList<MusicInfo>& PlaylistDetailPage::filteredSongs() const
{
    return m_scaffold->songs();
}

// ---- loading ----------------------------------------------------------------

bool PlaylistDetailPage::admitLoadReply(ReplyGeneration::Ticket generation, const QString& token)
{
    // The ticket drops answers to a reading that was overtaken, the token those asked for under
    // another account. Both the detail and the songs pass through here.
    return m_loads.admit(generation) && token == sessionToken();
}

// For the answers to edits: the playlist must be the same and not loaded anew since the request.
// If 7 was edited and 9 is open now, or 7 was read again, the answer must not touch the fields.
bool PlaylistDetailPage::isShown(int playlistId, ReplyGeneration::Ticket generation) const
{
    return playlistId == m_playlistId && m_loads.isCurrent(generation);
}

// Starts a full load: forgets the songs, the search and the rights of the previous one, shows the
// loading status and asks for the detail. With playAllWhenLoaded the songs are played once they
// have arrived.
void PlaylistDetailPage::loadPlaylist(int playlistId, bool playAllWhenLoaded)
{
    m_coverHeader->stopFilterTimer();
    // Must come before m_lastLoadedId is overwritten and before the list is cleared, which may
    // move the scroll value. If playlist 7 was left at offset 640, loading 7 again restores 640,
    // while loading 9 starts at 0.
    m_restoreOffset = playlistId == m_lastLoadedId ? m_lastScrollValue : 0;
    m_lastLoadedId = playlistId;
    m_playlistId = playlistId;
    m_playAllWhenLoaded = playAllWhenLoaded;
    // From here on, answers to earlier readings are refused, also those for the same playlist.
    m_loads.next();
    m_collectedState.next();
    // Rights belong to the playlist they were read for.
    m_owner = false;
    m_collected = false;

    m_all.clear();
    m_textFilter.clear();
    m_scaffold->clearSongs();
    m_coverHeader->clearSearch();
    m_coverHeader->setCompact(false);

    // Without a client there is nothing to wait for: the page shows the fallback name and the
    // empty status at once.
    if (!m_client) {
        m_loadInFlight = false;
        m_name = I18n::text("playlistDetailFallback");
        m_nameIsFallback = true;
        updateHeaderMeta();
        m_scaffold->showStatus(I18n::text("noMusicInPlaylist"), nullptr);
        return;
    }
    m_loadInFlight = true;
    // A full load takes the place of a refresh in place. With the flag left set, a failed detail
    // would be passed over silently and the loading status would stay.
    m_refreshInFlight = false;
    // A refresh still waiting is not needed, as this load reads the same data.
    m_followTimer->stop();
    m_coverHeader->header()->show();
    m_scaffold->showStatus(I18n::text("loading"), nullptr);
    requestDetail();
}

// First step of a load and of a refresh in place. It takes the current ticket and draws no new
// one, so the caller must have called m_loads.next() before.
void PlaylistDetailPage::requestDetail()
{
    const ReplyGeneration::Ticket generation = m_loads.current();
    const QString token = sessionToken();
    QPointer<PlaylistDetailPage> self(this);
    m_client->fetchPlaylistDetail(m_playlistId, [self, generation, token](bool ok, const QVariantMap& detail) {
        if (!self)
            return;
        if (self->admitLoadReply(generation, token))
            self->onDetailReply(ok, detail);
    });
}

// Does not read at once: starting the running timer again puts the refresh off until the changes
// pause.
void PlaylistDetailPage::followPlaylistChange(int playlistId)
{
    if (playlistId > 0 && playlistId == m_playlistId)
        m_followTimer->start();
}

// Brings the page back to showing no playlist. It serves a deletion and also the owner's sign-out,
// and does nothing for any playlist but the one shown.
void PlaylistDetailPage::leaveDeletedPlaylist(int playlistId)
{
    if (playlistId <= 0 || playlistId != m_playlistId)
        return;
    // Nothing of it is read, followed or offered any more.
    m_followTimer->stop();
    m_coverHeader->stopFilterTimer();
    // Both tickets move on, so answers still on their way cannot fill the emptied page again.
    m_loads.next();
    m_collectedState.next();
    m_loadInFlight = false;
    m_refreshInFlight = false;
    m_playAllWhenLoaded = false;
    m_playlistId = 0;
    // Keeps a later load from taking over the scroll offset of the playlist that is gone.
    m_lastLoadedId = -1;
    m_owner = false;
    m_collected = false;
    m_all.clear();
    m_textFilter.clear();
    m_scaffold->clearSongs();
    // A hidden page is only emptied; asking to go back would take the user away from another page.
    if (isVisible())
        Q_EMIT backRequested();
}

// Reads the detail and the songs again without clearing the list or showing the loading status; a
// failed reading leaves the old rows in place. After a deletion the id is 0, so a late call does
// nothing.
void PlaylistDetailPage::refreshInPlace()
{
    if (!m_client || m_playlistId <= 0)
        return;
    if (m_loadInFlight) {
        // What the load on its way reads may predate the change: load again.
        const int offset = m_restoreOffset;
        loadPlaylist(m_playlistId, m_playAllWhenLoaded);
        // loadPlaylist() sets the offset anew from the last scroll value, so the one the
        // interrupted load was to restore is put back.
        m_restoreOffset = offset;
        return;
    }
    // A newer reading replaces one still on its way, and the rights are read
    // again with the detail.
    m_loads.next();
    m_collectedState.next();
    m_refreshInFlight = true;
    requestDetail();
}

// The refresh of the menu: a full load that clears the list and the search, unlike
// refreshInPlace().
void PlaylistDetailPage::reloadPlaylist()
{
    if (m_playlistId > 0)
        loadPlaylist(m_playlistId, false);
}

// Second step of a load: takes over the header fields and the rights, then asks for the songs. In
// a full load the songs are asked for even when the detail failed, under the fallback name.
void PlaylistDetailPage::onDetailReply(bool ok, const QVariantMap& detail)
{
    if (!ok && m_refreshInFlight) {
        // A reading in place that fails keeps what is shown.
        m_refreshInFlight = false;
        return;
    }
    if (ok) {
        m_name = detail.value(QStringLiteral("name")).toString();
        m_nameIsFallback = false;
        m_description = detail.value(QStringLiteral("description")).toString();
        m_coverMusicId = detail.value(QStringLiteral("firstMusicId")).toInt();
        const QVariantMap creator = detail.value(QStringLiteral("creator")).toMap();
        m_creatorId = creator.value(QStringLiteral("id")).toInt();
        m_creatorName = creator.value(QStringLiteral("nickname")).toString();
        const int me = currentUserId();
        // Both ids must be above 0, otherwise a visitor without an account (0) would own a
        // playlist whose creator is unknown (0).
        m_owner = me > 0 && m_creatorId > 0 && me == m_creatorId;
    } else {
        m_name = I18n::text("playlistDetailFallback");
        m_nameIsFallback = true;
        m_description.clear();
        m_creatorName.clear();
        m_coverMusicId = 0;
        m_creatorId = 0;
        m_owner = false;
    }
    // The menu offers an owner editing in place of collecting, so the collected state is asked for
    // other users only. It needs m_owner to be settled first.
    m_collected = false;
    if (!m_owner)
        refreshPlaylistCollectedState();
    updateHeaderMeta();

    // The songs go under the same ticket as the detail, so one m_loads.next() makes both answers
    // void.
    const ReplyGeneration::Ticket generation = m_loads.current();
    const QString token = sessionToken();
    QPointer<PlaylistDetailPage> self(this);
    m_client->fetchPlaylistMusic(m_playlistId,
                                 [self, generation, token](bool ok, int, const QList<QVariantMap>& maps) {
                                     if (!self)
                                         return;
                                     if (self->admitLoadReply(generation, token))
                                         self->onSongsReply(ok, maps);
                                 });
}

// Finds out whether the playlist is among the user's favourites by going through the whole list of
// them. Until the answer comes, and when it fails, the playlist counts as not collected.
void PlaylistDetailPage::refreshPlaylistCollectedState()
{
    m_collected = false;
    // The new ticket is drawn before the early return: also when nothing is asked, for instance
    // after signing out, an older answer must not set the flag.
    const ReplyGeneration::Ticket asked = m_collectedState.next();
    const QString token = sessionToken();
    if (m_owner || m_playlistId <= 0 || !m_client || token.isEmpty())
        return;
    const int playlistId = m_playlistId;
    QPointer<PlaylistDetailPage> self(this);
    m_client->fetchFavoritePlaylists([self, asked, token, playlistId](bool ok, const QList<QVariantMap>& lists) {
        if (!self || !self->m_collectedState.admit(asked) || token != sessionToken()
            || playlistId != self->m_playlistId || !ok)
            return;
        for (const QVariantMap& map : lists) {
            if (map.value(QStringLiteral("id")).toInt() == playlistId) {
                self->m_collected = true;
                return;
            }
        }
    });
}

void PlaylistDetailPage::onSongsReply(bool ok, const QList<QVariantMap>& maps)
{
    // A reading in place keeps the list where the user has it now, and
    // keeps it all when it fails.
    const bool inPlace = m_refreshInFlight;
    m_loadInFlight = false;
    m_refreshInFlight = false;
    // The old rows stay, under a header that the detail reply has already renewed.
    if (inPlace && !ok)
        return;
    // The user may have scrolled while the reading was on its way, so the offset is taken now and
    // not when it was asked.
    if (inPlace)
        m_restoreOffset = m_lastScrollValue;
    m_all.clear();
    if (ok) {
        m_all.reserve(maps.size());
        for (const QVariantMap& map : maps)
            m_all.append(songFromMap(map));
    }
    // A failed full load ends here too, with the same status as an empty playlist. The wish to
    // play is dropped, so that a later refresh does not start playback.
    if (m_all.isEmpty()) {
        m_playAllWhenLoaded = false;
        m_scaffold->showStatus(I18n::text("noMusicInPlaylist"), "SearchOff");
        updateCoverImage();
        updateHeaderMeta();
        return;
    }
    // Before applyFilter(), which may put up the status for a search without matches; hiding
    // afterwards would remove it.
    m_scaffold->hideStatus();
    updateCoverImage();
    applyFilter();
    // Needs the list that applyFilter() has just filled. The flag is cleared before the signal, so
    // one request plays only once.
    if (m_playAllWhenLoaded && !m_scaffold->songs().isEmpty()) {
        m_playAllWhenLoaded = false;
        Q_EMIT playAllRequested(m_scaffold->songs());
    }
    // Comes last, as the rows must be in the list before it can scroll to the offset.
    if (m_restoreOffset > 0)
        m_scaffold->list()->scrollToOffset(m_restoreOffset);
}

// Follows a sign-in, a sign-out or a change of account. A load on its way is started again, an
// owner who lost the rights leaves the page, and for others only the collected state is read anew
// while the songs stay.
void PlaylistDetailPage::onSessionChanged()
{
    if (m_playlistId <= 0)
        return;
    // Answers asked with the old token are refused by admitLoadReply(), so without a new load the
    // page would keep waiting.
    if (m_loadInFlight) {
        // The replies on their way belong to the previous account: ask again.
        const int offset = m_restoreOffset;
        loadPlaylist(m_playlistId, m_playAllWhenLoaded);
        m_restoreOffset = offset;
        return;
    }
    const int me = currentUserId();
    const bool wasOwner = m_owner;
    // Worked out from the creator already read, without a request: the playlist is the same and
    // only the user changed.
    m_owner = me > 0 && m_creatorId > 0 && me == m_creatorId;
    if (wasOwner && !m_owner) {
        // The account whose playlist this is signed out (or another signed
        // in): the page goes as it does when the playlist is deleted.
        leaveDeletedPlaylist(m_playlistId);
        return;
    }
    // The collected state belongs to the account, so it is read again even though the songs have
    // not changed.
    refreshPlaylistCollectedState();
    // A reading in place on its way was asked for the previous account.
    if (m_refreshInFlight)
        refreshInPlace();
}

// Gives 0 when nobody is signed in. The id is looked up under "id" first and under "userId" when
// that is missing or below 1.
int PlaylistDetailPage::currentUserId() const
{
    // The token decides, whatever the user info may still hold.
    if (sessionToken().isEmpty())
        return 0;
    const QVariantMap info = UserManager::instance()->userInfo();
    const int id = info.value(QStringLiteral("id")).toInt();
    if (id >= 1)
        return id;
    return info.value(QStringLiteral("userId")).toInt();
}

// ---- header and filter ------------------------------------------------------

void PlaylistDetailPage::applyFilter()
{
    ++m_filterRuns;
    // Leaves the list and its status alone, so that a search typed during loading does not replace
    // the loading text.
    if (m_all.isEmpty()) {
        updateHeaderMeta();
        return;
    }
    const QString query = m_coverHeader->query();
    // Filters from m_all each time and not from the rows shown, so shortening the query brings
    // songs back.
    m_scaffold->setSongs(m_textFilter.apply(m_all, query));
    updateHeaderMeta();
    // Shown only for a search that finds nothing; an empty playlist has its own status from
    // onSongsReply().
    if (!query.isEmpty() && m_scaffold->songs().isEmpty())
        m_scaffold->showStatus(I18n::text("favoritesSearchEmpty").arg(query), "SearchOff");
}

void PlaylistDetailPage::updateHeaderMeta()
{
    m_scaffold->titleLabel()->setText(m_name);
    m_coverHeader->infoLabel()->setText(m_creatorName);
    // The count is that of the whole playlist, also while a search shows fewer rows.
    m_coverHeader->setCount(int(m_all.size()));
    m_scaffold->updateHeaderMeta();
}

// Takes the song named by the detail, else the first song of the playlist, else the placeholder.
// The first song comes from m_all, so a search does not change the cover.
void PlaylistDetailPage::updateCoverImage()
{
    int songId = m_coverMusicId;
    if (songId < 1 && !m_all.isEmpty())
        songId = m_all.constFirst().id;
    if (songId < 1) {
        m_coverHeader->showPlaceholderCover();
        return;
    }
    m_coverHeader->showCover(QString::number(songId),
                             QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(songId));
}

// ---- actions ----------------------------------------------------------------

void PlaylistDetailPage::showMoreMenu()
{
    // The first asks about the rows the search leaves, the second about the whole playlist.
    // Downloading accordingly takes the filtered songs, while the queue gets all of m_all.
    const bool shown = m_scaffold->hasSongs();
    const bool any = !m_all.isEmpty();
    QList<SongPageScaffold::MenuEntry> entries{
        {"downloadAll", "Download", shown, [this] { Q_EMIT downloadAllRequested(m_scaffold->songs()); }},
        {"addAllToQueue", "MusicList", any, [this] { addAllToQueue(); }},
        {},
    };
    // Exactly one of three entries: the owner can edit, others can collect or undo it, depending
    // on m_collected.
    if (m_owner)
        entries.append({"editPlaylist", "EditNote", true, [this] { editPlaylistDescription(); }});
    else if (m_collected)
        entries.append({"uncollectPlaylist", "Favorite", true, [this] { toggleCollectPlaylist(); }});
    else
        entries.append({"collectPlaylist", "FavoriteBorder", true, [this] { toggleCollectPlaylist(); }});
    entries.append({"batchManage", "Batch", shown, [this] { m_scaffold->enterBatchMode(); }});
    entries.append(SongPageScaffold::MenuEntry());
    entries.append({"refresh", "Refresh", true, [this] { reloadPlaylist(); }});
    m_scaffold->showMenu(entries);
}

void PlaylistDetailPage::addAllToQueue()
{
    m_scaffold->addAllToQueue(m_all);
}

// Asks for a new description and keeps it only after the service has accepted it. An empty or
// unchanged text sends nothing.
void PlaylistDetailPage::editPlaylistDescription()
{
    if (!m_client || m_playlistId <= 0)
        return;
    auto* dialog = new LineInputDialog(this, I18n::text("modifyPlaylistDesc"), I18n::text("inputPlaylistDesc"), QString(),
                                       m_description, I18n::text("save"), false);
    if (ModalRun::exec(dialog) != QDialog::Accepted)
        return;
    const QString value = dialog->value();
    if (value.isEmpty() || value == m_description)
        return;
    const int playlistId = m_playlistId;
    const ReplyGeneration::Ticket generation = m_loads.current();
    QPointer<PlaylistDetailPage> self(this);
    // The call takes the name and the description together, so the present name goes along.
    m_client->updatePlaylist(playlistId, m_name, value,
                             [self, playlistId, generation, value](bool ok, const QString&, const QVariantMap&) {
                                 if (!self)
                                     return;
                                 if (!ok) {
                                     Toast::show(self, I18n::text("operationFailed"), Toast::Error,
                                                 SongPageScaffold::kToastMs);
                                     return;
                                 }
                                 if (self->isShown(playlistId, generation))
                                     self->m_description = value;
                                 // Sent also when another playlist is open by now, because the
                                 // change at the service concerns the sidebar either way.
                                 Q_EMIT self->refreshSidebarPlaylists();
                             });
}

// Collects the playlist or undoes it, for signed-in users who do not own it. The flag changes with
// the answer, so a failed call leaves the menu as it was.
void PlaylistDetailPage::toggleCollectPlaylist()
{
    if (!m_client || m_playlistId <= 0 || m_owner)
        return;
    if (sessionToken().isEmpty()) {
        Toast::show(this, I18n::text("pleaseLoginFirst"), Toast::Info, SongPageScaffold::kToastMs);
        return;
    }
    // The direction is fixed at the click and carried into the answer, since m_collected may
    // change in between.
    const bool collecting = !m_collected;
    const int playlistId = m_playlistId;
    const ReplyGeneration::Ticket generation = m_loads.current();
    QPointer<PlaylistDetailPage> self(this);
    auto reply = [self, playlistId, generation, collecting](bool ok, const QString& message) {
        if (!self)
            return;
        if (!ok) {
            const char* failed = collecting ? "collectPlaylistFailed" : "cancelFavoritePlaylistFailed";
            Toast::show(self, I18n::text(failed) + QStringLiteral(": ") + message, Toast::Error,
                        SongPageScaffold::kToastMs);
            return;
        }
        // The flag is set only if the same load is still shown; the sidebar and the toast follow
        // in either case.
        if (self->isShown(playlistId, generation)) {
            self->m_collected = collecting;
            self->m_collectedState.next(); // an older collected-state reply no longer applies
        }
        Q_EMIT self->refreshSidebarPlaylists();
        Toast::show(self, I18n::text(collecting ? "collectPlaylistSuccess" : "cancelFavoritePlaylistSuccess"),
                    Toast::Success, SongPageScaffold::kToastMs);
    };
    if (collecting)
        m_client->favoritePlaylist(playlistId, reply);
    else
        m_client->unfavoritePlaylist(playlistId, reply);
}

void PlaylistDetailPage::showSongContextMenu(const MusicInfo& song, const QPoint& globalPos)
{
    // A song with neither a service id nor a local file offers nothing to act on, so no menu
    // opens.
    if (song.id <= 0 && song.localPath.isEmpty())
        return;
    const SongMenuBuilder::State state = m_scaffold->menuState(song);
    SongMenuBuilder::Handlers handlers;
    // The handlers hold their own copy of the song, because the list may be replaced while the
    // menu is open.
    handlers.playNext = [this, song] { Q_EMIT playNextRequested(song); };
    handlers.toggleFavorite = [this, id = song.id] { Q_EMIT favoriteRequested(id); };
    handlers.toggleQueue = [song] { SongMenuBuilder::toggleQueue(song); };
    handlers.download = [this, song] { Q_EMIT downloadRequested(song); };
    QList<SongContextMenuPopup::Entry> entries = SongMenuBuilder::buildStandard(song, state, handlers);
    // Removing needs the owner's rights and a service id; a song that is only a local file does
    // not get the entry.
    if (m_owner && m_playlistId > 0 && song.id > 0) {
        SongContextMenuPopup::Entry remove;
        remove.icon = "Delete";
        remove.text = I18n::text("removeFromPlaylist");
        remove.action = [this, song] { removeSongFromPlaylist(song); };
        entries.append(remove);
    }
    SongContextMenuPopup::showAt(window(), globalPos, entries);
}

// Takes songs out of m_all after the service has removed them, then renews the rows, the count and
// the cover. With the ids 5, 8, 5 and a removal of 5, lastOnly leaves 5, 8, and without it just 8
// is left.
void PlaylistDetailPage::applyRemovals(const QList<int>& ids, bool lastOnly)
{
    if (lastOnly) {
        // Runs from the end, so the last occurrence goes, and stops after one.
        for (qsizetype i = m_all.size() - 1; i >= 0; --i) {
            if (ids.contains(m_all.at(i).id)) {
                m_all.removeAt(i);
                break;
            }
        }
    } else {
        // A set, so that a large batch does not search the id list once for each song.
        const QSet<int> gone(ids.cbegin(), ids.cend());
        m_all.removeIf([&gone](const MusicInfo& song) { return gone.contains(song.id); });
    }
    applyFilter();
    updateHeaderMeta();
    // If the detail names no song for the cover, it comes from the first song, which may have just
    // gone.
    updateCoverImage();
}

// Removes one song through the service. The row goes when the answer comes and only if the same
// load is still shown; otherwise the toast alone reports it.
void PlaylistDetailPage::removeSongFromPlaylist(const MusicInfo& song)
{
    if (!m_client || m_playlistId <= 0 || song.id <= 0)
        return;
    const int playlistId = m_playlistId;
    const ReplyGeneration::Ticket generation = m_loads.current();
    const int musicId = song.id;
    QPointer<PlaylistDetailPage> self(this);
    m_client->removeMusicFromPlaylist(
        playlistId, musicId, [self, playlistId, generation, musicId](bool ok, const QString& message) {
            if (!self)
                return;
            if (!ok) {
                Toast::show(self, message.isEmpty() ? I18n::text("removeFailed") : message, Toast::Error,
                            SongPageScaffold::kToastMs);
                return;
            }
            if (self->isShown(playlistId, generation))
                self->applyRemovals({musicId}, true);
            Toast::show(self, I18n::text("musicRemovedSuccess"), Toast::Success, SongPageScaffold::kToastMs);
        });
}

// Sends the removals one after another, each from the answer to the one before, and changes the
// list once at the end. A failure is counted and the run goes on; it ends without a word when the
// page is destroyed.
void PlaylistDetailPage::removeSongsFromPlaylistBatch(const QList<MusicInfo>& songs)
{
    if (!m_client || m_playlistId <= 0 || songs.isEmpty())
        return;
    // The state of one run. It is shared by the step function and the answers, so it outlives this
    // call.
    struct Batch
    {
        QPointer<PlaylistDetailPage> page;
        ApiClient* client = nullptr;
        int playlistId = 0;
        QList<int> ids;
        QList<int> removed;
        int failed = 0;
        std::function<void(int)> step;
    };
    auto batch = std::make_shared<Batch>();
    for (const MusicInfo& song : songs) {
        if (song.id > 0)
            batch->ids.append(song.id);
    }
    // Local songs carry no service id; if the selection holds nothing else, there is no run and no
    // toast.
    if (batch->ids.isEmpty())
        return;
    batch->page = this;
    batch->client = m_client;
    batch->playlistId = m_playlistId;
    const qsizetype removing = batch->ids.size();
    Toast::show(this, I18n::count("batchRemovingFromPlaylist", removing),
                Toast::Info, SongPageScaffold::kToastMs);

    // The step function lives inside the batch, so a strong pointer in it would make the batch own
    // itself and never be freed. After this call returns, the pending answer is what keeps the
    // batch alive.
    std::weak_ptr<Batch> weak = batch;
    batch->step = [weak](int i) {
        const std::shared_ptr<Batch> b = weak.lock();
        if (!b || !b->page)
            return;
        PlaylistDetailPage* page = b->page;
        // With the ids 4 and 9, steps 0 and 1 each send one request and step 2 falls through to
        // the summary.
        if (i < b->ids.size()) {
            const int id = b->ids.at(i);
            // The reply holds the batch until the next step is under way.
            b->client->removeMusicFromPlaylist(b->playlistId, id, [b, i, id](bool ok, const QString&) {
                if (!b->page)
                    return;
                if (ok)
                    b->removed.append(id);
                else
                    ++b->failed;
                b->step(i + 1);
            });
            return;
        }
        // Only what the service took out leaves the list, and only while the
        // playlist the batch ran on is still shown.
        if (page->m_playlistId == b->playlistId && !b->removed.isEmpty())
            page->applyRemovals(b->removed, false);
        // With no failure the summary is a success; one failure is enough for the partial text,
        // also when nothing was removed (0 and the number of failures).
        const int succeeded = int(b->removed.size());
        if (b->failed < 1)
            Toast::show(page, I18n::text("batchDone").arg(succeeded), Toast::Success, SongPageScaffold::kToastMs);
        else
            Toast::show(page, I18n::text("batchPartialDone").arg(succeeded).arg(b->failed), Toast::Info,
                        SongPageScaffold::kToastMs);
    };
    batch->step(0);
}

// ---- the main window's state calls ------------------------------------------

void PlaylistDetailPage::retranslate()
{
    m_coverHeader->retranslate();
    m_scaffold->retranslate();
    // Only the fallback name is a translated text; a name read from the service stays as it is.
    if (m_nameIsFallback)
        m_name = I18n::text("playlistDetailFallback");
    updateHeaderMeta();
}

void PlaylistDetailPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void PlaylistDetailPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

void PlaylistDetailPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

// Passed straight on to the scaffold; the page keeps no set of its own.
void PlaylistDetailPage::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_scaffold->setFavoritedMusicIds(ids);
}

int PlaylistDetailPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

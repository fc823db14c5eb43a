/*
 * Keeps the full favourites list in m_all and hands the scaffold only the songs that pass the
 * search text. A load empties both, asks the client and, if the reply is still wanted, fills
 * m_all, prepares the text filter and runs applyFilter. The header's count and cover follow m_all,
 * while the menu actions and filteredSongs follow the scaffold's list. Changing a favourite is not
 * done here: the request leaves as a signal, and m_all stays as it is until the next load.
 */
#include "pages/library/FavoritesPage.h"

#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/CoverHeader.h"
#include "service/ApiClient.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// An empty token counts as signed out. It is read afresh on each call, so a reply can be checked
// against the session of that moment.
QString sessionToken()
{
    return UserManager::instance()->token();
}

// A key the map lacks becomes 0 or an empty string, so a partial entry still gives a song. The
// cover address is not taken from the map but built from the id: id 42 gives the API base followed
// by /api/music/cover/42.
MusicInfo favoriteFromMap(const QVariantMap& map)
{
    MusicInfo song;
    song.id = map.value(QStringLiteral("id")).toInt();
    song.title = map.value(QStringLiteral("title")).toString();
    song.artist = map.value(QStringLiteral("artist")).toString();
    song.album = map.value(QStringLiteral("album")).toString();
    song.duration = map.value(QStringLiteral("duration")).toInt();
    song.maxQuality = map.value(QStringLiteral("maxQuality")).toString();
    song.coverUrl = QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(song.id);
    return song;
}

} // namespace

FavoritesPage::FavoritesPage(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_client(apiClient)
{
    setObjectName(QStringLiteral("favoritesPage"));
    // Must come before the connections below, whose slots use m_scaffold and m_coverHeader without
    // a null check. Nothing is fetched here; the list arrives with refresh() or a login change.
    setupUi();
    // A sign-in, a sign-out or a new nickname: whatever was asked for before
    // is not shown, and the page asks again itself; a refresh from another
    // receiver of the same signal may run before or after this one.
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &FavoritesPage::loadFavorites);
    connect(UserManager::instance(), &UserManager::userInfoChanged, this, &FavoritesPage::updateHeaderMeta);
}

void FavoritesPage::setupUi()
{
    SongPageScaffold::Options options;
    options.titleKey = "myFavorites";
    options.playAllKey = "play";
    m_scaffold = new SongPageScaffold(this, options);
    m_coverHeader = new CoverHeader(m_scaffold, QStringLiteral("favListDetail"), "Play", 0);

    SongListWidget* list = m_scaffold->list();
    // Each song on this page is a favourite by definition, so the list need not look it up.
    list->isFavorited = [](int) { return true; };
    list->onFavorite = nullptr;

    connect(m_scaffold, &SongPageScaffold::playRequested, this, [this](const MusicInfo& song) {
        Q_EMIT playRequested(song.id, song.title, song.artist, song.coverUrl);
    });
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &FavoritesPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &FavoritesPage::downloadRequested);
    // As the songs here are favourites already, the scaffold's favourite request can only mean
    // removal and is passed on as such.
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &FavoritesPage::unfavoriteRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &FavoritesPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &FavoritesPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &FavoritesPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &FavoritesPage::batchFavoriteToggleRequested);
    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &FavoritesPage::showMoreMenu);
    connect(m_coverHeader, &CoverHeader::filterRequested, this, &FavoritesPage::applyFilter);

    updateHeaderMeta();
    m_coverHeader->showPlaceholderCover();
}

const QList<MusicInfo>& FavoritesPage::filteredSongs() const
{
    return m_scaffold->songs();
}

void FavoritesPage::refresh()
{
    loadFavorites();
}

// Resets the page to an empty list and starts a new request. It serves refresh(), the menu entry
// and a change of login alike, so the search text is dropped in each case.
void FavoritesPage::loadFavorites()
{
    // Taken before the token check, so that a sign-out, which sends no new request, still outdates
    // a reply on its way.
    const ReplyGeneration::Ticket generation = m_loads.next();
    // Emptied before the search box is cleared: should that call applyFilter, it finds no songs
    // and returns early instead of showing the old list again.
    m_all.clear();
    m_textFilter.clear();
    m_scaffold->clearSongs();
    m_coverHeader->clearSearch();
    m_coverHeader->setCompact(false);
    updateHeaderMeta();

    const QString token = sessionToken();
    if (token.isEmpty() || !m_client) {
        m_coverHeader->header()->hide();
        m_scaffold->showStatus(I18n::text("pleaseLoginFirst"), nullptr);
        return;
    }
    m_coverHeader->header()->show();
    m_scaffold->showStatus(I18n::text("loading"), nullptr);
    // The reply may come after the page is destroyed; the guarded pointer is then null and the
    // callback leaves without touching the page.
    QPointer<FavoritesPage> self(this);
    m_client->fetchFavorites([self, generation, token](bool ok, const QList<QVariantMap>& maps) {
        if (!self)
            return;
        // The ticket is checked first, so admit() sees each reply that reaches a live page, also
        // one the token comparison then drops. The token covers a session that changed before
        // loadFavorites ran again.
        if (!self->m_loads.admit(generation) || token != sessionToken())
            return;
        self->onFavoritesReply(ok, maps);
    });
}

// Runs only for a reply that passed the checks in loadFavorites. A failure and an empty list both
// leave m_all empty, but show different status texts.
void FavoritesPage::onFavoritesReply(bool ok, const QList<QVariantMap>& maps)
{
    m_all.clear();
    if (!ok) {
        m_scaffold->clearSongs();
        m_scaffold->showStatus(I18n::text("networkErrorRetry"), nullptr);
        updateHeaderMeta();
        return;
    }
    m_all.reserve(maps.size());
    for (const QVariantMap& map : maps)
        m_all.append(favoriteFromMap(map));
    if (!m_all.isEmpty()) {
        // Every keystroke filters at once here: the texts are folded now.
        m_textFilter.prepare(m_all);
        m_scaffold->hideStatus();
        // The cover is set here and not in applyFilter, as it depends on the full list and not on
        // the search text.
        updateCoverImage();
        applyFilter();
        return;
    }
    m_scaffold->showStatus(I18n::text("emptyFavorites"), "SearchOff");
    updateCoverImage();
    updateHeaderMeta();
}

// Filters from m_all each time, not from the list on show, so deleting a letter brings songs back.
// With 40 favourites and 3 matches the scaffold gets 3 songs while the header still counts 40.
void FavoritesPage::applyFilter()
{
    if (m_all.isEmpty()) {
        // Nothing to filter: whatever status is shown stays.
        updateHeaderMeta();
        return;
    }
    const QString query = m_coverHeader->query();
    m_scaffold->setSongs(m_textFilter.apply(m_all, query));
    updateHeaderMeta();
    if (!query.isEmpty() && m_scaffold->songs().isEmpty())
        m_scaffold->showStatus(I18n::text("favoritesSearchEmpty").arg(query), "SearchOff");
}

// Shows a dash when signed out or when the nickname is empty. The count is that of all favourites,
// whatever the filter hides.
void FavoritesPage::updateHeaderMeta()
{
    QString nickname;
    if (!sessionToken().isEmpty())
        nickname = UserManager::instance()->userInfo().value(QStringLiteral("nickname")).toString();
    m_coverHeader->infoLabel()->setText(nickname.isEmpty() ? QStringLiteral("\u2014") : nickname);
    m_coverHeader->setCount(int(m_all.size()));
    m_scaffold->updateHeaderMeta();
}

// The first favourite of the full list lends the page its cover, so the picture stays put while
// the user types a search.
void FavoritesPage::updateCoverImage()
{
    if (m_all.isEmpty()) {
        m_coverHeader->showPlaceholderCover();
        return;
    }
    const MusicInfo& first = m_all.constFirst();
    const QString address = first.coverUrl.isEmpty()
        ? QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(first.id)
        : first.coverUrl;
    m_coverHeader->showCover(QString::number(first.id), address);
}

void FavoritesPage::showMoreMenu()
{
    // Tells whether the shown list has songs, so a search without a match disables these actions
    // even when there are favourites. The song list itself is read when an entry is chosen, and
    // holds only the songs that pass the filter.
    const bool has = m_scaffold->hasSongs();
    m_scaffold->showMenu({
        {"downloadAll", "Download", has, [this] { Q_EMIT downloadAllRequested(m_scaffold->songs()); }},
        {"addAllToQueue", "MusicList", has, [this] { m_scaffold->addAllToQueue(); }},
        {},
        {"batchManage", "Batch", has, [this] { m_scaffold->enterBatchMode(); }},
        {},
        {"refresh", "Refresh", true, [this] { loadFavorites(); }},
    });
}

void FavoritesPage::retranslate()
{
    m_coverHeader->retranslate();
    m_scaffold->retranslate();
    updateHeaderMeta();
}

void FavoritesPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void FavoritesPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

void FavoritesPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

int FavoritesPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

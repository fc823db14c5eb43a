/*
 * Loads one song list, shows it through a SongPageScaffold and passes the user's actions on as
 * signals. A load takes a new ticket from m_loads, fetchData sends the request, acceptReply turns
 * the elements into m_songs and presentSongs hands them to the scaffold; for the daily list,
 * backfillDurationsFromMusicInfo then asks for missing durations. next() must come before
 * fetchData, which reads the current ticket. m_songs is the page's own copy, so code that empties
 * it must also clear the scaffold, or the menus and the rows shown would disagree.
 */
#include "pages/browse/MusicListPage.h"

#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/MusicListItem.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongMenuBuilder.h"
#include "pages/browse/SongPageScaffold.h"
#include "service/ApiClient.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

struct TypeInfo
{
    const char* objectName;
    const char* titleKey;
    const char* descKey;
    SongListWidget::ListDisplayMode mode;
};

// Daily leaves the switch for the return below, which gives the function a result on each path.
// The strings are literals, so the pointers outlive the returned struct.
TypeInfo infoOf(MusicListPage::Type type)
{
    switch (type) {
    case MusicListPage::Hot:
        return {"hotMusicPage", "hotMusic", "hotMusicDesc", SongListWidget::PlayCount};
    case MusicListPage::Latest:
        return {"latestMusicPage", "latestMusic", "latestMusicDesc", SongListWidget::UploadTime};
    case MusicListPage::Daily:
        break;
    }
    return {"dailyMusicPage", "dailyRecommend", "dailyRecommendDesc", SongListWidget::Album};
}

} // namespace

MusicListPage::MusicListPage(MusicListPage::Type type, QWidget* parent)
    : QWidget(parent)
    , m_type(type)
{
    m_api = new ApiClient(this);
    setObjectName(QString::fromLatin1(infoOf(type).objectName));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setupUi();

    // The baseline for onSessionChanged, which compares tokens: without it a signed-in user's new
    // nickname would look like a change of account and drop the rows.
    m_sessionToken = UserManager::instance()->token();
    if (m_type == Daily)
        connect(UserManager::instance(), &UserManager::loginStateChanged, this, &MusicListPage::onSessionChanged);
}

void MusicListPage::setupUi()
{
    SongPageScaffold::Options options;
    options.titleKey = infoOf(m_type).titleKey;
    options.batchRemoveFromPlaylist = false;
    m_scaffold = new SongPageScaffold(this, options);

    m_back = new QPushButton(m_scaffold->header());
    m_back->setFixedSize(40, 40);
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setIconSize(QSize(20, 20));
    m_back->setToolTip(I18n::text("back"));
    m_back->setAccessibleName(I18n::text("back"));
    m_scaffold->topRow()->insertWidget(0, m_back, 0, Qt::AlignVCenter);
    m_description = new QLabel(pageDesc(), m_scaffold->header());
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_scaffold->titleColumn()->addWidget(m_description);
    m_scaffold->statusArea()->setObjectName(QStringLiteral("musicListEmpty"));
    m_scaffold->countLabel()->setObjectName(QStringLiteral("musicListCount"));

    SongListWidget* list = m_scaffold->list();
    list->setListDisplayMode(infoOf(m_type).mode);
    // This page brings its own context menu and no menu-only favourite.
    list->onFavorite = nullptr;
    list->onContextMenu = [this](const MusicInfo& song, const QPoint& pos) { showSongContextMenu(song, pos); };

    connect(m_back, &QPushButton::clicked, this, &MusicListPage::backRequested);
    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &MusicListPage::showMoreMenu);
    connect(m_scaffold, &SongPageScaffold::playRequested, this, &MusicListPage::playMusic);
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &MusicListPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &MusicListPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::downloadRequested, this, &MusicListPage::downloadRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &MusicListPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &MusicListPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchDownloadRequested, this, &MusicListPage::batchDownloadRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &MusicListPage::batchFavoriteToggleRequested);

    // applyPageStyle uses m_back and m_description, so the hook is set after both exist, and
    // before applyStyle() runs.
    m_scaffold->styleExtra = [this](bool dark) { applyPageStyle(dark); };
    m_scaffold->applyStyle();
    showLoadingState();
}

QString MusicListPage::pageTitle() const
{
    return I18n::text(infoOf(m_type).titleKey);
}

QString MusicListPage::pageDesc() const
{
    return I18n::text(infoOf(m_type).descKey);
}

void MusicListPage::applyPageStyle(bool dark)
{
    const QString descColour = ThemePalette::subtitle(dark);
    m_description->setStyleSheet(
        QStringLiteral("QLabel { font-size: 14px; color: %1; background: transparent; }").arg(descColour));
    const QColor backColour = dark ? QColor(244, 246, 255, 210) : QColor(33, 37, 41, 210);
    // The back arrow of the title bar, not the player's previous-track icon.
    m_back->setIcon(QIcon(Icons::renderNamed("NavigateBefore", 20, backColour)));
    m_back->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 20px; }"
                                         "QPushButton:hover { background: rgba(22, 119, 184, 0.15); }")
                              .arg(ThemePalette::secondaryButton(dark)));
}

int MusicListPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

void MusicListPage::showMoreMenu()
{
    // `has` is fixed when the menu opens, while the actions read m_songs when they run. Refresh
    // passes true, so an empty or failed list can be loaded again.
    const bool has = !m_songs.isEmpty();
    m_scaffold->showMenu({
        {"downloadAll", "Download", has, [this] { Q_EMIT downloadAllRequested(m_songs); }},
        {"addAllToQueue", "MusicList", has, [this] { m_scaffold->addAllToQueue(); }},
        {},
        {"batchManage", "Batch", has, [this] { m_scaffold->enterBatchMode(); }},
        {},
        {"refresh", "Refresh", true, [this] { refresh(); }},
    });
}

void MusicListPage::showLoadingState()
{
    m_scaffold->clearSongs();
    m_scaffold->showStatus(I18n::text("loading"), nullptr);
}

// The new ticket comes first: it makes replies still on their way out of date, and fetchData picks
// it up for the new request. The rows go at once, unlike in refreshKeepingContent.
void MusicListPage::refresh()
{
    m_loads.next();
    m_rowsReleased = false;
    m_songs = QList<MusicInfo>();
    showLoadingState();
    fetchData();
}

// Old rows stay until the reply arrives and acceptReply replaces them. The daily list without a
// session is the exception, since fetchData clears it right away.
void MusicListPage::refreshKeepingContent()
{
    m_loads.next();
    m_rowsReleased = false;
    if (m_songs.isEmpty())
        showLoadingState();
    else
        m_scaffold->updateHeaderMeta();
    fetchData();
}

// Takes a new ticket without sending a request, so a reply under way cannot refill the page;
// m_rowsReleased makes showEvent load again. Assigning a fresh list gives up the storage, which
// clear() may keep.
void MusicListPage::releaseCachedData()
{
    m_loads.next();
    m_rowsReleased = true;
    m_songs = QList<MusicInfo>();
    m_scaffold->clearSongs();
}

// refresh() resets the flag, so one release leads to one reload, however often the page is shown
// afterwards.
void MusicListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Back on a page whose rows went when it was left (the title bar's back
    // button does not refresh it): an empty list would pass for a list of 0.
    if (m_rowsReleased)
        refresh();
}

void MusicListPage::onSessionChanged()
{
    // Only a change of account counts, not a new nickname.
    const QString token = UserManager::instance()->token();
    if (token == m_sessionToken)
        return;
    m_sessionToken = token;
    // The previous account's rows go, and so does every reply still on its way.
    m_loads.next();
    m_songs = QList<MusicInfo>();
    m_scaffold->clearSongs();
    // refresh() takes a ticket of its own; the one taken above is needed for the two branches that
    // send no request.
    if (token.isEmpty())
        m_scaffold->showStatus(I18n::text("pleaseLoginFirst"), "Person");
    else if (isVisible())
        refresh();
    else
        showLoadingState();
}

void MusicListPage::fetchData()
{
    // Copied into the callback, so a reply is judged by the load it was sent for and not by the
    // one current on its arrival.
    const ReplyGeneration::Ticket generation = m_loads.current();
    if (m_type == Daily && UserManager::instance()->token().isEmpty()) {
        m_songs = QList<MusicInfo>();
        m_scaffold->clearSongs();
        m_scaffold->showStatus(I18n::text("pleaseLoginFirst"), "Person");
        return;
    }
    QPointer<MusicListPage> self(this);
    auto onReply = [self, generation](bool ok, QList<QVariantMap> items) {
        if (!self)
            return;
        // Going through the event loop means that acceptReply runs after fetchData has returned,
        // even if the client were to answer at once. The page is the timer's context object, so
        // the call is dropped if the page is destroyed first.
        QTimer::singleShot(0, self.data(), [self, ok, items = std::move(items), generation] {
            if (self)
                self->acceptReply(ok, items, generation);
        });
    };
    switch (m_type) {
    case Hot:
        m_api->fetchRanking(onReply);
        break;
    case Latest:
        m_api->fetchLatest(kLatestLimit, onReply);
        break;
    case Daily:
        m_api->fetchDailyRecommendations(onReply);
        break;
    }
}

// A failed reply and an empty one end alike, with no songs and the "noData" status. Elements whose
// id is not above 0 are left out, so m_songs may be shorter than `items`. The rows are presented
// before durations are asked for, so the list does not wait for them.
void MusicListPage::acceptReply(bool ok, const QList<QVariantMap>& items, ReplyGeneration::Ticket generation)
{
    if (!m_loads.admit(generation))
        return;
    m_songs = QList<MusicInfo>();
    if (ok && !items.isEmpty()) {
        m_songs.reserve(items.size());
        for (const QVariantMap& item : items) {
            MusicInfo song = MusicListItem::musicFromListItem(item, m_type);
            if (song.id > 0)
                m_songs.append(std::move(song));
        }
    }
    presentSongs();
    backfillDurationsFromMusicInfo(generation);
}

void MusicListPage::presentSongs()
{
    if (m_songs.isEmpty()) {
        m_scaffold->clearSongs();
        m_scaffold->showStatus(I18n::text("noData"), "SearchOff");
        return;
    }
    m_scaffold->setSongs(m_songs);
}

// Serves the daily list alone, as musicFromListItem leaves its durations unread. Each song without
// one costs a request, but the rows are handed over once, after the last reply: 12 missing
// durations mean 12 requests and at most one setSongs().
void MusicListPage::backfillDurationsFromMusicInfo(ReplyGeneration::Ticket generation)
{
    if (m_type != Daily || m_songs.isEmpty())
        return;
    QList<int> indexes;
    for (int i = 0; i < m_songs.size(); ++i) {
        if (m_songs.at(i).id > 0 && m_songs.at(i).duration < 1)
            indexes.append(i);
    }
    if (indexes.isEmpty())
        return;

    struct Pass
    {
        int outstanding = 0;
        bool changed = false;
    };
    auto pass = std::make_shared<Pass>();
    // Set in full before the first request goes out; a count raised request by request could fall
    // to 0 early if a reply came within the loop.
    pass->outstanding = int(indexes.size());
    QPointer<MusicListPage> self(this);
    for (int index : indexes) {
        const int id = m_songs.at(index).id;
        m_api->fetchMusicInfo(id, [self, pass, index, id, generation](bool ok, QVariantMap info) {
            if (!self)
                return;
            const bool current = self->m_loads.admit(generation);
            // The index dates from when the request was sent, so it is used only while the same
            // load is current, the list still reaches that far and the same song sits there. A
            // duration set in the meantime is kept.
            if (ok && current && index < self->m_songs.size() && self->m_songs.at(index).id == id
                && self->m_songs.at(index).duration < 1) {
                QVariantMap durations;
                for (const char* key :
                     {"duration", "durationSec", "durationMs", "dt", "length", "durationText", "durationStr"}) {
                    const QString k = QString::fromLatin1(key);
                    if (info.contains(k))
                        durations.insert(k, info.value(k));
                }
                const int seconds = MusicListItem::durationFromMap(durations);
                if (seconds != 0) {
                    self->m_songs[index].duration = seconds;
                    pass->changed = true;
                }
            }
            // Failed and outdated replies count down too, or the count would never reach 0.
            // `current` keeps an outdated pass from handing over the rows of a newer load.
            if (--pass->outstanding == 0 && pass->changed && current)
                self->m_scaffold->setSongs(self->m_songs);
        });
    }
}

void MusicListPage::showSongContextMenu(const MusicInfo& song, const QPoint& globalPos)
{
    if (song.id <= 0 && song.localPath.isEmpty())
        return;
    const SongMenuBuilder::State state = m_scaffold->menuState(song);
    SongMenuBuilder::Handlers handlers;
    // The handlers may run after this call has returned, when the `song` reference is no longer
    // valid, so they hold copies of the id and the song.
    const int id = song.id;
    handlers.toggleFavorite = [this, id] { Q_EMIT favoriteRequested(id); };
    handlers.toggleQueue = [song] { SongMenuBuilder::toggleQueue(song); };
    handlers.download = [this, song] { Q_EMIT downloadRequested(song); };
    QList<SongContextMenuPopup::Entry> entries = SongMenuBuilder::buildStandard(song, state, handlers);
    SongContextMenuPopup::Entry add;
    add.icon = "AddList";
    add.text = I18n::text("addToPlaylist");
    add.action = [this, song] { Q_EMIT addToPlaylist(song); };
    entries.append(add);
    QWidget* host = window() ? window() : this;
    SongContextMenuPopup::showAt(host, globalPos, entries);
}

// Sets again the texts this page translated itself in setupUi; the scaffold is asked to do the
// same for its own.
void MusicListPage::retranslate()
{
    m_description->setText(pageDesc());
    m_back->setToolTip(I18n::text("back"));
    m_back->setAccessibleName(I18n::text("back"));
    m_scaffold->retranslate();
}

void MusicListPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void MusicListPage::setFavoritedMusicIds(const QSet<int>& ids)
{
    m_scaffold->setFavoritedMusicIds(ids);
}

void MusicListPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

void MusicListPage::refreshDownloadDisplay()
{
    m_scaffold->refreshDownloadDisplay();
}

/*
 * Shows the downloads in one shared song list, fed from two cached lists: m_pending from the
 * download manager and m_completed from the playlist database. The manager's change signals pass
 * through scheduleRefresh() and a single-shot timer to refresh(), which rereads both lists and
 * hands over to loadActiveTab(). That method puts the list picked by m_tab on screen and swaps the
 * row callbacks to suit it. Progress signals skip this path and only redraw the rows. Switching
 * tabs shows the cached lists without reading them again.
 */
#include "pages/library/DownloadPage.h"

#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "library/MusicDownloadManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "shell/QuestionBox.h"
#include "shell/Toast.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// Deletes `path` only when it is a regular file (not a link) whose canonical
// path lies inside `folder` (itself canonical).
void removeInside(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    // The link test looks at the path as given, because the canonical path below has already
    // followed links. The folder is empty when the download directory does not exist; without that
    // test the prefix below would shrink to "/" and match any absolute Unix path.
    if (folder.isEmpty() || info.isSymLink() || !info.isFile())
        return;
    // Resolves ".." and linked parent folders before the comparison. With the folder /music,
    // "/music/../notes.txt" becomes "/notes.txt" and is left alone. The added slash keeps
    // "/music2/a.mp3" from passing as a file inside /music.
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/')))
        return;
    QFile::remove(canonical);
}

} // namespace

// The manager is connected only after setupUi(), since the handlers reach through m_scaffold.
DownloadPage::DownloadPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadPage"));
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so ten signals sent in one go
    // still cost a single refresh().
    m_refreshTimer->setInterval(0);
    connect(m_refreshTimer, &QTimer::timeout, this, &DownloadPage::refresh);
    setupUi();

    MusicDownloadManager* manager = MusicDownloadManager::instance();
    connect(manager, &MusicDownloadManager::downloadsChanged, this, &DownloadPage::scheduleRefresh);
    connect(manager, &MusicDownloadManager::downloadCompleted, this, &DownloadPage::scheduleRefresh);
    connect(manager, &MusicDownloadManager::downloadFailed, this, &DownloadPage::scheduleRefresh);
    connect(manager, &MusicDownloadManager::downloadCancelled, this, [this] {
        Toast::show(this, I18n::text("downloadCancelled"), Toast::Info, SongPageScaffold::kToastMs);
        scheduleRefresh();
    });
    connect(manager, &MusicDownloadManager::downloadProgress, this, [this] {
        // Progress comes often, so it redraws only rows that can be seen. showEvent() catches up
        // on what was skipped while hidden.
        if (m_tab == Downloading && isVisible())
            m_scaffold->list()->refreshDownloadProgress();
    });
}

void DownloadPage::setupUi()
{
    SongPageScaffold::Options options;
    options.titleKey = "downloadManage";
    options.playAllKey = "play";
    options.batchDownload = false;
    options.statusIconSize = 48;
    options.statusIconAlpha = 120;
    m_scaffold = new SongPageScaffold(this, options);

    m_tabBar = new QWidget(this);
    m_tabBar->setObjectName(QStringLiteral("downloadTabBar"));
    m_tabBar->setAttribute(Qt::WA_StyledBackground, true);
    auto* tabs = new QHBoxLayout(m_tabBar);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(0);
    m_downloadingTab = new QPushButton(m_tabBar);
    m_completedTab = new QPushButton(m_tabBar);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    for (QPushButton* b : {m_downloadingTab, m_completedTab}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(32);
        m_tabGroup->addButton(b);
        tabs->addWidget(b);
    }
    tabs->addStretch();
    m_downloadingTab->setChecked(true);
    m_scaffold->addHeaderWidget(m_tabBar);
    m_folderHint = new QLabel(this);
    m_folderHint->setTextFormat(Qt::PlainText);
    m_folderHint->hide();
    m_scaffold->addHeaderWidget(m_folderHint);

    SongListWidget* list = m_scaffold->list();
    // Songs listed here are downloaded or on their way already, so the list's usual download hooks
    // and buttons are switched off.
    list->onDownload = nullptr;
    list->isDownloaded = nullptr;
    list->setShowDownloadActions(false);

    connect(m_downloadingTab, &QPushButton::clicked, this, [this] { switchTab(Downloading); });
    connect(m_completedTab, &QPushButton::clicked, this, [this] { switchTab(Completed); });
    connect(m_scaffold->moreButton(), &QPushButton::clicked, this, &DownloadPage::showMoreMenu);
    // A row on the downloading tab does not start playback; its request ends here.
    connect(m_scaffold, &SongPageScaffold::playRequested, this, [this](const MusicInfo& song) {
        if (m_tab == Completed)
            Q_EMIT playRequested(song);
    });
    connect(m_scaffold, &SongPageScaffold::playAllRequested, this, &DownloadPage::playAllRequested);
    connect(m_scaffold, &SongPageScaffold::favoriteRequested, this, &DownloadPage::favoriteRequested);
    connect(m_scaffold, &SongPageScaffold::playPauseRequested, this, &DownloadPage::playPauseRequested);
    connect(m_scaffold, &SongPageScaffold::batchAddToPlaylistRequested, this,
            &DownloadPage::batchAddToPlaylistRequested);
    connect(m_scaffold, &SongPageScaffold::batchFavoriteToggleRequested, this,
            &DownloadPage::batchFavoriteToggleRequested);
    // Asked anew at each call, so batch mode follows the current tab and list. loadActiveTab()
    // ends the mode when the tab changes to downloading.
    m_scaffold->canEnterBatch = [this] { return m_tab == Completed && !m_completed.isEmpty(); };
    // applyPageStyle() uses m_tabBar and m_folderHint, so the hook is set after both are built.
    m_scaffold->styleExtra = [this](bool dark) { applyPageStyle(dark); };
    m_scaffold->applyStyle();

    // Both lists are read before the first display because the tab labels show both counts,
    // whichever tab is open.
    loadPendingDownloads();
    loadCompletedDownloads();
    m_tab = Downloading;
    loadActiveTab();
}

void DownloadPage::applyPageStyle(bool dark)
{
    const QString count = ThemePalette::subtitle(dark);
    const QString title = ThemePalette::pageText(dark);
    m_folderHint->setStyleSheet(
        QStringLiteral("QLabel { font-size: 13px; color: %1; background: transparent; }").arg(count));
    m_tabBar->setStyleSheet(
        QStringLiteral("QWidget#downloadTabBar { background: %1; border-radius: 10px; }"
                       "QPushButton { background: transparent; border: none; border-radius: 8px; font-size: 14px;"
                       " font-weight: 500; padding: 0px 16px; color: %2; }"
                       "QPushButton:checked { background: %3; color: %4; }"
                       "QPushButton:hover:!checked { color: %4; }")
            .arg(ThemePalette::secondaryButton(dark), count, ThemePalette::selectedTab(dark), title));
}

// Calls refresh() directly and not through the timer, so the lists are current before the page is
// painted.
void DownloadPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The manager's changes while hidden were only noted.
    if (m_staleWhileHidden)
        refresh();
    else if (m_tab == Downloading)
        m_scaffold->list()->refreshDownloadProgress(); // progress is not drawn while hidden
}

// While hidden, any number of changes leaves just one flag behind. While visible, a timer that is
// already running covers further calls.
void DownloadPage::scheduleRefresh()
{
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void DownloadPage::refresh()
{
    // A direct call, from the menu or after clearing, also does the work of a refresh still
    // waiting on the timer, so that one is dropped.
    m_refreshTimer->stop();
    m_staleWhileHidden = false;
    ++m_refreshes;
    loadPendingDownloads();
    loadCompletedDownloads();
    updateTabLabels();
    // A failed item keeps the tab, so that its reason is seen.
    if (m_tab == Downloading && m_pending.isEmpty() && !m_completed.isEmpty()) {
        // The tab is set by hand and not through switchTab(), which would load the list a second
        // time. setChecked() does not emit clicked(), so the button's handler stays quiet.
        m_tab = Completed;
        m_completedTab->setChecked(true);
    }
    loadActiveTab();
}

// Failed items join the list as plain songs without their reason. A row gets it later by song id,
// through the downloadFailure callback set in loadActiveTab().
void DownloadPage::loadPendingDownloads()
{
    // The waiting and running items, then the failed ones, newest first.
    MusicDownloadManager* manager = MusicDownloadManager::instance();
    m_pending = manager->pendingDownloads();
    for (const MusicDownloadManager::Failure& failure : manager->failedDownloads())
        m_pending.append(failure.music);
}

// Reading also prunes: a record with no path, or whose file is gone, is removed from the database
// as well as left out of the list. The loop runs over a local list, so removing records does not
// disturb it.
void DownloadPage::loadCompletedDownloads()
{
    m_completed.clear();
    PlaylistDatabase* db = PlaylistDatabase::instance();
    const QList<MusicInfo> records = db->getDownloads();
    for (const MusicInfo& m : records) {
        if (!m.localPath.isEmpty() && QFileInfo::exists(m.localPath))
            m_completed.append(m);
        else
            db->removeDownload(m.id);
    }
}

// A click has checked the button already; setting it here serves setActiveTab(), which comes from
// code.
void DownloadPage::switchTab(Tab tab)
{
    m_tab = tab;
    (tab == Downloading ? m_downloadingTab : m_completedTab)->setChecked(true);
    loadActiveTab();
}

void DownloadPage::setActiveTab(DownloadPage::Tab tab)
{
    switchTab(tab);
}

QList<MusicInfo> DownloadPage::activeSongs() const
{
    return m_tab == Downloading ? m_pending : m_completed;
}

void DownloadPage::loadActiveTab()
{
    const QList<MusicInfo> active = activeSongs();
    SongListWidget* list = m_scaffold->list();
    const bool downloading = m_tab == Downloading;
    // Batch mode belongs to the completed tab, so it ends before the rows are replaced by running
    // tasks.
    if (downloading && m_scaffold->isBatchMode())
        m_scaffold->exitBatchMode();
    list->setDownloadTaskMode(downloading);
    MusicDownloadManager* manager = MusicDownloadManager::instance();
    if (downloading) {
        // These callbacks capture only the manager and look each song up by id when called, so
        // they give current figures without a reload.
        list->isDownloadActive = [manager](int id) { return manager->isActiveDownload(id); };
        list->downloadReceived = [manager](int id) { return manager->progressReceived(id); };
        list->downloadTotal = [manager](int id) { return manager->progressTotal(id); };
        list->onCancelDownload = [manager](int id) { manager->cancelDownload(id); };
        list->downloadFailure = [manager](int id) { return manager->failureReason(id); };
    } else {
        // Cleared so that completed rows are not looked up in the manager as if they were tasks.
        list->isDownloadActive = nullptr;
        list->downloadReceived = nullptr;
        list->downloadTotal = nullptr;
        list->onCancelDownload = nullptr;
        list->downloadFailure = nullptr;
    }

    if (active.isEmpty()) {
        m_scaffold->clearSongs();
        if (downloading)
            m_scaffold->showStatus(I18n::text("emptyDownloading"), "Download");
        else
            m_scaffold->showStatus(I18n::text("emptyDownloads"), "DownloadDone");
    } else {
        m_scaffold->setSongs(active);
        // Draws the progress of the new rows at once, without waiting for the next progress
        // signal.
        if (downloading)
            list->refreshDownloadProgress();
    }
    updateHeaderMeta();
    updateTabLabels();
}

// Failed items count as in progress: two running and one failed give "(3)".
void DownloadPage::updateTabLabels()
{
    m_downloadingTab->setText(I18n::text("downloadInProgress") + QStringLiteral(" (%1)").arg(m_pending.size()));
    m_completedTab->setText(I18n::text("downloadCompletedTab") + QStringLiteral(" (%1)").arg(m_completed.size()));
}

void DownloadPage::updateHeaderMeta()
{
    // The scaffold's own pass comes first, so the page's settings for the play-all button below
    // have the last word.
    m_scaffold->updateHeaderMeta();
    const bool completed = m_tab == Completed;
    m_folderHint->setText(
        I18n::text("downloadFolderHint").arg(MusicDownloadManager::instance()->downloadDir()));
    m_folderHint->setVisible(completed && !m_completed.isEmpty());
    m_scaffold->playAllButton()->setVisible(completed);
    m_scaffold->playAllButton()->setEnabled(completed && !m_completed.isEmpty());
}

void DownloadPage::showMoreMenu()
{
    if (m_tab == Downloading) {
        m_scaffold->showMenu({{"refresh", "Refresh", true, [this] { refresh(); }}});
        return;
    }
    // Taken when the menu opens. confirmClearDownloads() tests the list again, as a refresh may
    // have emptied it by the time the entry is chosen.
    const bool has = !m_completed.isEmpty();
    m_scaffold->showMenu({
        {"addAllToQueue", "MusicList", has, [this] { m_scaffold->addAllToQueue(); }},
        {"batchManage", "Batch", has, [this] { m_scaffold->enterBatchMode(); }},
        {"clearDownloads", "Delete", has, [this] { confirmClearDownloads(); }},
        {},
        {"refresh", "Refresh", true, [this] { refresh(); }},
    });
}

void DownloadPage::confirmClearDownloads()
{
    if (m_completed.isEmpty())
        return;
    // The answer comes through the callback, and clearDownloads() then works on m_completed as it
    // is at that moment.
    QuestionBox::ask(this, I18n::text("clearDownloads"), I18n::text("clearDownloadsConfirm"), QuestionBox::Answer::No,
                     this, [this](bool yes) {
                         if (yes)
                             clearDownloads();
                     });
}

void DownloadPage::clearDownloads()
{
    // Records may name any path; only files inside the download folder go.
    const QString folder = QDir(MusicDownloadManager::instance()->downloadDir()).canonicalPath();
    for (const MusicInfo& m : std::as_const(m_completed)) {
        if (m.localPath.isEmpty())
            continue;
        // The lyrics file shares the folder and base name of the audio. completeBaseName() cuts
        // only the last suffix, so "Song.v2.mp3" leads to "Song.v2.lrc".
        const QFileInfo audio(m.localPath);
        removeInside(audio.absoluteFilePath(), folder);
        removeInside(audio.absolutePath() + QLatin1Char('/') + audio.completeBaseName() + QStringLiteral(".lrc"),
                     folder);
    }
    // All records go, including those whose file removeInside() left in place.
    PlaylistDatabase::instance()->clearDownloads();
    Toast::show(this, I18n::text("clearDownloadsSuccess"), Toast::Success, SongPageScaffold::kToastMs);
    refresh();
}

// loadActiveTab() is needed as well, because the text shown for an empty list is set there.
void DownloadPage::retranslate()
{
    m_scaffold->retranslate();
    updateTabLabels();
    updateHeaderMeta();
    loadActiveTab();
}

void DownloadPage::setFavoritedMusicIds(const QSet<int>& musicIds)
{
    m_scaffold->setFavoritedMusicIds(musicIds);
}

void DownloadPage::refreshDownloadDisplay() {}

void DownloadPage::setPlaybackPaused(bool paused)
{
    m_scaffold->setPlaybackPaused(paused);
}

void DownloadPage::updatePlayingHighlight()
{
    m_scaffold->updatePlayingHighlight();
}

int DownloadPage::currentPlayingMusicId() const
{
    return SongPageScaffold::currentPlayingMusicId();
}

#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;
class SongPageScaffold;

// The track downloads in two tabs: those waiting, running or failed (with
// the reason), live from the download manager with progress and cancel (a
// failed one is dismissed the same way), and the completed ones whose
// files still exist. The manager's changes are gathered into one reload per
// event-loop turn, and none while the page is hidden (it reloads when shown
// again). Clearing deletes only regular files inside the download folder.
// GUI thread only.
class DownloadPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab : int { Downloading = 0, Completed = 1 };

    explicit DownloadPage(QWidget* parent);

    void refresh();
    void retranslate();
    void setFavoritedMusicIds(const QSet<int>& musicIds);
    void refreshDownloadDisplay();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void setActiveTab(DownloadPage::Tab tab);
    Tab activeTab() const { return m_tab; }
    QList<MusicInfo> activeSongs() const;
    int currentPlayingMusicId() const;

    // For tests.
    int refreshCount() const { return m_refreshes; }
    SongPageScaffold* scaffold() const { return m_scaffold; }
    QPushButton* downloadingTabButton() const { return m_downloadingTab; }
    QPushButton* completedTabButton() const { return m_completedTab; }
    QLabel* folderHintLabel() const { return m_folderHint; }

Q_SIGNALS:
    void playRequested(const MusicInfo& info);
    void playAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void applyPageStyle(bool dark);
    void loadPendingDownloads();
    void loadCompletedDownloads();
    void loadActiveTab();
    void updateHeaderMeta();
    void updateTabLabels();
    void showMoreMenu();
    void confirmClearDownloads();
    void clearDownloads();
    void scheduleRefresh();
    void switchTab(Tab tab);

    SongPageScaffold* m_scaffold = nullptr;
    QWidget* m_tabBar = nullptr;
    QButtonGroup* m_tabGroup = nullptr;
    QPushButton* m_downloadingTab = nullptr;
    QPushButton* m_completedTab = nullptr;
    QLabel* m_folderHint = nullptr;
    QTimer* m_refreshTimer = nullptr;
    Tab m_tab = Downloading;
    QList<MusicInfo> m_pending;
    QList<MusicInfo> m_completed;
    bool m_staleWhileHidden = false;
    int m_refreshes = 0;
};

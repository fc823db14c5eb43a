#pragma once

#include "pages/browse/SongMenuBuilder.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class BatchActionBar;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class SongListWidget;

// The parts every song page shares, built once and owned by the page (a child
// QObject of it; the page stays a plain QWidget and adds what is its own).
//
// What it builds on the page (margins 24, 12, 24, 24):
//   header   - top row [title column: title row (title, count, stretch)]
//              then any header widgets of the page, the batch bar (hidden,
//              action-menu mode) and the action row (play-all, more, stretch)
//   body     - a stack: page 0 the SongListWidget, page 1 the status area
//              (icon above a word-wrapped text)
// What it does:
//   - keeps the shown songs (setSongs), the favourite ids and the count label;
//   - answers the list's isFavorited from the favourite ids and isDownloaded
//     from DownloadedIdSet (no database query per row);
//   - wires the list's row actions to its signals (onPlay, onPlayButton,
//     onHeartClicked, onFavorite, onDownload, onPlayPause); a page may
//     overwrite or clear any list callback after construction;
//   - the playing highlight on every queue change, on show and on setSongs;
//   - batch mode: entering, leaving, the bar's count, select-all and its four
//     actions (add to playlist, download, unfavourite and remove from
//     playlist go out as signals; add to queue it does itself, with toasts);
//   - add all to queue with its toasts; the themed look of its own widgets
//     (the page adds its own through the `styleExtra` hook); retranslation of
//     its own texts, the bar and the list.
//
// How a page uses it:
//   m_scaffold = new SongPageScaffold(this, options);
//   m_scaffold->titleColumn()->addWidget(description);         // page extras
//   connect(m_scaffold, &SongPageScaffold::playRequested, this, &Page::playMusic);
//   connect(m_scaffold->moreButton(), &QPushButton::clicked, this, [this] {
//       m_scaffold->showMenu({{"downloadAll", "Download", has, [..]{..}}, {}, ...}); });
//   m_scaffold->setSongs(songs);             // or showStatus(text, "SearchOff")
//   // the main window's state calls forward to setFavoritedMusicIds,
//   // refreshDownloadDisplay, setPlaybackPaused, updatePlayingHighlight,
//   // retranslate.
// GUI thread only.
class SongPageScaffold : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        const char* titleKey = nullptr;      // title label text; null leaves it to the page
        const char* playAllKey = "playAll";  // play-all button text
        // Batch bar capabilities; all off: no bar and no batch mode.
        bool batchAddToPlaylist = true;
        bool batchAddToQueue = true;
        bool batchDownload = true;
        bool batchUnfavorite = true;
        bool batchRemoveFromPlaylist = false;
        int statusIconSize = 64;
        int statusIconAlpha = 90;
    };

    // One more-menu entry; a default-constructed one (null key) is a separator.
    struct MenuEntry
    {
        const char* key = nullptr; // I18n key of the text
        const char* icon = nullptr;
        bool enabled = true;
        std::function<void()> run;
    };

    SongPageScaffold(QWidget* page, const Options& options);

    // Widgets, owned by the page through Qt parents.
    QWidget* page() const { return m_page; }
    QWidget* header() const { return m_header; }
    QHBoxLayout* topRow() const { return m_topRow; }
    QVBoxLayout* titleColumn() const { return m_titleColumn; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QWidget* actionRow() const { return m_actionRow; }
    QPushButton* playAllButton() const { return m_playAll; }
    QPushButton* moreButton() const { return m_more; }
    BatchActionBar* batchBar() const { return m_bar; }
    SongListWidget* list() const { return m_list; }
    QStackedWidget* body() const { return m_body; }
    QWidget* statusArea() const { return m_status; }
    QLabel* statusIconLabel() const { return m_statusIcon; }
    QLabel* statusTextLabel() const { return m_statusText; }
    // Adds a widget to the header below the title rows, above the batch bar.
    void addHeaderWidget(QWidget* widget);

    // Songs: stored, given to the list with hearts, downloads and the playing
    // highlight refreshed, the list shown and the header updated.
    void setSongs(const QList<MusicInfo>& songs);
    // Forgets the songs (and their storage) and empties the list.
    void clearSongs();
    const QList<MusicInfo>& songs() const { return m_songs; }
    bool hasSongs() const { return !m_songs.isEmpty(); }
    // How many times setSongs ran (for tests).
    int setSongsCount() const { return m_setSongsCount; }

    // Status in place of the list; a null or empty icon name hides the icon.
    void showStatus(const QString& text, const char* iconName);
    void hideStatus();
    bool isStatusShown() const;

    // Count label ("favoritePageSongCount" with the number of songs), play-all
    // enabled with songs; leaves batch mode when there are no songs.
    void updateHeaderMeta();

    // The main window's state calls.
    void setFavoritedMusicIds(const QSet<int>& ids);
    const QSet<int>& favoritedMusicIds() const { return m_favorites; }
    // A song's standard context menu state: favourite, queue and download
    // entries all shown, each in its current state.
    SongMenuBuilder::State menuState(const MusicInfo& song) const;
    void refreshDownloadDisplay();
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void retranslate();
    void applyStyle();
    // Runs after applyStyle's own sheets, before the bar and the list follow
    // the look; the page styles its own widgets here.
    std::function<void(bool dark)> styleExtra;

    // Batch mode. Entering needs songs and `canEnterBatch` (when set).
    std::function<bool()> canEnterBatch;
    void enterBatchMode();
    void exitBatchMode();
    bool isBatchMode() const;

    // Add everything shown to the play queue (or the room's), with its toast.
    void addAllToQueue();
    // The same for a list of the page's choosing (all its songs, say).
    void addAllToQueue(const QList<MusicInfo>& songs);
    // The themed menu at the more button's bottom-left corner, run modally.
    void showMenu(const QList<MenuEntry>& entries);

    // The id of the play queue's current entry, -1 when its index lies
    // outside the queue.
    static int currentPlayingMusicId();
    static const int kToastMs = 3000;

Q_SIGNALS:
    void playRequested(const MusicInfo& song);
    void playAllRequested(const QList<MusicInfo>& songs);
    void favoriteRequested(int musicId);
    void downloadRequested(const MusicInfo& song);
    void playPauseRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);
    void batchRemoveFromPlaylistRequested(const QList<MusicInfo>& songs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void setupBatchBar();
    void wireList();
    void onBatchSelectionChanged(int count);
    void runBatch(const std::function<void(const QList<MusicInfo>&)>& act);
    void batchAddToQueue(const QList<MusicInfo>& songs);
    void queueWithToast(const QList<MusicInfo>& songs, const char* doneKey);

    QWidget* m_page;
    Options m_options;
    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerLayout = nullptr;
    QHBoxLayout* m_topRow = nullptr;
    QVBoxLayout* m_titleColumn = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_actionRow = nullptr;
    QPushButton* m_playAll = nullptr;
    QPushButton* m_more = nullptr;
    BatchActionBar* m_bar = nullptr;
    QStackedWidget* m_body = nullptr;
    SongListWidget* m_list = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    const char* m_statusIconName = nullptr;
    QList<MusicInfo> m_songs;
    QSet<int> m_favorites;
    int m_setSongsCount = 0;
};

#pragma once

#include "app/ReplyGeneration.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QWidget>

class ApiClient;
class QLabel;
class QPushButton;
class SongListWidget;
class SongPageScaffold;

// One of the service's three song lists: the hot ranking (with play counts),
// the latest songs (with upload times) or the signed-in user's daily
// recommendations (with albums; durations are asked for song by song). The
// page owns its own service client; every reply carries the request
// generation it was sent with and is dropped once that is no longer current.
// No request goes out before the first refresh; a page whose rows were
// released loads again when it is shown. GUI thread only.
class MusicListPage : public QWidget
{
    Q_OBJECT
public:
    enum Type : int { Hot = 0, Latest = 1, Daily = 2 };

    static constexpr int kLatestLimit = 300;

    MusicListPage(MusicListPage::Type type, QWidget* parent);

    Type type() const { return m_type; }
    int currentPlayingMusicId() const;
    const QList<MusicInfo>& songs() const { return m_songs; }
    // The load shown now; every refresh, release or change of account starts
    // another.
    ReplyGeneration::Ticket generation() const { return m_loads.current(); }
    // The rows were released and no load has started since.
    bool rowsReleased() const { return m_rowsReleased; }
    // For tests.
    SongPageScaffold* scaffold() const { return m_scaffold; }
    QPushButton* backButton() const { return m_back; }
    QLabel* descriptionLabel() const { return m_description; }

public Q_SLOTS:
    void refresh();
    void refreshKeepingContent();
    void releaseCachedData();
    void retranslate();
    void setPlaybackPaused(bool paused);
    void setFavoritedMusicIds(const QSet<int>& ids);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();

Q_SIGNALS:
    void playMusic(const MusicInfo& info);
    void playAllRequested(const QList<MusicInfo>& results);
    // Declared for the main window; the page queues through the song menus.
    void addToQueue(const MusicInfo& info);
    void addToPlaylist(const MusicInfo& info);
    void downloadRequested(const MusicInfo& info);
    void downloadAllRequested(const QList<MusicInfo>& results);
    void favoriteRequested(int musicId);
    void playPauseRequested();
    void backRequested();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchFavoriteToggleRequested(const QList<int>& musicIds);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class MusicListPageTestAccess;

    void setupUi();
    QString pageTitle() const;
    QString pageDesc() const;
    void showMoreMenu();
    void applyPageStyle(bool dark);
    void showLoadingState();
    void fetchData();
    void acceptReply(bool ok, const QList<QVariantMap>& items, ReplyGeneration::Ticket generation);
    void presentSongs();
    void backfillDurationsFromMusicInfo(ReplyGeneration::Ticket generation);
    void showSongContextMenu(const MusicInfo& song, const QPoint& globalPos);
    void onSessionChanged();

    Type m_type;
    ApiClient* m_api = nullptr;
    SongPageScaffold* m_scaffold = nullptr;
    QPushButton* m_back = nullptr;
    QLabel* m_description = nullptr;
    QList<MusicInfo> m_songs;
    ReplyGeneration m_loads;
    bool m_rowsReleased = false;
    QString m_sessionToken;
};

#pragma once

#include "app/ReplyGeneration.h"
#include "pages/browse/PlaylistInfo.h"
#include "service/MusicInfo.h"
#include "service/VeskNetworkAccessManager.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <functional>

class ApiClient;
class DailyArtwork;
class DailyMixButton;
class FlowLayout;
class GlassDiscoveryButton;
class QLabel;
class QNetworkReply;
class QPushButton;
class QTimer;

// The first page of the main window: a greeting with a refresh button, the
// daily-mix entry with the cover of the day's first recommendation, shortcut
// tiles to the hot and latest charts, and up to five recommended playlists as
// cards in a wrapping flow. It paints no background of its own and fades in
// when created. Both of its requests carry a generation: a reply of a request
// superseded by a refresh or a sign-in change is dropped.
class HomePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFirstLoadDelayMs = 100;
    static constexpr int kFadeInMs = 600;
    static constexpr int kMaxPlaylists = 5;
    static constexpr int kDailyTimeoutMs = 5000;
    static constexpr qint64 kMaxDailyBodyBytes = 1024 * 1024;

    explicit HomePage(ApiClient* api, QWidget* parent = nullptr);
    ~HomePage() override;

    // The first load waits this long after construction (restarts the wait
    // when it has not run yet).
    void setFirstLoadDelayMs(int ms);
    // The clock of the greeting, read at each retranslate().
    void setClock(std::function<QTime()> now);

    const QList<PlaylistInfo>& playlists() const { return m_playlists; }

public Q_SLOTS:
    void refreshData();
    void retranslate();

Q_SIGNALS:
    void navigateToPlaylist(int id);
    void playPlaylist(int id);
    void playMusic(int id); // declared for the window's wiring; never emitted
    void navigateToMusicList(bool isHot);
    void navigateToDailyRecommendations();
    void addToQueue(const MusicInfo& info); // declared for the window's wiring; never emitted

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUi();
    void applyDailyEntryStyle();
    void setDailyCoverPlaceholder();
    void fetchPlaylists(bool refresh);
    void fetchDailyEntryCover();
    void refreshDailyEntry();
    void setDailyCoverByMusicId(int musicId);
    void rebuildRecommendSection();
    void onLoginStateChanged();
    void dropDailyRequest();
    void onDailyReplyFinished(QNetworkReply* reply);
    void startFadeIn();

    QPointer<ApiClient> m_api;
    QList<PlaylistInfo> m_playlists;
    bool m_loaded = false;
    bool m_refreshRequested = false;
    bool m_personalized = false;
    ReplyGeneration m_playlistLoads;
    ReplyGeneration m_dailyLoads;
    QMetaObject::Connection m_dailyCoverConnection;
    VeskNetworkAccessManager m_dailyManager;
    QPointer<QNetworkReply> m_dailyReply;
    QTimer* m_firstLoadTimer = nullptr;
    std::function<QTime()> m_clock;

    QLabel* m_heading = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_refreshButton = nullptr;
    DailyMixButton* m_dailyEntry = nullptr;
    QLabel* m_dailyTitle = nullptr;
    QLabel* m_dailyDescription = nullptr;
    QLabel* m_dailyAction = nullptr;
    DailyArtwork* m_dailyArtwork = nullptr;
    GlassDiscoveryButton* m_hotTile = nullptr;
    GlassDiscoveryButton* m_latestTile = nullptr;
    QLabel* m_hotGlyph = nullptr;
    QLabel* m_latestGlyph = nullptr;
    QLabel* m_hotCaption = nullptr;
    QLabel* m_latestCaption = nullptr;
    QLabel* m_sectionTitle = nullptr;
    QLabel* m_sectionStatus = nullptr;
    QWidget* m_cardContainer = nullptr;
    FlowLayout* m_flow = nullptr;
};

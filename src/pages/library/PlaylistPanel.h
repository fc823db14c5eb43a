#pragma once

#include "service/MusicInfo.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QVariantMap>
#include <QWidget>

#include <functional>

// The play-queue drawer at the right edge of its host. This build keeps the
// drawer's open state, placement, hooks and signals without its rows.
class PlaylistPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDrawerWidth = 400;

    explicit PlaylistPanel(QWidget* parent);

    void refresh();
    void openDrawer();
    void closeDrawer();
    void syncToHost();
    void setFullPlayerMode(bool fullPlayer);
    void setLiquidGlassBackdrop(const QImage& image, const QRect& region);
    void refreshFavoriteDisplay();
    void setTogetherState(bool inRoom, const QVariantMap& roomPlaylist, bool canEdit);
    bool isOpen() const { return m_open; }
    bool fullPlayerMode() const { return m_fullPlayerMode; }
    QRect liquidGlassRegion() const { return m_backdropRegion; }

    std::function<bool(int musicId)> isFavoriteHook;
    std::function<void(const MusicInfo&)> favoriteToggleHook;
    std::function<void(const MusicInfo&)> downloadHook;

Q_SIGNALS:
    void playRequested(int musicId);
    void remoteReplaceRequested(bool play);
    void hideRequested();
    void drawerClosed();
    void batchAddToPlaylistRequested(const QList<MusicInfo>& songs);
    void batchDownloadRequested(const QList<MusicInfo>& songs);
    void batchUnfavoriteRequested(const QList<int>& musicIds);
    void togetherClearRequested();
    void togetherRemoveRequested(const QString& entryId);

private:
    bool m_open = false;
    bool m_fullPlayerMode = false;
    QRect m_backdropRegion;
};

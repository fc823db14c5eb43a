#pragma once

#include "player/ServiceCoverRequest.h"

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>

#include <functional>

class PlayerPageBackdrop;
class QLabel;
class QTimer;
class QVariantAnimation;
class QWidget;

// The now-playing page's cover square and the tint taken from it: the
// square's side from the page's size, the breathing between 90 % and 100 %
// with playback, the placeholder, the fetch of a service track's cover (never
// from a local file, and given up for the placeholder when it has not arrived
// in time), a local track's own saved cover, and the cover's average colour
// with the text palette mixed from it. The page places the frame; the cover
// tells the backdrop about new covers and announces tint changes. GUI thread.
class PlayerPageCover : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultCoverTimeoutMs = 12000;
    static constexpr int kScaleAnimationMs = 500;
    static const QColor kDefaultTint;

    // `page` sizes the square (with `leftPanel` when laid out); the frame is a
    // child of `frameParent`. `backdrop` is not owned and may be null.
    PlayerPageCover(QWidget* page, QWidget* leftPanel, QWidget* frameParent, PlayerPageBackdrop* backdrop);
    ~PlayerPageCover() override;

    QWidget* frame() const { return m_frame; }
    QLabel* image() const { return m_image; }

    // Side of the square for a left panel of `leftPanelWidth` (ignored below
    // 120) on a page of `pageSize`, smaller in a listen-together room.
    static int sideLength(int leftPanelWidth, const QSize& pageSize, bool together);
    int sideLength() const;
    void setTogetherActive(bool active) { m_together = active; }
    // The most height the square may take, asked each time the side is
    // worked out (the page's column holds more under it); never below
    // kMinSide. Unset: no limit.
    void setHeightRoom(std::function<int()> room) { m_heightRoom = std::move(room); }
    static constexpr int kMinSide = 120;

    // Cover choice for a track: a service track (id above 0) fetches; a local
    // one (below 0) loads its own "file:" cover; id 0 shows the placeholder.
    void showServiceCover(int musicId, const QString& coverUrl);
    void showLocalCover(const QString& coverUrl);
    void cancelPending();

    void applyCoverUnknownLarge();
    void applyCoverPixmap(const QPixmap& cover);
    void applyCoverVisualScale(double scale);
    void refreshCoverLayout();
    void updateCoverPlayScale(bool playing);
    double visualScale() const { return m_scale; }
    QVariantAnimation* scaleAnimation() const { return m_scaleAnimation; }

    // The placeholder square of side `side`.
    static QPixmap placeholderPixmap(int side);
    // The source scaled into a `side` square with rounded corners.
    static QPixmap roundedCoverPixmap(const QPixmap& source, int side);
    // Per channel `percent` of `tint` and the rest of `base`, opaque; the base
    // itself when the tint is invalid.
    static QColor mix(const QColor& tint, int percent, const QColor& base);

    QColor tint() const { return m_tint; }
    QString primaryTextColor() const;
    QString secondaryTextColor() const;
    QString tertiaryTextColor() const;

    void setCoverTimeoutMs(int ms);
    int currentMusicId() const { return m_musicId; }

Q_SIGNALS:
    // The tint (and with it the text palette) was set again.
    void tintChanged();

private:
    void updateCoverBackdrop(const QPixmap& cover);
    void onCoverTimeout();

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_leftPanel;
    PlayerPageBackdrop* m_backdrop = nullptr;
    QWidget* m_frame = nullptr;
    QLabel* m_image = nullptr;
    QColor m_tint = kDefaultTint;
    double m_scale = 0.9;
    bool m_playing = false;
    bool m_together = false;
    QVariantAnimation* m_scaleAnimation = nullptr;
    QPixmap m_source;
    QPixmap m_rounded;
    int m_musicId = 0;
    std::function<int()> m_heightRoom;
    QTimer* m_coverTimeout = nullptr;
    ServiceCoverRequest m_request;
};

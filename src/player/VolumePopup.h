#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSlider;
class QTimer;
class QWidget;

// The small vertical volume panel that pops up above a volume button: a
// vertical 0..100 slider over a percent label. It opens when the pointer
// enters the button's wrapper, fades in while sliding up, and fades out after
// a click anywhere outside the button and panel, or some time after the
// pointer left both. The panel floats in the button's top-level window (it is
// moved there on every show, so a button re-hosted later is followed), not
// inside the button's own strip, which would clip it. While the panel shows,
// this object filters the events of the whole application; the filter goes
// with the end of the fade-out, at the latest with this object. The panel is
// deleted with this object. GUI thread only.
class VolumePopup : public QObject
{
    Q_OBJECT
public:
    struct Params
    {
        QSize panelSize{40, 160};
        QMargins margins{8, 12, 8, 12};
        int spacing = 8;
        // Gap between the panel's bottom and the button's top once it rests;
        // it starts `slideDistance` lower and slides up.
        int restGap = 8;
        int slideDistance = 10;
        // The panel keeps this distance to both window edges; negative: no limit.
        int edgeMargin = 8;
        int fadeInMs = 200;
        int fadeOutMs = 180;
        int hideDelayMs = 3000;
        QString panelName;
        QString sliderName;
        QString labelName;
    };

    // `button` anchors the panel; entering `wrapper` opens it. Both must outlive
    // this object or be its ancestors' children (they are watched, not owned).
    VolumePopup(QWidget* button, QWidget* wrapper, const Params& params, QObject* parent = nullptr);
    ~VolumePopup() override;

    QWidget* panel() const { return m_panel; }
    QSlider* slider() const { return m_slider; }
    QLabel* label() const { return m_label; }
    QTimer* hideTimer() const { return m_hideTimer; }
    const Params& params() const { return m_params; }

    // Slider value and "n%" label for `percent` clamped to 0..100, without
    // emitting the slider's signals.
    void showPercent(int percent);

    void showAnimated();
    void hideAnimated();
    bool isShown() const;
    bool isHiding() const { return m_hiding; }
    bool applicationFilterInstalled() const { return m_appFilterInstalled; }
    // The union of the button's and the panel's global rectangles; null when
    // either is gone.
    QRect hotRectGlobal() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void jumpToPress(const QPoint& pos);
    // Makes room for "100%" in the label's font: narrower side margins, and
    // a wider panel only when that is not enough.
    void fitLabel();
    void onFadeFinished();
    void onHideTimeout();
    void restartOrStopHideTimer();
    void installApplicationFilter();
    void removeApplicationFilter();
    void setObjectFilters(bool on);

    Params m_params;
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_wrapper;
    QPointer<QWidget> m_panel;
    QSlider* m_slider = nullptr;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fadeAnimation = nullptr;
    QPropertyAnimation* m_slideAnimation = nullptr;
    QTimer* m_hideTimer = nullptr;
    bool m_hiding = false;
    bool m_appFilterInstalled = false;
};

#pragma once

#include <QSlider>

class QPropertyAnimation;

// The seek bar of the player bar and of the now-playing page's control bar: a
// horizontal slider that paints a 3 px rounded groove, the played part in the
// accent colour and a round handle that fades and grows in while the pointer
// is over it or a drag runs. A left press jumps straight to the pointer and
// starts a drag; the owner reads the value on sliderReleased (emitted after
// the last value was set) and keeps its position updates off the slider while
// isSliderDown(). A new value repaints only the pixels it moves (the end of
// the played part, the handle), and nothing when it moves none: the owners
// set the value on every position report. GUI thread only.
class PlayerProgressSlider : public QSlider
{
    Q_OBJECT
    Q_PROPERTY(double handleReveal READ handleReveal WRITE setHandleReveal)
public:
    static constexpr int kRevealDurationMs = 180;
    static constexpr int kGrooveHeight = 3;
    static constexpr int kHandleSide = 14;

    explicit PlayerProgressSlider(QWidget* parent = nullptr);

    double handleReveal() const { return m_handleReveal; }
    // Clamped to 0..1; repaints only when the value really changed.
    void setHandleReveal(double reveal);
    // Animates the reveal from where it is now to 1 (show) or 0 (hide).
    void animateHandleReveal(bool show);
    // The slider value for a horizontal position in widget coordinates.
    int valueFromX(int x) const;

    QPropertyAnimation* revealAnimation() const { return m_revealAnimation; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    // Where the played part ends, and the handle's centre, for a value.
    int playedWidth(int value) const;
    int handleCentreX(int value) const;
    // The handle's square at a value, with room for its rim.
    QRect handleRect(int value) const;

    int m_shownValue = 0; // the value the slider was last asked to paint
    double m_handleReveal = 0.0;
    QPropertyAnimation* m_revealAnimation = nullptr;
};

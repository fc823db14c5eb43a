#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QPainter;

// The keyboard focus mark of the program: a ring in the look's accent colour
// around a control, the mark the sidebar's entries show. One ring widget lies
// around whichever control holds the keyboard focus (by KeyboardFocus), in the
// control's parent, kOutset pixels out where the parent has room; widgets that
// paint their rows themselves (the song list) draw the same ring with paint().
// The ring never takes the mouse or the focus.
//
// A control that shows its focus itself sets the dynamic property
// "veskOwnFocusRing" to true; "veskFocusRadius" (a number) overrides the
// corner radius the ring guesses from the control's size. GUI thread only.
class FocusRing : public QWidget
{
public:
    static constexpr qreal kWidth = 2.0;
    static constexpr int kOutset = 3;

    static QColor colour(bool dark);
    // The corner radius of the ring around `widget`.
    static qreal radiusFor(const QWidget* widget);
    // The ring inside `outer` (its outer edge on `outer`'s edge).
    static void paint(QPainter& painter, const QRectF& outer, qreal radius, bool dark);

    explicit FocusRing(QWidget* parent = nullptr);

    // Lays the ring around `target` (above its siblings); null takes it away.
    void attachTo(QWidget* target);
    QWidget* target() const { return m_target; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect ringRect() const;
    void follow();

    QPointer<QWidget> m_target;
};

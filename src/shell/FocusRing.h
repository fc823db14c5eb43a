#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QPainter;

// The keyboard focus mark of the program: a ring in the look's accent colour
// around a control, the mark the sidebar's entries show. One ring widget lies
// around whichever control holds the keyboard focus (by KeyboardFocus),
// kOutset pixels out, in the nearest ancestor of the control that holds the
// whole ring (at most up to the viewport of a scroll area, whose edge clips
// the control too, or the window), so a tight parent never cuts it; widgets
// that paint their rows themselves (the song list) draw the same ring with
// paint(). The ring never takes the mouse or the focus.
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
    // Where the ring of `target` lives.
    static QWidget* hostFor(QWidget* target);
    QRect targetRect() const;
    QRect ringRect() const;
    void follow();
    void unwatch();

    QPointer<QWidget> m_target;
    // The target's ancestors below the host: their moves move the target.
    QList<QPointer<QWidget>> m_between;
};

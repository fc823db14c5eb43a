#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QSize>

class QPropertyAnimation;
class QWidget;

// The mechanics shared by the drawers that slide in over the right edge of
// their host (the drawer's parent widget): the placement against the host,
// the "geometry" slide in (OutCubic) and out (InCubic) with their durations,
// and the outline with rounded left corners that the drawers paint.
//
// States: closed and hidden; opening (open, slide in running); open; closing
// (not open, slide out running, still visible). Opening during a close and
// closing during an opening stop the running slide and start their own.
// `closed` is emitted once per completed close. GUI thread only.
class RightEdgeDrawer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 12;

    // Works on `drawer`, `width` wide, and lives as its child.
    RightEdgeDrawer(QWidget* drawer, int width, int openMs, int closeMs);

    void setDurations(int openMs, int closeMs);
    int openMs() const { return m_openMs; }
    int closeMs() const { return m_closeMs; }
    int width() const { return m_width; }

    QWidget* host() const;
    bool isOpen() const { return m_open; }
    // The running slide, or null.
    QPropertyAnimation* slide() const;

    // (W - width, 0, width, H) and (W, 0, width, H) for a host W x H; the
    // drawer's own geometry without a host.
    QRect openPlace() const;
    QRect closedPlace() const;

    // Fixed height H and the open or closed place; nothing without a host.
    void syncToHost();
    // Nothing without a host. Shows and raises the drawer, marks it open and
    // slides it in from just outside the edge unless it already sits at its
    // open place.
    void open();
    // Without a host: hides, marks closed and emits `closed`. With one it acts
    // only while open or visible: slides out a visible drawer that is not yet
    // outside the edge, then hides it, places it closed and emits `closed`;
    // otherwise does the last three at once.
    void close();
    void toggle();
    // Stops and forgets a running slide (which then never finishes).
    void stopSlide();

    // How far the drawer has come in over the edge, 0..1; 1 without a host.
    double reveal() const;

    // The drawer's outline for a widget of `size`: rounded left corners of
    // kCornerRadius, square right edge, along the outermost pixel centres.
    static QPainterPath outline(const QSize& size);
    // The same outline along `rect`'s edges with corners of `radius`.
    static QPainterPath outline(const QRectF& rect, qreal radius);

Q_SIGNALS:
    void closed();

private:
    void startSlide(const QRect& from, const QRect& to, bool opening);

    QWidget* m_drawer;
    int m_width;
    int m_openMs;
    int m_closeMs;
    bool m_open = false;
    QPointer<QPropertyAnimation> m_slide;
};

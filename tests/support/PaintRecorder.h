#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>

class QWidget;

// The paint events that the widgets of one window receive, as regions in the
// window's coordinates: what a change made the toolkit repaint.
class PaintRecorder : public QObject
{
public:
    // Records from now on, for every widget whose window is `window`.
    explicit PaintRecorder(QWidget* window);
    ~PaintRecorder() override;

    // Lets every repaint asked for so far happen: a marker in a corner of the
    // window is repainted along with whatever is waiting, and this returns
    // once it was (false when it never was).
    bool flush();
    void clear();

    // What the window shows now: its backing store, as the repaints left it.
    QImage shown() const;
    // The same after the whole window was painted again from scratch.
    QImage shownWhenRepaintedWhole();

    // All painted, in window coordinates; what `widget` was asked to paint.
    QRegion painted() const { return m_painted; }
    QRegion paintedBy(const QWidget* widget) const { return m_byWidget.value(widget); }
    int paintEvents() const { return m_events; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_marker;
    bool m_markerPainted = false;
    QRegion m_painted;
    QHash<const QWidget*, QRegion> m_byWidget;
    int m_events = 0;
};

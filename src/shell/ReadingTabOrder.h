#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps Tab and Backtab in a window going in reading order. Just before a Tab
// or Backtab key reaches a control of the window, the window's shown Tab
// stops are put in order in the window's focus chain: region by region in the
// order the regions were added (each region the stops under its roots), then
// the stops under no region; within a region, line by line from the top and
// from left to right within a line. The stops of a scroll area are read
// together where the area is shown (in their own order, as if scrolled to its
// start), so a long list scrolled within its part never reaches past what
// lies below that part. A control's place in the chain thus
// follows where it is shown, not when it was built (pages built on first use,
// rows added by a reply). Widgets hidden, disabled, without Tab focus or
// standing in for a focus proxy are not stops and keep their places; a scroll
// area around stops of its own is passed by (it keeps the focus a click
// gives it). GUI thread only.
class ReadingTabOrder : public QObject
{
public:
    // Each region of `regions` holds the stops under any of its roots (a
    // root may be reparented later; its stops go with it).
    ReadingTabOrder(QWidget* window, const QList<QList<QWidget*>>& regions, QObject* parent);
    ~ReadingTabOrder() override;

    // The window's shown Tab stops in reading order.
    QList<QWidget*> stops() const;
    // Puts the shown stops in that order in the window's focus chain.
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The stops in order; scroll areas that frame stops of their own are
    // none and go to `frames` (when given).
    QList<QWidget*> collect(QList<QWidget*>* frames) const;
    int regionOf(const QWidget* widget) const;

    QPointer<QWidget> m_window;
    QList<QList<QPointer<QWidget>>> m_regions;
};

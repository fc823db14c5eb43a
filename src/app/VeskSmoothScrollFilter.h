#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <QPropertyAnimation>
class QScrollBar;

// Animated wheel scrolling for every scroll area of the program, installed once
// on the application. A widget opts out with the property "veskDisableSmoothScroll".
//
// It also keeps the wheel for the page: a slider, spin box or combo box inside
// a scroll area takes the wheel only while it has the focus; otherwise the
// wheel scrolls the area it sits in. Combo and spin boxes polished while the
// filter is installed no longer take the focus from the wheel itself.
class VeskSmoothScrollFilter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 220;
    static constexpr int kMinStep = 24;

    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The value the bar's current or last animation ends at (for tests).
    bool hasEntry(QScrollBar* bar) const { return m_targets.contains(bar) || m_animations.contains(bar); }
    QPropertyAnimation* animationFor(QScrollBar* bar) const { return m_animations.value(bar); }

private:
    QHash<QScrollBar*, int> m_targets;
    QHash<QScrollBar*, QPointer<QPropertyAnimation>> m_animations;
};

/*
 * Cross-fades a page stack to a requested widget and keeps the trail for going back. switchPage()
 * records the page left, announces the change and starts the animations; the end of the fade-in
 * makes the new page current and releases the m_switching lock. navigateBack() feeds the newest
 * history entry through the same path.
 */
#include "shell/PageNavigator.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>

PageNavigator::PageNavigator(QStackedWidget* stack, QObject* parent)
    : QObject(parent)
    , m_stack(stack)
{
}

void PageNavigator::setTimings(int fadeMs, int watchdogMs)
{
    m_fadeMs = qMax(0, fadeMs);
    m_watchdogMs = qMax(0, watchdogMs);
}

void PageNavigator::switchPage(QWidget* page)
{
    if (m_switching || !m_stack || !page)
        return;
    QWidget* current = m_stack->currentWidget();
    if (page == current)
        return;

    // Going back must not record the page being left, or two pages would keep leading back to each
    // other. A 51st entry pushes out the oldest.
    if (current && !m_backNavigating) {
        m_backHistory.append(current);
        while (m_backHistory.size() > kMaxHistory)
            m_backHistory.removeFirst();
    }
    emit backEnabledChanged(!m_backHistory.isEmpty());
    if (current)
        emit leavingPage(current);
    emit enteringPage(page);

    m_switching = true;
    page->show();

    QPropertyAnimation* fadeOut = nullptr;
    if (current) {
        auto* outEffect = new QGraphicsOpacityEffect(current);
        outEffect->setOpacity(1.0);
        current->setGraphicsEffect(outEffect);
        fadeOut = new QPropertyAnimation(outEffect, "opacity");
        fadeOut->setDuration(m_fadeMs);
        fadeOut->setStartValue(1.0);
        fadeOut->setEndValue(0.0);
        fadeOut->setEasingCurve(QEasingCurve::OutCubic);
    }
    auto* inEffect = new QGraphicsOpacityEffect(page);
    inEffect->setOpacity(0.0);
    page->setGraphicsEffect(inEffect);
    auto* fadeIn = new QPropertyAnimation(inEffect, "opacity");
    fadeIn->setDuration(m_fadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);

    const ReplyGeneration::Ticket generation = m_switches.next();
    const QPointer<QWidget> left(current);
    const QPointer<QWidget> shown(page);
    // Either page may be destroyed during the fade, hence the QPointers. Clearing the graphics
    // effect also deletes it.
    connect(fadeIn, &QAbstractAnimation::finished, this, [this, generation, left, shown] {
        if (!m_switches.isCurrent(generation))
            return;
        if (left)
            left->setGraphicsEffect(nullptr);
        if (shown) {
            shown->setGraphicsEffect(nullptr);
            m_stack->setCurrentWidget(shown);
        }
        m_switching = false;
        emit transitionFinished(shown);
    });
    // The ticket keeps an old watchdog off a newer fade. If a second switch starts at 700 ms, the
    // first watchdog fires at 850 ms, finds its ticket outdated and leaves the lock alone.
    QTimer::singleShot(m_watchdogMs, this, [this, generation] {
        if (!m_switches.isCurrent(generation) || !m_switching)
            return;
        qWarning("[UI] 页面切换动画未回调，已强制解除 m_switching 锁定");
        m_switching = false;
    });

    if (fadeOut)
        fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    // The animations have no parent, so DeleteWhenStopped is what frees them.
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageNavigator::navigateBack()
{
    if (m_switching || m_backHistory.isEmpty())
        return;
    QWidget* entry = m_backHistory.takeLast();
    emit backEnabledChanged(!m_backHistory.isEmpty());
    // The flag only needs to cover this call, because switchPage() decides about the history
    // before it returns.
    m_backNavigating = true;
    switchPage(entry);
    m_backNavigating = false;
}

#pragma once

#include "app/ReplyGeneration.h"

#include <QList>
#include <QObject>

class QStackedWidget;
class QWidget;

// Changes the page shown by the main window's page stack: every change runs a
// cross-fade (the old page fades out while the new one fades in on top) and
// remembers the page left in a bounded back history. While a fade runs, every
// further request is dropped; a watchdog unlocks a fade whose animation never
// reports its end. GUI thread only.
class PageNavigator : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHistory = 50;
    static constexpr int kFadeMs = 250;
    static constexpr int kWatchdogMs = 850;

    PageNavigator(QStackedWidget* stack, QObject* parent = nullptr);

    // For tests: the fade and watchdog durations.
    void setTimings(int fadeMs, int watchdogMs);

    // Shows `page` (a page of the stack) with the cross-fade; ignored while a
    // fade runs and when it is the page shown.
    void switchPage(QWidget* page);
    // Returns to the last page of the history; ignored while a fade runs or
    // when the history is empty.
    void navigateBack();

    bool isSwitching() const { return m_switching; }
    const QList<QWidget*>& backHistory() const { return m_backHistory; }
    ReplyGeneration::Ticket switchGeneration() const { return m_switches.current(); }

Q_SIGNALS:
    // After every accepted change: whether going back is possible.
    void backEnabledChanged(bool enabled);
    // A page is being left by an accepted change, before its fade starts.
    void leavingPage(QWidget* page);
    // An accepted change is about to show `page` (also when going back).
    void enteringPage(QWidget* page);
    // The fade ended and `page` is the stack's current page.
    void transitionFinished(QWidget* page);

private:
    QStackedWidget* m_stack;
    QList<QWidget*> m_backHistory; // oldest first
    bool m_switching = false;
    bool m_backNavigating = false;
    ReplyGeneration m_switches; // the fade's end and watchdog of an earlier switch do nothing
    int m_fadeMs = kFadeMs;
    int m_watchdogMs = kWatchdogMs;
};

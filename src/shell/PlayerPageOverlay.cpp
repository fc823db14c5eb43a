/*
 * Slides a page over its host widget and back, with the flag m_open deciding which calls count.
 * open() hides the bar, sizes the still hidden page and gives it its backdrop, then shows it below
 * the host's bottom edge, hands it the keyboard and animates `pos` up to the origin. close()
 * animates it back down; the bar, the focus and the flag change back only when that slide
 * finishes. Page, bar and central widget are held by QPointer, so each is tested before use.
 */
#include "shell/PlayerPageOverlay.h"

#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "shell/FocusScope.h"

#include <QEasingCurve>
#include <QPropertyAnimation>

PlayerPageOverlay::PlayerPageOverlay(QWidget* window, QWidget* central, QWidget* middle, PlayerPage* page,
                                     PlayerBar* bar, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_central(central)
    , m_middle(middle)
    , m_page(page)
    , m_bar(bar)
    , m_focus(new FocusScope(page, this))
{
    m_focus->onEscape = [this] { close(); };
    // The page waits hidden where it opens, at the size it opens to: a new
    // parent at every open would polish and lay out its whole tree again.
    if (m_page && m_page->parentWidget() != host()) {
        // setParent() hides a widget, so the page's own hidden state is read first and put back
        // afterwards.
        const bool hidden = m_page->isHidden();
        m_page->setParent(host());
        m_page->setVisible(!hidden);
        syncGeometry();
    }
}

QWidget* PlayerPageOverlay::host() const
{
    return m_central ? m_central.data() : m_window;
}

QRect PlayerPageOverlay::overlayGeometry() const
{
    return QRect(QPoint(0, 0), host()->size());
}

void PlayerPageOverlay::open()
{
    if (!m_page || m_open)
        return;
    // Taken before the bar hides and passes its focus on.
    QWidget* returnTo = m_window->focusWidget();
    emit aboutToOpen();
    m_open = true;
    if (m_bar) {
        m_bar->setChromeVisible(false);
        m_bar->setCoverVisible(false);
        m_bar->hide();
    }
    QWidget* target = host();
    const QRect geometry(QPoint(0, 0), target->size());
    if (m_page->parentWidget() != target)
        m_page->setParent(target);
    m_page->setGeometry(geometry);
    // Parked just below the host before it is shown, so it does not flash in its final place: in a
    // host 800 high it starts at y = 800 and slides to 0.
    m_page->move(0, target->height());
    m_page->setOpenTransitionActive(true);

    const QPixmap underlay = backdropForSize ? backdropForSize(geometry.size()) : QPixmap();
    if (underlay.isNull())
        m_page->refreshUnderlayBackdrop(target, geometry.size());
    else
        m_page->setUnderlaySnapshot(underlay, geometry.size());

    m_page->show();
    m_page->raise();
    m_focus->enter(returnTo);
    emit shown();

    auto* slide = new QPropertyAnimation(m_page, "pos", m_window);
    slide->setDuration(m_slideMs);
    slide->setStartValue(QPoint(0, target->height()));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    const QPointer<PlayerPage> page(m_page);
    connect(slide, &QAbstractAnimation::finished, this, [page] {
        if (page)
            page->setOpenTransitionActive(false);
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayerPageOverlay::close()
{
    if (!m_page || !m_open)
        return;
    emit aboutToClose();
    const int height = host()->height();
    m_page->setOpenTransitionActive(true);

    auto* slide = new QPropertyAnimation(m_page, "pos", m_window);
    slide->setDuration(m_slideMs);
    // Starts where the page is now, so closing halfway through the opening turns round from there;
    // Qt stops the older animation when a new one starts on the same property.
    slide->setStartValue(m_page->pos());
    slide->setEndValue(QPoint(0, height));
    slide->setEasingCurve(QEasingCurve::InCubic);
    // Connected before start(), since a slide of 0 ms ends inside that call. m_open stays true
    // until this runs, so open() does nothing while the page slides away.
    connect(slide, &QAbstractAnimation::finished, this, [this] {
        m_open = false;
        if (m_bar) {
            m_bar->show();
            m_bar->setCoverVisible(true);
            m_bar->setChromeVisible(true);
            m_bar->relayoutChrome();
        }
        // The focus goes back (to the bar, shown again, perhaps) before the
        // page hides and would pass it on to whatever comes next.
        m_focus->leave();
        if (m_page) {
            m_page->setOpenTransitionActive(false);
            m_page->hide();
            m_page->setGeometry(overlayGeometry());
        }
        // Sent last, so a listener finds isOpen() false and the bar shown.
        emit closed();
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PlayerPageOverlay::syncGeometry()
{
    if (!m_page)
        return;
    if (m_open)
        m_page->setGeometry(QRect(QPoint(0, 0), host()->size()));
    else
        m_page->setGeometry(overlayGeometry());
}

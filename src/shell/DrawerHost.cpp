/*
 * Opens and closes the queue, comment and notification drawers, moves them between the now-playing
 * page and the central widget, and hands the keyboard to whichever one opens. The host is worked
 * out afresh at each sync, so a drawer changes parent the next time its geometry is synced.
 * Opening the queue drawer captures what lies behind it, fades in the scrim and, over the page
 * with liquid glass on, starts a timer that repeats the capture. The event filter on the queue
 * drawer pauses that timer while the drawer is off screen and notes paints, so that idle ticks
 * cost nothing. Closing gives the focus back first and then lets the drawer slide out; the player
 * bar's progress line returns once the drawer reports that it has closed.
 */
#include "shell/DrawerHost.h"

#include "app/AppearanceSettings.h"
#include "pages/browse/CommentPanel.h"
#include "account/NotificationPanel.h"
#include "pages/library/PlaylistPanel.h"
#include "player/PlayerBar.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageControlBar.h"
#include "playback/PlayerEngine.h"
#include "shell/FocusScope.h"
#include "shell/PlayerPageOverlay.h"
#include "shell/PlaylistDrawerScrim.h"
#include "shell/glass/LiquidGlass.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QShowEvent>
#include <QTimer>

// Each focus scope is created exactly when its drawer is given, so the methods below test only the
// drawer pointer before they use the scope. The widget pointers are copied once and not watched
// for deletion, so the widgets have to stay alive for as long as this object uses them.
DrawerHost::DrawerHost(const Widgets& widgets, QObject* parent)
    : QObject(parent)
    , m_w(widgets)
{
    if (m_w.playlist) {
        // A child of the drawer, so the timer is deleted along with the drawer it serves.
        m_refreshTimer = new QTimer(m_w.playlist);
        m_refreshTimer->setInterval(kRefreshIntervalMs);
        connect(m_refreshTimer, &QTimer::timeout, this, [this] {
            // The tick only stops itself here; the Show branch of eventFilter() starts the timer
            // again.
            if (!m_playlistOnScreen.isOnScreen()) {
                m_refreshTimer->stop();
                return;
            }
            // Nothing under the glass was painted since the last capture: it
            // would find the same strip.
            if (!m_paintedUnderGlass)
                return;
            // While playback is paused the timer keeps ticking without capturing. The paint flag
            // stays set meanwhile, so the first tick after playback resumes refreshes the glass.
            if (m_w.overlay && m_w.overlay->isOpen() && m_w.engine
                && m_w.engine->playbackState() == PlayerEngine::Playing
                && AppearanceSettings::instance()->liquidGlassEnabled())
                refreshPlaylistDrawerBackdrop();
        });
        // Minimised, the drawer gets a spontaneous hide and, back on screen,
        // a spontaneous show.
        m_w.playlist->installEventFilter(this);
        m_playlistFocus = new FocusScope(m_w.playlist, this);
        m_playlistFocus->onEscape = [this] { hidePlaylistDrawer(); };
    }
    if (m_w.scrim)
        m_w.scrim->onClicked = [this] { hidePlaylistDrawer(); };
    if (m_w.comment) {
        // Covers closes that did not go through closeComment() as well. After one that did, the
        // scope has already been left, so leave() has to tolerate a second call.
        connect(m_w.comment, &CommentPanel::drawerClosed, this, [this] {
            m_commentFocus->leave();
            syncFloatingProgress();
        });
        m_commentFocus = new FocusScope(m_w.comment, this);
        m_commentFocus->onEscape = [this] { closeComment(); };
    }
    if (m_w.notification) {
        connect(m_w.notification, &NotificationPanel::drawerClosed, this, [this] {
            m_notificationFocus->leave();
            syncFloatingProgress();
        });
        m_notificationFocus = new FocusScope(m_w.notification, this);
        m_notificationFocus->onEscape = [this] { closeNotification(); };
    }
}

// The progress line is not touched here, because the drawer still has to slide out; the
// drawerClosed handler syncs it.
void DrawerHost::closeComment()
{
    if (!m_w.comment)
        return;
    m_commentFocus->leave();
    m_w.comment->closeDrawer();
}

void DrawerHost::closeNotification()
{
    if (!m_w.notification)
        return;
    m_notificationFocus->leave();
    m_w.notification->closeDrawer();
}

// Only observes: the event goes on to the base class and is never swallowed here.
bool DrawerHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_w.playlist) {
        // The drawer's glass lets the host show through: whatever is painted
        // under it paints the drawer again too.
        if (event->type() == QEvent::Paint)
            m_paintedUnderGlass = true;
        else if (event->type() == QEvent::Show) {
            // The tracker has to learn of the show before isOnScreen() is asked just below, or the
            // timer would be judged by the old state.
            m_playlistOnScreen.shown(m_w.playlist, static_cast<QShowEvent*>(event));
            // Back on screen (the window restored or shown from the tray).
            if (m_refreshTimer && !m_refreshTimer->isActive() && m_playlistOnScreen.isOnScreen()
                && backdropRefreshWanted()) {
                // What lies behind went on moving while the window was away.
                if (event->spontaneous())
                    refreshPlaylistDrawerBackdrop();
                // A show made by the program itself gets no capture here, only the timer; the
                // capture is then left to the code that opens the drawer or to the next tick.
                m_refreshTimer->start();
            }
        } else if (event->type() == QEvent::Hide) {
            m_playlistOnScreen.hidden();
            if (m_refreshTimer)
                m_refreshTimer->stop();
        }
    }
    return QObject::eventFilter(watched, event);
}

// Leaves out whether the drawer is on screen, which the callers test separately: an open drawer in
// a minimised window still wants its refresh, but has to wait for it.
bool DrawerHost::backdropRefreshWanted() const
{
    return m_w.playlist && m_w.playlist->isOpen() && overPlayer()
        && AppearanceSettings::instance()->liquidGlassEnabled();
}

// If the drawer is not on screen yet, nothing is lost: its Show event reaches eventFilter(), which
// starts the timer then.
void DrawerHost::startBackdropRefresh()
{
    if (m_refreshTimer && m_playlistOnScreen.isOnScreen())
        m_refreshTimer->start();
}

void DrawerHost::syncFloatingProgress()
{
    if (!m_w.playerBar)
        return;
    // Both tests are needed. isVisible() catches a drawer that is no longer open but still sliding
    // out, and isOpen() catches an open one whose window is hidden, where isVisible() is false.
    const auto covers = [](const auto* drawer) { return drawer && (drawer->isOpen() || drawer->isVisible()); };
    m_w.playerBar->setFloatingProgressSuppressed(covers(m_w.playlist) || covers(m_w.comment)
                                                 || covers(m_w.notification));
}

bool DrawerHost::overPlayer() const
{
    return m_w.overlay && m_w.overlay->isOpen() && m_w.overlay->page();
}

QWidget* DrawerHost::playlistDrawerHost() const
{
    if (overPlayer())
        return m_w.overlay->page();
    return m_w.central;
}

// setParent() hides the widget, so callers show an open drawer again afterwards. The comparison
// keeps a plain resize, where the host stays the same, from hiding it each time.
void DrawerHost::placeOnHost(QWidget* drawer)
{
    QWidget* host = playlistDrawerHost();
    if (host && drawer->parentWidget() != host)
        drawer->setParent(host);
}

void DrawerHost::syncPlaylistDrawerGeometry()
{
    QWidget* host = playlistDrawerHost();
    if (!host || !m_w.playlist)
        return;
    // Moved first, so that syncToHost() below finds the new parent in place.
    placeOnHost(m_w.playlist);
    if (m_w.scrim) {
        // isHidden() reports only an explicit hide, so a scrim in use is recognised even while its
        // window is not visible.
        if (m_w.scrim->parentWidget() != host) {
            // A new parent hides a widget; a scrim in use stays shown.
            const bool shown = !m_w.scrim->isHidden();
            m_w.scrim->setParent(host);
            if (shown)
                m_w.scrim->show();
        }
        m_w.scrim->setGeometry(QRect(QPoint(0, 0), host->size()));
    }
    m_w.playlist->syncToHost();
    if (m_w.playlist->isOpen()) {
        m_w.playlist->show();
        raisePlaylistDrawerStack();
    }
}

// The scrim goes up first and the drawer second, which leaves the drawer on top; the other way
// round the scrim would cover it.
void DrawerHost::raisePlaylistDrawerStack()
{
    if (!m_w.playlist || !m_w.playlist->isOpen())
        return;
    if (m_w.scrim && m_w.scrim->isVisible())
        m_w.scrim->raise();
    m_w.playlist->raise();
}

void DrawerHost::showPlaylistDrawer()
{
    if (!m_w.playlist)
        return;
    if (m_w.comment && m_w.comment->isOpen())
        closeComment();
    // Read after the comment drawer has given the focus back and before the queue drawer can
    // change parent, so it names the widget the user was in before any drawer opened.
    QWidget* returnTo = m_w.playlist->window()->focusWidget();
    const bool over = overPlayer();
    // Set directly, because the drawer is not open yet and syncFloatingProgress() could still find
    // nothing that covers the line.
    if (m_w.playerBar)
        m_w.playerBar->setFloatingProgressSuppressed(true);
    m_w.playlist->setFullPlayerMode(over);
    syncPlaylistDrawerGeometry();
    if (m_w.scrim) {
        if (m_w.scrim->overPlayerPage != over) {
            m_w.scrim->overPlayerPage = over;
            m_w.scrim->update();
        }
        // Comes after overPlayerPage is updated, since the frosted snapshot is made with a
        // different strength for each host.
        refreshPlaylistDrawerBackdrop();
        // On a quick reopen the fade-out may still be running, and its last step would hide the
        // scrim again. It is stopped before the opacity is set to 0 for the new fade.
        m_w.scrim->stopFade();
        m_w.scrim->opacityEffect()->setOpacity(0.0);
        m_w.scrim->show();
        m_w.scrim->fadeTo(1.0, m_scrimFadeMs, QEasingCurve::OutCubic);
    }
    m_w.playlist->openDrawer();
    if (over && AppearanceSettings::instance()->liquidGlassEnabled())
        startBackdropRefresh();
    raisePlaylistDrawerStack();
    if (m_w.playlist->isOpen())
        m_playlistFocus->enter(returnTo);
}

// Does nothing for a closed drawer, so callers need not test first. The backdrop image and the
// progress line are left alone, because the drawer is still sliding out; onPlaylistDrawerClosed()
// deals with both.
void DrawerHost::hidePlaylistDrawer()
{
    if (!m_w.playlist || !m_w.playlist->isOpen())
        return;
    m_playlistFocus->leave();
    if (m_refreshTimer)
        m_refreshTimer->stop();
    if (PlaylistDrawerScrim* scrim = m_w.scrim) {
        scrim->stopFade();
        if (scrim->isVisible()) {
            // Captures the scrim alone, so the end of the fade does not touch this object.
            scrim->fadeTo(0.0, m_scrimFadeMs, QEasingCurve::InCubic, [scrim] {
                scrim->hide();
                scrim->opacityEffect()->setOpacity(0.0);
            });
        } else {
            scrim->opacityEffect()->setOpacity(0.0);
        }
    }
    m_w.playlist->closeDrawer();
}

void DrawerHost::togglePlaylistPanel()
{
    if (!m_w.playlist)
        return;
    if (m_w.playlist->isOpen())
        hidePlaylistDrawer();
    else
        showPlaylistDrawer();
}

// Repeats the focus and timer steps of hidePlaylistDrawer(), so that a drawer closed by another
// route ends in the same state. The empty image drops the last captured strip.
void DrawerHost::onPlaylistDrawerClosed()
{
    if (m_playlistFocus)
        m_playlistFocus->leave();
    if (m_refreshTimer)
        m_refreshTimer->stop();
    if (m_w.playlist)
        m_w.playlist->setLiquidGlassBackdrop(QImage(), QRect());
    syncFloatingProgress();
}

const QWidget* DrawerHost::glassStopsBelow() const
{
    // Over the now-playing page the drawer covers the page's own controls:
    // its glass shows the page's picture and lyrics, never the control and
    // top bars, which lie above the page's content and below whatever the
    // window places on the page (the scrim and the drawers).
    if (overPlayer()) {
        if (PlayerPageControlBar* controls = m_w.overlay->page()->controlBar(); controls && controls->widget())
            return controls->widget();
    }
    // Reached over the central widget, and over a page that has no control bar to offer. The
    // result is null when there is no scrim.
    return m_w.scrim;
}

// Works in one of two ways: with liquid glass the drawer gets a strip of the host, otherwise the
// scrim gets a frosted picture of the whole host.
void DrawerHost::refreshPlaylistDrawerBackdrop()
{
    QWidget* host = playlistDrawerHost();
    if (!host)
        return;
    auto* appearance = AppearanceSettings::instance();
    if (appearance->liquidGlassEnabled() && m_w.playlist) {
        // Cleared before the capture, so that a paint arriving while it runs still counts for the
        // next tick.
        m_paintedUnderGlass = false;
        // The strip reaches a margin beyond the drawer's left edge. With a host 1200 wide and a
        // drawer of 360, clear is 840 and left is 800, so the region spans x 800 to 1199. With a
        // host of 390, clear is 30, not above the margin of 40, and the strip starts at 0. The
        // corner points are inclusive, hence the - 1.
        const int clear = host->width() - m_w.playlist->width();
        const int left = clear > kLiquidStripMargin ? clear - kLiquidStripMargin : 0;
        const QRect region(QPoint(left, 0), QPoint(host->width() - 1, host->height() - 1));
        const QImage image = LiquidGlass::captureScaled(host, region, glassStopsBelow(), kLiquidCaptureScale);
        // The drawer repaints what changed under it. The scrim's liquid shade
        // owes nothing to the capture (it repaints itself as the look
        // changes): repainting it here would repaint the whole page at every
        // refresh.
        m_w.playlist->setLiquidGlassBackdrop(image, region);
        return;
    }
    // After liquid glass is switched off the drawer keeps its last strip while the progress is
    // above 0; only a refresh made once it has reached 0 drops it.
    if (m_w.playlist && appearance->liquidGlassProgress() <= 0.0)
        m_w.playlist->setLiquidGlassBackdrop(QImage(), QRect());
    if (!m_w.scrim)
        return;
    // Stops below the scrim, so neither the scrim nor the drawer raised above it ends up in the
    // picture.
    const QImage image = LiquidGlass::capture(host, QRect(QPoint(0, 0), host->size()), m_w.scrim);
    m_w.scrim->snapshot =
        PlaylistDrawerScrim::frostedSnapshot(image, host->size(), m_w.scrim->overPlayerPage ? 80 : 48);
    m_w.scrim->update();
}

// A closed drawer needs nothing, as showPlaylistDrawer() reads the setting when it opens. Over the
// central widget the single capture is enough and the timer stays off.
void DrawerHost::onLiquidGlassChanged(bool enabled)
{
    if (!m_w.playlist || !m_w.playlist->isOpen())
        return;
    refreshPlaylistDrawerBackdrop();
    if (!m_refreshTimer)
        return;
    if (enabled && overPlayer())
        startBackdropRefresh();
    else
        m_refreshTimer->stop();
}

void DrawerHost::showCommentDrawerFor(int musicId)
{
    if (!m_w.comment)
        return;
    if (m_w.playlist && m_w.playlist->isOpen())
        hidePlaylistDrawer();
    if (m_w.notification && m_w.notification->isOpen())
        closeNotification();
    // Taken once the drawers it replaces gave the focus back.
    QWidget* returnTo = m_w.comment->window()->focusWidget();
    placeOnHost(m_w.comment);
    m_w.comment->syncToHost();
    // An already open drawer may just have been hidden by the move to another host, so it is shown
    // again before it loads the new track.
    if (m_w.comment->isOpen()) {
        m_w.comment->show();
        m_w.comment->raise();
    }
    m_w.comment->openFor(musicId);
    m_w.comment->show();
    m_w.comment->raise();
    if (m_w.comment->isOpen())
        m_commentFocus->enter(returnTo);
    syncFloatingProgress();
}

// An open drawer closes whatever track it shows; musicId counts only when it opens.
void DrawerHost::toggleCommentDrawer(int musicId)
{
    if (!m_w.comment)
        return;
    if (m_w.comment->isOpen())
        closeComment();
    else
        showCommentDrawerFor(musicId);
}

void DrawerHost::hideCommentDrawer()
{
    if (m_w.comment && m_w.comment->isOpen())
        closeComment();
}

void DrawerHost::syncCommentDrawerGeometry()
{
    if (!m_w.comment || !playlistDrawerHost())
        return;
    placeOnHost(m_w.comment);
    m_w.comment->syncToHost();
    if (m_w.comment->isOpen()) {
        m_w.comment->show();
        m_w.comment->raise();
    }
}

void DrawerHost::toggleNotificationDrawer()
{
    if (!m_w.notification)
        return;
    // Tested before the sign-in, so that a drawer still open after a sign-out can be closed.
    if (m_w.notification->isOpen()) {
        closeNotification();
        return;
    }
    // With no signedIn callback set, the drawer opens without the check.
    if (signedIn && !signedIn()) {
        if (notifySignInNeeded)
            notifySignInNeeded();
        return;
    }
    if (m_w.playlist && m_w.playlist->isOpen())
        hidePlaylistDrawer();
    hideCommentDrawer();
    QWidget* returnTo = m_w.notification->window()->focusWidget();
    // Puts the closed drawer on the current host and in position before it slides in; the sync
    // shows it only if it is already open.
    syncNotificationDrawerGeometry();
    m_w.notification->openDrawer();
    m_w.notification->raise();
    if (m_w.notification->isOpen())
        m_notificationFocus->enter(returnTo);
    syncFloatingProgress();
}

void DrawerHost::hideNotificationDrawer()
{
    if (m_w.notification && m_w.notification->isOpen())
        closeNotification();
}

void DrawerHost::syncNotificationDrawerGeometry()
{
    if (!m_w.notification || !playlistDrawerHost())
        return;
    placeOnHost(m_w.notification);
    m_w.notification->syncToHost();
    if (m_w.notification->isOpen()) {
        m_w.notification->show();
        m_w.notification->raise();
    }
}

// Also serves when the host changes without a resize, as in onPlayerPageClosed(). That is why the
// player mode and the scrim's flag are worked out again, both before the refresh that depends on
// them.
void DrawerHost::syncAfterResize()
{
    if (m_w.playlist && m_w.playlist->isOpen()) {
        const bool over = overPlayer();
        m_w.playlist->setFullPlayerMode(over);
        syncPlaylistDrawerGeometry();
        if (m_w.scrim && m_w.scrim->overPlayerPage != over) {
            m_w.scrim->overPlayerPage = over;
            m_w.scrim->update();
        }
        refreshPlaylistDrawerBackdrop();
    }
    if (m_w.comment && m_w.comment->isOpen())
        syncCommentDrawerGeometry();
    if (m_w.notification && m_w.notification->isOpen())
        syncNotificationDrawerGeometry();
}

// The notification drawer is left open on purpose; onPlayerPageShown() raises it above the page.
void DrawerHost::onPlayerPageOpening()
{
    hidePlaylistDrawer();
    hideCommentDrawer();
}

void DrawerHost::onPlayerPageShown()
{
    // Raised where it is, above the page: moved onto the page now, it would
    // end up under the parts the page lays out (and raises) once more right
    // after it shows. The next geometry sync moves it onto the page.
    if (m_w.notification && m_w.notification->isOpen()) {
        m_w.notification->show();
        m_w.notification->raise();
        // It keeps the keyboard over the page that came in beneath it.
        m_notificationFocus->bringToTop();
    }
}

void DrawerHost::onPlayerPageClosing()
{
    hideCommentDrawer();
    hidePlaylistDrawer();
    hideNotificationDrawer();
}

void DrawerHost::onPlayerPageClosed()
{
    // Relies on the overlay no longer reporting itself open: only then does playlistDrawerHost()
    // name the central widget and the open drawers move back to it.
    syncAfterResize();
    syncFloatingProgress();
}

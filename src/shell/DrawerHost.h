#pragma once

#include "app/WidgetOnScreen.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CommentPanel;
class FocusScope;
class NotificationPanel;
class PlayerBar;
class PlayerEngine;
class PlayerPageOverlay;
class PlaylistDrawerScrim;
class PlaylistPanel;
class QTimer;
class QWidget;

// Places the three right-hand drawers (play queue, comments, notifications)
// on their host (the now-playing page while it is open, else the central
// widget), keeps them in step with the window, makes them exclude each other
// and fades the scrim behind the play-queue drawer, whose glass backdrop it
// keeps fresh while the drawer is on screen (not while the window is
// minimised or hidden). While open, each drawer keeps the keyboard to itself
// (Escape closes it and the focus goes back where it was). The drawers slide
// themselves. GUI thread only.
class DrawerHost : public QObject
{
    Q_OBJECT
public:
    static constexpr int kScrimFadeMs = 250;
    static constexpr int kRefreshIntervalMs = 80;
    static constexpr int kLiquidStripMargin = 40;
    // Image pixels per logical pixel of the strip the queue drawer's glass
    // refracts: the glass tints and bends it, so half is enough, and each
    // refresh paints a quarter of the pixels.
    static constexpr double kLiquidCaptureScale = 0.5;

    struct Widgets
    {
        QWidget* central = nullptr;
        PlaylistPanel* playlist = nullptr;
        CommentPanel* comment = nullptr;
        NotificationPanel* notification = nullptr;
        PlaylistDrawerScrim* scrim = nullptr;
        PlayerBar* playerBar = nullptr;
        PlayerEngine* engine = nullptr;
        PlayerPageOverlay* overlay = nullptr;
    };

    explicit DrawerHost(const Widgets& widgets, QObject* parent = nullptr);

    // Whether a sign-in exists; the notification drawer opens only then.
    std::function<bool()> signedIn;
    // Tells a signed-out user why the notification drawer stays closed.
    std::function<void()> notifySignInNeeded;

    void setScrimFadeMs(int ms) { m_scrimFadeMs = qMax(0, ms); }

    QWidget* playlistDrawerHost() const;
    void syncPlaylistDrawerGeometry();
    void raisePlaylistDrawerStack();
    void showPlaylistDrawer();
    void hidePlaylistDrawer();
    void togglePlaylistPanel();

    void showCommentDrawerFor(int musicId);
    void toggleCommentDrawer(int musicId);
    void hideCommentDrawer();
    void syncCommentDrawerGeometry();

    void toggleNotificationDrawer();
    void hideNotificationDrawer();
    void syncNotificationDrawerGeometry();

    // The drawer's glass backdrop and the scrim's blurred snapshot.
    void refreshPlaylistDrawerBackdrop();
    // Liquid glass was switched on or off.
    void onLiquidGlassChanged(bool enabled);
    // The play-queue drawer reported that it closed.
    void onPlaylistDrawerClosed();
    // The window was resized.
    void syncAfterResize();

    // The now-playing page is about to slide in: the queue and comment
    // drawers close.
    void onPlayerPageOpening();
    // The page is shown: an open notification drawer stays above it.
    void onPlayerPageShown();
    // The page is about to slide out: every drawer closes with it, as none of
    // them would be left on a hidden page.
    void onPlayerPageClosing();
    // The page has slid out: a drawer opened during the slide (it went onto
    // the page) moves back to the central widget.
    void onPlayerPageClosed();

    QTimer* refreshTimer() const { return m_refreshTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The open play-queue drawer over the now-playing page with liquid glass:
    // what lies behind it moves, so its glass is refreshed while on screen.
    bool backdropRefreshWanted() const;
    void startBackdropRefresh();
    bool overPlayer() const;
    // The lowest child of the host that the drawer's glass leaves out, with
    // everything above it.
    const QWidget* glassStopsBelow() const;
    // The player bar's progress line lives in the window, above the drawers'
    // host: it stays away while any drawer is open or still sliding out.
    void syncFloatingProgress();
    void placeOnHost(QWidget* drawer);

    Widgets m_w;
    // Closes the comment (notification) drawer; its layer gives the focus
    // back first.
    void closeComment();
    void closeNotification();

    FocusScope* m_playlistFocus = nullptr;
    FocusScope* m_commentFocus = nullptr;
    FocusScope* m_notificationFocus = nullptr;
    QTimer* m_refreshTimer = nullptr;
    WidgetOnScreen m_playlistOnScreen;
    // Something was painted under the drawer's glass since its last capture.
    bool m_paintedUnderGlass = true;
    int m_scrimFadeMs = kScrimFadeMs;
};

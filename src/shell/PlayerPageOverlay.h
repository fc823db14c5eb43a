#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class FocusScope;
class PlayerBar;
class PlayerPage;
class QWidget;

// Slides the now-playing page up over the window's content and back down.
// The page lives on the central widget at its full size: hidden while
// closed; while open it covers the whole central widget and the player bar
// is hidden, and the keyboard stays on the page (Escape closes it; the focus
// goes back where it was). GUI thread only.
class PlayerPageOverlay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSlideMs = 250;

    PlayerPageOverlay(QWidget* window, QWidget* central, QWidget* middle, PlayerPage* page, PlayerBar* bar,
                      QObject* parent = nullptr);

    // The window background at a size, for the page's underlay; a null pixmap
    // lets the page render the host itself.
    std::function<QPixmap(const QSize&)> backdropForSize;
    void setSlideMs(int ms) { m_slideMs = qMax(0, ms); }

    bool isOpen() const { return m_open; }
    PlayerPage* page() const { return m_page; }
    void open();
    void close();
    // QRect(0, 0, central widget size), or the window's size without one.
    QRect overlayGeometry() const;
    // Keeps the page at its host's full size after a resize.
    void syncGeometry();

Q_SIGNALS:
    // Before the page opens or closes: the drawers close.
    void aboutToOpen();
    void aboutToClose();
    // The page is shown and raised, its slide about to start.
    void shown();
    // The closing slide ended and the player bar is back.
    void closed();

private:
    QWidget* host() const;

    QWidget* m_window;
    QPointer<QWidget> m_central;
    QPointer<QWidget> m_middle;
    QPointer<PlayerPage> m_page;
    QPointer<PlayerBar> m_bar;
    FocusScope* m_focus = nullptr;
    bool m_open = false;
    int m_slideMs = kSlideMs;
};

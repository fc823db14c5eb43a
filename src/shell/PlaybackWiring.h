#pragma once

#include <QObject>
#include <QString>

class MainWindow;
class PageRegistry;

// Wires playback to what shows and controls it: the play road's signals to
// the player bar, the now-playing page, the song pages and the queue drawer;
// the bar's and the page's controls to the window's playback operations; the
// engine to the lyrics views, and the desktop lyrics window's controls back
// to the window. It holds only the window and the page registry and calls
// the window's public operations. GUI thread only.
class PlaybackWiring : public QObject
{
    Q_OBJECT
public:
    PlaybackWiring(MainWindow* window, PageRegistry* pages, QObject* parent = nullptr);

    // Each once, in this order, while the window builds its widgets: the
    // play road's signals before the last track is restored, the controls
    // with the other views' connections, the desktop lyrics once its window
    // exists.
    void connectPlayRoad();
    void connectControls();
    void connectDesktopLyrics();

private:
    // The controls the player bar and the now-playing page share: the queue
    // drawer, the desktop lyrics, previous, next, play/pause, seek and the
    // play mode.
    template <class View>
    void connectTransport(View* view);

    MainWindow* m_window;
    PageRegistry* m_pages;
    QString m_desktopLrcTrackKey; // the track the desktop lyrics window was last reset for
};

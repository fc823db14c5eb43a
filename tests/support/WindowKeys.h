#pragma once

#include <QList>
#include <QString>

#include <memory>

class FakeMusicService;
class MainWindow;
class QWidget;

// The main window driven from the keyboard, for tests.
class WindowKeys
{
public:
    WindowKeys() = delete;

    // A new main window, signed in, against `service` (reset first): song
    // searches answer with no playlists and no artists, and page switches
    // take no time.
    static std::unique_ptr<MainWindow> signedInWindow(FakeMusicService& service);

    // Shows the settings page at its tab `tab`; true once the switch is over.
    static bool openSettingsTab(MainWindow& window, int tab);

    // Serves `count` songs (ids 101 on, titles "Song 1" on) for a song search,
    // types `query` into the title bar's search field and presses Enter.
    // True once the search page shows the songs and the page switch is over.
    static bool search(MainWindow& window, FakeMusicService& service, const QString& query, int count);

    // Presses Tab (Backtab when `back`) on whatever holds the focus, up to
    // `limit` times, until the focus comes back to where it started. The
    // stops passed, the starting one first; empty when the focus never came
    // back or was lost.
    static QList<QWidget*> tabRound(QWidget& window, bool back = false, int limit = 400);

    // The number of Tabs from the focus to `target`, or -1 when it is not
    // reached within `limit`.
    static int tabsTo(QWidget& window, const QWidget* target, int limit = 400);
};

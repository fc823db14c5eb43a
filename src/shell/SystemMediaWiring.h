#pragma once

#include <QObject>
#include <QString>

class MainWindow;
class RoomFollower;
class SystemMediaController;

// The system's now-playing controls for the main window: it creates the
// SystemMediaController, routes its commands (play, pause, next, seek, loop
// status, shuffle, volume, raise, quit) to the window's playback operations
// or, while a listen-together room is active, to the room, and tells it what
// plays: the room's entry and state in a room, else the local queue's. GUI
// thread only.
class SystemMediaWiring : public QObject
{
    Q_OBJECT
public:
    // The window's engine and play road exist; the controller is created here.
    SystemMediaWiring(MainWindow* window, RoomFollower* room, QObject* parent = nullptr);

    // Tells the controller the capabilities, loop and shuffle state, volume,
    // play state and metadata of what plays now.
    void refresh();

    // The play modes the system's loop status and shuffle commands ask for:
    // the local queue's ("list", "single", "random") from the current one,
    // and the room's repeat mode.
    static QString localModeForLoopStatus(const QString& status, const QString& current);
    static QString roomModeForLoopStatus(const QString& status);
    static QString localModeForShuffle(bool shuffle, const QString& current);
    static QString roomModeForShuffle(bool shuffle);

private:
    void applyMode(const QString& localMode, const QString& roomMode);

    MainWindow* m_window;
    RoomFollower* m_room;
    SystemMediaController* m_controller;
};

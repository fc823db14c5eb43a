#pragma once

#include "app/ReplyGeneration.h"
#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class MainWindow;
class McpBridge;
class TogetherRoomClient;

// What the assistant's tools may do in the main window: the bodies of the
// tool bridge's sixteen hooks, each a call of the window's public
// operations. It holds only the window (and the window's listen-together
// client, to tell whether a list goes to a room). A hook whose target page
// or bar is missing does nothing and answers its neutral value.
//
// An artist search carries a generation: only the latest request opens its
// page, and one answered after a later request changes nothing. GUI thread
// only.
class McpWindowHooks : public QObject
{
    Q_OBJECT
public:
    McpWindowHooks(MainWindow* window, TogetherRoomClient* room, QObject* parent = nullptr);

    // Fills every hook of `bridge` with a call into this object.
    void install(McpBridge& bridge);

    // In a room the list goes to the room; otherwise it replaces the play
    // queue and the entry at `index` plays when the list has one. False when
    // the queue refused the replacement: nothing changed and nothing plays.
    bool playTrackList(const QList<MusicInfo>& tracks, int index);
    // False while nobody is signed in.
    bool isFavorite(int musicId) const;
    void favoritesChanged();
    // Keys matched exactly; anything else does nothing.
    void openPage(const QString& pageKey);
    QString audioQuality() const;
    bool setAudioQuality(const QString& qualityKey);
    // The stored choice, not what the lyrics window shows.
    bool desktopLyricsVisible() const;
    void openPlaylistPage(int playlistId);
    // Returns at once; the page opens when the search answers.
    void openArtistPage(const QString& artistName);

    ReplyGeneration::Ticket artistGeneration() const { return m_artistSearches.current(); }

private:
    MainWindow* m_window;
    QPointer<TogetherRoomClient> m_room;
    ReplyGeneration m_artistSearches;
};

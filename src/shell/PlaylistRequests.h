#pragma once

#include "service/MusicInfo.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class AddToPlaylistOpener;
class ApiClient;
class QDialog;
class QWidget;

// The window's playlist dialogs: creating an online playlist (asked by name),
// adding tracks to a playlist (one overlay at a time) and the entries of the
// four playlist imports, each only for a signed-in user.
class PlaylistRequests : public QObject
{
    Q_OBJECT
public:
    enum class ImportSource { Netease, Qq, Kugou, Qishui };
    Q_ENUM(ImportSource)

    // Builds the import dialog of a service with the window's client; the
    // dialog reports through `completed` (added, total, failed, into the
    // favourites). The default builds the four import dialogs.
    using ImportDialogFactory = std::function<QDialog*(
        ImportSource source, ApiClient* api, QWidget* parent,
        std::function<void(int added, int total, int failed, bool toFavorites)> completed)>;

    // `host` is the widget the overlay covers (the window's central widget).
    PlaylistRequests(ApiClient* api, QWidget* window, QWidget* host, QObject* parent = nullptr);

    // Asks the name modally; the default runs LineInputDialog. Tests replace it.
    std::function<QString(QWidget* parent)> askPlaylistName;
    ImportDialogFactory importDialogFactory;

    void createPlaylist();
    void showAddToPlaylistDialog(const MusicInfo& track);
    void showAddToPlaylistDialogForSongs(const QList<MusicInfo>& tracks);
    void requestImport(ImportSource source);
    void onImportCompleted(int added, int total, int failed, bool toFavorites);

    AddToPlaylistOpener* opener() const { return m_opener; }

Q_SIGNALS:
    // The sidebar reloads its playlists.
    void playlistsChanged();
    void favoritesChanged();
    // type as Toast::Type; 3000 ms.
    void toastRequested(const QString& text, int type);

private:
    static bool signedIn();

    QPointer<ApiClient> m_api;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_host;
    AddToPlaylistOpener* m_opener;
};

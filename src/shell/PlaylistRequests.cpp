/*
 * Runs the playlist dialogs and turns their results into signals, so the code that shows
 * playlists, favourites and toasts stays outside. Creating a playlist goes from the name question
 * to the client and, on success, to playlistsChanged(); an import goes from the sign-in test
 * through the dialog factory to onImportCompleted(). The name question and the factory are
 * replaceable functions with defaults set in the constructor. Client, window and host are
 * QPointers, because they can go away while a dialog or request is pending.
 */
#include "shell/PlaylistRequests.h"

#include "app/ModalRun.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/AddToPlaylistOpener.h"
#include "pages/library/KugouImportDialog.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/NeteaseImportDialog.h"
#include "pages/library/QishuiImportDialog.h"
#include "pages/library/QqImportDialog.h"
#include "service/ApiClient.h"

#include <QDebug>
#include <QDialog>

PlaylistRequests::PlaylistRequests(ApiClient* api, QWidget* window, QWidget* host, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_window(window)
    , m_host(host)
    , m_opener(new AddToPlaylistOpener(this))
{
    connect(m_opener, &AddToPlaylistOpener::playlistsChanged, this, &PlaylistRequests::playlistsChanged);
    // An empty result stands for a cancelled dialog; createPlaylist() treats it like a blank name.
    askPlaylistName = [](QWidget* parent) {
        auto* dialog = new LineInputDialog(parent, I18n::text("createPlaylist"), I18n::text("playlistName"),
                                           I18n::text("newPlaylist"), QString(), I18n::text("create"), false);
        return ModalRun::exec(dialog) == QDialog::Accepted ? dialog->value() : QString();
    };
    importDialogFactory = [](ImportSource source, ApiClient* api, QWidget* parent,
                             std::function<void(int, int, int, bool)> completed) -> QDialog* {
        ExternalImportDialog* dialog = nullptr;
        switch (source) {
        case ImportSource::Netease:
            dialog = new NeteaseImportDialog(api, parent);
            break;
        case ImportSource::Qq:
            dialog = new QqImportDialog(api, parent);
            break;
        case ImportSource::Kugou:
            dialog = new KugouImportDialog(api, parent);
            break;
        case ImportSource::Qishui:
            dialog = new QishuiImportDialog(api, parent);
            break;
        }
        // The dialog is the connection's context, so the callback lives no longer than the dialog.
        if (dialog && completed)
            QObject::connect(dialog, &ExternalImportDialog::importCompleted, dialog, std::move(completed));
        return dialog;
    };
}

// Read afresh at each call, so signing in or out counts at once; a non-empty token is the whole
// test.
bool PlaylistRequests::signedIn()
{
    return !UserManager::instance()->token().isEmpty();
}

void PlaylistRequests::createPlaylist()
{
    if (!m_api || !signedIn())
        return;
    const QString name = askPlaylistName(m_window).trimmed();
    // The name was trimmed, so one of spaces alone also ends here. The client is tested again
    // because it may have been destroyed while the question was open.
    if (name.isEmpty() || !m_api)
        return;
    // The reply can arrive after this object is gone, and the callback has no context object to
    // cancel it, so it checks a QPointer first. A failure is only logged and emits nothing.
    QPointer<PlaylistRequests> self(this);
    m_api->createPlaylist(name, QString(), [self](bool ok, const QString& message, const QVariantMap&) {
        if (!self)
            return;
        if (!ok) {
            qDebug() << "[歌单] 创建失败:" << message;
            return;
        }
        emit self->playlistsChanged();
    });
}

void PlaylistRequests::showAddToPlaylistDialog(const MusicInfo& track)
{
    if (m_host)
        m_opener->open(track, m_api, m_host);
}

void PlaylistRequests::showAddToPlaylistDialogForSongs(const QList<MusicInfo>& tracks)
{
    if (m_host && !tracks.isEmpty())
        m_opener->open(tracks, m_api, m_host);
}

void PlaylistRequests::requestImport(ImportSource source)
{
    // Tested first, so a signed-out user gets a toast here, whereas createPlaylist() returns
    // silently.
    if (!signedIn()) {
        emit toastRequested(I18n::text("loginRequired"), 1);
        return;
    }
    if (!importDialogFactory || !m_api)
        return;
    QPointer<PlaylistRequests> self(this);
    QDialog* dialog = importDialogFactory(source, m_api, m_window,
                                          [self](int added, int total, int failed, bool toFavorites) {
                                              if (self)
                                                  self->onImportCompleted(added, total, failed, toFavorites);
                                          });
    if (!dialog)
        return;
    ModalRun::exec(dialog);
}

// Reports every finished import as a playlist change, and as a favourites change only when the
// tracks went there. `total` picks the plural form; the arg() calls then fill the lowest remaining
// marker in turn, so 8 added of 10 with 2 failed gives 8, 10, 2.
void PlaylistRequests::onImportCompleted(int added, int total, int failed, bool toFavorites)
{
    emit playlistsChanged();
    if (toFavorites)
        emit favoritesChanged();
    emit toastRequested(
        I18n::instance()->trCount(QStringLiteral("importSuccess"), total).arg(added).arg(total).arg(failed), 0);
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class ApiClient;
class TogetherRoomClient;

// The window's two deep-link handlers: the browser's sign-on return and
// listen-together room links. A sign-on hand-over is claimed only while a
// sign-on started by this client is pending, and replaces a signed-in
// session only when the user agrees. A room web link is taken only from the
// service's own host, and a room link that would leave the room the user is
// in asks first, one question at a time. A room link while signed out waits
// for the next sign-in, unless the user closes the sign-in it opened.
// GUI thread.
class DeepLinkHandler : public QObject
{
    Q_OBJECT
public:
    // What the handler asks of the window; unset hooks do nothing (a
    // question unanswered counts as no).
    struct Hooks
    {
        std::function<void()> raiseWindow;
        std::function<void()> openSignIn;           // modal sign-in dialog
        std::function<void()> acceptSignInDialogs;  // close open sign-in dialogs as accepted
        // Asks a yes/no question without waiting for it: `answer` runs once,
        // later or at once, or never when the question went away unanswered.
        std::function<void(const QString& title, const QString& question, std::function<void(bool yes)> answer)>
            confirm;
    };

    DeepLinkHandler(ApiClient* api, TogetherRoomClient* room, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    void handleSsoCallback(const QUrl& url);
    void handleTogetherLink(const QUrl& url);

    // The room id of a room link as the rules read it; empty when the link
    // is none. `serviceHost` is the host a web link must come from.
    static QString togetherRoomCode(const QUrl& url, const QString& serviceHost);

    QString pendingTogetherRoomId() const { return m_pendingRoomId; }
    // The sign-in asked for by a room link was closed while signed out: the
    // link is dropped, and a later sign-in joins nothing.
    void dropPendingRoom();
    // Signed in: the pending room, if any, is joined on the next turn of the
    // event loop, once.
    void onSignedIn();

Q_SIGNALS:
    // type as Toast::Type (0 success, 1 error, 2 info); always 3000 ms.
    void toastRequested(const QString& text, int type);

private:
    static bool signedIn();
    // `then` runs with the answer, only while the handler exists.
    void ask(const QString& title, const QString& question, std::function<void(bool yes)> then);
    void claimSso(const QString& handoff, const QString& tokenBefore);
    void joinRoom(const QString& roomId);
    // Joins `roomId`, asking first when that leaves another room.
    void joinAskingToLeave(const QString& roomId);

    QPointer<ApiClient> m_api;
    TogetherRoomClient* m_room;
    Hooks m_hooks;
    QString m_pendingRoomId;
    // One leave-room question at a time: links that come while it is open
    // change the room its yes joins.
    bool m_leaveQuestionOpen = false;
    QString m_leaveTarget;
};

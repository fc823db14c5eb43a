/*
 * Turns two kinds of link into actions: a sign-on link into a claim and a stored login, a room
 * link into a join. handleSsoCallback checks the link and may ask the user before claimSso, whose
 * reply is checked against the current session before it is stored. handleTogetherLink reads a
 * room id and either goes on to joinAskingToLeave or keeps the id in m_pendingRoomId, which
 * onSignedIn uses and dropPendingRoom discards. Answers and replies may come later, so they pass
 * through a QPointer to the handler.
 */
#include "shell/DeepLinkHandler.h"

#include "account/PendingSsoSignOn.h"
#include "app/ApiBase.h"
#include "app/DeepLink.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"

#include <QDebug>
#include <QTimer>
#include <QUrlQuery>

#include <utility>

namespace {

enum ToastType { Success = 0, Error = 1, Info = 2 };

} // namespace

// The ApiClient is held by a QPointer and may go first; the room client is a raw pointer and must
// outlive the handler's use of it.
DeepLinkHandler::DeepLinkHandler(ApiClient* api, TogetherRoomClient* room, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_room(room)
{
}

bool DeepLinkHandler::signedIn()
{
    return !UserManager::instance()->token().isEmpty();
}

void DeepLinkHandler::ask(const QString& title, const QString& question, std::function<void(bool yes)> then)
{
    if (!m_hooks.confirm) {
        then(false);
        return;
    }
    // The callers' callbacks capture a plain this, so the check that the handler still exists is
    // made here for them.
    QPointer<DeepLinkHandler> self(this);
    m_hooks.confirm(title, question, [self, then = std::move(then)](bool yes) {
        if (self)
            then(yes);
    });
}

void DeepLinkHandler::handleSsoCallback(const QUrl& url)
{
    if (!DeepLink::isSsoLink(url, true))
        return;
    const QString handoff = QUrlQuery(url).queryItemValue(QStringLiteral("handoff"), QUrl::FullyDecoded);
    if (handoff.isEmpty()) {
        emit toastRequested(I18n::text("ssoHandoffMissing"), Error);
        return;
    }
    if (!m_api) {
        emit toastRequested(I18n::text("ssoServiceUnavailable"), Error);
        return;
    }
    // Only a sign-on this client started (and not long ago) may come back:
    // any web page can open such a link.
    if (!PendingSsoSignOn::isPending()) {
        qWarning("[MainWindow] 未发起的登录交接，已忽略");
        emit toastRequested(I18n::text("ssoNotPending"), Error);
        return;
    }
    // Taken before the question, so that claimSso can tell the session the user agreed to replace
    // from one that began later.
    const QString tokenBefore = UserManager::instance()->token();
    if (tokenBefore.isEmpty()) {
        claimSso(handoff, tokenBefore);
        return;
    }
    ask(I18n::text("login"), I18n::text("ssoReplaceAsk"), [this, handoff, tokenBefore](bool yes) {
        if (yes) {
            claimSso(handoff, tokenBefore);
            return;
        }
        PendingSsoSignOn::clear();
        emit toastRequested(I18n::text("ssoKeptCurrent"), Info);
    });
}

void DeepLinkHandler::claimSso(const QString& handoff, const QString& tokenBefore)
{
    // Checked again, because the client may have gone while the question was open.
    if (!m_api) {
        emit toastRequested(I18n::text("ssoServiceUnavailable"), Error);
        return;
    }
    PendingSsoSignOn::take();
    const bool replaceAllowed = !tokenBefore.isEmpty();
    QPointer<DeepLinkHandler> self(this);
    m_api->claimSso(handoff, [self, replaceAllowed, tokenBefore](bool ok, const QString& message,
                                                               const QString& token, const QVariantMap& user,
                                                               const QString& idToken) {
        if (!self)
            return;
        if (!ok || token.isEmpty() || user.isEmpty()) {
            emit self->toastRequested(message.isEmpty() ? I18n::text("ssoHandoffFailed") : message, Error);
            return;
        }
        // Someone signed in while the claim ran: that session is not replaced unasked.
        const QString tokenNow = UserManager::instance()->token();
        // A yes covers only the session it was given for. With "A" before and "A" now the login is
        // replaced; with "A" or nothing before and "B" now, "B" stays. If the user has signed out
        // meanwhile, the new login is stored.
        if (!tokenNow.isEmpty() && !(replaceAllowed && tokenNow == tokenBefore)) {
            emit self->toastRequested(I18n::text("ssoKeptCurrent"), Info);
            return;
        }
        UserManager::instance()->setLoginInfo(token, user, idToken);
        if (self->m_hooks.acceptSignInDialogs)
            self->m_hooks.acceptSignInDialogs();
        if (self->m_hooks.raiseWindow)
            self->m_hooks.raiseWindow();
        emit self->toastRequested(I18n::text("ssoSignedIn"), Success);
    });
}

QString DeepLinkHandler::togetherRoomCode(const QUrl& url, const QString& serviceHost)
{
    if (!url.isValid())
        return QString();
    QString path = url.path(QUrl::FullyDecoded);
    // Without this, the last section of "/together/abc/" would be empty instead of "abc". A bare
    // "/together/" becomes "/together", fails the prefix test below and gives no id.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QString id;
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String(DeepLink::kScheme), Qt::CaseInsensitive) == 0
        && url.host(QUrl::FullyDecoded).compare(QLatin1String("together"), Qt::CaseInsensitive) == 0) {
        // In the program's own scheme "together" is the host, so the id is the first path section:
        // "/abc/x" gives "abc".
        id = path.section(QLatin1Char('/'), 1, 1);
    } else if ((scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                || scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0)
               && path.startsWith(QLatin1String("/together/"))
               && !serviceHost.isEmpty()
               && url.host(QUrl::FullyDecoded).compare(serviceHost, Qt::CaseInsensitive) == 0) {
        id = path.section(QLatin1Char('/'), -1);
    }
    return id.trimmed();
}

void DeepLinkHandler::handleTogetherLink(const QUrl& url)
{
    const QString serviceHost = QUrl(Theme::apiBase()).host(QUrl::FullyDecoded);
    const QString id = togetherRoomCode(url, serviceHost);
    if (id.isEmpty()) {
        emit toastRequested(I18n::text("togetherLinkInvalid"), Error);
        return;
    }
    if (m_hooks.raiseWindow)
        m_hooks.raiseWindow();
    if (!signedIn()) {
        // Stored before the dialog opens, since openSignIn is modal and the sign-in may finish
        // before it returns. A later link replaces the id.
        m_pendingRoomId = id;
        emit toastRequested(I18n::text("togetherSignInToJoin"), Info);
        if (m_hooks.openSignIn)
            m_hooks.openSignIn();
        return;
    }
    // An id left from an earlier link must not be joined at some later sign-in.
    m_pendingRoomId.clear();
    joinAskingToLeave(id);
}

void DeepLinkHandler::joinAskingToLeave(const QString& roomId)
{
    // A link from outside does not take the user out of another room unasked.
    if (!m_room || m_room->roomId().isEmpty() || m_room->roomId() == roomId) {
        joinRoom(roomId);
        return;
    }
    m_leaveTarget = roomId;
    if (m_leaveQuestionOpen)
        return;
    // Set before asking, because ask answers at once when no confirm hook is set; set afterwards,
    // the flag would stay on and block later questions.
    m_leaveQuestionOpen = true;
    ask(I18n::text("togetherLeaveTip"), I18n::text("togetherLeaveToJoinAsk"), [this](bool yes) {
        m_leaveQuestionOpen = false;
        const QString target = std::exchange(m_leaveTarget, QString());
        if (yes && !target.isEmpty())
            joinRoom(target);
    });
}

void DeepLinkHandler::dropPendingRoom()
{
    // After a successful sign-in the id is left for onSignedIn.
    if (!signedIn())
        m_pendingRoomId.clear();
}

void DeepLinkHandler::onSignedIn()
{
    if (m_pendingRoomId.isEmpty() || !signedIn())
        return;
    const QString id = m_pendingRoomId;
    // Cleared before the join is queued, so a second call finds nothing to join. The zero timer
    // lets the code that reported the sign-in return first.
    m_pendingRoomId.clear();
    QPointer<DeepLinkHandler> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (self)
            self->joinAskingToLeave(id);
    });
}

void DeepLinkHandler::joinRoom(const QString& roomId)
{
    if (m_room)
        m_room->joinRoom(roomId);
}

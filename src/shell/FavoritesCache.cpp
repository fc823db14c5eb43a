/*
 * Keeps a local list of favourite ids in step with the service through asynchronous requests. The
 * list changes only after the service has confirmed a toggle or a removal, or when reload() clears
 * and refills it. Requests that alter or reload the list carry the session ticket and token they
 * started with, and their answers are checked against the current ones before they touch the ids.
 * A batch is a chain in which each answer starts the next removal, and its end triggers a reload.
 * Results leave as signals, and the reply handlers hold a QPointer so that an answer outliving the
 * cache does nothing.
 */
#include "shell/FavoritesCache.h"

#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"

#include <QDebug>
#include <QPointer>

namespace {

// Also takes a pointer, through its conversion to bool. For the token, the log gets only whether
// there is one.
const char* yesNo(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Shared by the reply handlers of one batch, which keep it alive between requests. The targets are
// fixed at the start, so later changes to the cache do not shift the index.
struct FavoritesCache::Batch
{
    QList<int> targets;
    int succeeded = 0;
    int failed = 0;
    ReplyGeneration::Ticket session = 0;
    QString token;
};

FavoritesCache::FavoritesCache(ApiClient* api, QObject* parent)
    : QObject(parent)
    , m_api(api)
{
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &FavoritesCache::sessionChanged);
}

QString FavoritesCache::currentToken()
{
    return UserManager::instance()->token();
}

// The ticket catches a sign-out and sign-in that end with an equal token; the token catches a
// change whose loginStateChanged has not been handled yet.
bool FavoritesCache::sessionOver(ReplyGeneration::Ticket session, const QString& token) const
{
    return !m_sessions.isCurrent(session) || token != currentToken();
}

// Only makes the earlier tickets stale. The ids stay as they are until reload() clears them.
void FavoritesCache::sessionChanged()
{
    m_sessions.next();
}

void FavoritesCache::toggle(int musicId)
{
    qDebug() << "[收藏] 切换收藏, musicId =" << musicId;
    qDebug() << "[收藏] m_apiClient =" << yesNo(m_api) << ", 登录状态 =" << yesNo(!currentToken().isEmpty());
    if (musicId <= 0 || !m_api)
        return;
    // The direction is settled once and travels with the request, so the answer applies what was
    // asked even if the cache has changed in between.
    const bool favorite = m_ids.contains(musicId);
    qDebug() << "[收藏] 当前收藏状态 =" << yesNo(favorite);
    const bool adding = !favorite;
    if (adding)
        qDebug() << "[收藏] 正在添加收藏, musicId =" << musicId;
    else
        qDebug() << "[收藏] 正在取消收藏, musicId =" << musicId;

    QPointer<FavoritesCache> self(this);
    const ReplyGeneration::Ticket session = m_sessions.current();
    const QString token = currentToken();
    auto answer = [self, musicId, adding, session, token](bool ok, const QString& message) {
        if (!self)
            return;
        qDebug() << (adding ? "[收藏] 添加收藏响应" : "[收藏] 取消收藏响应") << "ok =" << yesNo(ok)
                 << ", message =" << message;
        // Comes before the failure branch, so that a failed request of an earlier session raises
        // no toast either.
        if (self->sessionOver(session, token)) {
            qDebug() << "[收藏] 会话已变更，忽略响应, musicId =" << musicId;
            return;
        }
        if (!ok) {
            emit self->toastRequested(I18n::text(adding ? "favoriteFailed" : "cancelFavoriteFailed") + QStringLiteral(": ")
                                          + message,
                                      1);
            return;
        }
        if (adding) {
            // A reload or a second toggle may have added the id while this request was under way;
            // the list must hold it once.
            if (!self->m_ids.contains(musicId))
                self->m_ids.append(musicId);
        } else {
            self->m_ids.removeAll(musicId);
        }
        emit self->favoriteToggled(musicId, adding);
        emit self->toastRequested(I18n::text(adding ? "favoriteSuccess" : "cancelFavoriteSuccess"), 0);
        qDebug() << (adding ? "[收藏] 已加入缓存并更新UI" : "[收藏] 已从缓存移除并更新UI");
    };
    if (adding)
        m_api->addFavorite(musicId, answer);
    else
        m_api->removeFavorite(musicId, answer);
}

// The count is passed on and not stored. A failed request emits nothing, and an answer without the
// field counts as 0.
void FavoritesCache::fetchFavoriteCount(int musicId)
{
    if (musicId <= 0 || !m_api)
        return;
    QPointer<FavoritesCache> self(this);
    m_api->fetchMusicInfo(musicId, [self, musicId](bool ok, const QVariantMap& track) {
        if (self && ok)
            emit self->favoriteCountFetched(musicId, track.value(QStringLiteral("favoriteCount")).toInt());
    });
}

void FavoritesCache::reload()
{
    const QString token = currentToken();
    qDebug() << "[收藏] 加载收藏缓存, 登录状态 =" << yesNo(!token.isEmpty());
    // Has to be read before the clear. Together with the session comparison below it decides on
    // emptied(): a reload within the same session leaves the hearts alone until the new list
    // arrives.
    const bool held = !m_ids.isEmpty();
    m_ids.clear();
    // Only the newest reload may fill the cache.
    const ReplyGeneration::Ticket generation = m_reloads.next();
    // Compared before the next line overwrites the remembered session.
    const bool anotherSession = !m_sessions.isCurrent(m_idsSession);
    m_idsSession = m_sessions.current();
    // Signed out, no list comes to refresh the views; under another account
    // the previous one's hearts are not shown while the list is on its way.
    if (token.isEmpty() || (held && anotherSession))
        emit emptied();
    if (token.isEmpty()) {
        qDebug() << "[收藏] 未登录，跳过加载";
        return;
    }
    if (!m_api) {
        qWarning() << "[收藏] ApiClient 未初始化，跳过加载";
        return;
    }
    QPointer<FavoritesCache> self(this);
    const ReplyGeneration::Ticket session = m_sessions.current();
    m_api->fetchFavorites([self, generation, session, token](bool ok, const QList<QVariantMap>& tracks) {
        if (!self)
            return;
        qDebug() << "[收藏] 获取收藏列表: success =" << yesNo(ok) << ", 数量 =" << tracks.size();
        if (!self->m_reloads.admit(generation) || self->sessionOver(session, token)) {
            qDebug() << "[收藏] 过期的收藏列表，已忽略";
            return;
        }
        if (!ok)
            return;
        // A missing or non-numeric id reads as 0 and is skipped. The contains() test covers a
        // track that a toggle added while the list was on its way.
        for (const QVariantMap& track : tracks) {
            const int id = track.value(QStringLiteral("id")).toInt();
            if (id > 0 && !self->m_ids.contains(id))
                self->m_ids.append(id);
        }
        qDebug() << "[收藏] 缓存加载完成, 共" << self->m_ids.size() << "条";
        emit self->reloaded();
    });
}

void FavoritesCache::unfavoriteBatch(const QList<int>& musicIds)
{
    if (musicIds.isEmpty())
        return;
    const QString token = currentToken();
    if (!m_api || token.isEmpty()) {
        emit toastRequested(I18n::text("pleaseLoginFirst"), 2);
        return;
    }
    // Keeps only cached ids, each once: with 3, 5 and 8 in the cache, a request for 5, 5, 9 and 0
    // leaves the single target 5.
    auto batch = std::make_shared<Batch>();
    for (int id : musicIds) {
        if (id > 0 && m_ids.contains(id) && !batch->targets.contains(id))
            batch->targets.append(id);
    }
    if (batch->targets.isEmpty()) {
        emit toastRequested(I18n::text("batchUnfavoriteNone"), 2);
        return;
    }
    batch->session = m_sessions.current();
    batch->token = token;
    m_batchRunning = true;
    runBatchStep(batch, 0);
}

// Handles the target at index and is called again with index + 1 from the answer, so no two
// removals of a batch overlap. With three targets the steps 0, 1 and 2 send requests and step 3
// finishes. A batch whose session has ended stops without batchFinished or a toast.
void FavoritesCache::runBatchStep(const std::shared_ptr<Batch>& batch, int index)
{
    if (sessionOver(batch->session, batch->token)) {
        // Signed out or another account: the rest of the batch is not ours.
        m_batchRunning = false;
        return;
    }
    if (index < batch->targets.size()) {
        const int id = batch->targets.at(index);
        QPointer<FavoritesCache> self(this);
        m_api->removeFavorite(id, [self, batch, index, id](bool ok, const QString&) {
            if (!self)
                return;
            // A success that arrives after the session has ended is counted neither way; the next
            // step then ends the batch.
            if (ok && !self->sessionOver(batch->session, batch->token)) {
                self->m_ids.removeAll(id);
                ++batch->succeeded;
            } else if (!ok) {
                ++batch->failed;
            }
            self->runBatchStep(batch, index + 1);
        });
        return;
    }
    // Cleared before the signals go out, so that a receiver of batchFinished already sees
    // batchRunning() as false.
    m_batchRunning = false;
    reload();
    emit batchFinished(batch->succeeded, batch->failed);
    if (batch->failed == 0)
        emit toastRequested(I18n::text("batchDone").arg(batch->succeeded), 0);
    else
        emit toastRequested(I18n::text("batchPartialDone").arg(batch->succeeded).arg(batch->failed), 2);
}

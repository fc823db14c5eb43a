#pragma once

#include "app/ReplyGeneration.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class ApiClient;

// The one cache of the signed-in user's favourite track ids, owned by the main
// window. It toggles one track on the service, removes a batch one request
// after another, reloads itself from the service and tells the window what
// changed; the window turns that into hearts, counts and page hand-overs.
//
// Every answer is matched to the session it was asked for: a reload, toggle
// or batch step carries the round it was asked in (a new session round on
// every session change, a new reload round on every reload) and the session
// token of its request, and an answer that arrives after a sign-out or under
// another account is dropped. A reply whose body says it failed is a failure.
// GUI thread only.
class FavoritesCache : public QObject
{
    Q_OBJECT
public:
    explicit FavoritesCache(ApiClient* api, QObject* parent = nullptr);

    bool contains(int musicId) const { return m_ids.contains(musicId); }
    // In the service's order, followed by ids added since.
    const QList<int>& ids() const { return m_ids; }
    QSet<int> idSet() const { return QSet<int>(m_ids.cbegin(), m_ids.cend()); }

    // Adds or removes one track by what the cache holds now.
    void toggle(int musicId);
    // Removes the favourites among `musicIds` (each once), strictly one
    // request after another, then reloads.
    void unfavoriteBatch(const QList<int>& musicIds);
    // Empties the cache and asks the service for the list again.
    void reload();
    // Fetches the favourite count of a track (favoriteCountFetched).
    void fetchFavoriteCount(int musicId);
    // The session changed: answers in flight belong to the old one.
    void sessionChanged();

    ReplyGeneration::Ticket reloadGeneration() const { return m_reloads.current(); }
    bool batchRunning() const { return m_batchRunning; }

Q_SIGNALS:
    // A toggle went through: the cache now holds (or no longer holds) the id.
    void favoriteToggled(int musicId, bool favorite);
    // A reload answered successfully and the cache holds the service's list.
    void reloaded();
    // A reload emptied the cache of what every view shows: nobody is signed
    // in, or the ids belonged to the previous session. Hearts go out at once
    // rather than when (if ever) the next list arrives.
    void emptied();
    // A batch ended; the cache is being reloaded.
    void batchFinished(int succeeded, int failed);
    void favoriteCountFetched(int musicId, int count);
    // type as Toast::Type (0 success, 1 error, 2 info).
    void toastRequested(const QString& text, int type);

private:
    struct Batch;
    void runBatchStep(const std::shared_ptr<Batch>& batch, int index);
    // The session an answer was asked for is over.
    bool sessionOver(ReplyGeneration::Ticket session, const QString& token) const;
    static QString currentToken();

    ApiClient* m_api;
    QList<int> m_ids;
    ReplyGeneration m_sessions;
    ReplyGeneration m_reloads;
    // The session the ids were last loaded for.
    ReplyGeneration::Ticket m_idsSession = 0;
    bool m_batchRunning = false;
};

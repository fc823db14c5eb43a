/*
 * Plays the account side of the music service in memory, so client code can be tested against
 * answers that change with its requests. `install` builds one `State`, fills it with the given
 * tracks and seven playlists, and registers handlers that share it, so a change made through one
 * route shows in the next answer of another. Handlers for account data sit behind the `user`
 * wrapper, which turns the request's token into the key for favourites, collected lists and
 * playlist ownership. They read ids from the path or the JSON body, look them up in `State`, and
 * answer through `done` or `FakeResponse::fail`.
 */
#include "support/FakeMusicLibrary.h"

#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicService.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>

#include <memory>

namespace {

using Track = FakeMusicCatalogue::Track;

struct Playlist
{
    // Repeats the key under which the playlist is stored in `State::playlists`; `summary` reads it
    // from here, so the two have to be the same number.
    int id = 0;
    QString owner; // the token of the account; empty for the shared demo list
    QString name;
    QString description;
    QList<int> music;
    QString reason; // why it is recommended; sent when not empty
    QJsonObject extra; // members that replace or add to the listed summary
};

// One instance is made for each `install` call and lives as long as a route handler still holds
// it. Tracks, playlists and collections refer to each other by id alone, so an id may point at
// nothing and every lookup has to allow for that.
struct State
{
    // The order given to `install` is kept and is the order of search results and daily
    // recommendations.
    QList<Track> tracks;
    // Token to track ids, in the order they were added; `addTracks` keeps the ids unique.
    QHash<QString, QList<int>> favourites;
    // Token to playlist ids. An id stays here after its playlist is deleted, so readers also check
    // `playlists`.
    QHash<QString, QList<int>> collected;
    // A sorted map, so routes that walk it list the playlists by rising id, the same way on each
    // run.
    QMap<int, Playlist> playlists;
    // Starts above the built-in ids 1 to 7 and only grows, so the id of a deleted playlist is not
    // given out again and a stale collected id cannot come to mean another list.
    int nextPlaylistId = 100;

    bool hasTrack(int id) const
    {
        return std::any_of(tracks.cbegin(), tracks.cend(), [id](const Track& t) { return t.id == id; });
    }
    // The result follows the order of `ids`, not that of the catalogue, so a playlist keeps its
    // own track order. An id without a track is left out: with tracks 1 to 3, the ids {3, 9, 1}
    // give the records of 3 and 1.
    QJsonArray records(const QList<int>& ids) const
    {
        QJsonArray list;
        for (int id : ids) {
            for (const Track& t : tracks) {
                if (t.id == id)
                    list.append(FakeMusicCatalogue::record(t));
            }
        }
        return list;
    }
    // Builds the JSON form shared by the playlist routes. Optional members are left out rather
    // than sent empty, so a client has to cope with their absence.
    QJsonObject summary(const Playlist& p) const
    {
        QJsonObject s{{QStringLiteral("id"), p.id},
                      {QStringLiteral("name"), p.name},
                      {QStringLiteral("description"), p.description},
                      {QStringLiteral("musicCount"), p.music.size()},
                      {QStringLiteral("creator"),
                       QJsonObject{{QStringLiteral("nickname"),
                                    p.owner.isEmpty() ? QStringLiteral("演示") : QStringLiteral("我")}}}};
        if (!p.reason.isEmpty())
            s.insert(QStringLiteral("reason"), p.reason);
        // The cover comes from the first track: a playlist with the tracks {3, 1} gets
        // `firstMusicId` 3 and "/api/music/cover/3". Calling `first()` needs a non-empty list, so
        // an empty playlist has neither member.
        if (!p.music.isEmpty()) {
            s.insert(QStringLiteral("firstMusicId"), p.music.first());
            s.insert(QStringLiteral("firstMusicCover"), QStringLiteral("/api/music/cover/%1").arg(p.music.first()));
        }
        // Goes last, because inserting an existing key replaces its value; that is how `extra` can
        // override a member built above.
        for (auto it = p.extra.constBegin(); it != p.extra.constEnd(); ++it)
            s.insert(it.key(), it.value());
        return s;
    }
    // Skips ids whose playlist is gone, so deleting a playlist needs no clean-up of the
    // collections that name it.
    QJsonArray summaries(const QList<int>& ids) const
    {
        QJsonArray list;
        for (int id : ids) {
            if (playlists.contains(id))
                list.append(summary(playlists.value(id)));
        }
        return list;
    }
};

// The session token, from "Authorization" bare or after "Bearer ".
QString tokenOf(const FakeRequest& request)
{
    QString value = QString::fromUtf8(request.header("Authorization")).trimmed();
    if (value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        value = value.mid(7).trimmed();
    return value;
}

// Puts `extra` at the top level of the answer, beside "success", where `FakeResponse::ok` would
// place its payload under "data". "success" is inserted after the copy and so wins over a member
// of that name in `extra`.
FakeResponse done(const QString& message = {}, const QJsonObject& extra = {})
{
    QJsonObject root = extra;
    root.insert(QStringLiteral("success"), true);
    if (!message.isEmpty())
        root.insert(QStringLiteral("message"), message);
    return FakeResponse::json(root);
}

// Accepts both body forms, {"musicIds": [1, 2]} and {"musicId": 1}; the list wins when both are
// there. A missing or non-numeric value becomes 0, which `addTracks` drops unless a track has that
// id.
QList<int> idsOf(const QJsonObject& body)
{
    QList<int> ids;
    if (body.contains(QStringLiteral("musicIds"))) {
        for (const QJsonValue& v : body.value(QStringLiteral("musicIds")).toArray())
            ids.append(v.toInt());
    } else {
        ids.append(body.value(QStringLiteral("musicId")).toInt());
    }
    return ids;
}

// Adds the known, new ids of `ids` to `list`; answers how many went in.
int addTracks(const State& state, QList<int>& list, const QList<int>& ids)
{
    int added = 0;
    for (int id : ids) {
        // The check runs against the growing list, so repeats within one request count once:
        // adding {2, 2, 9} to {1}, with 9 unknown, leaves {1, 2} and answers 1.
        if (state.hasTrack(id) && !list.contains(id)) {
            list.append(id);
            ++added;
        }
    }
    return added;
}

// An empty needle matches any text. Callers rely on this for an empty query and for an item
// without an artist; where it is unwanted, they test for emptiness first.
bool matches(const QString& text, const QString& needle)
{
    return needle.isEmpty() || text.contains(needle, Qt::CaseInsensitive);
}

} // namespace

// The routes are independent handlers that meet only in the shared `State`. The helpers `user`,
// `ownPlaylist` and `idParam` below are copied into the handlers that need them, as the local
// variables are gone once this returns.
void FakeMusicLibrary::install(FakeMusicService& service, const QList<Track>& catalogue)
{
    // Each handler captures this pointer by value, which keeps the state alive after `install`
    // returns and lets all of them see the same data.
    auto state = std::make_shared<State>();
    state->tracks = catalogue;
    // An empty owner marks a shared list, which the recommendations route selects by. The
    // initialisers go by the member order of `Playlist`, so a member added in the middle would
    // shift them.
    state->playlists.insert(1, Playlist{1, QString(), QStringLiteral("演示歌单"), QStringLiteral("三首演示曲目"), {1, 2, 3}});
    // More shared lists for the home page's recommendations, with the kinds of
    // text real data brings: markup, a long Chinese name, empty fields.
    state->playlists.insert(2, Playlist{2, QString(), QStringLiteral("<b>夜行</b> & Neon"),
                                        QStringLiteral("<i>Night Drive</i> 与 <a href=\"http://127.0.0.1/\">霓虹</a>"),
                                        {2, 3}, QStringLiteral("因为你听过 <b>Night Drive</b>")});
    state->playlists.insert(3, Playlist{3, QString(),
                                        QStringLiteral("适合深夜独自一人开车穿过城市霓虹时循环播放的慢节奏电子与氛围音乐合集"),
                                        QStringLiteral("很长的名字也要好好显示"), {3, 1}});
    // With no tracks and no description, this one takes the branch of `summary` that sends no
    // first track and no cover.
    state->playlists.insert(4, Playlist{4, QString(), QStringLiteral("空白歌单"), QString(), {}});
    state->playlists.insert(5, Playlist{5, QString(), QStringLiteral("Low Tide Sessions"), QString(), {3},
                                        QStringLiteral("根据你的收藏推荐")});
    // The demo account's own playlists show the cover keys the service may
    // send: an empty "cover_url" beside "picUrl", and only "firstMusicId";
    // one name carries markup, one is long.
    const QString demo = QString::fromLatin1(FakeAccountRoutes::kToken);
    state->playlists.insert(6, Playlist{6, demo, QStringLiteral("<b>通勤</b> 路上"), QString(), {2}, QString(),
                                        {{QStringLiteral("cover_url"), QString()},
                                         {QStringLiteral("picUrl"), QStringLiteral("/api/music/cover/2")}}});
    state->playlists.insert(7, Playlist{7, demo,
                                        QStringLiteral("深夜独处时听的华语抒情慢歌合集，一个名字很长很长的歌单（冬季版）"),
                                        QString(), {3, 1}, QString(), {}});

    // Routes for the signed-in user get the token, or answer 401 themselves.
    using UserHandler = std::function<void(FakeExchange*, const QString& token)>;
    const auto user = [](UserHandler handler) {
        return [handler = std::move(handler)](FakeExchange* ex) {
            const QString token = tokenOf(ex->request());
            if (token.isEmpty())
                ex->respond(FakeResponse::fail(401, QStringLiteral("请先登录")));
            else
                handler(ex, token);
        };
    };
    // Answers null both for an unknown id and for another account's playlist, so callers report
    // the two alike as 404. Shared lists have an empty owner and `user` passes on no empty token,
    // so they are never found here. The pointer leads into the map and must not be used after the
    // entry is removed.
    const auto ownPlaylist = [state](const QString& token, int id) -> Playlist* {
        auto it = state->playlists.find(id);
        return it != state->playlists.end() && it->owner == token ? &*it : nullptr;
    };
    // A segment that is not a number becomes 0, an id no playlist has, so it ends in the usual
    // "not found" answer.
    const auto idParam = [](FakeExchange* ex) { return ex->request().params.value(QStringLiteral("id")).toInt(); };

    // Search: one query, or a list of items matched by title (and artist).
    service.on("POST", QStringLiteral("/api/music/search"), [state](FakeExchange* ex) {
        const QJsonObject body = ex->request().json();
        // The presence of "items" alone picks the batch form; a "query" sent with it is ignored.
        if (body.contains(QStringLiteral("items"))) {
            QJsonArray results;
            for (const QJsonValue& v : body.value(QStringLiteral("items")).toArray()) {
                const QString title = v.toObject().value(QStringLiteral("title")).toString();
                const QString artist = v.toObject().value(QStringLiteral("artist")).toString();
                // Stays null when nothing matches, so results line up with the items by index: a
                // known title followed by an unknown one gives [record, null].
                QJsonValue match = QJsonValue::Null;
                for (const Track& t : std::as_const(state->tracks)) {
                    // The title has to match as a whole, apart from case, while the artist may be
                    // just a part of the track's artist, or empty. The first track that fits wins.
                    // An item without a title matches nothing.
                    if (!title.isEmpty() && t.title.compare(title, Qt::CaseInsensitive) == 0 && matches(t.artist, artist)) {
                        match = FakeMusicCatalogue::record(t);
                        break;
                    }
                }
                results.append(match);
            }
            ex->respond(done({}, {{QStringLiteral("results"), results}}));
            return;
        }
        const QString query = body.value(QStringLiteral("query")).toString();
        QJsonArray results;
        for (const Track& t : std::as_const(state->tracks)) {
            if (matches(t.title, query) || matches(t.artist, query))
                results.append(FakeMusicCatalogue::record(t));
        }
        // All hits go out as a single page, whatever paging the request asks for: three hits give
        // total 3, page 1 and pageSize 3. An empty query returns the whole catalogue.
        ex->respond(done({}, {{QStringLiteral("data"), QJsonObject{{QStringLiteral("total"), results.size()},
                                                                   {QStringLiteral("page"), 1},
                                                                   {QStringLiteral("pageSize"), results.size()},
                                                                   {QStringLiteral("results"), results}}}}));
    });
    service.on("POST", QStringLiteral("/api/artists/search"), [state](FakeExchange* ex) {
        const QString query = ex->request().json().value(QStringLiteral("query")).toString();
        for (const Track& t : std::as_const(state->tracks)) {
            // The first track whose artist contains the query decides which artist is meant. An
            // empty query is kept out here, since `matches` would accept it and answer with the
            // first track's artist.
            if (!query.isEmpty() && matches(t.artist, query)) {
                // The artist with every song of theirs, as the artist page lists them.
                QJsonArray songs;
                // Compares the full artist name, not the query, so songs of a second artist whose
                // name also contains the query do not get mixed in.
                for (const Track& s : std::as_const(state->tracks)) {
                    if (s.artist == t.artist)
                        songs.append(FakeMusicCatalogue::record(s));
                }
                ex->respond(done({}, {{QStringLiteral("artist"),
                                       QJsonObject{{QStringLiteral("name"), t.artist},
                                                   {QStringLiteral("musicCount"), songs.size()},
                                                   {QStringLiteral("musicList"), songs}}}}));
                return;
            }
        }
        ex->respond(FakeResponse::fail(404, QStringLiteral("未找到歌手")));
    });
    // Recommends the whole catalogue, the same for each account, with every track wrapped in an
    // object that carries its reason.
    service.on("GET", QStringLiteral("/api/user/recommendations/daily"), user([state](FakeExchange* ex, const QString&) {
        QJsonArray list;
        for (const Track& t : std::as_const(state->tracks))
            list.append(QJsonObject{{QStringLiteral("music"), FakeMusicCatalogue::record(t)},
                                    {QStringLiteral("reason"), QStringLiteral("演示推荐")}});
        ex->respond(done({}, {{QStringLiteral("data"), list}}));
    }));
    service.on("GET", QStringLiteral("/api/user/uploaded-music"), user([](FakeExchange* ex, const QString&) {
        ex->respond(done({}, {{QStringLiteral("total"), 0}, {QStringLiteral("musicList"), QJsonArray()}}));
    }));

    // Favourite tracks.
    service.on("GET", QStringLiteral("/api/user/favorites"), user([state](FakeExchange* ex, const QString& token) {
        // `value` reads without adding an entry, so asking for favourites leaves the state as it
        // was.
        ex->respond(done({}, {{QStringLiteral("favorites"), state->records(state->favourites.value(token))}}));
    }));
    service.on("POST", QStringLiteral("/api/user/favorites"), user([state](FakeExchange* ex, const QString& token) {
        // Indexing with the token creates an empty list on an account's first favourite. The
        // answer counts only the new ids: sending a track that is already there succeeds with
        // `addedCount` 0.
        const int added = addTracks(*state, state->favourites[token], idsOf(ex->request().json()));
        ex->respond(done(QStringLiteral("已收藏"), {{QStringLiteral("addedCount"), added}}));
    }));
    service.on("DELETE", QStringLiteral("/api/user/favorites/:id"),
               user([state, idParam](FakeExchange* ex, const QString& token) {
                   // Removing a track that is not a favourite changes nothing and still answers
                   // success, so the call can be repeated.
                   state->favourites[token].removeAll(idParam(ex));
                   ex->respond(done(QStringLiteral("已取消收藏")));
               }));

    // Playlists anyone may see.
    service.on("GET", QStringLiteral("/api/playlists/recommended"), [state](FakeExchange* ex) {
        // The list is the same with or without a token; only the "personalized" flag tells the two
        // apart.
        QJsonArray list;
        for (const Playlist& p : std::as_const(state->playlists)) {
            if (p.owner.isEmpty())
                list.append(state->summary(p));
        }
        ex->respond(done({}, {{QStringLiteral("personalized"), !tokenOf(ex->request()).isEmpty()},
                              {QStringLiteral("data"), list}}));
    });
    // Only the name is searched, not the description, and an empty query lists every playlist.
    service.on("POST", QStringLiteral("/api/playlists/search"), [state](FakeExchange* ex) {
        const QString query = ex->request().json().value(QStringLiteral("query")).toString();
        QJsonArray list;
        for (const Playlist& p : std::as_const(state->playlists)) {
            if (matches(p.name, query))
                list.append(state->summary(p));
        }
        ex->respond(done({}, {{QStringLiteral("results"), list}}));
    });
    service.on("GET", QStringLiteral("/api/playlist/:id"), [state, idParam](FakeExchange* ex) {
        const int id = idParam(ex);
        if (!state->playlists.contains(id)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
            return;
        }
        ex->respond(done({}, {{QStringLiteral("playlist"), state->summary(state->playlists.value(id))}}));
    });

    // The user's own playlists; the service sends the account's membership
    // along (the demo account is a member).
    service.on("GET", QStringLiteral("/api/user/playlists"), user([state](FakeExchange* ex, const QString& token) {
        QJsonArray list;
        for (const Playlist& p : std::as_const(state->playlists)) {
            if (p.owner == token)
                list.append(state->summary(p));
        }
        // Membership is decided apart from the token check in `user`: a request that carries a
        // token but does not count as signed in still gets its playlists, with `isVip` false and
        // no expiry date.
        const bool member = FakeAccountRoutes::isSignedIn(ex->request());
        QJsonObject extra{{QStringLiteral("playlists"), list}, {QStringLiteral("isVip"), member}};
        if (member)
            extra.insert(QStringLiteral("vipExpiresAt"), QStringLiteral("2099-12-31"));
        ex->respond(done({}, extra));
    }));
    service.on("POST", QStringLiteral("/api/user/playlist/create"), user([state](FakeExchange* ex, const QString& token) {
        const QJsonObject body = ex->request().json();
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        // The name is trimmed first, so one made of spaces is refused as well. The refusal goes
        // out through `json` with its default status instead of an error status, so a client has
        // to look at "success".
        if (name.isEmpty()) {
            ex->respond(FakeResponse::json({{QStringLiteral("success"), false}, {QStringLiteral("message"), QStringLiteral("歌单名不能为空")}}));
            return;
        }
        // The counter moves on only for accepted names: the first created playlist gets 100, the
        // next one 101.
        const Playlist p{state->nextPlaylistId++, token, name, body.value(QStringLiteral("description")).toString(), {}};
        state->playlists.insert(p.id, p);
        ex->respond(done(QStringLiteral("创建成功"), {{QStringLiteral("playlist"), state->summary(p)}}));
    }));
    // Changes the stored playlist in place through the pointer from `ownPlaylist`, so the summary
    // sent back already shows the new values.
    service.on("POST", QStringLiteral("/api/user/playlist/update"),
               user([state, ownPlaylist](FakeExchange* ex, const QString& token) {
                   const QJsonObject body = ex->request().json();
                   Playlist* p = ownPlaylist(token, body.value(QStringLiteral("id")).toInt());
                   if (!p) {
                       ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
                       return;
                   }
                   // A missing or blank name keeps the old one, so a playlist never loses its name
                   // through an update.
                   if (!body.value(QStringLiteral("name")).toString().trimmed().isEmpty())
                       p->name = body.value(QStringLiteral("name")).toString().trimmed();
                   // Tested by presence and not by content, so sending an empty description clears
                   // it while leaving the member out keeps it.
                   if (body.contains(QStringLiteral("description")))
                       p->description = body.value(QStringLiteral("description")).toString();
                   ex->respond(done(QStringLiteral("已保存"), {{QStringLiteral("playlist"), state->summary(*p)}}));
               }));
    service.on("POST", QStringLiteral("/api/user/playlist/delete"),
               user([state, ownPlaylist](FakeExchange* ex, const QString& token) {
                   const int id = ex->request().json().value(QStringLiteral("id")).toInt();
                   if (!ownPlaylist(token, id)) {
                       ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
                       return;
                   }
                   // Removes only the playlist itself. Accounts that collected it keep the id,
                   // which `summaries` and the collected-tracks route then pass over.
                   state->playlists.remove(id);
                   ex->respond(done(QStringLiteral("已删除")));
               }));
    service.on("GET", QStringLiteral("/api/user/playlist/music/:id"), [state, idParam](FakeExchange* ex) {
        const int id = idParam(ex);
        if (!state->playlists.contains(id)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
            return;
        }
        const QList<int> music = state->playlists.value(id).music;
        ex->respond(done({}, {{QStringLiteral("total"), music.size()}, {QStringLiteral("musicList"), state->records(music)}}));
    });
    service.on("POST", QStringLiteral("/api/user/playlist/music/add"),
               user([state, ownPlaylist](FakeExchange* ex, const QString& token) {
                   const QJsonObject body = ex->request().json();
                   Playlist* p = ownPlaylist(token, body.value(QStringLiteral("playlistId")).toInt());
                   if (!p) {
                       ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
                       return;
                   }
                   // Appends to the stored list directly. Unknown ids and tracks already in the
                   // playlist are skipped, and `addedCount` tells how many really went in.
                   const int added = addTracks(*state, p->music, idsOf(body));
                   ex->respond(done(QStringLiteral("已添加"), {{QStringLiteral("addedCount"), added}}));
               }));
    service.on("POST", QStringLiteral("/api/user/playlist/music/remove"),
               user([ownPlaylist](FakeExchange* ex, const QString& token) {
                   const QJsonObject body = ex->request().json();
                   Playlist* p = ownPlaylist(token, body.value(QStringLiteral("playlistId")).toInt());
                   if (!p) {
                       ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
                       return;
                   }
                   // Takes a single "musicId" only, unlike the add route, and succeeds even when
                   // the track is not in the playlist.
                   p->music.removeAll(body.value(QStringLiteral("musicId")).toInt());
                   ex->respond(done(QStringLiteral("已移除")));
               }));

    // Playlists the user collected.
    service.on("GET", QStringLiteral("/api/user/favorite-playlists"), user([state](FakeExchange* ex, const QString& token) {
        ex->respond(done({}, {{QStringLiteral("playlists"), state->summaries(state->collected.value(token))}}));
    }));
    service.on("POST", QStringLiteral("/api/user/favorite-playlists"), user([state](FakeExchange* ex, const QString& token) {
        const int id = ex->request().json().value(QStringLiteral("playlistId")).toInt();
        if (!state->playlists.contains(id)) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("歌单不存在")));
            return;
        }
        // Fetched only after the check above, so a request for an unknown playlist leaves no empty
        // entry behind. Collecting the same playlist twice succeeds and keeps one id.
        QList<int>& list = state->collected[token];
        if (!list.contains(id))
            list.append(id);
        ex->respond(done(QStringLiteral("已收藏歌单")));
    }));
    service.on("DELETE", QStringLiteral("/api/user/favorite-playlists/:id"),
               user([state, idParam](FakeExchange* ex, const QString& token) {
                   state->collected[token].removeAll(idParam(ex));
                   ex->respond(done(QStringLiteral("已取消收藏")));
               }));
    service.on("GET", QStringLiteral("/api/user/favorite-playlists/:id"),
               user([state, idParam](FakeExchange* ex, const QString& token) {
                   const int id = idParam(ex);
                   // Both tests are needed: the first keeps the route to what this account
                   // collected, the second catches a collected playlist that has been deleted
                   // since.
                   if (!state->collected.value(token).contains(id) || !state->playlists.contains(id)) {
                       ex->respond(FakeResponse::fail(404, QStringLiteral("未收藏该歌单")));
                       return;
                   }
                   ex->respond(done({}, {{QStringLiteral("music"), state->records(state->playlists.value(id).music)}}));
               }));
}

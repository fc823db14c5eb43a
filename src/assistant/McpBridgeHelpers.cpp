// The helpers that many tool handlers share: the track object, service maps
// to tracks, finding a track, searching, starting a list, changing a
// favourite and the playback-state and import-status objects.

#include "assistant/McpBridge.h"

#include "app/ApiBase.h"
#include "assistant/tools/QueueTools.h"
#include "assistant/tools/ToolAnswers.h"
#include "playback/PlayerEngine.h"
#include "playback/PlaylistManager.h"
#include "service/ApiClient.h"
#include "sharing/TogetherRoomClient.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A whole number within 32 bits, from a number or a text of digits; 0 for
// anything else, so that an outside id never wraps into another track's.
int wholeInt(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<int>::max()) ? int(value.toULongLong()) : 0;
    case QMetaType::LongLong: {
        const qlonglong n = value.toLongLong();
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? int(n) : 0;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || d < double(std::numeric_limits<int>::min())
            || d > double(std::numeric_limits<int>::max()))
            return 0;
        return int(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const int n = value.toString().toInt(&ok);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}

// A duration in whole seconds: a number with its fraction dropped (245.5
// reads as 245), or a text of digits; 0 for anything else and for a number
// beyond 32 bits.
int wholeSeconds(const QVariant& value)
{
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float)
        return wholeInt(value);
    const double seconds = std::trunc(value.toDouble());
    if (!std::isfinite(seconds) || seconds < double(std::numeric_limits<int>::min())
        || seconds > double(std::numeric_limits<int>::max()))
        return 0;
    return int(seconds);
}

// "<base>/api/music/cover/", the start of a track's own cover address.
QString coverPrefix()
{
    return QString::fromUtf8(Theme::kApiBase) + QLatin1String("/api/music/cover/");
}

QString coverFallback(const QString& prefix, int musicId)
{
    return prefix + QString::number(musicId);
}

// A member name in both forms the lookups take without a conversion.
struct Member
{
    QLatin1String json;
    QString map;
};

// A track from a service record, a map or a JSON object: `field(member)`
// gives the member as a QVariant, the way a map made from the JSON holds it.
template<typename Field>
MusicInfo trackFrom(const Field& field, const QString& coverPrefix)
{
    static const Member id{QLatin1String("id"), QStringLiteral("id")};
    static const Member title{QLatin1String("title"), QStringLiteral("title")};
    static const Member artist{QLatin1String("artist"), QStringLiteral("artist")};
    static const Member album{QLatin1String("album"), QStringLiteral("album")};
    static const Member duration{QLatin1String("duration"), QStringLiteral("duration")};
    static const Member coverUrl{QLatin1String("coverUrl"), QStringLiteral("coverUrl")};
    MusicInfo info;
    info.id = wholeInt(field(id));
    info.title = field(title).toString();
    info.artist = field(artist).toString();
    info.album = field(album).toString();
    info.duration = wholeSeconds(field(duration));
    info.coverUrl = field(coverUrl).toString();
    if (info.coverUrl.isEmpty() && info.id > 0)
        info.coverUrl = coverFallback(coverPrefix, info.id);
    return info;
}

MusicInfo trackFromMap(const QVariantMap& map, const QString& coverPrefix)
{
    return trackFrom([&map](const Member& member) { return map.value(member.map); }, coverPrefix);
}

MusicInfo trackFromRow(const QJsonObject& row, const QString& coverPrefix)
{
    // QJsonValue::toVariant gives what QJsonObject::toVariantMap puts in a map.
    return trackFrom([&row](const Member& member) { return row.value(member.json).toVariant(); }, coverPrefix);
}

} // namespace

QString McpBridge::playbackStateName(int engineState)
{
    switch (engineState) {
    case PlayerEngine::Playing:
        return QStringLiteral("playing");
    case PlayerEngine::Paused:
        return QStringLiteral("paused");
    default:
        return QStringLiteral("stopped");
    }
}

QString McpBridge::localPlaybackStateName() const
{
    return playbackStateHook ? playbackStateHook() : playbackStateName(m_engine->playbackState());
}

QJsonObject McpBridge::trackJson(const MusicInfo& track)
{
    // A copy of one shared object that already holds every key: filling it in
    // costs one copy of its storage and no key insertions (an insertion builds
    // a throwaway value for the key and grows the storage one key at a time,
    // which is most of the cost of a long track list). The keys stay in their
    // sorted order, so the object walks them in that order.
    static const QJsonObject blank{{QLatin1String("album"), QString()},    {QLatin1String("artist"), QString()},
                                   {QLatin1String("cover_url"), QString()}, {QLatin1String("duration"), 0},
                                   {QLatin1String("id"), 0},               {QLatin1String("title"), QString()}};
    QJsonObject object = blank;
    QJsonObject::iterator field = object.begin();
    *field = track.album;
    *++field = track.artist;
    *++field = track.coverUrl;
    *++field = track.duration;
    *++field = track.id;
    *++field = track.title;
    return object;
}

QJsonArray McpBridge::tracksJson(const QList<MusicInfo>& tracks)
{
    QJsonArray array;
    for (const MusicInfo& track : tracks)
        array.append(trackJson(track));
    return array;
}

MusicInfo McpBridge::musicInfoFromMap(const QVariantMap& map)
{
    return trackFromMap(map, coverPrefix());
}

QList<MusicInfo> McpBridge::musicListFromMaps(const QList<QVariantMap>& maps)
{
    // The base address is read once for the whole list.
    const QString prefix = coverPrefix();
    QList<MusicInfo> list;
    list.reserve(maps.size());
    for (const QVariantMap& map : maps) {
        MusicInfo info = trackFromMap(map, prefix);
        if (info.id > 0)
            list.append(std::move(info));
    }
    return list;
}

QList<MusicInfo> McpBridge::musicListFromRows(const QJsonArray& rows)
{
    const QString prefix = coverPrefix();
    QList<MusicInfo> list;
    list.reserve(rows.size());
    for (const QJsonValue& row : rows) {
        MusicInfo info = trackFromRow(row.toObject(), prefix);
        if (info.id > 0)
            list.append(std::move(info));
    }
    return list;
}

QJsonArray McpBridge::mapsJson(const QList<QVariantMap>& maps)
{
    QJsonArray array;
    for (const QVariantMap& map : maps)
        array.append(QJsonObject::fromVariantMap(map));
    return array;
}

void McpBridge::resolveTrack(int musicId, TrackCallback callback)
{
    const QList<MusicInfo>& queued = playQueue()->playlist();
    const auto entry = std::find_if(queued.cbegin(), queued.cend(),
                                    [musicId](const MusicInfo& track) { return track.id == musicId; });
    if (entry != queued.cend()) {
        // A copy: the callback may move or remove that very entry.
        const MusicInfo found = *entry;
        callback(true, found, QString());
        return;
    }
    MusicInfo bare;
    bare.id = musicId;
    if (!m_apiClient) {
        callback(true, bare, QString());
        return;
    }
    m_apiClient->lookUpMusicInfo(musicId, [self = QPointer<McpBridge>(this), bare, callback = std::move(callback)](
                                              bool ok, const QString& message, const QVariantMap& map) mutable {
        if (!self)
            return;
        if (!ok) {
            // A track the service does not know (or could not tell) is no
            // track: nothing may be queued, played or stored under its id.
            callback(false, bare, message.isEmpty() ? QStringLiteral("获取曲目信息失败") : message);
            return;
        }
        MusicInfo track = bare;
        track.title = map.value(QStringLiteral("title")).toString();
        track.artist = map.value(QStringLiteral("artist")).toString();
        track.album = map.value(QStringLiteral("album")).toString();
        track.duration = wholeSeconds(map.value(QStringLiteral("duration")));
        track.coverUrl = map.value(QStringLiteral("coverUrl")).toString();
        if (track.coverUrl.isEmpty())
            track.coverUrl = coverFallback(coverPrefix(), track.id);
        callback(true, track, QString());
    });
}

void McpBridge::runSearch(const QString& query, int limit, SearchCallback callback)
{
    if (!m_apiClient) {
        callback(false, {}, ToolAnswers::noSearchClientText());
        return;
    }
    const int pageSize = std::clamp(limit, 1, 50);
    m_apiClient->searchMusic(query, 1, pageSize,
                             [self = QPointer<McpBridge>(this), limit, callback = std::move(callback)](
                                 bool ok, int, int, int, const QList<QVariantMap>& maps) {
                                 if (!self)
                                     return;
                                 if (!ok) {
                                     callback(false, {}, QStringLiteral("搜索失败，请稍后重试"));
                                     return;
                                 }
                                 QList<MusicInfo> tracks = musicListFromMaps(maps);
                                 if (tracks.size() > limit)
                                     tracks.resize(std::max(limit, 0));
                                 callback(true, tracks, QString());
                             });
}

void McpBridge::playTrackList(const QList<MusicInfo>& tracks, int index, const McpToolHost::ResultCallback& callback,
                              const QString& label)
{
    if (tracks.isEmpty()) {
        ToolAnswers::fail(callback, QStringLiteral("%1中没有可播放的曲目").arg(label));
        return;
    }
    const int start = std::clamp(index, 0, int(tracks.size()) - 1);
    // Copies: the hooks and the queue may change whatever `tracks` refers to.
    const QList<MusicInfo> list = tracks;
    const MusicInfo track = list.at(start);
    if (playTrackListHook) {
        if (!playTrackListHook(list, start)) {
            ToolAnswers::fail(callback, QueueTools::refusedText(false));
            return;
        }
    } else {
        if (!playQueue()->replacePlaylist(list, start)) {
            ToolAnswers::fail(callback, QueueTools::refusedText(false));
            return;
        }
        if (playTrackHook)
            playTrackHook(track);
    }
    callback(true,
             QStringLiteral("开始播放%1（共 %2 首）：%3 - %4").arg(label).arg(list.size()).arg(track.title, track.artist),
             QJsonObject{{QStringLiteral("count"), int(list.size())},
                         {QStringLiteral("index"), start},
                         {QStringLiteral("track"), trackJson(track)}});
}

void McpBridge::applyFavorite(int musicId, bool add, const McpToolHost::ResultCallback& callback)
{
    if (!m_apiClient) {
        ToolAnswers::failNoClient(callback);
        return;
    }
    auto done = [self = QPointer<McpBridge>(this), musicId, add, callback](bool ok, const QString& message) {
        if (!self)
            return;
        if (!ok) {
            ToolAnswers::failWithMessage(callback, message, QStringLiteral("收藏操作失败"));
            return;
        }
        if (self->favoritesChangedHook)
            self->favoritesChangedHook();
        callback(true, (add ? QStringLiteral("已收藏曲目 %1") : QStringLiteral("已取消收藏曲目 %1")).arg(musicId),
                 QJsonObject{{QStringLiteral("music_id"), musicId}, {QStringLiteral("favorite"), add}});
    };
    if (add)
        m_apiClient->addFavorite(musicId, std::move(done));
    else
        m_apiClient->removeFavorite(musicId, std::move(done));
}

QJsonObject McpBridge::playbackStateJson() const
{
    const MusicInfo current = m_engine->currentMusic();
    QJsonObject state;
    state.insert(QStringLiteral("volume"), int(double(m_engine->volume()) * 100.0 + 0.5));
    state.insert(QStringLiteral("duration_seconds"), double(m_engine->duration()) / 1000.0);
    if (inRoom()) {
        const TogetherRoomClient* room = roomClient();
        if (room->currentEntryFailedHere()) {
            // The room plays on without this device, which could not load
            // the entry: what it does here, and the entry's own length (the
            // engine's is the last track it loaded).
            const MusicInfo entry = musicInfoFromMap(room->currentEntry().value(QStringLiteral("track")).toMap());
            state.insert(QStringLiteral("state"), localPlaybackStateName());
            state.insert(QStringLiteral("position_seconds"), double(m_engine->position()) / 1000.0);
            state.insert(QStringLiteral("duration_seconds"), double(std::max(entry.duration, 0)));
        } else {
            // The room's clock runs on past the end of its track until the
            // room moves on: the track has ended, and this device rests at
            // its end.
            const MusicInfo entry = musicInfoFromMap(room->currentEntry().value(QStringLiteral("track")).toMap());
            const qint64 lengthMs = current.id == entry.id && m_engine->duration() > 0
                                        ? m_engine->duration()
                                        : qint64(std::max(entry.duration, 0)) * 1000;
            if (room->currentEntryEnded(lengthMs)) {
                state.insert(QStringLiteral("state"), playbackStateName(m_engine->playbackState()));
                state.insert(QStringLiteral("position_seconds"), double(lengthMs) / 1000.0);
                state.insert(QStringLiteral("duration_seconds"), double(lengthMs) / 1000.0);
            } else {
                const bool playing = room->playback().value(QStringLiteral("playing")).toBool();
                state.insert(QStringLiteral("state"), playing ? QStringLiteral("playing") : QStringLiteral("paused"));
                state.insert(QStringLiteral("position_seconds"),
                             double(std::max<qint64>(0, room->estimatedPositionMs())) / 1000.0);
            }
        }
        state.insert(QStringLiteral("play_mode"), room->playlist().value(QStringLiteral("repeatMode")).toString());
        if (current.id > 0)
            state.insert(QStringLiteral("track"), trackJson(current));
    } else {
        state.insert(QStringLiteral("state"), localPlaybackStateName());
        state.insert(QStringLiteral("position_seconds"), double(m_engine->position()) / 1000.0);
        state.insert(QStringLiteral("play_mode"), playQueue()->playMode());
        if (!current.title.isEmpty() || current.id != 0)
            state.insert(QStringLiteral("track"), trackJson(current));
    }
    return state;
}

QJsonObject McpBridge::importStatusJson() const
{
    const ImportState& s = importState;
    return QJsonObject{{QStringLiteral("running"), s.running},
                       {QStringLiteral("source"), s.source},
                       {QStringLiteral("external_id"), s.externalId},
                       {QStringLiteral("index"), s.index},
                       {QStringLiteral("total"), s.total},
                       {QStringLiteral("imported"), s.imported},
                       {QStringLiteral("existed"), s.existed},
                       {QStringLiteral("failed"), s.failed},
                       {QStringLiteral("last_track"), s.lastTrack},
                       {QStringLiteral("last_message"), s.lastMessage},
                       {QStringLiteral("error"), s.error}};
}

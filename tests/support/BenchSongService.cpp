/*
 * Prepares a process for the song benchmarks and makes their song data. start() stops at the first
 * failure, so the steps after it have not been done when it returns false.
 */
#include "support/BenchSongService.h"

#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "library/PlaylistDatabase.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>

bool BenchSongService::start(const QVariantMap& user)
{
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "the database did not open\n");
        return false;
    }
    if (!m_service.listen()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return false;
    }
    // The address comes from the running service, so listen() must have succeeded first.
    Theme::setApiBase(m_service.baseUrl().toString());
    m_service.on("GET", QStringLiteral("/api/music/cover/:id"), FakeResponse(404));
    UserManager::instance()->setLoginInfo(QStringLiteral("bench-token"), user, {});
    return true;
}

int BenchSongService::rounds(int argc, char** argv, int fallback)
{
    // Text that is not a number converts to 0 and so gives 3 rounds.
    return argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : fallback;
}

// Fields repeat by remainder: id 705 gets "Artist 5" and a duration of 180 + 105 = 285. `albums`
// is a divisor and must not be 0.
QJsonObject BenchSongService::song(int id, const QString& suffix, int albums)
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), QStringLiteral("一首很长很长的中文歌曲名字 %1 %2").arg(id).arg(suffix)},
        {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(id % 700)},
        {QStringLiteral("album"), QStringLiteral("Album %1").arg(id % albums)},
        {QStringLiteral("duration"), 180 + id % 200},
        {QStringLiteral("maxQuality"), QStringLiteral("sq")},
    };
}

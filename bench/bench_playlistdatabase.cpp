// Times the database paths that run while the user waits: saving and restoring
// a 10,000-track play queue, and recording one recent play when the history
// is full (65,535 rows). Goal: each at most 50 ms.
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bench/bench_playlistdatabase [rounds] (this one alone)

#include "library/PlaylistDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr double kGoalMs = 50.0;
constexpr int kQueueSize = 10000;

// Both values are in milliseconds, taken from the same sorted list of round times.
struct Figures
{
    double median = 0;
    double worst = 0;
};

// The round number is passed on to the callback so it can vary its data. rounds must be at least
// 1, because an empty list has no median or last entry to read.
Figures measure(int rounds, const std::function<void(int round)>& run)
{
    QList<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run(i);
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    // With 15 rounds this picks index 7, the eighth fastest; an even count takes the upper of the
    // two middle values.
    return {ms.at(ms.size() / 2), ms.last()};
}

bool report(const char* name, const Figures& f)
{
    // Only the median is judged, so a single slow round shows up as the worst figure without
    // failing the goal.
    const bool ok = f.median <= kGoalMs;
    std::printf("%-52s median %7.2f ms  worst %7.2f ms  goal %.0f ms  %s\n", name, f.median, f.worst, kGoalMs,
                ok ? "ok" : "OVER");
    return ok;
}

// Ids run from offset + 1 to offset + kQueueSize before some are negated, so offsets 0 and 10,000
// give two queues with no id in common.
QList<MusicInfo> makeQueue(int offset)
{
    QList<MusicInfo> list;
    list.reserve(kQueueSize);
    for (int i = 0; i < kQueueSize; ++i) {
        MusicInfo m;
        m.id = offset + i + 1;
        m.title = QStringLiteral("Track title number %1").arg(i);
        m.artist = QStringLiteral("Some Artist %1").arg(i % 300);
        m.album = QStringLiteral("An Album %1").arg(i % 900);
        m.duration = 180 + i % 120;
        m.coverUrl = QStringLiteral("https://music.example/api/music/cover/%1").arg(m.id);
        // Every tenth entry becomes a local file with a negative id: at offset 0, i = 10 turns id
        // 11 into -11. This follows the cover address, which keeps the positive id.
        if (i % 10 == 0) {
            m.id = -m.id;
            m.localPath = QStringLiteral("/home/user/Music/folder %1/track %2.flac").arg(i % 50).arg(i);
        }
        list << m;
    }
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    // Never the user's real data folder, even when run by hand.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    // Text that is not a number converts to 0 and is raised to one round, which measure() needs.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;

    PlaylistDatabase* db = PlaylistDatabase::instance();
    if (!db->init()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 2;
    }

    bool ok = true;
    std::printf("PlaylistDatabase, %d rounds each\n", rounds);

    // Each round writes a different queue over the previous one, as the play
    // queue does on every change.
    const QList<MusicInfo> queues[2] = {makeQueue(0), makeQueue(kQueueSize)};
    // &= does not short-circuit, so the later benchmarks still run after a missed goal.
    ok &= report("save 10,000-track queue (setQueueMusic)",
                 measure(rounds, [&](int r) { db->setQueueMusic(queues[r % 2], r); }));

    qsizetype restored = 0;
    ok &= report("restore 10,000-track queue (getQueue)",
                 measure(rounds, [&](int) { restored = db->getQueue().size(); }));
    // A fast restore means nothing if rows are absent, so a wrong count ends the run with 2 rather
    // than 1, the code for a missed goal.
    if (restored != kQueueSize) {
        std::fprintf(stderr, "restored %lld tracks, expected %d\n", static_cast<long long>(restored), kQueueSize);
        return 2;
    }

    {
        QSqlQuery seed(QSqlDatabase::database());
        // Seeds ids 1 up to the limit, one second apart, so id 1 is the oldest row.
        seed.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO recent_play (music_id, title, artist, played_at) "
                                 "SELECT i, 'Seed ' || i, 'Artist', datetime('2020-01-01', '+' || i || ' seconds') FROM n")
                      .arg(PlaylistDatabase::kRecentPlayLimit));
    }
    MusicInfo played;
    played.title = QStringLiteral("Now playing");
    played.artist = QStringLiteral("Artist");
    ok &= report("recent play, 65,535 present, new track (prunes one)", measure(rounds, [&](int r) {
                     played.id = 1000000 + r;
                     db->recordRecentPlay(played);
                 }));
    // Reuses the ids the previous measurement recorded, so it has to run after it and with the
    // same number of rounds.
    ok &= report("recent play, 65,535 present, replayed track", measure(rounds, [&](int r) {
                     played.id = 1000000 + r;
                     db->recordRecentPlay(played);
                 }));

    db->close();
    return ok ? 0 : 1;
}

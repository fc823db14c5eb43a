// Times the song pages' own work: turning a 300-song latest reply (wrapped
// songs, durations in milliseconds, ISO upload times) into songs, and the
// recent plays page over 65,535 rows in a real SQLite file: its first load
// (reading the rows and giving them to the list) and a repeat visit with
// nothing played since.
// Goals: at most 10 ms, 250 ms and 5 ms (medians).
//
//   ./dev.sh bench                                  (all benchmarks)
//   build/bench/bin/bench_songpages [rounds]        (this one alone)

#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/MusicListItem.h"
#include "pages/library/RecentPage.h"
#include "support/BenchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double kParseGoalMs = 10.0;
constexpr double kFirstLoadGoalMs = 250.0;
constexpr double kRepeatGoalMs = 5.0;
constexpr int kLatestSongs = 300;

// Builds the reply as JSON, writes it to bytes and parses those again, so the maps hold the value
// types a JSON parser gives, not the ones put in here.
QList<QVariantMap> latestReply()
{
    QJsonArray list;
    for (int i = 1; i <= kLatestSongs; ++i) {
        // The day in createdAt is i % 9 + 1, a single digit after the fixed 0, so the date stays
        // valid: i = 9 gives 2026-03-01 and i = 17 gives 2026-03-09.
        const QJsonObject song{
            {QStringLiteral("id"), i},
            {QStringLiteral("title"), QStringLiteral("一首很长很长的中文歌曲名字 %1 (Live)").arg(i)},
            {QStringLiteral("artist"), QStringLiteral("Artist %1").arg(i)},
            {QStringLiteral("album"), QJsonObject{{QStringLiteral("id"), 9000 + i},
                                                  {QStringLiteral("name"), QStringLiteral("Album %1").arg(i)}}},
            {QStringLiteral("durationMs"), 180000 + i * 100},
            {QStringLiteral("maxQuality"), QStringLiteral("sq")},
            {QStringLiteral("createdAt"), QStringLiteral("2026-03-0%1T10:20:30.456Z").arg(i % 9 + 1)},
        };
        // Odd ids go in bare and even ones wrapped under "music", so both shapes are timed, 150 of
        // each.
        list.append(i % 2 ? QJsonValue(song) : QJsonValue(QJsonObject{{QStringLiteral("music"), song}}));
    }
    const QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
    QList<QVariantMap> maps;
    for (const QVariant& v : QJsonDocument::fromJson(bytes).array().toVariantList())
        maps.append(v.toMap());
    return maps;
}

// Works on the default database connection, so PlaylistDatabase::init() has to come first. The
// rows go in as one transaction, because SQLite would otherwise commit each insert on its own,
// which is far slower. Returns false when the transaction, an insert or the commit fails.
bool fillRecentPlays(int rows)
{
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    // Rows left by an earlier run would upset the count that main() compares with the number
    // shown.
    q.exec(QStringLiteral("DELETE FROM recent_play"));
    // The last placeholder shifts the start of 2026 by the row number in seconds: row 1 is played
    // at 00:00:01 and row 65,535 at 18:12:15 the same day, so no two rows share a time.
    q.prepare(QStringLiteral("INSERT INTO recent_play (music_id, title, artist, album, duration, cover_url, "
                             "local_path, played_at) VALUES (?, ?, ?, ?, ?, ?, '', datetime('2026-01-01', ?))"));
    for (int i = 1; i <= rows; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("一首很长很长的中文歌曲名字 %1").arg(i));
        q.addBindValue(QStringLiteral("Artist %1").arg(i % 500));
        q.addBindValue(QStringLiteral("Album %1").arg(i % 2000));
        q.addBindValue(180 + i % 200);
        q.addBindValue(QStringLiteral("http://127.0.0.1:9/api/music/cover/%1").arg(i));
        q.addBindValue(QStringLiteral("+%1 seconds").arg(i));
        if (!q.exec())
            return false;
    }
    return db.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 60;
    Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    Theme::setApiBase(QStringLiteral("http://127.0.0.1:9"));
    if (!PlaylistDatabase::instance()->init()) {
        std::fprintf(stderr, "the database did not open\n");
        return 2;
    }

    const QList<QVariantMap> reply = latestReply();
    int parsed = 0;
    const BenchFigures parse = BenchFigures::measure(rounds, [&] {
        QList<MusicInfo> songs;
        songs.reserve(reply.size());
        for (const QVariantMap& item : reply) {
            MusicInfo m = MusicListItem::musicFromListItem(item, MusicListPage::Latest);
            // An item without a usable id is left out, which lowers the count checked against 300
            // at the end.
            if (m.id > 0)
                songs.append(std::move(m));
        }
        parsed = int(songs.size());
    });

    const int rows = PlaylistDatabase::kRecentPlayLimit;
    if (!fillRecentPlays(rows)) {
        std::fprintf(stderr, "the recent plays could not be written\n");
        return 2;
    }
    // The first visit after a play: the play is recorded (the table keeps its
    // 65,535 rows), then the page reads the history and gives it to the list.
    auto page = std::make_unique<RecentPage>(nullptr);
    page->resize(900, 700);
    page->show();
    QCoreApplication::processEvents();
    int shown = 0;
    // First loads cost more, so they get a sixth of the rounds: 60 gives 10, while 12 would give 2
    // and is raised to 3.
    const int firstRounds = std::max(3, rounds / 6);
    QList<double> first;
    for (int i = 0; i < firstRounds; ++i) {
        MusicInfo played;
        // Each round plays another song, starting from the oldest rows. Without a new play before
        // it, refresh() would be a repeat visit with nothing played since.
        played.id = 1 + i;
        played.title = QStringLiteral("replayed");
        PlaylistDatabase::instance()->recordRecentPlay(played);
        // The clock starts after the play is recorded and is read before events run, so the figure
        // holds refresh() alone.
        QElapsedTimer t;
        t.start();
        page->refresh();
        first << t.nsecsElapsed() / 1e6;
        shown = int(page->songs().size());
        QCoreApplication::processEvents();
    }
    // Times the read by itself to show its share of the first load; it is printed without a goal.
    const BenchFigures read = BenchFigures::measure(firstRounds, [] {
        PlaylistDatabase::instance()->getRecentPlays(RecentPage::kLoadLimit);
    });
    // Kept so the check at the end can tell whether a repeat visit read the history again: that
    // would raise loadCount() and fail the run.
    const int loads = page->loadCount();
    const BenchFigures repeat = BenchFigures::measure(rounds, [&] { page->refresh(); });

    std::printf("Song pages: latest reply of %d songs (%d parsed); recent plays %d rows (%d shown), %d rounds\n",
                kLatestSongs, parsed, rows, shown, rounds);
    bool ok = BenchFigures::report("latest reply of 300 songs to songs", parse, kParseGoalMs);
    ok = BenchFigures::report("recent plays, first load", BenchFigures::of(first), kFirstLoadGoalMs) && ok;
    ok = BenchFigures::report("recent plays, repeat visit", repeat, kRepeatGoalMs) && ok;
    std::printf("  of the first load, the database read alone: median %.2f ms\n", read.median);
    // Wrong counts end the run with 1, since the times would then be for other work than intended.
    // A missed goal leaves the exit code at 0.
    if (parsed != kLatestSongs || shown != rows || page->loadCount() != loads) {
        std::fprintf(stderr, "wrong: %d parsed, %d shown, %d extra reads\n", parsed, shown, page->loadCount() - loads);
        return 1;
    }
    return 0;
}

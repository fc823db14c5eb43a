/*
 * Pins down how the song filter compares text: the query is trimmed, then searched for in a song's
 * texts by one-to-one case folding. The kept ids are compared with a fixed list and with a
 * song-by-song search through matches(), so the cached and the direct way have to agree. A second
 * test counts how often the cached texts are built while the list changes.
 */
#include "pages/library/SongTextFilter.h"
#include "support/TestTracks.h"

#include <QtTest>

namespace {

// The default artist and album contain none of the queries used below, so a hit comes from a text
// the fixture chose.
MusicInfo song(int id, const QString& title, const QString& artist = QStringLiteral("Someone"),
               const QString& album = QStringLiteral("Plain"))
{
    MusicInfo m;
    m.id = id;
    m.title = title;
    m.artist = artist;
    m.album = album;
    return m;
}

// Titles whose letters fold in ways a plain lower-casing gets wrong.
QList<MusicInfo> fixture()
{
    return {
        song(1, QStringLiteral("Straße"), QStringLiteral("ΣΊΣΥΦΟΣ")),
        song(2, QStringLiteral("STRASSE")),
        song(3, QStringLiteral("Ǆemal")),
        song(4, QStringLiteral("\U00010400 Deseret")),
        song(5, QStringLiteral("İstanbul")),
        song(6, QStringLiteral("Lovely Day"), QStringLiteral("Someone"), QStringLiteral("GLOVE Box")),
    };
}

} // namespace

// The song pages' quick filter keeps the songs' texts case-folded once per
// list: it must find exactly what a case-insensitive search of each song
// finds, and notice when the page's list changed.
class TestSongTextFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesLikeCaseInsensitiveSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("ids");
        // ß is not widened to ss, so the query finds "Straße" and leaves out song 2, "STRASSE".
        QTest::newRow("sharp s, not its capital spelling") << QStringLiteral("straße") << QList<int>{1};
        // The escape takes exactly four hex digits: this is capital sharp s, U+1E9E, followed by a
        // plain E.
        QTest::newRow("capital sharp s") << QStringLiteral("STRA\u1E9EE") << QList<int>{1};
        // Σ, σ and the word-final ς fold to the same letter, so the artist in capitals matches.
        QTest::newRow("final sigma, accented capital") << QStringLiteral("σίσυφος") << QList<int>{1};
        QTest::newRow("digraph ǅ") << QStringLiteral("ǅem") << QList<int>{3};
        // The letter is a surrogate pair in UTF-16, so folding has to work on whole code points:
        // U+10400 becomes U+10428.
        QTest::newRow("outside the basic plane") << QStringLiteral("\U00010428 d") << QList<int>{4};
        // İ has no one-to-one folding and stays as it is, which is why the plain i of the next row
        // finds nothing.
        QTest::newRow("dotted capital I matches itself") << QStringLiteral("İSTANBUL") << QList<int>{5};
        QTest::newRow("dotted capital I is no plain i") << QStringLiteral("istanbul") << QList<int>{};
        QTest::newRow("blanks around dropped, album too") << QStringLiteral("  love ") << QList<int>{6};
        QTest::newRow("empty keeps all") << QStringLiteral("   ") << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QList<int>{};
    }

    void matchesLikeCaseInsensitiveSearch()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, ids);
        const QList<MusicInfo> songs = fixture();
        SongTextFilter filter;
        const QList<MusicInfo> kept = filter.apply(songs, query);
        QCOMPARE(TestTracks::idsOf(kept), ids);

        QList<int> searched;
        for (const MusicInfo& m : songs) {
            // apply() trims the query and keeps all songs for a blank one; matches() judges a
            // single song, so the loop does both steps itself.
            if (query.trimmed().isEmpty() || SongTextFilter::matches(m, query.trimmed()))
                searched << m.id;
        }
        QCOMPARE(TestTracks::idsOf(kept), searched);
    }

    // The texts are folded once per list (prepared ahead or at the first
    // query); a list changed since, or another list, is folded again and
    // filtered by its own texts.
    void followsTheCurrentList()
    {
        QList<MusicInfo> songs = fixture();
        SongTextFilter filter;
        filter.prepare(songs);
        // prepare() counts as the one fold; the three queries after it reuse its texts.
        QCOMPARE(filter.foldCount(), 1);
        QCOMPARE(TestTracks::idsOf(filter.apply(songs, QString())), (QList<int>{1, 2, 3, 4, 5, 6}));
        QCOMPARE(TestTracks::idsOf(filter.apply(songs, QStringLiteral("lo"))), QList<int>{6});
        QCOMPARE(TestTracks::idsOf(filter.apply(songs, QStringLiteral("str"))), (QList<int>{1, 2}));
        QCOMPARE(filter.foldCount(), 1);

        songs.removeAt(0);
        // With song 1 gone and song 2 retitled, "str" has nothing left to find, while "LO" now
        // reaches song 2 through "Glove". Both queries share one new fold, giving 2.
        songs[0].title = QStringLiteral("Glove");
        QCOMPARE(TestTracks::idsOf(filter.apply(songs, QStringLiteral("str"))), QList<int>{});
        QCOMPARE(TestTracks::idsOf(filter.apply(songs, QStringLiteral("LO"))), (QList<int>{2, 6}));
        QCOMPARE(filter.foldCount(), 2);

        const QList<MusicInfo> other{song(9, QStringLiteral("Other Straße"))};
        QCOMPARE(TestTracks::idsOf(filter.apply(other, QStringLiteral("STRASSE"))), QList<int>{});
        QCOMPARE(TestTracks::idsOf(filter.apply(other, QStringLiteral("straße"))), QList<int>{9});
        QCOMPARE(filter.foldCount(), 3);
    }
};

QTEST_MAIN(TestSongTextFilter)
#include "tst_songtextfilter.moc"

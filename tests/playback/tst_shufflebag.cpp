/*
 * Deals keys from a shuffle bag and checks the resulting order, the pending part, the recent list
 * and the saved text. A typical test gets a bag from `seeded`, passes a pool to `commitNext` or
 * `syncPool`, and compares what comes out with the pool or with a snapshot of `pendingKeys` taken
 * earlier. Expected orders are not written down as constants: the tests check relations that hold
 * for any shuffle, over several seeds where chance could hide a mistake. The seeded bags draw from
 * one generator member that is reseeded per bag, so a test seeds a bag right before it deals from
 * it.
 */
#include "playback/ShuffleBag.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator64>
#include <QtTest>

namespace {

// Order and duplicates are kept as given, which matters because `QCOMPARE` on lists compares
// position by position. The text is read as Latin-1, so names outside that range need
// `QStringLiteral` instead.
QList<QString> keys(std::initializer_list<const char*> names)
{
    QList<QString> out;
    for (const char* n : names)
        out.append(QString::fromLatin1(n));
    return out;
}

// Gives "R:1" up to "R:n". Up to nine keys the list is also in string order, which the tests use
// when they compare a sorted deal with the pool directly. From ten keys on that no longer holds,
// since "R:10" sorts before "R:2".
QList<QString> poolOf(int n)
{
    QList<QString> out;
    for (int i = 0; i < n; ++i)
        out.append(QStringLiteral("R:%1").arg(i + 1));
    return out;
}

// Takes the list by value, so the sort works on a copy and the caller's list keeps the order in
// which the keys were dealt.
QList<QString> sorted(QList<QString> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

class TestShuffleBag : public QObject
{
    Q_OBJECT

    QRandomGenerator64 m_gen;

    // Reseeds the shared generator and hands its address to a new bag. The generator is a member,
    // so it outlives the bags made inside the test methods. Calling this twice with the same seed
    // gives two bags that start from the same random sequence.
    ShuffleBag seeded(quint64 seed)
    {
        m_gen.seed(seed);
        ShuffleBag bag;
        bag.setRandomGenerator(&m_gen);
        return bag;
    }

private Q_SLOTS:
    // One key is the case where a repeat can't be avoided. Two keys are the tightest case for the
    // no-repeat rule: after A, B the next cycle must open with A, so the deal strictly alternates.
    void eachCycleDealsThePoolOnce_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("7") << 7;
    }

    void eachCycleDealsThePoolOnce()
    {
        QFETCH(int, size);
        const QList<QString> pool = poolOf(size);
        // A plain reshuffle would repeat a key at a cycle boundary by chance, about once in seven
        // for the largest pool. Twenty seeds with eleven boundaries each make such a repeat very
        // likely to show.
        for (quint64 seed = 1; seed <= 20; ++seed) {
            ShuffleBag bag = seeded(seed);
            // Declared outside the cycle loop so the first key of a cycle is compared with the
            // last key of the one before. It starts null, which differs from every pool key.
            QString last;
            for (int cycle = 0; cycle < 12; ++cycle) {
                QList<QString> dealt;
                for (int i = 0; i < size; ++i) {
                    const QString k = bag.commitNext(pool);
                    // No key twice in a row, across cycle boundaries too
                    // (a one-key pool has nothing else to deal).
                    if (size > 1)
                        QVERIFY2(k != last, qPrintable(QStringLiteral("seed %1 cycle %2").arg(seed).arg(cycle)));
                    last = k;
                    dealt.append(k);
                }
                // Equality with the sorted pool catches a missing and a doubled key at once: R:1,
                // R:1, R:3 has the right length but differs from R:1, R:2, R:3.
                QCOMPARE(sorted(dealt), pool);
            }
        }
    }

    void shuffleIsSeededAndVaries()
    {
        const QList<QString> pool = poolOf(6);
        const auto firstCycle = [&](quint64 seed) {
            ShuffleBag bag = seeded(seed);
            QList<QString> dealt;
            for (int i = 0; i < 6; ++i)
                dealt.append(bag.commitNext(pool));
            return dealt;
        };
        // Both calls reseed and start with a new bag, so equal results show that the order depends
        // on the given generator alone.
        QCOMPARE(firstCycle(42), firstCycle(42));
        QSet<QString> orders;
        // Joining the keys makes one string per order, so the set counts distinct orders although
        // each deal holds the same six keys.
        for (quint64 seed = 1; seed <= 10; ++seed)
            orders.insert(firstCycle(seed).join(QLatin1Char(',')));
        // Six keys have 720 orders, so ten seeds should give nearly ten different ones. Asking for
        // more than five leaves room for a chance match.
        QVERIFY(orders.size() > 5);
    }

    void previousWalksBackThroughRecent()
    {
        const QList<QString> pool = keys({"A", "B", "C"});
        ShuffleBag bag = seeded(7);
        QVERIFY(bag.previous(pool).isEmpty()); // nothing played yet
        const QString first = bag.commitNext(pool);
        QVERIFY(bag.previous(pool).isEmpty()); // one key: no earlier track
        const QString second = bag.commitNext(pool);
        const QString third = bag.commitNext(pool);

        // Once back: next returns to the track left behind.
        ShuffleBag once = bag;
        // `once` is a copy with its own cursor and recent list. Stepping it back leaves `bag`
        // standing at `third`, where the next part begins.
        QCOMPARE(once.previous(pool), second);
        QCOMPARE(once.commitNext(pool), third);

        // Twice back: the left tracks stack at the cursor and come in order.
        QCOMPARE(bag.previous(pool), second);
        QCOMPARE(bag.previous(pool), first);
        QCOMPARE(bag.commitNext(pool), second);
        QCOMPARE(bag.commitNext(pool), third);
        // Going two back and two forward ends with the same three entries, not with replayed
        // tracks listed a second time.
        QCOMPARE(bag.recent(), (QList<QString>{first, second, third}));
    }

    void previousOfKeyThatLeftTheQueue()
    {
        ShuffleBag bag = seeded(3);
        const QList<QString> pool = keys({"A", "B", "C"});
        const QString first = bag.commitNext(pool);
        // A second deal is needed because `previous` steps back from the current key to the one
        // before it, and gives an empty string while just one key has been played.
        bag.commitNext(pool);
        QList<QString> smaller = pool;
        smaller.removeAll(first);
        // The bag still names it; the queue finds no entry and falls back.
        QCOMPARE(bag.previous(smaller), first);
    }

    void joinedTracksPlayAfterThePending()
    {
        for (quint64 seed = 1; seed <= 10; ++seed) {
            ShuffleBag bag = seeded(seed);
            QList<QString> pool = keys({"A", "B", "C", "D", "E"});
            const QString played1 = bag.commitNext(pool);
            const QString played2 = bag.commitNext(pool);
            // Taken before the pool grows. Later deals are compared with this snapshot to show
            // that F and G did not push in among the three keys already waiting.
            const QList<QString> pendingBefore = bag.pendingKeys();
            QCOMPARE(pendingBefore.size(), 3);

            pool << QStringLiteral("F") << QStringLiteral("G");
            QList<QString> rest;
            for (int i = 0; i < 5; ++i)
                rest.append(bag.commitNext(pool));
            QCOMPARE(rest.mid(0, 3), pendingBefore);
            // F and G may come in either order, so this part is sorted first, while the three
            // older keys above must match position by position.
            QCOMPARE(sorted(rest.mid(3)), keys({"F", "G"}));
            // The cycle is over: the next one deals all seven again.
            QCOMPARE(bag.pendingCount(), 0);
            QVERIFY(!rest.contains(played1) && !rest.contains(played2));
        }
        // Among themselves the joined tracks are shuffled.
        QSet<QString> joinedOrders;
        for (quint64 seed = 1; seed <= 12; ++seed) {
            ShuffleBag bag = seeded(seed);
            QList<QString> pool = keys({"A", "B"});
            bag.commitNext(pool);
            pool << QStringLiteral("C") << QStringLiteral("D") << QStringLiteral("E");
            // `syncPool` takes in the new keys without dealing one. The first pending key is then
            // the one left over from A and B, and `mid(1)` skips it to leave just the three that
            // joined, which have six possible orders.
            bag.syncPool(pool);
            joinedOrders.insert(bag.pendingKeys().mid(1).join(QLatin1Char(',')));
        }
        QVERIFY(joinedOrders.size() > 1);
    }

    void leavingTracks()
    {
        ShuffleBag bag = seeded(11);
        QList<QString> pool = keys({"A", "B", "C", "D", "E"});
        const QString playing = bag.commitNext(pool);
        // A local copy of the four waiting keys. Once index 1 is taken out it doubles as the exact
        // list the next three deals must give.
        QList<QString> pending = bag.pendingKeys();

        // A pending track that leaves is never dealt; the others keep their order.
        const QString gone = pending.takeAt(1);
        pool.removeAll(gone);
        // The playing track leaves too: it stays in recent.
        pool.removeAll(playing);
        QList<QString> dealt;
        // Five keys less the playing one and the one that left make three. A fourth deal would
        // open a new cycle and spoil the check for zero pending keys.
        for (int i = 0; i < 3; ++i)
            dealt.append(bag.commitNext(pool));
        QCOMPARE(dealt, pending);
        QVERIFY(bag.recent().contains(playing));
        QCOMPARE(bag.pendingCount(), 0);
    }

    void playedTrackRejoiningWaitsForNextCycle()
    {
        ShuffleBag bag = seeded(5);
        const QList<QString> pool = keys({"A", "B", "C", "D"});
        const QString played = bag.commitNext(pool);
        QList<QString> without = pool;
        without.removeAll(played);
        // The key leaves and comes back with no deal in between. It must not be treated as newly
        // joined, or it would be heard twice in one cycle.
        bag.syncPool(without);
        bag.syncPool(pool);
        QVERIFY(!bag.pendingKeys().contains(played));
        QList<QString> dealt;
        // Three deals use up the rest of this cycle. The played key may return from the fourth on.
        for (int i = 0; i < 3; ++i)
            dealt.append(bag.commitNext(pool));
        QVERIFY(!dealt.contains(played));
    }

    void userPicks()
    {
        ShuffleBag bag = seeded(9);
        const QList<QString> pool = keys({"A", "B", "C", "D"});
        const QString first = bag.commitNext(pool);
        // The last pending key is picked so that the pick differs from what the bag would have
        // dealt next.
        const QString picked = bag.pendingKeys().last();
        bag.onUserPicked(picked, pool);
        QVERIFY(!bag.pendingKeys().contains(picked));
        QCOMPARE(bag.recent(), (QList<QString>{first, picked}));
        bag.onUserPicked(picked, pool); // already recorded
        bag.onUserPicked(QString(), pool);
        QCOMPARE(bag.recent(), (QList<QString>{first, picked}));
        QList<QString> dealt{first, picked};
        // The pick counts as dealt, so the first key, the pick and two more deals make up one
        // complete cycle of four.
        dealt << bag.commitNext(pool) << bag.commitNext(pool);
        QCOMPARE(sorted(dealt), pool);
    }

    void syncWithSameSetKeepsTheCycle()
    {
        ShuffleBag bag = seeded(13);
        const QList<QString> pool = keys({"A", "B", "C", "D"});
        bag.commitNext(pool);
        const int cursor = bag.cursor();
        // A freshly started bag has its cursor at 0. The cursor must have moved, or the comparison
        // after the sync could not tell a kept cycle from a new one.
        QVERIFY(cursor > 0);
        QList<QString> reordered = pool;
        std::reverse(reordered.begin(), reordered.end());
        // Six entries, but still the same four distinct keys once the second "A" and the empty key
        // are left out. The signature ignores order, repeats and empty keys.
        reordered.append(QStringLiteral("A"));
        reordered.append(QString());
        QCOMPARE(ShuffleBag::signatureOf(reordered), ShuffleBag::signatureOf(pool));
        bag.syncPool(reordered);
        QCOMPARE(bag.cursor(), cursor); // nothing re-dealt
        // The part before the colon is the number of distinct keys. The last check swaps D for E:
        // the count stays 4, so the part after the colon has to differ.
        QCOMPARE(ShuffleBag::signatureOf({}), QStringLiteral("0:0"));
        QVERIFY(ShuffleBag::signatureOf(pool).startsWith(QLatin1String("4:")));
        QVERIFY(ShuffleBag::signatureOf(pool) != ShuffleBag::signatureOf(keys({"A", "B", "C", "E"})));
    }

    void emptyPool()
    {
        ShuffleBag bag = seeded(1);
        // Leaves one key pending, so the empty pool that follows has something to clear out.
        bag.commitNext(keys({"A", "B"}));
        QVERIFY(bag.commitNext({}).isEmpty());
        QCOMPARE(bag.pendingCount(), 0);
        QVERIFY(bag.peekNext({}).isEmpty());
        QVERIFY(bag.commitNext({QString()}).isEmpty()); // only empty keys
        // The bag's own size is the answer for "no valid key", one past the last index, so a
        // caller must compare before using it.
        QCOMPARE(bag.nextValidIndex({}), int(bag.bag().size()));
    }

    void peekMatchesCommit()
    {
        ShuffleBag bag = seeded(21);
        const QList<QString> pool = poolOf(5);
        // Twelve deals from five keys cross two cycle ends, after the fifth and the tenth. There
        // `peekNext` has to settle the order of the next cycle and `commitNext` has to keep it.
        // Peeking twice shows that a peek does not move on.
        for (int i = 0; i < 12; ++i) {
            const QString peeked = bag.peekNext(pool);
            QCOMPARE(bag.peekNext(pool), peeked);
            QCOMPARE(bag.commitNext(pool), peeked);
        }
    }

    void recentIsCapped()
    {
        ShuffleBag bag = seeded(2);
        const QList<QString> small = poolOf(3);
        for (int i = 0; i < 200; ++i)
            bag.commitNext(small);
        // The cap is the larger of 64 and the pool size: 64 for three keys, 100 for a hundred
        // keys, and 64 again once the small pool is back.
        QCOMPARE(bag.recent().size(), 64);
        const QList<QString> big = poolOf(100);
        for (int i = 0; i < 150; ++i)
            bag.commitNext(big);
        QCOMPARE(bag.recent().size(), 100);
        bag.syncPool(small); // the cap follows the pool down again
        QCOMPARE(bag.recent().size(), 64);
        // No pool is passed here, so `pushRecent` has to hold the cap on its own.
        for (int i = 0; i < 70; ++i)
            bag.pushRecent(QStringLiteral("x"));
        QCOMPARE(bag.recent().size(), 64);
    }

    void saveAndRestoreContinueTheCycle()
    {
        ShuffleBag bag = seeded(17);
        const QList<QString> pool = poolOf(6);
        bag.commitNext(pool);
        bag.commitNext(pool);
        const QString text = bag.serialize();
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(o.value(QStringLiteral("cursor")).toInt(), 2);
        QCOMPARE(o.value(QStringLiteral("bag")).toArray().size(), 6);
        QCOMPARE(o.value(QStringLiteral("recent")).toArray().size(), 2);
        QVERIFY(!text.contains(QLatin1Char(' ')));

        // A different seed from the saved bag's, so equal deals can come only from the restored
        // text and not from a matching random sequence.
        ShuffleBag restored = seeded(99);
        restored.restore(text);
        QCOMPARE(restored.serialize(), text);
        QCOMPARE(restored.recent(), bag.recent());
        // `bag` is not dealt from in this loop. Its four pending keys stay put, and index i names
        // what deal i of the restored bag must be.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(restored.commitNext(pool), bag.pendingKeys().at(i));

        QCOMPARE(ShuffleBag().serialize(), QStringLiteral(R"({"bag":[],"cursor":0,"recent":[]})"));

        // Keys are file paths: any character survives the saved form, which
        // reads as the JSON the toolkit itself would write.
        const QList<QString> odd{QStringLiteral("L:/a \"quoted\" \\ path"), QStringLiteral("L:/tab\there\nnl\x01\x1f"),
                                 QStringLiteral("L:/音乐/歌 ☃.flac"), QStringLiteral("R:-7")};
        ShuffleBag withOdd = seeded(4);
        for (int i = 0; i < 2; ++i)
            withOdd.commitNext(odd);
        const QString saved = withOdd.serialize();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(saved.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Parsing and writing again must give the identical text. This pins the order of the
        // object keys, the missing spaces and the exact form of each escape, not just the values.
        QCOMPARE(saved, QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
        ShuffleBag back;
        back.restore(saved);
        QCOMPARE(back.bag(), withOdd.bag());
        QCOMPARE(back.recent(), withOdd.recent());
    }

    // A file name need not be valid UTF-16: a lone surrogate is written as an
    // escape, so the saved form is plain text and gives back every key.
    void loneSurrogatesSurviveSaveAndRestore()
    {
        const QString high(QChar(0xd800));
        const QString low(QChar(0xdc37));
        // Covers a high surrogate before a letter, a low one at the end, the two in reversed
        // order, which is no pair, and a high one at the end. The last two hold a real pair, with
        // and without a lone surrogate after it.
        const QList<QString> pool{QStringLiteral("L:/a") + high + QStringLiteral("b"),
                                  QStringLiteral("L:/c") + low,
                                  QStringLiteral("L:/") + low + high,
                                  QStringLiteral("L:/end") + high,
                                  QStringLiteral("L:/pair 😀 \"") + high,
                                  QStringLiteral("L:/pair 😀")};
        ShuffleBag bag = seeded(8);
        for (int i = 0; i < 3; ++i)
            bag.commitNext(pool);
        const QString saved = bag.serialize();
        // UTF-8 can't hold a lone surrogate: converting would put a replacement character in its
        // place. Text that comes back equal therefore has them written as ASCII escapes, while the
        // real pair stays as it is.
        QCOMPARE(QString::fromUtf8(saved.toUtf8()), saved); // nothing lost in UTF-8
        QVERIFY(saved.contains(QLatin1String("\\ud800")));
        QVERIFY(saved.contains(QStringLiteral("😀")));

        ShuffleBag back;
        back.restore(QString::fromUtf8(saved.toUtf8()));
        QCOMPARE(back.bag(), bag.bag());
        QCOMPARE(back.recent(), bag.recent());
        QCOMPARE(back.cursor(), bag.cursor());
        QCOMPARE(sorted(back.bag()), sorted(pool));
    }

    void restoreOfMalformedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QString>>("bag");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<QString>>("recent");
        // Marks rows where `restore` must leave the bag as it was. An empty list would not do,
        // since "{}" is valid and does replace the state with an empty bag.
        const QList<QString> untouched{QStringLiteral("<untouched>")};
        QTest::newRow("empty") << "" << untouched << 0 << QList<QString>();
        QTest::newRow("blank") << " \n\t" << untouched << 0 << QList<QString>();
        QTest::newRow("not JSON") << "{cursor:1" << untouched << 0 << QList<QString>();
        QTest::newRow("array") << R"(["R:1"])" << untouched << 0 << QList<QString>();
        QTest::newRow("empty object") << "{}" << QList<QString>() << 0 << QList<QString>();
        // A whole number past the end is cut to the bag's size, here 9 to 2, which means
        // everything has been dealt.
        QTest::newRow("cursor beyond bag") << R"({"cursor":9,"bag":["R:1","R:2"]})" << keys({"R:1", "R:2"}) << 2
                                           << QList<QString>();
        QTest::newRow("negative cursor") << R"({"cursor":-3,"bag":["R:1"]})" << keys({"R:1"}) << 0 << QList<QString>();
        QTest::newRow("fractional cursor") << R"({"cursor":1.5,"bag":["R:1","R:2"]})" << keys({"R:1", "R:2"}) << 0
                                           << QList<QString>();
        QTest::newRow("text cursor") << R"({"cursor":"1","bag":["R:1","R:2"]})" << keys({"R:1", "R:2"}) << 0
                                     << QList<QString>();
        // A number too large for an index gives 0, unlike 9 above, which is cut to the size of the
        // bag.
        QTest::newRow("huge cursor") << R"({"cursor":1e300,"bag":["R:1"]})" << keys({"R:1"}) << 0 << QList<QString>();
        // Of six elements just the two non-empty strings stay. The cursor is applied to what is
        // left, so "L:/a b" is still pending. A `recent` that is not an array counts as empty.
        QTest::newRow("bad elements dropped")
            << R"({"cursor":1,"bag":["R:1",2,"",null,["R:3"],"L:/a b"],"recent":"R:1"})" << keys({"R:1", "L:/a b"}) << 1
            << QList<QString>();
        QTest::newRow("recent kept") << R"({"bag":{},"recent":["R:5","R:5"]})" << QList<QString>() << 0
                                     << keys({"R:5", "R:5"});
    }

    void restoreOfMalformedText()
    {
        QFETCH(QString, text);
        QFETCH(QList<QString>, bag);
        QFETCH(int, cursor);
        QFETCH(QList<QString>, recent);
        ShuffleBag fresh = seeded(1);
        fresh.restore(text);
        // `value(0)` gives an empty string for an empty list, so the rows that expect an empty bag
        // go on to the checks below.
        if (bag.value(0) == QLatin1String("<untouched>")) {
            QCOMPARE(fresh.serialize(), ShuffleBag().serialize());
            // An already dealt bag keeps its state too.
            ShuffleBag dealt = seeded(1);
            dealt.commitNext(poolOf(3));
            const QString before = dealt.serialize();
            dealt.restore(text);
            QCOMPARE(dealt.serialize(), before);
            return;
        }
        QCOMPARE(fresh.bag(), bag);
        QCOMPARE(fresh.cursor(), cursor);
        QCOMPARE(fresh.recent(), recent);
        // A restored bag deals from the real pool whatever it held.
        const QList<QString> pool = poolOf(3);
        QList<QString> dealt;
        for (int i = 0; i < 3; ++i)
            dealt.append(fresh.commitNext(pool));
        QCOMPARE(sorted(dealt).size(), 3);
        for (const QString& k : dealt)
            QVERIFY(pool.contains(k));
    }

    void pendingEditing()
    {
        ShuffleBag bag;
        // Restoring sets up an exact bag without a shuffle, so no generator is needed. With the
        // cursor at 1 the first A is dealt, and B, A, C are pending.
        bag.restore(R"({"cursor":1,"bag":["A","B","A","C"]})");
        bag.removePending(QStringLiteral("A"));
        QCOMPARE(bag.bag(), keys({"A", "B", "C"})); // the dealt part stays
        bag.insertPendingAtCursor(QStringLiteral("C")); // already pending
        QCOMPARE(bag.bag(), keys({"A", "B", "C"}));
        // A now stands only in the dealt part, so it may be inserted. It goes in at the cursor and
        // comes before B, while inserting C above changed nothing because C was still waiting.
        bag.insertPendingAtCursor(QStringLiteral("A"));
        QCOMPARE(bag.pendingKeys(), keys({"A", "B", "C"}));
        QCOMPARE(bag.pendingCount(), 3);
        bag.reset();
        QCOMPARE(bag.pendingCount(), 0);
        QVERIFY(bag.pendingKeys().isEmpty());
        QVERIFY(bag.recent().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestShuffleBag)
#include "tst_shufflebag.moc"

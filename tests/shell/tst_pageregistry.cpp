// The main window's page registry on plain widgets: only the first page is
// built with the stack, every other one once on its first use in its own
// place, wired once and caught up after its wiring; the broadcasts reach the
// built pages registered for them and no others.

#include "shell/PageRegistry.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>

// A page offering every operation a broadcast can call; it notes each call.
class NotingPage : public QWidget
{
    Q_OBJECT
public:
    QStringList calls;

    void retranslate() { calls << QStringLiteral("retranslate"); }
    void setFavoritedMusicIds(const QSet<int>& ids)
    {
        QList<int> sorted(ids.begin(), ids.end());
        std::sort(sorted.begin(), sorted.end());
        QStringList text;
        for (int id : sorted)
            text << QString::number(id);
        calls << QStringLiteral("ids %1").arg(text.join(QLatin1Char(',')));
    }
    void setPlaybackPaused(bool paused) { calls << (paused ? QStringLiteral("paused") : QStringLiteral("playing")); }
    void updatePlayingHighlight() { calls << QStringLiteral("highlight"); }
    void refreshDownloadDisplay() { calls << QStringLiteral("downloads"); }
};

namespace {

// Five places: 0 and 1 take every broadcast, 2 only the language, 3 all but
// the downloads, 4 has no page registered.
struct Rig
{
    QStackedWidget stack;
    PageRegistry pages;
    QSet<int> favourites{3, 1};
    int builds[5] = {};
    int wirings[5] = {};

    Rig()
        : pages(&stack, 5, [this] { return favourites; })
    {
        using R = PageRegistry;
        const int broadcasts[4] = {R::SongPage, R::SongPage, R::Retranslation,
                                   R::Retranslation | R::FavoriteIds | R::PlaybackState};
        for (int index = 0; index < 4; ++index) {
            pages.add<NotingPage>(
                index, QStringLiteral("Page%1").arg(index), broadcasts[index],
                [this, index] {
                    ++builds[index];
                    return new NotingPage;
                },
                [this, index](NotingPage* page) {
                    ++wirings[index];
                    page->calls << QStringLiteral("wired");
                });
        }
    }
    NotingPage* built(int index) { return pages.built<NotingPage>(index); }
};

} // namespace

class TestPageRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstPageIsBuiltWithTheStackTheOthersOnFirstUse()
    {
        Rig rig;
        QElapsedTimer clock;
        clock.start();
        rig.pages.buildFirst(0, clock);
        QCOMPARE(rig.stack.count(), 5);
        QCOMPARE(rig.stack.currentWidget(), rig.pages.built(0));
        QCOMPARE(rig.builds[0], 1);
        QCOMPARE(rig.wirings[0], 1);
        for (int index = 1; index < 5; ++index)
            QVERIFY(!rig.pages.built(index));
        QCOMPARE(rig.builds[2], 0);

        // The page takes its stand-in's place, once.
        const QPointer<QWidget> standIn = rig.stack.widget(2);
        QWidget* page = rig.pages.page(2);
        QVERIFY(page);
        QVERIFY(!standIn);
        QCOMPARE(rig.stack.widget(2), page);
        QCOMPARE(rig.stack.count(), 5);
        QCOMPARE(rig.pages.page(2), page);
        QCOMPARE(rig.pages.page<NotingPage>(2), rig.built(2));
        QCOMPARE(rig.builds[2], 1);
        QCOMPARE(rig.wirings[2], 1);
        QCOMPARE(rig.pages.indexOf(page), 2);
        QCOMPARE(rig.pages.indexOf(rig.stack.widget(3)), -1);
        QCOMPARE(rig.stack.currentWidget(), rig.pages.built(0));

        // No page for an index without a registered page or outside the stack.
        QVERIFY(!rig.pages.page(4));
        QVERIFY(!rig.pages.page(-1));
        QVERIFY(!rig.pages.page(5));
        QCOMPARE(rig.stack.count(), 5);
    }

    // A page built late gets, after its wiring, the favourites and playback
    // state it registered for.
    void aPageBuiltLateCatchesUpAfterItsWiring()
    {
        Rig rig;
        QElapsedTimer clock;
        clock.start();
        rig.pages.buildFirst(0, clock);
        rig.pages.setPlaybackPaused(true);
        rig.pages.page(1);
        QCOMPARE(rig.built(1)->calls,
                 (QStringList{QStringLiteral("wired"), QStringLiteral("ids 1,3"), QStringLiteral("paused"),
                              QStringLiteral("highlight")}));
        rig.pages.page(2);
        QCOMPARE(rig.built(2)->calls, QStringList{QStringLiteral("wired")});
        rig.favourites = {7};
        rig.pages.setPlaybackPaused(false);
        rig.pages.page(3);
        QCOMPARE(rig.built(3)->calls,
                 (QStringList{QStringLiteral("wired"), QStringLiteral("ids 7"), QStringLiteral("playing"),
                              QStringLiteral("highlight")}));
    }

    void broadcastsReachTheBuiltPagesRegisteredForThem_data()
    {
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<QStringList>("call");
        QTest::addColumn<QList<int>>("receivers"); // of the built pages 0, 2 and 3
        QTest::newRow("language") << "retranslate" << QStringList{QStringLiteral("retranslate")} << QList<int>{0, 2, 3};
        QTest::newRow("favourites") << "favourites" << QStringList{QStringLiteral("ids 5")} << QList<int>{0, 3};
        QTest::newRow("paused") << "paused" << QStringList{QStringLiteral("paused")} << QList<int>{0, 3};
        QTest::newRow("highlight") << "highlight" << QStringList{QStringLiteral("highlight")} << QList<int>{0, 3};
        QTest::newRow("downloads") << "downloads" << QStringList{QStringLiteral("downloads")} << QList<int>{0};
    }
    void broadcastsReachTheBuiltPagesRegisteredForThem()
    {
        QFETCH(QString, broadcast);
        QFETCH(QStringList, call);
        QFETCH(QList<int>, receivers);
        Rig rig;
        QElapsedTimer clock;
        clock.start();
        rig.pages.buildFirst(0, clock);
        rig.pages.page(2);
        rig.pages.page(3);
        for (int index : {0, 2, 3})
            rig.built(index)->calls.clear();

        if (broadcast == QLatin1String("retranslate"))
            rig.pages.retranslate();
        else if (broadcast == QLatin1String("favourites"))
            rig.pages.setFavoritedMusicIds({5});
        else if (broadcast == QLatin1String("paused"))
            rig.pages.setPlaybackPaused(true);
        else if (broadcast == QLatin1String("highlight"))
            rig.pages.updatePlayingHighlight();
        else
            rig.pages.refreshDownloadDisplay();

        for (int index : {0, 2, 3})
            QCOMPARE(rig.built(index)->calls, receivers.contains(index) ? call : QStringList());
        // Page 1 was never built: nothing built it meanwhile.
        QVERIFY(!rig.pages.built(1));
        QCOMPARE(rig.builds[1], 0);
    }
};

QTEST_MAIN(TestPageRegistry)
#include "tst_pageregistry.moc"

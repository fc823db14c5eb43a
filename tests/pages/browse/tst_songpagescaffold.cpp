/*
 * Tests the block that song pages share: a header with count and buttons, the song list, a status
 * message and the batch bar. Most tests put a scaffold on a shown host page, fill it with songs,
 * and drive it through clicks, emitted bar signals or the list's callbacks, then read the widgets,
 * signal spies or recorded toasts. Queueing and the playing highlight go through the process-wide
 * PlaylistManager, which is emptied before each test. The theme test counts restyles per widget
 * across two mode changes.
 */
#include "pages/browse/SongPageScaffold.h"

#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongListWidget.h"
#include "playback/PlaylistManager.h"
#include "shell/Toast.h"
#include "support/RestyleCounter.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps the order of the ids. The batch test compares the emitted songs with a second call's
// result, so the same ids must give equal songs.
QList<MusicInfo> songsOf(const QList<int>& ids)
{
    QList<MusicInfo> out;
    for (int id : ids)
        out << TestTracks::online(id);
    return out;
}

// Looks the text up as the program does, so expectations hold in whichever language is active.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Replaces the whole queue; an empty list just clears it.
void queueOnly(const QList<int>& ids)
{
    PlaylistManager* queue = PlaylistManager::instance();
    queue->clearPlaylist();
    if (!ids.isEmpty())
        queue->addAllToPlaylist(songsOf(ids));
}

} // namespace

// The shared part of every song page, on a bare host widget.
class TestSongPageScaffold : public QObject
{
    Q_OBJECT

    struct Host
    {
        // Declared before the scaffold pointer, so the page exists when the scaffold is built on
        // it.
        QWidget page;
        SongPageScaffold* scaffold;
        explicit Host(SongPageScaffold::Options options = {})
            : scaffold(new SongPageScaffold(&page, options))
        {
            page.resize(900, 700);
            // The page has to be shown, because isVisible() is true only when the parents are
            // visible too. isHidden() looks at the widget's own state alone.
            page.show();
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    void init()
    {
        queueOnly({});
    }

    void headerFollowsTheSongs()
    {
        Host h;
        QVERIFY(!h.scaffold->playAllButton()->isEnabled());
        QVERIFY(h.scaffold->batchBar()->isHidden());
        // The batch bar sits directly before the action row, so the two can take each other's
        // place when batch mode starts or ends.
        QCOMPARE(h.scaffold->header()->layout()->indexOf(h.scaffold->batchBar()) + 1,
                 h.scaffold->header()->layout()->indexOf(h.scaffold->actionRow()));

        h.scaffold->setSongs(songsOf({1, 2, 3}));
        QCOMPARE(h.scaffold->countLabel()->text(), text("favoritePageSongCount").arg(3));
        QVERIFY(h.scaffold->playAllButton()->isEnabled());
        QVERIFY(!h.scaffold->isStatusShown());

        QSignalSpy playAll(h.scaffold, &SongPageScaffold::playAllRequested);
        QTest::mouseClick(h.scaffold->playAllButton(), Qt::LeftButton);
        QCOMPARE(playAll.count(), 1);
        // The signal carries the songs themselves, all three of them.
        QCOMPARE(playAll.at(0).at(0).value<QList<MusicInfo>>().size(), 3);

        // The markup in the text is deliberate: with the plain text format the tags are shown as
        // characters and not rendered.
        h.scaffold->showStatus(QStringLiteral("<b>nothing</b>"), "SearchOff");
        QVERIFY(h.scaffold->isStatusShown());
        QVERIFY(h.scaffold->statusIconLabel()->isVisible());
        QCOMPARE(h.scaffold->statusTextLabel()->textFormat(), Qt::PlainText);
        // A null icon name hides the icon label, even after an earlier status has shown one.
        h.scaffold->showStatus(QStringLiteral("loading"), nullptr);
        QVERIFY(h.scaffold->statusIconLabel()->isHidden());
    }

    // A theme change restyles each widget of the rows once, for its own new
    // sheet: the cards follow the list, not the theme themselves, and the
    // sheets around them (the scroll area's, the rows' container's) stay as
    // they are, the handle colours going to the scroll bar alone.
    void aThemeChangeRestylesEachRowOnce()
    {
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        // Starts from dark, so that the first pass of the loop below, to light, is a real change.
        theme->setMode(Theme::ThemeMode::Dark);
        Host h;
        h.scaffold->setSongs(songsOf({1, 2, 3, 4, 5}));
        SongListWidget* list = h.scaffold->list();
        // Binds the rows now, so boundRows() lists all five before the theme changes.
        list->updateVisibleRowsNow();
        const QList<int> rows = list->boundRows();
        QCOMPARE(rows.size(), 5);
        // Taken before the first change, as the sheet that must still be there after both.
        const QString areaSheet = list->scrollArea()->styleSheet();

        for (bool dark : {false, true}) {
            // A new counter per pass starts from zero, and it must exist before setMode() to see
            // the restyles.
            RestyleCounter restyles;
            theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
            for (int row : rows) {
                SongCardWidget* card = list->cardForRow(row);
                QWidget* most = nullptr;
                // Gives the highest restyle count within the card and the widget that had it. A
                // result of 1 means no widget was styled twice; the name goes into the failure
                // message.
                const int restyled = restyles.mostWithin(card, &most);
                QVERIFY2(restyled == 1,
                         qPrintable(QStringLiteral("%1 restyled %2 times")
                                        .arg(most ? most->objectName() : QString())
                                        .arg(restyled)));
                auto* title = card->findChild<QLabel*>(QStringLiteral("songCardTitle"));
                // The highest count could come from another widget, so the title is checked by
                // itself. Its palette colour then shows that the new sheet took effect.
                QCOMPARE(restyles.of(title), 1);
                QCOMPARE(title->palette().color(QPalette::WindowText),
                         QColor(dark ? QStringLiteral("#F4F6FF") : QStringLiteral("#182B45")));
            }
            QCOMPARE(restyles.of(list->container()), 0);
            QCOMPARE(list->scrollArea()->styleSheet(), areaSheet);
            // The looked-for text is the tail of the handle colour, ending in 70 for dark and 82
            // for light.
            QVERIFY(list->scrollArea()->verticalScrollBar()->styleSheet().contains(dark ? "184, 70)" : "184, 82)"));
        }
    }

    void addAllToQueueToasts_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("queueAfter");

        // With nothing on the page the queue keeps its one song, and an info toast says so.
        QTest::newRow("empty page") << QList<int>{} << QList<int>{1} << text("queueAddAllEmpty") << int(Toast::Info)
                                    << 1;
        QTest::newRow("all queued already") << QList<int>{1, 2} << QList<int>{1, 2} << text("queueAddAllNone")
                                            << int(Toast::Info) << 2;
        // Five songs are shown and 2 and 4 are queued, so 5 - 2 = 3 are added and the queue ends
        // at 5.
        QTest::newRow("three new") << QList<int>{1, 2, 3, 4, 5} << QList<int>{2, 4}
                                   << text("addAllToQueueDone").arg(3) << int(Toast::Success) << 5;
    }

    void addAllToQueueToasts()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, queued);
        QFETCH(QString, toast);
        QFETCH(int, type);
        QFETCH(int, queueAfter);

        Host h;
        queueOnly(queued);
        h.scaffold->setSongs(songsOf(shown));
        // Created just before the action, so toasts from the setup aren't counted.
        ToastRecorder toasts;
        h.scaffold->addAllToQueue();
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.shown().at(0).text, toast);
        QCOMPARE(toasts.shown().at(0).type, type);
        QCOMPARE(toasts.shown().at(0).durationMs, 3000);
        QCOMPARE(PlaylistManager::instance()->playlist().size(), queueAfter);
    }

    void batchAddToQueueCountsTheGrowthAndLeavesBatchMode_data()
    {
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("type");
        // The toast counts how much the queue grew, not how much was selected: five selected, two
        // queued, so 3.
        QTest::newRow("two of five queued") << QList<int>{2, 4} << text("batchQueueAdded").arg(3) << int(Toast::Success);
        // No growth gives the info toast instead of a success toast with a count of 0.
        QTest::newRow("all queued") << QList<int>{1, 2, 3, 4, 5} << text("queueAddAllNone") << int(Toast::Info);
    }

    void batchAddToQueueCountsTheGrowthAndLeavesBatchMode()
    {
        QFETCH(QList<int>, queued);
        QFETCH(QString, toast);
        QFETCH(int, type);

        Host h;
        queueOnly(queued);
        h.scaffold->setSongs(songsOf({1, 2, 3, 4, 5}));
        h.scaffold->enterBatchMode();
        QVERIFY(h.scaffold->isBatchMode());
        // Batch mode swaps the bar in and the action row out; the checks at the end expect the
        // reverse.
        QVERIFY(h.scaffold->batchBar()->isVisible());
        QVERIFY(h.scaffold->actionRow()->isHidden());

        QTest::mouseClick(h.scaffold->batchBar()->selectAllButton(), Qt::LeftButton);
        QCOMPARE(h.scaffold->batchBar()->selectedCount(), 5);
        ToastRecorder toasts;
        // Emits the bar's signal directly, which tests the scaffold's reaction without depending
        // on the button.
        Q_EMIT h.scaffold->batchBar()->addToQueueRequested();
        QCOMPARE(toasts.texts(), QStringList{toast});
        QCOMPARE(toasts.shown().at(0).type, type);
        // Both rows end at five, since songs already queued aren't added again.
        QCOMPARE(PlaylistManager::instance()->playlist().size(), 5);
        // Batch mode ends even when nothing was added, as in the second row.
        QVERIFY(!h.scaffold->isBatchMode());
        QVERIFY(h.scaffold->batchBar()->isHidden());
        QVERIFY(h.scaffold->actionRow()->isVisible());
    }

    void batchSignalsCarryTheSelectionInListOrder()
    {
        SongPageScaffold::Options options;
        // Set before the scaffold is built, as the options go in through its constructor.
        options.batchRemoveFromPlaylist = true;
        Host h(options);
        h.scaffold->setSongs(songsOf({7, 8, 9}));
        QSignalSpy unfav(h.scaffold, &SongPageScaffold::batchFavoriteToggleRequested);
        QSignalSpy add(h.scaffold, &SongPageScaffold::batchAddToPlaylistRequested);
        QSignalSpy download(h.scaffold, &SongPageScaffold::batchDownloadRequested);
        QSignalSpy remove(h.scaffold, &SongPageScaffold::batchRemoveFromPlaylistRequested);

        // An empty selection does nothing and stays in batch mode.
        h.scaffold->enterBatchMode();
        Q_EMIT h.scaffold->batchBar()->unfavoriteRequested();
        // With nothing selected, no signal goes out.
        QCOMPARE(unfav.count(), 0);
        QVERIFY(h.scaffold->isBatchMode());

        // Each action with a selection ends batch mode, so the helper enters it anew. On the first
        // call the scaffold is still in batch mode from the check above, and entering again must
        // do no harm.
        const auto selectAllAnd = [&](void (BatchActionBar::*signal)()) {
            h.scaffold->enterBatchMode();
            QTest::mouseClick(h.scaffold->batchBar()->selectAllButton(), Qt::LeftButton);
            Q_EMIT(h.scaffold->batchBar()->*signal)();
            QVERIFY(!h.scaffold->isBatchMode());
        };
        selectAllAnd(&BatchActionBar::unfavoriteRequested);
        // This signal carries ids, while the remove signal checked below carries whole songs.
        QCOMPARE(unfav.at(0).at(0).value<QList<int>>(), (QList<int>{7, 8, 9}));
        selectAllAnd(&BatchActionBar::addToPlaylistRequested);
        selectAllAnd(&BatchActionBar::downloadRequested);
        selectAllAnd(&BatchActionBar::removeFromPlaylistRequested);
        QCOMPARE(add.count(), 1);
        QCOMPARE(download.count(), 1);
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.at(0).at(0).value<QList<MusicInfo>>(), songsOf({7, 8, 9}));
    }

    void batchModeNeedsSongsAndEndsWhenTheyGo()
    {
        Host h;
        // With no songs on the page the request is ignored.
        h.scaffold->enterBatchMode();
        QVERIFY(!h.scaffold->isBatchMode());

        h.scaffold->setSongs(songsOf({1}));
        bool allowed = false;
        // Asked on each attempt, not once: the same callback refuses the first and, after the flag
        // flips, lets the second through.
        h.scaffold->canEnterBatch = [&] { return allowed; };
        h.scaffold->enterBatchMode();
        QVERIFY(!h.scaffold->isBatchMode());
        allowed = true;
        h.scaffold->enterBatchMode();
        QVERIFY(h.scaffold->isBatchMode());

        // Without songs there is nothing to select, so batch mode ends by itself and the action
        // row returns.
        h.scaffold->clearSongs();
        QVERIFY(!h.scaffold->isBatchMode());
        QVERIFY(h.scaffold->actionRow()->isVisible());
    }

    void playingHighlightFollowsTheQueue()
    {
        Host h;
        h.scaffold->setSongs(songsOf({1, 2, 3}));
        h.scaffold->list()->updateVisibleRowsNow();
        QVERIFY(!h.scaffold->list()->hasCurrentPlaying());

        PlaylistManager* queue = PlaylistManager::instance();
        queue->addAllToPlaylist(songsOf({9, 2}));
        // Index 1 in the queue 9, 2 is song 2, which is on the page. The highlight must be there
        // as soon as the call returns, with no wait.
        queue->setCurrentIndex(1);
        QCOMPARE(SongPageScaffold::currentPlayingMusicId(), 2);
        QVERIFY(h.scaffold->list()->hasCurrentPlaying());

        // Song 9 is current but not on the page, so no row is highlighted.
        queue->setCurrentIndex(0);
        QVERIFY(!h.scaffold->list()->hasCurrentPlaying());
        queue->clearPlaylist();
        // An empty queue has no playing song, reported as -1.
        QCOMPARE(SongPageScaffold::currentPlayingMusicId(), -1);
    }

    void rowActionsReachTheSignals()
    {
        Host h;
        QSignalSpy fav(h.scaffold, &SongPageScaffold::favoriteRequested);
        QSignalSpy play(h.scaffold, &SongPageScaffold::playRequested);
        h.scaffold->setFavoritedMusicIds({4});
        QVERIFY(h.scaffold->list()->isFavorited(4));
        QVERIFY(!h.scaffold->list()->isFavorited(5));
        // Calls the list's callbacks directly. The page has no songs here, so the signals must
        // carry just what the callbacks were given.
        h.scaffold->list()->onHeartClicked(5);
        h.scaffold->list()->onPlay(TestTracks::online(6));
        QCOMPARE(fav.at(0).at(0).toInt(), 5);
        QCOMPARE(play.at(0).at(0).value<MusicInfo>().id, 6);
    }
};

QTEST_MAIN(TestSongPageScaffold)
#include "tst_songpagescaffold.moc"

/*
 * Tests a song list that gives cards only to the rows near the viewport and reuses them from a
 * pool as it scrolls. Most tests call showList() for a list of known viewport height, fill it with
 * setSongs() and scroll with setValue(), which also rebinds the rows at once instead of leaving
 * that to the event loop. The expected numbers rest on rows 82 px apart holding cards 76 px high.
 * State that must outlast a card, such as the selection or the playing song, is checked by song id
 * after the cards have moved on. Tests that need another window around the list build it with
 * makeList() and leave it to that window.
 */
#include "library/CoverCache.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongCardWidget.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongListWidget.h"
#include "shell/MainWindow.h"
#include "shell/ShellBackdropBuilder.h"
#include "support/FakeMusicService.h"
#include "support/TestWindow.h"
#include "support/WidgetImage.h"

#include <QBuffer>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

MusicInfo song(int id)
{
    // Path and cover address stay unset; a test that needs covers fills them in itself.
    MusicInfo m;
    m.id = id;
    m.title = QStringLiteral("Song %1").arg(id);
    m.artist = QStringLiteral("Artist");
    m.playable = true;
    m.duration = 180;
    return m;
}

// Ids count up from `firstId`, so by default row r holds id r + 1. Several tests convert between
// the two this way.
QList<MusicInfo> songs(int n, int firstId = 1)
{
    QList<MusicInfo> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(song(firstId + i));
    return out;
}

// Keeps order and repeats, so one id can stand in several rows.
QList<MusicInfo> withIds(const QList<int>& ids)
{
    QList<MusicInfo> out;
    for (int id : ids)
        out.append(song(id));
    return out;
}

QList<SongContextMenuPopup*> openPopups()
{
    QList<SongContextMenuPopup*> out;
    // Searches the top-level widgets, since a popup is a window of its own even when it has a
    // parent. Hidden ones are passed over.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* p = qobject_cast<SongContextMenuPopup*>(w); p && p->isVisible())
            out.append(p);
    }
    return out;
}

void closePopups()
{
    // Deletes directly, so the popups are gone on return with no closing animation or event loop
    // to wait for. The loop runs over a separate list, which the deletions do not disturb.
    for (SongContextMenuPopup* p : openPopups())
        delete p;
}

} // namespace

class TestSongListWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<SongListWidget> m_list;

    // A list whose viewport is `viewportHeight` high under its 40 px header.
    SongListWidget* makeList(int viewportHeight, QWidget* parent = nullptr)
    {
        // Without a parent the caller must take ownership, by way of m_list or a window.
        auto* list = new SongListWidget(parent);
        list->setFixedSize(600, viewportHeight + 40);
        return list;
    }

    void showList(int viewportHeight)
    {
        m_list.reset(makeList(viewportHeight));
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
        // Confirms the 40 px header assumed in makeList(); the row numbers and offsets expected in
        // the tests depend on the exact viewport height.
        QCOMPARE(m_list->scrollArea()->viewport()->height(), viewportHeight);
    }

    void setValue(int v)
    {
        // The scroll bar limits the value to its range, so a huge number simply means the end of
        // the list.
        m_list->scrollArea()->verticalScrollBar()->setValue(v);
        m_list->updateVisibleRowsNow();
    }

private Q_SLOTS:
    // If the database cannot be opened, QtTest runs none of the tests below.
    void initTestCase() { QVERIFY(PlaylistDatabase::instance()->init()); }

    // Runs after failed tests too, so a menu left open cannot be counted by the next test.
    void cleanup()
    {
        closePopups();
        m_list.reset();
    }

    // Only the rows in view and four on each side are bound, at their pitch;
    // the pool keeps what the largest viewport needed.
    void boundRowsFollowScrolling()
    {
        showList(400);
        m_list->setSongs(songs(100));
        m_list->updateVisibleRowsNow();
        // Rows 0 to 4 are in view, as row 4 starts at 328 and row 5 only at 410. Four more below
        // make nine; there is nothing above.
        QCOMPARE(m_list->boundRows(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        // 820 / 82 puts row 10 at the top, and the viewport's end at 1220 falls in row 14. With
        // four on each side that is rows 6 to 18, thirteen cards.
        setValue(820);
        QList<int> expected;
        for (int r = 6; r <= 18; ++r)
            expected.append(r);
        QCOMPARE(m_list->boundRows(), expected);
        SongCardWidget* card = m_list->cardForRow(10);
        QCOMPARE(card->pos(), QPoint(0, 10 * 82));
        // The width is taken from the list, not from the viewport, so it does not depend on the
        // scroll bar.
        QCOMPARE(card->size(), QSize(m_list->width() - SongListWidget::kFloatingColumn, 76));
        QCOMPARE(card->boundMusicId(), 11);
        // Thirteen in all, not 9 + 13: cards of rows that went out of reach were bound again to
        // new ones.
        QCOMPARE(m_list->createdCardCount(), 13);

        // Far down: the same cards come back from the pool.
        setValue(40000);
        QCOMPARE(m_list->createdCardCount(), 13);
        setValue(0);
        QCOMPARE(m_list->createdCardCount(), 13);
        // Back at the top nine cards are bound, and the other four wait in the pool instead of
        // being deleted.
        QCOMPARE(m_list->pooledCardCount(), 13 - 9);
    }

    void containerHeight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        // The container is never lower than the viewport, even with no rows.
        QTest::newRow("empty: the viewport") << 0 << 400;
        QTest::newRow("short list: the viewport") << 3 << 400;
        // The last card ends at 999 * 82 + 76 = 81994, and 80 px of free space follow it.
        QTest::newRow("1000 songs") << 1000 << 82074;
    }

    void containerHeight()
    {
        QFETCH(int, count);
        QFETCH(int, height);
        showList(400);
        m_list->setSongs(songs(count));
        QCOMPARE(m_list->container()->minimumHeight(), height);
        if (count == 0) {
            QVERIFY(m_list->boundRows().isEmpty());
            // An empty list does not count as fully selected, although no row is left unselected.
            QVERIFY(!m_list->batchAllSelected());
        }
    }

    // The scroll bar comes and goes with the rows while the list keeps its
    // size: the container follows the viewport's width, and the rows end at
    // the same place either way, short of the floating buttons' column, so
    // no row is cut at the right.
    void rowsFollowTheViewportWhenTheScrollBarComesOrGoes_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The last of 30 cards ends at 29 * 82 + 76 = 2454, well past the 400 px viewport; the
        // last of three ends at 240.
        QTest::newRow("scroll bar goes") << 30 << 3;
        QTest::newRow("scroll bar comes") << 3 << 30;
    }

    void rowsFollowTheViewportWhenTheScrollBarComesOrGoes()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        showList(400);
        QScrollBar* bar = m_list->scrollArea()->verticalScrollBar();
        m_list->setSongs(songs(before));
        // The bar is shown or hidden by a later layout pass, so its state is waited for. The first
        // state must be reached before the second list is set, or there would be no change to
        // test.
        QTRY_COMPARE(bar->isVisible(), before > 3);
        m_list->setSongs(songs(after));
        QTRY_COMPARE(bar->isVisible(), after > 3);
        QWidget* viewport = m_list->scrollArea()->viewport();
        QCOMPARE(viewport->width(), after > 3 ? 600 - bar->width() : 600);
        QTRY_COMPARE(m_list->container()->width(), viewport->width());
        // Measured from the list's fixed 600 px in both cases, so cards do not change width when
        // the bar takes its share of the viewport.
        QTRY_COMPARE(m_list->cardForRow(0)->width(), 600 - SongListWidget::kFloatingColumn);
        for (int row : m_list->boundRows())
            QVERIFY(m_list->cardForRow(row)->geometry().right() < m_list->container()->rect().right());
    }

    void scrollToPlaying_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("playingRow");
        QTest::addColumn<int>("expected");
        // Row 5 starts at 5 * 82 = 410, above the offset of 1640, and is brought to the top edge.
        QTest::newRow("above: top aligned") << 1640 << 5 << 410;
        // Row 30 ends at 30 * 82 + 76 = 2536; less the 400 px viewport that gives 2136, the
        // smallest scroll that shows it whole.
        QTest::newRow("below: bottom aligned") << 0 << 30 << 30 * 82 + 76 - 400;
        // Row 12 covers 984 to 1060, inside the visible 820 to 1220.
        QTest::newRow("fully visible: unchanged") << 820 << 12 << 820;
    }

    void scrollToPlaying()
    {
        QFETCH(int, start);
        QFETCH(int, playingRow);
        QFETCH(int, expected);
        showList(400);
        m_list->setSongs(songs(100));
        setValue(start);
        // The button appears only once a playing song is found in the list.
        QVERIFY(!m_list->scrollToPlayingButton()->isVisible());
        m_list->setCurrentPlayingId(playingRow + 1);
        QVERIFY(m_list->hasCurrentPlaying());
        QVERIFY(m_list->scrollToPlayingButton()->isVisible());
        m_list->scrollToPlaying();
        // Compared without waiting: the scroll has to land before the call returns.
        QCOMPARE(m_list->scrollOffset(), expected);
        // The playing row may have had no card before the scroll, so the rows are bound before it
        // is asked for.
        m_list->updateVisibleRowsNow();
        QVERIFY(m_list->cardForRow(playingRow)->isPlaying());
    }

    void playingSongNotListed()
    {
        showList(400);
        m_list->setSongs(songs(100));
        setValue(300);
        // The list holds ids 1 to 100, so this one matches no row and the jump must leave the
        // offset alone.
        m_list->setCurrentPlayingId(5000);
        QVERIFY(!m_list->hasCurrentPlaying());
        QVERIFY(!m_list->scrollToPlayingButton()->isVisible());
        m_list->scrollToPlaying();
        QCOMPARE(m_list->scrollOffset(), 300);
    }

    void scrollToOffset()
    {
        showList(400);
        m_list->setSongs(songs(100));
        setValue(200);
        // Negative offsets end at the top.
        m_list->scrollToOffset(-5);
        QCOMPARE(m_list->scrollOffset(), 0);
        QVERIFY(!m_list->scrollToTopButton()->isVisible());

        // Right after a new list the container has not grown yet; the
        // repeat after the event loop lands the value.
        m_list->setSongs({});
        // Lets the layout settle on the empty list, so the scroll range is too small for 5000 when
        // the next list arrives.
        QCoreApplication::processEvents();
        m_list->setSongs(songs(200));
        m_list->scrollToOffset(5000);
        QTRY_COMPARE(m_list->scrollOffset(), 5000);
        QVERIFY(m_list->scrollToTopButton()->isVisible());
    }

    // The selection holds ids: it survives scrolling and new lists for the
    // ids that remain, with one signal when it shrinks.
    void selectionById()
    {
        showList(400);
        m_list->setSongs(songs(100));
        m_list->updateVisibleRowsNow();
        QSignalSpy counts(m_list.get(), &SongListWidget::batchSelectionChanged);
        QSignalSpy modes(m_list.get(), &SongListWidget::batchModeChanged);
        m_list->setBatchMode(true);
        QCOMPARE(modes.size(), 1);
        // Entering batch mode reports the count of 0 as well. Taking that signal out leaves the
        // spy empty, so the five toggles can be counted exactly.
        QCOMPARE(counts.takeLast().at(0).toInt(), 0);
        for (int r : {1, 2, 3, 4, 5}) {
            SongCardWidget* card = m_list->cardForRow(r);
            // Goes through the card's own handler with the card's own song, so rows 1 to 5 select
            // ids 2 to 6.
            card->onBatchToggle(card->music());
        }
        QCOMPARE(counts.size(), 5);
        QCOMPARE(counts.last().at(0).toInt(), 5);
        QVERIFY(m_list->cardForRow(3)->isBatchChecked());
        QVERIFY(!m_list->cardForRow(6)->isBatchChecked());

        setValue(4000);
        // Row 3 has no card this far down, so its mark cannot be stored there; after scrolling
        // back it has to be restored from the id.
        QVERIFY(!m_list->cardForRow(3));
        setValue(0);
        QVERIFY(m_list->cardForRow(3)->isBatchChecked());

        counts.clear();
        m_list->setSongs(songs(100)); // keeps all five
        QCOMPARE(counts.size(), 0);
        m_list->setSongs(withIds({2, 4, 40, 41, 42})); // keeps two of them
        // Three ids drop out, but the change is reported once, with the final count. The earlier
        // reload that kept all five reported nothing.
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.last().at(0).toInt(), 2);
        QCOMPARE(m_list->batchSelectedSongs().size(), 2);
        // Marks follow ids, not positions: row 0 now holds id 2, which was selected, while row 2
        // holds id 40, which was not, although row 2 was marked in the old list.
        QVERIFY(m_list->cardForRow(0)->isBatchChecked());
        QVERIFY(!m_list->cardForRow(2)->isBatchChecked());

        counts.clear();
        modes.clear();
        // Two separate spies cannot show which signal came first, so both append to one list.
        QList<int> order;
        connect(m_list.get(), &SongListWidget::batchModeChanged, this, [&order] { order.append(1); });
        connect(m_list.get(), &SongListWidget::batchSelectionChanged, this, [&order] { order.append(2); });
        m_list->setBatchMode(false);
        // Leaving the mode announces the mode first and the emptied selection second. A receiver
        // of the count can therefore rely on the mode being up to date.
        QCOMPARE(order, (QList<int>{1, 2}));
        QCOMPARE(modes.last().at(0).toBool(), false);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QVERIFY(!m_list->cardForRow(0)->isBatchChecked());
    }

    void selectAllAndClear()
    {
        showList(400);
        m_list->setSongs(withIds({7, 8, 7}));
        QSignalSpy counts(m_list.get(), &SongListWidget::batchSelectionChanged);
        m_list->clearBatchSelection();
        // Clearing what is already empty sends no signal.
        QCOMPARE(counts.size(), 0);

        // One id twice: all selected all the same, both rows returned.
        m_list->setBatchSelectAll(true);
        // The signal counts distinct ids, here 7 and 8, while batchSelectedSongs() returns rows,
        // here three. Comparing 2 with 3 would wrongly say that not all are selected.
        QCOMPARE(counts.last().at(0).toInt(), 2);
        QVERIFY(m_list->batchAllSelected());
        QCOMPARE(m_list->batchSelectedSongs().size(), 3);

        m_list->clearBatchSelection();
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QVERIFY(!m_list->batchAllSelected());
    }

    void standardMenu_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("favorited");
        QTest::addColumn<int>("entries"); // -1: no popup
        QTest::newRow("id 0 without a path: none") << 0 << false << -1;
        // The row's second entry, at index 1, is the one that removes the favourite.
        QTest::newRow("favourited: unfavourite entry") << 5 << true << 3;
        QTest::newRow("not favourited: no favourite entry") << 6 << false << 2;
    }

    // With only onHeartClicked set, the standard menu can only unfavourite.
    void standardMenu()
    {
        QFETCH(int, id);
        QFETCH(bool, favorited);
        QFETCH(int, entries);
        showList(400);
        QList<int> hearts;
        // Set before the list is filled, as are the two queries after it.
        m_list->onHeartClicked = [&hearts](int musicId) { hearts.append(musicId); };
        m_list->isFavorited = [favorited](int) { return favorited; };
        m_list->isInQueue = [](int) { return false; };
        MusicInfo s = song(id);
        m_list->setSongs({s});
        SongCardWidget* card = m_list->cardForRow(0);
        QVERIFY(card);
        QVERIFY(card->onContextMenu);
        // Calls the handler that the list installed on the card, in place of a real right click.
        card->onContextMenu(s, m_list->mapToGlobal(QPoint(100, 100)));
        const QList<SongContextMenuPopup*> popups = openPopups();
        if (entries < 0) {
            QVERIFY(popups.isEmpty());
            return;
        }
        QCOMPARE(popups.size(), 1);
        // Keeps its own list of the entries, so the actions can be called directly, and twice,
        // without a click that would close the popup.
        const QList<SongContextMenuPopup::Entry> shown = popups.first()->entries();
        QCOMPARE(shown.size(), entries);
        if (favorited) {
            shown.at(1).action();
            QCOMPARE(hearts, QList<int>{id});
            // A callback the page cleared meanwhile is not called.
            m_list->onHeartClicked = nullptr;
            // The action looks at the list's callback when it runs, not when the menu was built,
            // so clearing it also takes effect for a menu already open.
            shown.at(1).action();
            QCOMPARE(hearts.size(), 1);
        }
    }

    void pageMenuTakesPrecedence()
    {
        showList(400);
        int asked = 0;
        m_list->onContextMenu = [&asked](const MusicInfo&, const QPoint&) { ++asked; };
        m_list->setSongs(songs(3));
        SongCardWidget* card = m_list->cardForRow(1);
        card->onContextMenu(card->music(), QPoint(10, 10));
        QCOMPARE(asked, 1);
        // Once the page has its own handler, the list must not open the standard menu as well.
        QVERIFY(openPopups().isEmpty());
    }

    // Download-task rows ask the page for each bound id's progress.
    void downloadTaskRows()
    {
        showList(400);
        QSet<int> asked;
        m_list->isDownloadActive = [&asked](int id) {
            asked.insert(id);
            return id == 2;
        };
        m_list->downloadReceived = [](int id) { return qint64(id) * 100; };
        m_list->downloadTotal = [](int) { return qint64(1000); };
        m_list->setSongs(songs(3));
        // Setting the callbacks and the songs asks for nothing until task mode is switched on.
        QVERIFY(asked.isEmpty());
        m_list->setDownloadTaskMode(true);
        // All three rows fit in the viewport, so each is bound and asked for. The set hides
        // repeats: an id may be asked for more than once.
        QCOMPARE(asked, (QSet<int>{1, 2, 3}));
        QVERIFY(m_list->cardForRow(0)->isDownloadTaskMode());
        asked.clear();
        m_list->refreshDownloadProgress();
        QCOMPARE(asked, (QSet<int>{1, 2, 3}));
        m_list->setDownloadTaskMode(false);
        QVERIFY(!m_list->cardForRow(0)->isDownloadTaskMode());
    }

    void fadeFlags_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("value"); // -1: the maximum
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("value 0") << 100 << 0 << false << true;
        // With the next row this pins the threshold: the top fade starts at 5 px scrolled, not at
        // 4.
        QTest::newRow("value 4: nothing above") << 100 << 4 << false << true;
        QTest::newRow("value 5") << 100 << 5 << true << true;
        QTest::newRow("maximum") << 100 << -1 << true << false;
        QTest::newRow("fits") << 2 << 0 << false << false;
    }

    void fadeFlags()
    {
        QFETCH(int, count);
        QFETCH(int, value);
        QFETCH(bool, top);
        QFETCH(bool, bottom);
        showList(400);
        m_list->setSongs(songs(count));
        QScrollBar* bar = m_list->scrollArea()->verticalScrollBar();
        // The range follows the container in a later layout pass. Setting the value sooner would
        // limit it to the old range.
        QTRY_COMPARE(bar->maximum(), qMax(0, m_list->container()->minimumHeight() - 400));
        bar->setValue(value < 0 ? bar->maximum() : value);
        // No call to updateVisibleRowsNow() comes first: the fades must follow the scroll bar's
        // value by themselves.
        QCOMPARE(m_list->topFadeShown(), top);
        QCOMPARE(m_list->bottomFadeShown(), bottom);
        QWidget* overlay = m_list->edgeFadeOverlay();
        QCOMPARE(overlay->isVisible(), top || bottom);
        // The overlay belongs to the list and not to the scrolled container, so it stays in place
        // while the rows move beneath it.
        QCOMPARE(overlay->parentWidget(), m_list.get());
        QCOMPARE(overlay->geometry(), QRect(m_list->scrollArea()->viewport()->mapTo(m_list.get(), QPoint(0, 0)),
                                           m_list->scrollArea()->viewport()->size()));
    }

    // Inside the program's main window the bands repaint the window's own
    // backdrop, opaque at the edge; a 30 px overlay gets 15 px bands.
    void fadeBandsFromBackdrop_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("topBand");
        QTest::addColumn<int>("bottomBand");
        QTest::newRow("400 px") << 400 << 24 << 32;
        // The full bands of 24 and 32 px would overlap in 30 px, so each gets half.
        QTest::newRow("30 px") << 30 << 15 << 15;
    }

    void fadeBandsFromBackdrop()
    {
        QFETCH(int, viewport);
        QFETCH(int, topBand);
        QFETCH(int, bottomBand);
        MainWindow window;
        TestWindow::keepChecksOffline(window);
        window.resize(1100, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The backdrop is not ready as soon as the window is shown, and without it there would be
        // no colours to compare.
        QTRY_VERIFY(!window.backdropBuilder()->source().isNull());
        // Placed over the window's content by hand and raised, outside any layout. As a child it
        // is still deleted with the window if a check returns early.
        SongListWidget* list = makeList(viewport, &window);
        list->move(300, 120);
        list->show();
        list->raise();
        list->setSongs(songs(100));
        QScrollBar* bar = list->scrollArea()->verticalScrollBar();
        // With more than 100 px of range, the value 50 lies clear of both ends and both fades
        // show.
        QTRY_VERIFY(bar->maximum() > 100);
        bar->setValue(50);
        QVERIFY(list->topFadeShown() && list->bottomFadeShown());

        QWidget* overlay = list->edgeFadeOverlay();
        const QImage bands = WidgetImage::render(overlay);
        const QPixmap source = window.backdropBuilder()->source();
        // The source must cover the whole window, since points on the overlay are looked up in it
        // by their window position.
        QCOMPARE(source.deviceIndependentSize().toSize(), window.size());
        const QImage backdrop = source.toImage();
        const qreal dpr = source.devicePixelRatio();
        const QPoint o = overlay->mapTo(&window, QPoint(0, 0));
        const int h = overlay->height();
        QCOMPARE(h, viewport);
        auto backdropAt = [&](int x, int y) {
            // The image is in device pixels while the positions are logical, hence the factor.
            return backdrop.pixelColor(int((o.x() + x) * dpr), int((o.y() + y) * dpr));
        };
        const int x = 40;
        const QColor edgeTop = bands.pixelColor(x, 0);
        QVERIFY2(edgeTop.alpha() > 230, qPrintable(QString::number(edgeTop.alpha())));
        const QColor expectTop = backdropAt(x, 0);
        // A small difference is allowed, as the edge pixel need not be fully opaque.
        QVERIFY(qAbs(edgeTop.red() - expectTop.red()) <= 12 && qAbs(edgeTop.blue() - expectTop.blue()) <= 12);
        QVERIFY(bands.pixelColor(x, topBand - 1).alpha() < 40);
        QVERIFY(bands.pixelColor(x, h - 1).alpha() > 230);
        QVERIFY(bands.pixelColor(x, h - bottomBand).alpha() < 40);
        // At 30 px the bands meet, 15 + 15, and there is no clear line between them to check.
        if (topBand + bottomBand < h) {
            QCOMPARE(bands.pixelColor(x, topBand + 1).alpha(), 0);
            QCOMPARE(bands.pixelColor(x, h - bottomBand - 1).alpha(), 0);
        }
        delete list;
    }

    // In any other window the overlay is placed but paints nothing.
    void foreignWindowPaintsNoBands()
    {
        QMainWindow window;
        window.resize(800, 600);
        SongListWidget* list = makeList(400);
        // The window takes ownership, so this list must not be put in m_list as well.
        window.setCentralWidget(list);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        list->setSongs(songs(100));
        QTRY_VERIFY(list->bottomFadeShown());
        // The fade state and the overlay's visibility are the same as in the main window; only the
        // painting differs.
        QVERIFY(list->edgeFadeOverlay()->isVisible());
        const QImage image = WidgetImage::render(list->edgeFadeOverlay());
        for (int y : {0, image.height() / 2, image.height() - 1})
            QCOMPARE(image.pixelColor(20, y).alpha(), 0);
        // The rows under it still paint.
        list->updateVisibleRowsNow();
        QVERIFY(!list->grab().isNull());
    }

    // A fling through thousands of rows asks only for the covers of the rows
    // still bound when the scrolling settles.
    void flingRequestsOnlySettledCovers()
    {
        FakeMusicService service;
        QVERIFY(service.listen());
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // One small image answers for every cover address, so only the number of requests matters.
        service.on("GET", QStringLiteral("/covers/*"), FakeResponse::bytes(png, "image/png"));

        showList(400);
        // Covers are requested once scrolling has paused this long. The steps of the fling below
        // have to follow each other faster than that.
        m_list->setCoverSettleMs(200);
        QList<MusicInfo> list = songs(5000, 100000);
        for (MusicInfo& m : list)
            m.coverUrl = service.url(QStringLiteral("/covers/%1.png").arg(m.id)).toString();
        m_list->setSongs(list);
        m_list->updateVisibleRowsNow();
        QScrollBar* bar = m_list->scrollArea()->verticalScrollBar();
        // 5000 rows take about 410000 px. The loop reads the maximum, so the range has to be
        // complete first.
        QTRY_VERIFY(bar->maximum() > 400000);
        // A step of 2000 px passes some 24 rows, more than the 13 that can be bound, so each step
        // gives the cards entirely new songs.
        for (int v = 0; v <= bar->maximum(); v += 2000) {
            bar->setValue(v);
            m_list->updateVisibleRowsNow();
            // Lets timers and network events run between steps, so a list that asks too early
            // would really send its requests.
            QCoreApplication::processEvents();
        }
        // The loop's last multiple of 2000 falls short of the end, so the last rows are brought in
        // here.
        bar->setValue(bar->maximum());
        m_list->updateVisibleRowsNow();
        // The rows in view at the end get their covers.
        SongCardWidget* last = m_list->cardForRow(4999);
        QVERIFY(last);
        QTRY_VERIFY(!CoverCache::instance()->get(last->pendingCoverKey()).isNull());
        // 400 / 82 is 4, plus one row cut by the edge and four on each side: 13 rows.
        const int screenful = 400 / 82 + 1 + 2 * 4;
        // Leaves room for two screenfuls, 26 requests, such as the rows bound at the start and
        // those at the end; one request for each row passed would run into thousands.
        QVERIFY2(service.requestCount() <= 2 * screenful, qPrintable(QString::number(service.requestCount())));
    }
};

// Builds a program of its own, so the singletons used here share no state in memory with the popup
// tests.
QTEST_MAIN(TestSongListWidget)
#include "tst_songlistwidget.moc"

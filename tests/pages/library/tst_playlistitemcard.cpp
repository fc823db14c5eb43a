// The play-queue drawer's row card on its own: the elided text width, the
// index cell, the painted fill and outline per state, and what a click, a
// batch-mode click and Delete report through the hooks.

#include "app/ThemeManager.h"
#include "pages/library/PlaylistItemCard.h"
#include "support/ColourContrast.h"
#include "support/TestTracks.h"
#include "support/WidgetImage.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Builds a song whose title and artist overflow even the widest card tested. The `<b>` tags and
// the `&` are there to show markup: a label that took the title for rich text would drop the tags
// and draw bold. The id goes into the title, so the local variant reads "Live Version" followed by
// its own id.
MusicInfo longSong(bool local)
{
    MusicInfo m = local ? TestTracks::localFile(-7) : TestTracks::online(7);
    m.title = QStringLiteral("<b>一首很长很长很长很长很长很长的中文歌曲名字</b> (Live Version %1)").arg(m.id);
    m.artist = QStringLiteral("Artist & Friends, and more friends who sing along loudly");
    return m;
}

// A card shown in a window, at a width.
struct Shown
{
    // Declared before `card` because members are initialised in declaration order and the card
    // takes `&window` as its parent. That parent also owns the card and deletes it, so there is no
    // delete here.
    QWidget window;
    PlaylistItemCard* card;

    explicit Shown(const MusicInfo& song, int width = 300, bool current = false)
        : card(new PlaylistItemCard(song, 0, current, &window))
    {
        // Leaves 20 px free on either side of the card, since it is moved to (20, 20). The hover
        // rows of `fills()` need that free strip to start the pointer outside the card.
        window.resize(width + 40, 100);
        card->setFixedWidth(width);
        card->move(20, 20);
        window.show();
    }
};

} // namespace

// Each `_data` slot fills a table, and Qt Test runs the slot of the same name once per row. Tests
// that need a card build their own `Shown`, so no card state passes from one row to the next. The
// theme manager is the one shared object changed here, and `indexCellReads()` puts it back to the
// System mode.
class TestPlaylistItemCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textWidth_data()
    {
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("badgeWidth");
        QTest::addColumn<int>("expected");
        // A badge width of -1 stands for no badge. The rows fix the sum: 300 - 140 = 160 for the
        // text, and a badge takes its own width plus 6 more, so 160 - 60 - 6 = 94.
        QTest::newRow("300, no badge") << 300 << -1 << 160;
        QTest::newRow("300, 60 px badge") << 300 << 60 << 94;
        QTest::newRow("150, no badge") << 150 << -1 << 40;
        QTest::newRow("150, 60 px badge") << 150 << 60 << 40;
        // These two rows sit on either side of the 40 px floor. 246 - 140 - 66 is exactly 40, and
        // one pixel more gives 41. Below that the result stays at 40, even for a 20 px card where
        // the sum is negative.
        QTest::newRow("badge leaves 46") << 246 << 60 << 40;
        QTest::newRow("badge leaves 47") << 247 << 60 << 41;
        QTest::newRow("narrower than the chrome") << 20 << -1 << 40;
    }

    void textWidth()
    {
        QFETCH(int, cardWidth);
        QFETCH(int, badgeWidth);
        QFETCH(int, expected);
        QCOMPARE(PlaylistItemCard::textWidthFor(cardWidth, badgeWidth), expected);
    }

    // Title and artist are elided with their own fonts to that width, beside
    // the badge of a local file, and stay plain text.
    void labelsElideToThatWidth_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<int>("width");
        QTest::newRow("online 300") << false << 300;
        QTest::newRow("local 300") << true << 300;
        QTest::newRow("online 150") << false << 150;
        QTest::newRow("local 420") << true << 420;
    }

    void labelsElideToThatWidth()
    {
        QFETCH(bool, local);
        QFETCH(int, width);
        const MusicInfo song = longSong(local);
        Shown shown(song, width);
        PlaylistItemCard* card = shown.card;
        QCOMPARE(card->localBadge()->isVisibleTo(card), local);
        // The badge's size hint feeds the same static function that `textWidth()` checks with
        // plain numbers, so this test only has to show that the card applies the result to its
        // labels.
        const int badge = local ? card->localBadge()->sizeHint().width() : -1;
        const int available = PlaylistItemCard::textWidthFor(width, badge);
        QCOMPARE(card->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card->artistLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card->titleLabel()->text(),
                 card->titleLabel()->fontMetrics().elidedText(song.title, Qt::ElideRight, available));
        QCOMPARE(card->artistLabel()->text(),
                 card->artistLabel()->fontMetrics().elidedText(song.artist, Qt::ElideRight, available));
        // Guards the comparisons above: if the title fitted whole, elided and full text would be
        // equal and the test would prove nothing about eliding.
        QVERIFY(card->titleLabel()->text() != song.title);
        QVERIFY(card->titleLabel()->fontMetrics().horizontalAdvance(card->titleLabel()->text()) <= available);
    }

    void indexCell()
    {
        Shown plain(TestTracks::online(1));
        QCOMPARE(plain.card->indexLabel()->text(), QStringLiteral("1"));
        QVERIFY(plain.card->indexLabel()->pixmap().isNull());

        Shown current(TestTracks::online(1), 300, true);
        QVERIFY(current.card->indexLabel()->text().isEmpty());
        QVERIFY(!current.card->indexLabel()->pixmap().isNull());

        // Rebinding to another row makes it a plain row again.
        current.card->setSong(TestTracks::online(2), 4, false, QString());
        // The row index counts from 0 and the cell from 1, so index 4 shows "5".
        QCOMPARE(current.card->indexLabel()->text(), QStringLiteral("5"));
        QVERIFY(current.card->indexLabel()->pixmap().isNull());
    }

    // The index number and the playing row's note read on the card over the
    // drawer's fill (4.5:1, measured from the pixels) in either look.
    void indexCellReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("current");
        QTest::newRow("light, number") << false << false;
        QTest::newRow("light, note") << false << true;
        QTest::newRow("dark, number") << true << false;
        QTest::newRow("dark, note") << true << true;
    }
    void indexCellReads()
    {
        QFETCH(bool, dark);
        QFETCH(bool, current);
        auto* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // A failing QVERIFY returns from the slot at once, so the mode is restored by a guard and
        // not by a last statement that might be skipped.
        const auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        Shown shown(TestTracks::online(2), 300, current);
        QPalette drawer = shown.window.palette();
        // The card's fill is translucent, so the contrast depends on what lies beneath it. The
        // window is painted in the drawer's colour and grabbed whole, which gives the blended
        // pixels.
        drawer.setColor(QPalette::Window, dark ? QColor(22, 32, 50) : QColor(246, 250, 255));
        shown.window.setPalette(drawer);
        shown.window.setAutoFillBackground(true);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

        const QImage shot = shown.window.grab().toImage();
        QLabel* index = shown.card->indexLabel();
        const QRect area(index->mapTo(&shown.window, QPoint(0, 0)), index->size());
        // The card's own fill, inside its margin beside the cell.
        const QColor card = shot.pixelColor(shown.card->mapTo(&shown.window, QPoint(4, 32)));
        const double ratio = ColourContrast::strongestIn(shot, area, card);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(card.name())));
    }

    // The fill inside the margin and the outline on the top edge.
    void fills_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("fillAlpha");
        QTest::addColumn<bool>("outline");
        // Read together, the rows say that the strong fill of 74 needs the current row, or a
        // selected one in batch mode. The outline comes with that fill, or with hovering outside
        // batch mode. Selection without batch mode, and hovering within it, leave the card plain.
        QTest::newRow("plain") << false << false << false << false << 20 << false;
        QTest::newRow("hovered") << false << true << false << false << 20 << true;
        QTest::newRow("current") << true << false << false << false << 74 << true;
        QTest::newRow("hovered in batch mode") << false << true << true << false << 20 << false;
        QTest::newRow("selected in batch mode") << false << false << true << true << 74 << true;
        QTest::newRow("selected outside batch mode") << false << false << false << true << 20 << false;
        QTest::newRow("current in batch mode") << true << false << true << false << 74 << true;
    }

    void fills()
    {
        QFETCH(bool, current);
        QFETCH(bool, hover);
        QFETCH(bool, batch);
        QFETCH(bool, selected);
        QFETCH(int, fillAlpha);
        QFETCH(bool, outline);
        Shown shown(TestTracks::online(3), 300, current);
        PlaylistItemCard* card = shown.card;
        card->setBatchMode(batch);
        card->selected = selected;
        if (hover) {
            // The pointer first goes to a spot outside the card, which starts at (20, 20), so that
            // the next move really enters it.
            QTest::mouseMove(&shown.window, QPoint(10, 10));
            QTest::mouseMove(card, QPoint(150, 4));
            QTRY_VERIFY(card->hovered);
        }
        const QImage image = WidgetImage::render(card);
        const QColor fill = image.pixelColor(4, 32);
        QCOMPARE(fill.alpha(), fillAlpha);
        QVERIFY(fill.blue() > fill.red()); // the accent
        const QColor edge = image.pixelColor(150, 0);
        // The limits keep fill and outline apart. An edge with only the weak fill has alpha 20,
        // under 30, while the strong fill alone would give 74, which is short of 120 and cannot
        // pass for an outline.
        if (outline)
            QVERIFY2(edge.alpha() > 120, qPrintable(QString::number(edge.alpha())));
        else
            QVERIFY2(edge.alpha() < 30, qPrintable(QString::number(edge.alpha())));
    }

    // Outside batch mode a press plays; in batch mode a press and its release
    // toggle once and never play, and More and Delete do nothing.
    void clicks()
    {
        Shown shown(TestTracks::online(9));
        PlaylistItemCard* card = shown.card;
        QList<int> played;
        int selects = 0;
        int menus = 0;
        QList<int> removed;
        card->playHook = [&](int id) { played << id; };
        card->selectHook = [&](const MusicInfo& song) {
            // Inside the lambda a failed QCOMPARE leaves only the lambda, so the count is not
            // raised either.
            QCOMPARE(song.id, 9);
            ++selects;
        };
        card->menuHook = [&](const MusicInfo&, const QPoint&) { ++menus; };
        card->removeHook = [&](int id) { removed << id; };

        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(150, 32));
        QCOMPARE(played, QList<int>{9});
        QTest::mouseClick(card->moreButton(), Qt::LeftButton);
        QCOMPARE(menus, 1);

        card->setBatchMode(true);
        QVERIFY(card->checkButton()->isVisibleTo(card));
        QVERIFY(!card->indexLabel()->isVisibleTo(card));
        QVERIFY(!card->moreButton()->isEnabled());
        QVERIFY(!card->deleteButton()->isEnabled());
        QCOMPARE(card->cursor().shape(), Qt::ArrowCursor);
        // Press and release are sent apart to show that the toggle is reported on the release. The
        // second release below has no press before it and must not count.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(150, 32));
        QCOMPARE(selects, 0);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(150, 32));
        QCOMPARE(selects, 1);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(150, 32));
        QCOMPARE(selects, 1);
        // The check button lies on the card, so one click on it must raise the count by one, not
        // once for the button and again for the card.
        QTest::mouseClick(card->checkButton(), Qt::LeftButton);
        QCOMPARE(selects, 2);
        card->moreButton()->click();
        card->deleteButton()->click();
        // Still the single play from the first click: the earlier click on More did not play the
        // row either.
        QCOMPARE(played, QList<int>{9});
        QCOMPARE(menus, 1);
        QVERIFY(removed.isEmpty());

        card->setBatchMode(false);
        QVERIFY(card->moreButton()->isEnabled());
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
    }

    void deleteGoesByEntryIdOrMusicId_data()
    {
        QTest::addColumn<QString>("entryId");
        QTest::addColumn<bool>("entryHook");
        QTest::addColumn<bool>("idHook");
        QTest::addColumn<QStringList>("expected");
        // With both hooks set, an entry id goes to `removeEntryHook` alone. Without that hook the
        // same row falls back to `removeHook` with the music id, and with neither hook the click
        // does nothing.
        QTest::newRow("room row") << "e-1" << true << true << QStringList{"entry e-1"};
        QTest::newRow("entry id without its hook") << "e-1" << false << true << QStringList{"id 5"};
        QTest::newRow("queue row") << "" << true << true << QStringList{"id 5"};
        QTest::newRow("no hooks") << "e-1" << false << false << QStringList{};
    }

    void deleteGoesByEntryIdOrMusicId()
    {
        QFETCH(QString, entryId);
        QFETCH(bool, entryHook);
        QFETCH(bool, idHook);
        QFETCH(QStringList, expected);
        Shown shown(TestTracks::online(1));
        // The card is built with song 1 and rebound to song 5, so "id 5" also shows that Delete
        // uses the song bound last.
        shown.card->setSong(TestTracks::online(5), 0, false, entryId);
        QStringList calls;
        if (entryHook)
            shown.card->removeEntryHook = [&](const QString& id) { calls << QStringLiteral("entry ") + id; };
        if (idHook)
            shown.card->removeHook = [&](int id) { calls << QStringLiteral("id %1").arg(id); };
        QTest::mouseClick(shown.card->deleteButton(), Qt::LeftButton);
        QCOMPARE(calls, expected);
    }
};

// Supplies a `main()` with a QApplication, which widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPlaylistItemCard)
#include "tst_playlistitemcard.moc"

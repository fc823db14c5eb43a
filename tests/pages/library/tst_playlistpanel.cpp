// The play-queue drawer over a real play queue (a real SQLite file behind
// PlaylistManager): the rows in and near the viewport and the card pool, the
// three sources (local queue, room list, a LAN device's queue), row actions,
// the song menu, batch mode with its menu, the footer's list action and the
// drawer's slide states with real timers. Rooms come in through
// setTogetherState, LAN devices through an injected list and snapshot.

#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/library/PlaylistItemCard.h"
#include "pages/library/PlaylistPanel.h"
#include "pages/library/PlaylistPanelTestAccess.h"
#include "playback/PlaylistManager.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QComboBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>

namespace {

// Tests compare against the translated string rather than a literal, so the checks hold whichever
// language I18n has active.
QString text(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// Builds the expected count label: the translation carries a "%1" placeholder, which becomes the
// number, so withCount("batchSelected", 2) is that text with 2 in it.
QString withCount(const char* key, int n)
{
    return text(key).replace(QLatin1String("%1"), QString::number(n));
}

PlaylistManager* queue()
{
    return PlaylistManager::instance();
}

// Ids run from 1 while rows run from 0, so until something is removed row r holds id r + 1. Many
// checks below lean on this, for example row 30 showing song 31.
QList<MusicInfo> onlineTracks(int count)
{
    QList<MusicInfo> tracks;
    for (int i = 1; i <= count; ++i)
        tracks << TestTracks::online(i);
    return tracks;
}

// One entry of a room's list in the shape setTogetherState reads: an "entryId" beside a nested
// "track". The markup in the artist is deliberate input for labels that must show text as it
// stands.
QVariantMap roomItem(const QString& entryId, int id, const QString& title)
{
    QVariantMap track{{"id", id}, {"title", title}, {"artist", "<b>DJ</b>"}, {"album", "A"}, {"duration", 200}};
    QVariantMap item{{"track", track}};
    // A null QString leaves the key out altogether, which is how a test makes a row without entry
    // id. An empty but non-null string would still be inserted.
    if (!entryId.isNull())
        item.insert("entryId", entryId);
    return item;
}

// Leaves the label unset; the selector then shows deviceName. A test that needs two devices of one
// name told apart sets the label itself.
LanDeviceInfo device(const QString& id, const QString& name)
{
    LanDeviceInfo info;
    info.deviceId = id;
    info.deviceName = name;
    return info;
}

QVariantMap roomList(const QVariantList& items)
{
    return QVariantMap{{"items", items}};
}

// The window's content with the drawer on it, the LAN devices and the room's
// current entry in the test's hands.
struct Drawer
{
    // Parent of the panel, so it deletes the panel when the Drawer goes out of scope; the raw
    // pointer below needs no delete.
    QWidget window;
    PlaylistPanel* panel;
    QList<LanDeviceInfo> devices;
    QString selectedDevice;
    LanQueueSnapshotInfo snapshot;
    QString currentEntry;

    // Installs the LAN and room hooks before anything asks for them, then shows the window and
    // places the still closed drawer against it. With the 900 by 700 window the closed drawer sits
    // at x = 900, just past the right edge.
    Drawer()
        : panel(new PlaylistPanel(&window))
    {
        PlaylistPanel::LanView lan;
        // The hooks read the members at the time of the call. A test may therefore change devices,
        // selectedDevice or snapshot freely, but the panel only notices once it asks again, for
        // instance through refreshDevices() or refreshRemoteQueue().
        lan.devices = [this] { return devices; };
        lan.selectedDeviceId = [this] { return selectedDevice; };
        lan.snapshot = [this] { return snapshot; };
        // Writes the choice back into the member that selectedDeviceId reports, so a pick in the
        // combo box is seen by the panel's next query as well as by the test.
        lan.selectDevice = [this](const QString& id) { selectedDevice = id; };
        PlaylistPanelTestAccess access(panel);
        access.setLanView(lan);
        access.setRoomCurrentEntry([this] { return currentEntry; });
        window.resize(900, 700);
        window.show();
        panel->syncToHost();
        panel->refreshDevices();
    }

    QScrollArea* scroll() const { return panel->findChild<QScrollArea*>(QStringLiteral("ppScroll")); }
    // Its value is the content's y position at the top of the viewport, in pixels; the row
    // arithmetic in the tests starts from it.
    QScrollBar* bar() const { return scroll()->verticalScrollBar(); }
    QWidget* content() const { return scroll()->widget(); }
    QPushButton* button(const char* name) const { return panel->findChild<QPushButton*>(QLatin1String(name)); }
    QLabel* label(const char* name) const { return panel->findChild<QLabel*>(QLatin1String(name)); }
    QComboBox* combo() const { return panel->findChild<QComboBox*>(QStringLiteral("ppDeviceCombo")); }
    BatchActionBar* batchBar() const { return panel->findChild<BatchActionBar*>(); }
    // The slide exists as a child animation only while it runs, so finding one means the drawer is
    // moving and finding none means it has settled.
    bool sliding() const { return panel->findChild<QPropertyAnimation*>() != nullptr; }

    // Opens the drawer at once (already at its open place, so without a
    // slide) with a viewport of `viewportHeight`.
    bool openWithViewport(int viewportHeight = 400)
    {
        // openDrawer() slides only when the drawer is not yet at its open place. Putting it there
        // first makes the opening immediate, so tests need not wait for a timer.
        panel->setGeometry(window.width() - PlaylistPanel::kDrawerWidth, 0, PlaylistPanel::kDrawerWidth,
                           window.height());
        panel->openDrawer();
        if (sliding() || !panel->isVisible())
            return false;
        // Everything in the panel that is not list: header, selector and footer. Growing the
        // window by exactly this much leaves the viewport the requested height once syncToHost()
        // has fitted the panel to the window.
        const int chrome = panel->height() - scroll()->viewport()->height();
        window.resize(window.width(), viewportHeight + chrome);
        panel->syncToHost();
        // The caller must check this result, since the row ranges and scroll positions in the
        // tests are computed for that exact height.
        return scroll()->viewport()->height() == viewportHeight;
    }

    // Visible cards by row.
    QMap<int, PlaylistItemCard*> cards() const
    {
        // A sorted map, so firstKey() and lastKey() are the ends of the window of rows now on
        // show.
        QMap<int, PlaylistItemCard*> out;
        for (PlaylistItemCard* card : allCards()) {
            // Asks whether the card itself is hidden, relative to the content, so pooled cards
            // drop out while cards scrolled just outside the viewport still count.
            if (card->isVisibleTo(content()))
                out.insert(card->index, card);
        }
        return out;
    }
    // Every card the drawer made, shown or pooled (cards have no meta-object
    // of their own: they go by their object name).
    QList<PlaylistItemCard*> allCards() const
    {
        QList<PlaylistItemCard*> out;
        // The cast below is unchecked, so it holds only while nothing but cards carries this
        // object name. Looking at direct children alone keeps widgets nested inside the cards out
        // of the list.
        for (QWidget* w : content()->findChildren<QWidget*>(QStringLiteral("PlaylistItemCard"),
                                                            Qt::FindDirectChildrenOnly))
            out << static_cast<PlaylistItemCard*>(w);
        return out;
    }
    int pooledAndShown() const { return int(allCards().size()); }
    // Null when no visible card stands for the row, which tests use to prove that a row has been
    // scrolled away. The pointer follows the card, not the row: after scrolling, the same card may
    // show another song.
    PlaylistItemCard* card(int row) const { return cards().value(row); }

    // Press and release at mid-height of the 64 px card. In batch mode this toggles the row's
    // selection.
    void press(PlaylistItemCard* c) const
    {
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(c->width() / 2, 32));
        QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(c->width() / 2, 32));
    }

    // The song or batch menu open on the window now, or null.
    SongContextMenuPopup* popup() const
    {
        // A menu that has been used can still exist while it closes. Skipping closing ones keeps a
        // test from reading the old menu when it opens a second one.
        const auto all = window.findChildren<SongContextMenuPopup*>();
        for (SongContextMenuPopup* p : all) {
            if (p->isVisible() && !p->isClosing())
                return p;
        }
        return nullptr;
    }

    // Empty when no menu is open, so a comparison with the expected entries fails cleanly instead
    // of crashing on a null menu.
    QStringList popupTexts() const
    {
        QStringList texts;
        if (SongContextMenuPopup* p = popup()) {
            for (const SongContextMenuPopup::Entry& e : p->entries())
                texts << e.text;
        }
        return texts;
    }

    // Needs an open menu, as popup() is dereferenced unchecked. A press without a release is
    // enough, because the menu rows act on the press.
    void pressPopupRow(int row) const
    {
        QWidget* r = popup()->rows().at(row);
        QTest::mousePress(r, Qt::LeftButton, {}, r->rect().center());
    }

    // Goes through the bar's own button instead of calling the panel, so the wiring from button to
    // menu is tested too. The batch bar must be on show, meaning batch mode has been entered.
    bool openBatchMenu() const
    {
        QTest::mouseClick(batchBar()->actionsButton(), Qt::LeftButton);
        return popup() != nullptr;
    }
};

// The situations sources() sets up. RoomOverLan picks a device first and enters a room afterwards,
// to show that the room takes precedence.
enum Source { Local, Room, RoomReconnecting, Lan, LanEmpty, RoomOverLan };

} // namespace

// Lets the enum be a test table column, which stores its values by meta type. The macro
// specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Source)

class TestPlaylistPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests. The database is opened first, because the queue is stored in it
    // and load() follows.
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
        queue()->load();
    }

    // Runs before each test and each data row. The queue is one instance for the whole process, so
    // songs left by one test would show in the next. The mode is reset separately because emptying
    // the queue does not touch it: footerKeepsTheCurrentTrack() ends in "random".
    void init()
    {
        queue()->clearPlaylist();
        queue()->setPlayMode(QStringLiteral("list"));
    }

    // Each test's Drawer is a local and has already taken its window's children with it. This
    // catches menus still alive as top-level widgets, so a later test does not run with them
    // around; deleteLater() leaves the actual deletion to the event loop.
    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<SongContextMenuPopup*>(w))
                w->deleteLater();
        }
    }

    // ---- Rows in and near the viewport

    void visibleRows_data()
    {
        // Rows stand 80 px apart, the first at y = 16, and the expected ranges work out to four
        // spare rows on each side of the 400 px viewport, cut off at the list's ends. At 800 the
        // viewport's top falls in row 9 and its bottom, 1200, in row 14, which gives rows 5 to 18.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("top") << 30 << 0 << 0 << 8;
        QTest::newRow("800") << 30 << 800 << 5 << 18;
        QTest::newRow("short list") << 3 << 0 << 0 << 2;
        QTest::newRow("one row in") << 30 << 85 << 0 << 9;
        QTest::newRow("496") << 30 << 496 << 2 << 15;
        // The furthest position there is: 30 rows need 30 * 80 + 16 = 2416 px, less the viewport's
        // 400. The top falls in row 25, so the range starts at 21 and stops at the last row, 29,
        // instead of running past it.
        QTest::newRow("end") << 30 << 2016 << 21 << 29;
    }

    void visibleRows()
    {
        QFETCH(int, count);
        QFETCH(int, position);
        QFETCH(int, first);
        QFETCH(int, last);
        queue()->replacePlaylist(onlineTracks(count), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        d.bar()->setValue(position);
        // A scroll bar clamps what it is given, so this proves the position was reachable and that
        // the content has the expected height.
        QCOMPARE(d.bar()->value(), position);
        const QMap<int, PlaylistItemCard*> cards = d.cards();
        QCOMPARE(cards.firstKey(), first);
        QCOMPARE(cards.lastKey(), last);
        // With the first and last row already checked, the right number of cards means that no row
        // between them is missing.
        QCOMPARE(cards.size(), last - first + 1);
        QCOMPARE(d.content()->width(), d.scroll()->viewport()->width());
        const int width = d.content()->width() - 32;
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            // A card has 16 px of margin on both sides, hence the width less 32. Its 64 px of
            // height and a 16 px gap make the 80 px step from one row to the next.
            QCOMPARE(it.value()->geometry(), QRect(16, 80 * it.key() + 16, width, 64));
            QCOMPARE(it.value()->song.id, it.key() + 1);
        }
    }

    void contentSize_data()
    {
        // Card width is the content width less 32, but at least 40. 72 is the last width at which
        // the minimum applies (72 - 32 = 40), and 73 is the first to give more, 41.
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<int>("cardWidth");
        QTest::newRow("60") << 60 << 40;
        QTest::newRow("72") << 72 << 40;
        QTest::newRow("73") << 73 << 41;
        QTest::newRow("200") << 200 << 168;
    }

    // One row: the content is the viewport's height (its own need is 96),
    // and the cards follow the content width, at least 40.
    void contentSize()
    {
        QFETCH(int, contentWidth);
        QFETCH(int, cardWidth);
        queue()->replacePlaylist(onlineTracks(1), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QCOMPARE(d.content()->height(), 400);
        // What the panel adds around the viewport in width, so that the fixed panel width set next
        // yields exactly the content width asked for. One row fits without a scroll bar, which
        // would otherwise change this amount.
        const int chrome = d.panel->width() - d.scroll()->viewport()->width();
        d.panel->setFixedWidth(contentWidth + chrome);
        QCOMPARE(d.content()->width(), contentWidth);
        QCOMPARE(d.card(0)->width(), cardWidth);
    }

    // Scrolling moves cards between rows through the pool: the cards made
    // for the widest window of rows are all there ever are.
    void scrollingReusesPooledCards()
    {
        queue()->replacePlaylist(onlineTracks(100), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QCOMPARE(d.cards().size(), 9);
        // The first opening happens at the window's full 700 px, where the rows from the top reach
        // row 12 at most, so no more than 13 cards can have been made by then.
        QVERIFY(d.pooledAndShown() <= 14); // the window shrank to this viewport
        d.bar()->setValue(800);
        // 14 is the most a 400 px viewport can need. It is five row steps tall and so always
        // touches six rows, and four spare rows on each side bring that to 14.
        QCOMPARE(d.pooledAndShown(), 14);
        const QList<PlaylistItemCard*> made = d.allCards();
        // Positions with the number of cards each must show. At 80 the range is cut at the top:
        // the viewport touches rows 0 to 5, and only the four spare rows below are added, giving
        // rows 0 to 9, ten cards.
        const QList<QPair<int, int>> steps{{4000, 14}, {80, 10}, {7000, 14}, {2400, 14}};
        for (const auto& [position, shown] : steps) {
            d.bar()->setValue(position);
            QCOMPARE(d.cards().size(), shown);
            // Compares the pointers, so it fails if a card was made, deleted or replaced, even
            // when the number of cards stays the same.
            QCOMPARE(d.allCards(), made);
        }
        d.panel->refresh();
        QCOMPARE(d.allCards(), made);
        QCOMPARE(d.bar()->value(), 2400); // a refresh keeps the position
        QCOMPARE(d.card(30)->song.id, 31);
    }

    // ---- Sources

    void sources_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("selectorShown");
        QTest::addColumn<QString>("listText");
        QTest::addColumn<QString>("locateText");
        QTest::addColumn<bool>("footerEnabled");
        QTest::addColumn<bool>("batchEnabled");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<bool>("deleteShown");
        QTest::addColumn<bool>("moreShown");
        // Kept as int, so each row below casts its cursor shape. Every value streamed into a row
        // must have its column's type and stand in column order.
        QTest::addColumn<int>("cursor");

        const QString queueTitle = text("playQueue");
        const QString roomTitle = QStringLiteral("房间临时播放列表");
        const QString locate = text("scrollToCurrentPlay");
        const QString now = QStringLiteral("当前播放");
        // The current row is 1 since sources() starts the queue at index 1. This is the one source
        // that offers batch mode and the rows' menu button.
        QTest::newRow("local queue") << Local << queueTitle << withCount("playlistSongCount", 3) << true
                                     << text("clear") << locate << true << true << QList<int>{1, 2, 3} << 1
                                     << true << true << int(Qt::PointingHandCursor);
        // The third id is 0 because that room entry carries no usable song id; its row must still
        // be listed and counted. Row 1 is current through its entry id "e-2", not through an
        // index.
        QTest::newRow("room") << Room << roomTitle << QStringLiteral("3 首 · 实时同步") << false
                              << QStringLiteral("清空房间列表") << now << true << false << QList<int>{11, 12, 0}
                              << 1 << true << false << int(Qt::PointingHandCursor);
        QTest::newRow("room reconnecting") << RoomReconnecting << roomTitle << QStringLiteral("3 首 · 正在重连")
                                           << false << QStringLiteral("清空房间列表") << now << true << false
                                           << QList<int>{11, 12, 0} << 1 << true << false
                                           << int(Qt::PointingHandCursor);
        // After a refresh the locate button names the room's current entry
        // only in a room.
        QTest::newRow("LAN device") << Lan << queueTitle << withCount("playlistSongCount", 2) << true
                                    << QStringLiteral("替换本机列表") << locate << true << false << QList<int>{21, 22}
                                    << 0 << false << false << int(Qt::ArrowCursor);
        // With nothing to replace or locate both footer buttons are disabled. The current row of
        // -1 matches no card, as there are none.
        QTest::newRow("LAN device, empty") << LanEmpty << queueTitle << withCount("playlistSongCount", 0) << true
                                           << QStringLiteral("替换本机列表") << locate << false << false
                                           << QList<int>{} << -1 << false << false << int(Qt::ArrowCursor);
        QTest::newRow("room over a selected device")
            << RoomOverLan << roomTitle << QStringLiteral("3 首 · 实时同步") << false << QStringLiteral("清空房间列表")
            << now << true << false << QList<int>{11, 12, 0} << 1 << true << false << int(Qt::PointingHandCursor);
    }

    void sources()
    {
        QFETCH(Source, source);
        QFETCH(QString, title);
        QFETCH(QString, count);
        QFETCH(bool, selectorShown);
        QFETCH(QString, listText);
        QFETCH(QString, locateText);
        QFETCH(bool, footerEnabled);
        QFETCH(bool, batchEnabled);
        QFETCH(QList<int>, ids);
        QFETCH(int, currentRow);
        QFETCH(bool, deleteShown);
        QFETCH(bool, moreShown);
        QFETCH(int, cursor);

        queue()->replacePlaylist(onlineTracks(3), 1);
        Drawer d;
        // The device name contains markup to show that the selector hands it on unchanged.
        d.devices = {device(QStringLiteral("dev-1"), QStringLiteral("<b>Desk</b>"))};
        d.snapshot.items = {TestTracks::online(21), TestTracks::online(22)};
        d.snapshot.currentIndex = 0;
        d.currentEntry = QStringLiteral("e-2");
        d.panel->refreshDevices();
        // Index 0 is this computer and the LAN devices follow, so the single device here is index
        // 1.
        QCOMPARE(d.combo()->count(), 2);
        QCOMPARE(d.combo()->itemText(0), QStringLiteral("本机"));
        QCOMPARE(d.combo()->itemText(1), QStringLiteral("<b>Desk</b>"));
        QVERIFY(d.openWithViewport(400));

        if (source == Lan || source == LanEmpty || source == RoomOverLan) {
            // The snapshot has to be emptied before the pick, because picking the device is what
            // makes the panel show its queue.
            if (source == LanEmpty)
                d.snapshot = LanQueueSnapshotInfo();
            d.combo()->setCurrentIndex(1); // the user picks the device
            QCOMPARE(d.selectedDevice, QStringLiteral("dev-1"));
        }
        if (source == Room || source == RoomReconnecting || source == RoomOverLan) {
            const QVariantMap list = roomList({roomItem("e-1", 11, "<i>Room</i> song"), roomItem("e-2", 12, "two"),
                                               roomItem("e-3", 0, "no id")});
            // The last argument tells whether the room's connection is live; it decides between
            // the two status texts after the song count.
            d.panel->setTogetherState(true, list, source != RoomReconnecting);
            // Refreshing the device list while in a room must not bring the selector or the
            // device's queue back, which matters most for RoomOverLan, where a device is still
            // selected.
            d.panel->refreshDevices();
        }

        QCOMPARE(d.label("ppTitle")->text(), title);
        QCOMPARE(d.label("ppCount")->text(), count);
        QCOMPARE(d.combo()->isVisibleTo(d.panel), selectorShown);
        QCOMPARE(d.panel->findChild<QStackedWidget*>()->isVisibleTo(d.panel), selectorShown);
        QCOMPARE(d.button("ppFooterList")->text(), listText);
        QCOMPARE(d.button("ppFooterLocate")->text(), locateText);
        QCOMPARE(d.button("ppFooterList")->isEnabled(), footerEnabled);
        QCOMPARE(d.button("ppFooterLocate")->isEnabled(), footerEnabled);
        QCOMPARE(d.button("ppBatchManage")->isEnabled(), batchEnabled);
        QCOMPARE(TestTracks::idsOf(d.panel->rows()), ids);
        // The two modes exclude each other. In RoomOverLan a device is selected and yet the panel
        // counts as being in the room only.
        QCOMPARE(d.panel->isRemoteMode() && d.panel->isInRoom(), false);

        const QMap<int, PlaylistItemCard*> cards = d.cards();
        QCOMPARE(cards.size(), ids.size());
        for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
            PlaylistItemCard* card = it.value();
            // Checked on each card, so it proves both that the right row is marked and that no
            // other one is.
            QCOMPARE(card->current, it.key() == currentRow);
            QCOMPARE(card->deleteButton()->isVisibleTo(card), deleteShown);
            QCOMPARE(card->moreButton()->isVisibleTo(card), moreShown);
            QCOMPARE(int(card->cursor().shape()), cursor);
            // Room and device titles come from other machines. Plain text makes a title such as
            // "<i>Room</i> song" appear literally instead of being rendered as markup.
            QCOMPARE(card->titleLabel()->textFormat(), Qt::PlainText);
        }
        if (source == Room || source == RoomOverLan) {
            QCOMPARE(cards.value(0)->titleLabel()->text(), QStringLiteral("<i>Room</i> song"));
            QCOMPARE(cards.value(0)->entryId, QStringLiteral("e-1"));
            QCOMPARE(d.panel->rows().at(0).coverUrl.endsWith(QStringLiteral("/api/music/cover/11")), true);
            QVERIFY(d.panel->rows().at(2).coverUrl.isEmpty()); // id 0: no cover, entry kept
            QCOMPARE(cards.value(2)->entryId, QStringLiteral("e-3"));
        }
        QCOMPARE(d.label("ppEmpty")->isVisibleTo(d.panel), ids.isEmpty());
        if (ids.isEmpty()) {
            QCOMPARE(d.label("ppEmpty")->text(), text("emptyPlaylistHint"));
            QCOMPARE(d.label("ppEmpty")->geometry(), d.content()->rect());
        }

        // The footer's list button asks the window, or keeps the current track.
        QSignalSpy clear(d.panel, &PlaylistPanel::togetherClearRequested);
        QSignalSpy replace(d.panel, &PlaylistPanel::remoteReplaceRequested);
        if (footerEnabled)
            QTest::mouseClick(d.button("ppFooterList"), Qt::LeftButton);
        QCOMPARE(clear.count(), d.panel->isInRoom() ? 1 : 0);
        QCOMPARE(replace.count(), source == Lan ? 1 : 0);
        if (source == Lan)
            QCOMPARE(replace.at(0).at(0).toBool(), false);
        // Only the local source changes the queue itself: the current song, id 2 at row 1, stays
        // and the rest goes. For a room or a device the button merely emits a request, and the
        // local queue keeps all three songs.
        const QList<int> kept = source == Local ? QList<int>{2} : QList<int>{1, 2, 3};
        QCOMPARE(TestTracks::idsOf(queue()->playlist()), kept);
    }

    // Empty lists: the hint fills the content; a room has its own hint.
    void emptyLists()
    {
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QLabel* empty = d.label("ppEmpty");
        QVERIFY(empty->isVisibleTo(d.panel));
        QCOMPARE(empty->text(), text("emptyPlaylistHint"));
        QCOMPARE(empty->geometry(), d.content()->rect());
        QCOMPARE(d.label("ppCount")->text(), withCount("playlistSongCount", 0));
        QVERIFY(!d.button("ppBatchManage")->isEnabled());

        d.panel->setTogetherState(true, roomList({}), true);
        QCOMPARE(empty->text(), QStringLiteral("房间临时播放列表为空"));
        QCOMPARE(d.label("ppCount")->text(), QStringLiteral("0 首 · 实时同步"));
        // A value of the wrong type under "items" counts as an empty list, so a malformed room
        // message shows no rows.
        d.panel->setTogetherState(true, QVariantMap{{"items", "not a list"}}, false);
        QCOMPARE(d.panel->rows().size(), 0);

        queue()->addToPlaylist(TestTracks::online(1));
        // With the first argument false the passed list is ignored: the panel returns to the local
        // queue and shows song 1, not the room's song 5.
        d.panel->setTogetherState(false, roomList({roomItem("e-1", 5, "x")}), true);
        QVERIFY(!empty->isVisibleTo(d.panel));
        QCOMPARE(TestTracks::idsOf(d.panel->rows()), QList<int>{1});
    }

    // ---- Row actions

    // A device chosen or dropped elsewhere (the assistant, an expiry) shows in
    // the selector and the rows when its queue changes; the labels tell two
    // copies of one name apart.
    void followsTheDeviceChosenElsewhere()
    {
        Drawer d;
        queue()->replacePlaylist(onlineTracks(3), 0);
        LanDeviceInfo first = device(QStringLiteral("dev1"), QStringLiteral("vm"));
        // A set label takes the place of the device name in the selector, which is what keeps the
        // two devices named "vm" distinguishable.
        first.label = QStringLiteral("vm (127.0.0.1:4001)");
        LanDeviceInfo second = device(QStringLiteral("dev2"), QStringLiteral("vm"));
        second.label = QStringLiteral("vm (127.0.0.1:4002)");
        d.devices = {first, second};
        d.panel->refreshDevices();
        QCOMPARE(d.combo()->itemText(1), first.label);
        QCOMPARE(d.combo()->itemText(2), second.label);
        QVERIFY(!d.panel->isRemoteMode());

        // Changed behind the panel's back, without touching the combo box. The refresh below must
        // find the new device, move the selector to it and load its 16 songs, ids 21 to 36.
        d.selectedDevice = QStringLiteral("dev2");
        for (int id = 21; id <= 36; ++id)
            d.snapshot.items << TestTracks::online(id);
        d.snapshot.currentIndex = 3;
        d.panel->refreshRemoteQueue();
        QVERIFY(d.panel->isRemoteMode());
        QCOMPARE(d.combo()->currentData().toString(), QStringLiteral("dev2"));
        QCOMPARE(d.panel->rows().size(), 16);
        QCOMPARE(d.button("ppFooterList")->text(), QStringLiteral("替换本机列表"));

        // The device goes away the same way. An empty selection must lead back to index 0 and the
        // three local songs, not leave the last remote rows standing.
        d.selectedDevice.clear();
        d.snapshot = LanQueueSnapshotInfo();
        d.panel->refreshRemoteQueue();
        QVERIFY(!d.panel->isRemoteMode());
        QCOMPARE(d.combo()->currentIndex(), 0);
        QCOMPARE(d.panel->rows().size(), 3);
        QCOMPARE(d.button("ppFooterList")->text(), text("clear"));
    }

    void clickPlaysWhateverTheSource()
    {
        queue()->replacePlaylist(onlineTracks(3), 0);
        Drawer d;
        d.devices = {device(QStringLiteral("dev-1"), QStringLiteral("Desk"))};
        d.snapshot.items = {TestTracks::online(21), TestTracks::online(22)};
        d.panel->refreshDevices();
        QVERIFY(d.openWithViewport(400));
        // One spy across all three sources: each click must emit the same signal with the id of
        // the song shown. The expected ids are 3 from the local queue, 22 from the device and 11
        // from the room.
        QSignalSpy play(d.panel, &PlaylistPanel::playRequested);

        QTest::mouseClick(d.card(2), Qt::LeftButton, {}, QPoint(100, 32));
        d.combo()->setCurrentIndex(1);
        QTest::mouseClick(d.card(1), Qt::LeftButton, {}, QPoint(100, 32));
        d.panel->setTogetherState(true, roomList({roomItem("e-1", 11, "a")}), true);
        QTest::mouseClick(d.card(0), Qt::LeftButton, {}, QPoint(100, 32));

        QCOMPARE(play.count(), 3);
        QCOMPARE(play.at(0).at(0).toInt(), 3);
        QCOMPARE(play.at(1).at(0).toInt(), 22);
        QCOMPARE(play.at(2).at(0).toInt(), 11);
        // The panel only asks for playback. Playing a song from a device or a room must not slip
        // it into the local queue.
        QCOMPARE(TestTracks::idsOf(queue()->playlist()), (QList<int>{1, 2, 3}));
    }

    // In a room Delete asks the room by entry id and never touches the local
    // queue, also for a row without entry id.
    void roomDelete()
    {
        queue()->replacePlaylist(onlineTracks(3), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        // The room's songs have ids 2 and 3, which the local queue holds as well. A delete that
        // went by song id to the wrong list would therefore show up in the checks below.
        d.panel->setTogetherState(true, roomList({roomItem("e-1", 2, "a"), roomItem(QString(), 3, "b")}), true);
        QSignalSpy remove(d.panel, &PlaylistPanel::togetherRemoveRequested);

        QTest::mouseClick(d.card(0)->deleteButton(), Qt::LeftButton);
        QTest::mouseClick(d.card(1)->deleteButton(), Qt::LeftButton);

        // Two clicks but one request: the row without entry id has nothing to name to the room, so
        // its delete does nothing.
        QCOMPARE(remove.count(), 1);
        QCOMPARE(remove.at(0).at(0).toString(), QStringLiteral("e-1"));
        QCOMPARE(TestTracks::idsOf(queue()->playlist()), (QList<int>{1, 2, 3}));
        // The stored queue is compared as well as the one in memory, so a change written only to
        // the database would be noticed.
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), (QList<int>{1, 2, 3}));
    }

    // A local Delete removes the first queued entry with the row's id (here
    // a downloaded copy and the online track share id 5).
    void localDelete()
    {
        MusicInfo downloaded = TestTracks::online(5);
        downloaded.localPath = QStringLiteral("/music/dl5.mp3");
        queue()->replacePlaylist({downloaded, TestTracks::online(6), TestTracks::online(5)}, 1);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QCOMPARE(d.panel->rows().size(), 3);

        // Row 2 is the online copy of song 5, but removal goes by id and takes the first match,
        // the downloaded copy at row 0. Songs 6 and 5 remain.
        QTest::mouseClick(d.card(2)->deleteButton(), Qt::LeftButton);

        QCOMPARE(TestTracks::idsOf(queue()->playlist()), (QList<int>{6, 5}));
        // The copy left over is the online one, recognised by its missing local path. The ids
        // alone could not tell the two apart.
        QVERIFY(queue()->playlist().at(1).localPath.isEmpty());
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), (QList<int>{6, 5}));
        QCOMPARE(TestTracks::idsOf(d.panel->rows()), (QList<int>{6, 5}));
        QCOMPARE(d.cards().size(), 2);
    }

    // ---- Song menu

    void songMenu_data()
    {
        QTest::addColumn<MusicInfo>("song");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("online")
            << TestTracks::online(4) << false
            << QStringList{text("playNext"), text("favorite"), text("removeFromQueue"), text("downloadMusic")};
        QTest::newRow("online, favourite")
            << TestTracks::online(4) << true
            << QStringList{text("playNext"), text("unfavorite"), text("removeFromQueue"), text("downloadMusic")};
        // A local file has a negative id and gets a shorter menu, with neither removal nor
        // download.
        QTest::newRow("local file") << TestTracks::localFile(-3) << false
                                    << QStringList{text("playNext"), text("favorite")};
    }

    void songMenu()
    {
        QFETCH(MusicInfo, song);
        QFETCH(bool, favourite);
        QFETCH(QStringList, texts);
        queue()->replacePlaylist({TestTracks::online(1), song}, 0);
        Drawer d;
        QList<int> toggled;
        QList<int> downloads;
        // The panel asks these hooks for the favourite state and hands the toggle and download
        // back through them, so the test can steer the menu text and record what was chosen
        // without a real favourites store.
        d.panel->isFavoriteHook = [favourite](int) { return favourite; };
        d.panel->favoriteToggleHook = [&](const MusicInfo& m) { toggled << m.id; };
        d.panel->downloadHook = [&](const MusicInfo& m) { downloads << m.id; };
        QVERIFY(d.openWithViewport(400));

        QTest::mouseClick(d.card(1)->moreButton(), Qt::LeftButton);
        QCOMPARE(d.popupTexts(), texts);
        // Row 1 is the favourite entry in the short and the long menu alike, so this press is
        // valid for all three data rows.
        d.pressPopupRow(1);
        QCOMPARE(toggled, QList<int>{song.id});
        // Only the online songs have a remove entry. For a local file the menu ends at row 1, and
        // pressing row 2 would reach past its end.
        if (song.id > 0) {
            QTest::mouseClick(d.card(1)->moreButton(), Qt::LeftButton);
            d.pressPopupRow(2); // remove
            QCOMPARE(TestTracks::idsOf(queue()->playlist()), QList<int>{1});
        }
    }

    // ---- Batch mode

    void batchMenu_data()
    {
        QTest::addColumn<QList<int>>("pick");
        // None, some and all are the three states the menu tells apart: actions disabled, actions
        // enabled, and select-all turned into its opposite.
        QTest::newRow("none") << QList<int>{};
        QTest::newRow("one") << QList<int>{1};
        QTest::newRow("all three") << QList<int>{0, 1, 2};
    }

    void batchMenu()
    {
        QFETCH(QList<int>, pick);
        queue()->replacePlaylist(onlineTracks(3), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);
        QVERIFY(d.panel->isBatchMode());
        for (int row : pick)
            d.press(d.card(row));
        const int n = int(pick.size());
        QVERIFY(d.openBatchMenu());

        const QList<SongContextMenuPopup::Entry> entries = d.popup()->entries();
        // The seven are a heading with the count, the select-all entry, four actions and the exit.
        // The row numbers used with pressPopupRow() in the batch tests count from the heading as
        // 0.
        QCOMPARE(entries.size(), 7);
        QCOMPARE(entries.at(0).text, withCount("batchSelected", n));
        QVERIFY(entries.at(0).disabled);
        QCOMPARE(entries.at(1).text, text(n < 3 ? "batchSelectAll" : "batchCancelSelectAll"));
        QVERIFY(!entries.at(1).disabled);
        const QStringList actions{text("batchAddToPlaylist"), text("batchDownload"), text("batchUnfavorite"),
                                  text("batchRemoveFromQueue")};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(entries.at(2 + i).text, actions.at(i));
            QCOMPARE(entries.at(2 + i).disabled, n == 0);
            // A disabled entry also carries no action, so nothing could run even if its row were
            // pressed.
            QCOMPARE(bool(entries.at(2 + i).action), n > 0);
        }
        QCOMPARE(entries.at(6).text, text("batchExit"));
        QVERIFY(!entries.at(6).disabled);
        QCOMPARE(d.batchBar()->selectedCount(), n);
        QCOMPARE(d.batchBar()->selectAllButton()->text(), text(n == 3 ? "batchCancelSelectAll" : "batchSelectAll"));
        // The menu opens just under the bar's actions trigger.
        QWidget* trigger = d.batchBar()->actionsButton();
        // Global coordinates, at the trigger's left edge and 4 px below its bottom edge.
        QCOMPARE(d.panel->batchMenuAnchorPos(), trigger->mapToGlobal(QPoint(0, trigger->height() + 4)));
    }

    void selectAllTwice()
    {
        queue()->replacePlaylist(onlineTracks(3), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);

        QVERIFY(d.openBatchMenu());
        d.pressPopupRow(1);
        for (PlaylistItemCard* card : d.cards())
            QVERIFY(card->selected);
        QCOMPARE(d.batchBar()->selectedCount(), 3);
        QCOMPARE(d.batchBar()->selectAllButton()->text(), text("batchCancelSelectAll"));

        // Pressing an entry starts closing the menu. Without waiting, popup() could still return
        // the first menu, and the check after it would read the old entries.
        QTRY_VERIFY(!d.popup());
        QVERIFY(d.openBatchMenu());
        QCOMPARE(d.popup()->entries().at(1).text, text("batchCancelSelectAll"));
        d.pressPopupRow(1);
        for (PlaylistItemCard* card : d.cards())
            QVERIFY(!card->selected);
        QCOMPARE(d.batchBar()->selectedCount(), 0);
        QCOMPARE(d.batchBar()->selectAllButton()->text(), text("batchSelectAll"));
        // Deselecting everything is not the same as leaving: batch mode stays on with a count of
        // 0.
        QVERIFY(d.panel->isBatchMode());
    }

    // The selection is by song: it outlives scrolling and loses what a
    // refresh no longer lists.
    void selectionAcrossScrollingAndRefresh()
    {
        queue()->replacePlaylist(onlineTracks(30), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);
        d.press(d.card(1));
        d.press(d.card(3));
        QCOMPARE(d.batchBar()->selectedCount(), 2);

        d.bar()->setValue(1600);
        // At 1600 the window of rows starts at row 15, so rows 1 and 3 have given up their cards.
        // A card reused for another row must not carry its old selected look along.
        QVERIFY(!d.card(1));
        for (PlaylistItemCard* card : d.cards())
            QVERIFY(!card->selected);
        // Back at the top the selection must be restored from the remembered songs, since the
        // cards themselves have been reused in between.
        d.bar()->setValue(0);
        QVERIFY(d.card(1)->selected);
        QVERIFY(d.card(3)->selected);
        QVERIFY(!d.card(2)->selected);
        QVERIFY(d.card(2)->batchMode);

        // The argument is a song id. Rows 1 and 3 hold songs 2 and 4, so removing song 2 leaves
        // one selected song, and the list 1, 3, 4 and so on puts song 4 at row 2.
        queue()->removeFromPlaylist(2);
        QCOMPARE(d.batchBar()->selectedCount(), 1);
        QCOMPARE(TestTracks::idsOf(d.panel->batchSelectedSongs()), QList<int>{4});
        QVERIFY(d.card(2)->selected); // song 4 is row 2 now
        QVERIFY(d.panel->isBatchMode());
    }

    // The selection, the current song among it, leaves in one step: one
    // change for every listener, the next kept song current.
    void removeSelected()
    {
        queue()->replacePlaylist(onlineTracks(4), 0);
        Drawer d;
        ToastRecorder toasts;
        QVERIFY(d.openWithViewport(400));
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);
        d.press(d.card(0));
        d.press(d.card(2));
        QVERIFY(d.openBatchMenu());
        // Set up before the press, so that it counts the changes the removal causes. Removing
        // songs 1 and 3 one at a time would give two.
        QSignalSpy changed(queue(), &PlaylistManager::playlistChanged);
        // Row 5 is the remove action, after the heading, select-all, add and download, and
        // unfavourite entries.
        d.pressPopupRow(5);

        QTRY_COMPARE(toasts.texts(), QStringList{withCount("batchQueueRemoved", 2)});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(toasts.shown().at(0).type, 0);
        QCOMPARE(toasts.shown().at(0).durationMs, 3000);
        QVERIFY(!d.panel->isBatchMode());
        QCOMPARE(TestTracks::idsOf(queue()->playlist()), (QList<int>{2, 4}));
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), (QList<int>{2, 4}));
        // Song 1 was current and is gone. The next one kept is song 2, which now stands at index
        // 0.
        QCOMPARE(queue()->currentIndex(), 0);
        QCOMPARE(PlaylistDatabase::instance()->getQueueCurrentIndex(), 0);
        QCOMPARE(d.panel->currentRow(), 0);
        QCOMPARE(d.cards().size(), 2);
        for (PlaylistItemCard* card : d.cards())
            QVERIFY(!card->batchMode && !card->selected);
    }

    // The three actions the window answers: the selected songs in list order,
    // then batch mode ends.
    void batchRequests_data()
    {
        // The value is the row of the action in the batch menu, where 0 is the heading and 1 is
        // select-all.
        QTest::addColumn<int>("row");
        QTest::newRow("add to playlist") << 2;
        QTest::newRow("download") << 3;
        QTest::newRow("unfavourite") << 4;
    }

    void batchRequests()
    {
        QFETCH(int, row);
        queue()->replacePlaylist(onlineTracks(4), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QSignalSpy add(d.panel, &PlaylistPanel::batchAddToPlaylistRequested);
        QSignalSpy download(d.panel, &PlaylistPanel::batchDownloadRequested);
        QSignalSpy unfavourite(d.panel, &PlaylistPanel::batchUnfavoriteRequested);
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);
        // Pressed in reverse, row 3 before row 1, so that the expected ids 2 and 4 prove list
        // order rather than the order of selection.
        d.press(d.card(3));
        d.press(d.card(1));
        QVERIFY(d.openBatchMenu());
        d.pressPopupRow(row);

        // One request in total, so an action cannot set off another one's signal as well.
        QCOMPARE(add.count() + download.count() + unfavourite.count(), 1);
        QList<int> ids;
        if (row == 2)
            ids = TestTracks::idsOf(add.at(0).at(0).value<QList<MusicInfo>>());
        else if (row == 3)
            ids = TestTracks::idsOf(download.at(0).at(0).value<QList<MusicInfo>>());
        else
            ids = unfavourite.at(0).at(0).value<QList<int>>();
        QCOMPARE(ids, (QList<int>{2, 4}));
        QVERIFY(!d.panel->isBatchMode());
        QCOMPARE(queue()->count(), 4);
    }

    // In batch mode a press and its release toggle the row once and never play.
    void batchPressToggles()
    {
        queue()->replacePlaylist(onlineTracks(3), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QSignalSpy play(d.panel, &PlaylistPanel::playRequested);
        QTest::mouseClick(d.button("ppBatchManage"), Qt::LeftButton);
        PlaylistItemCard* card = d.card(1);
        // Press and release are sent separately to look at the state between them: the selection
        // changes on the release, not on the press.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(100, 32));
        QVERIFY(!card->selected);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(100, 32));
        QVERIFY(card->selected);
        QCOMPARE(d.batchBar()->selectedCount(), 1);
        d.press(card);
        QVERIFY(!card->selected);
        QCOMPARE(play.count(), 0);

        // Leaving batch mode: the bar's way back, and a click plays again.
        d.press(card);
        // Leaving must clear the card's selection and its batch look together, or the click below
        // would still toggle instead of play.
        d.panel->exitBatchMode();
        QVERIFY(!card->selected && !card->batchMode);
        QCOMPARE(d.batchBar()->selectedCount(), 0);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 32));
        QCOMPARE(play.count(), 1);
    }

    // ---- Footer

    void footerKeepsTheCurrentTrack_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("left");
        QTest::addColumn<int>("leftIndex");
        // Index 2 is song 3. As the only one left it moves to index 0, so the stored index has to
        // change along with the list.
        QTest::newRow("current index 2") << 2 << QList<int>{3} << 0;
        QTest::newRow("no current track") << -1 << QList<int>{} << -1;
    }

    void footerKeepsTheCurrentTrack()
    {
        QFETCH(int, current);
        QFETCH(QList<int>, left);
        QFETCH(int, leftIndex);
        queue()->replacePlaylist(onlineTracks(5), 0);
        if (current < 0) {
            // replacePlaylist() was given a current index, so the case without one fills the queue
            // song by song and then takes the mark off. The check below makes sure that the
            // starting state was really reached.
            queue()->clearPlaylist();
            for (const MusicInfo& t : onlineTracks(5))
                queue()->addToPlaylist(t);
            queue()->setCurrentIndex(-1);
        } else {
            queue()->setCurrentIndex(current);
        }
        QCOMPARE(queue()->currentIndex(), current);
        // Different from the "list" that init() sets, so that a clearing which resets the mode
        // would be noticed.
        queue()->setPlayMode(QStringLiteral("random"));
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QTest::mouseClick(d.button("ppFooterList"), Qt::LeftButton);
        // Clearing keeps the mode, stored as well.
        QCOMPARE(queue()->playMode(), QStringLiteral("random"));
        QCOMPARE(PlaylistDatabase::instance()->getQueuePlayMode(), QStringLiteral("random"));
        QCOMPARE(TestTracks::idsOf(queue()->playlist()), left);
        QCOMPARE(queue()->currentIndex(), leftIndex);
        QCOMPARE(TestTracks::idsOf(PlaylistDatabase::instance()->getQueue()), left);
        QCOMPARE(PlaylistDatabase::instance()->getQueueCurrentIndex(), leftIndex);
        QCOMPARE(TestTracks::idsOf(d.panel->rows()), left);
        QCOMPARE(d.cards().size(), left.size());
    }

    // ---- Drawer

    // With real timers: a drawer already at its open place does not slide;
    // a hidden closed drawer does not report a close; an opening during a
    // close reverses it; every completed close is reported once.
    void drawerStates()
    {
        queue()->replacePlaylist(onlineTracks(30), 20);
        // Opened by hand here, not through openWithViewport(), because that helper avoids the very
        // slide this test is about.
        Drawer d;
        QSignalSpy closed(d.panel, &PlaylistPanel::drawerClosed);
        d.panel->closeDrawer();
        QCOMPARE(closed.count(), 0);
        QVERIFY(!d.panel->isVisible());
        // Closed, the drawer waits just outside the 900 px window at its full 400 px width. Open,
        // its left edge is at 900 - 400 = 500.
        QCOMPARE(d.panel->geometry(), QRect(900, 0, 400, 700));

        d.panel->togglePanel();
        QVERIFY(d.panel->isOpen());
        QVERIFY(d.sliding());
        auto* slide = d.panel->findChild<QPropertyAnimation*>();
        QCOMPARE(slide->duration(), 250);
        QCOMPARE(slide->easingCurve().type(), QEasingCurve::OutCubic);
        // It opened on the current row.
        QVERIFY(d.card(20));
        QTRY_COMPARE(d.panel->geometry(), QRect(500, 0, 400, 700));
        QTRY_VERIFY(!d.sliding());
        d.panel->openDrawer();
        QVERIFY(!d.sliding());

        d.panel->hidePanel();
        QVERIFY(!d.panel->isOpen());
        QCOMPARE(d.panel->findChild<QPropertyAnimation*>()->easingCurve().type(), QEasingCurve::InCubic);
        // Waits until the closing has visibly moved. Reversing it before that would only test a
        // drawer still at its open place.
        QTRY_VERIFY(d.panel->x() > 500);
        d.panel->showPanel();
        QVERIFY(d.panel->isOpen());
        QTRY_COMPARE(d.panel->geometry(), QRect(500, 0, 400, 700));
        QTRY_VERIFY(!d.sliding());
        // The interrupted close must not be reported, either when it is reversed or when the new
        // slide ends.
        QCOMPARE(closed.count(), 0);

        d.panel->togglePanel();
        QVERIFY(closed.wait());
        // Lets anything still queued arrive before counting, so a second report of the same close
        // would show.
        QCoreApplication::processEvents();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!d.panel->isVisible());
        QCOMPARE(d.panel->geometry(), QRect(900, 0, 400, 700));
        d.panel->closeDrawer();
        QCOMPARE(closed.count(), 1);

        // A visible drawer already outside the edge closes at once.
        d.panel->show();
        d.panel->closeDrawer();
        QCOMPARE(closed.count(), 2);
        QVERIFY(!d.panel->isVisible());
    }

    // Over the now-playing page the see-through drawer writes in the dark
    // look's light ink in either theme, cards made later included; back on
    // the home content it follows the theme again.
    void fullPlayerModeInk()
    {
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(Theme::ThemeMode::Light);
        // A failing check returns from the test at once. The guard puts the mode back on that path
        // too, as the theme is shared by all tests.
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        queue()->replacePlaylist(onlineTracks(30), 0);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        // Lightness, from 0 to 255, of the colour the widget really draws its text with. Below 128
        // counts as dark ink and above 200 as light, which leaves room for different shades within
        // a theme.
        const auto ink = [](QWidget* w) { return w->palette().color(w->foregroundRole()).lightness(); };
        const QList<QWidget*> texts{d.label("ppTitle"), d.batchBar()->countLabel(), d.card(0)->titleLabel(),
                                    d.card(0)->artistLabel()};
        for (QWidget* w : texts)
            QVERIFY2(ink(w) < 128, qPrintable(w->objectName()));

        d.panel->setFullPlayerMode(true);
        for (QWidget* w : texts)
            QVERIFY2(ink(w) > 200, qPrintable(w->objectName()));
        // Row 29 was not on show when the mode was switched, so its card must get the light ink on
        // coming into view.
        d.bar()->setValue(d.bar()->maximum());
        QVERIFY(d.card(29));
        QVERIFY(ink(d.card(29)->titleLabel()) > 200);

        d.panel->setFullPlayerMode(false);
        QVERIFY(ink(d.card(29)->titleLabel()) < 128);
        QVERIFY(ink(d.label("ppTitle")) < 128);
    }

    void footerSpansTheRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fullPlayer");
        QTest::newRow("three rows") << 3 << false;
        QTest::newRow("rows past the viewport") << 40 << false;
        QTest::newRow("over the now-playing page") << 40 << true;
    }

    // The footer's two buttons run from the rows' left edge to their right
    // edge, with or without the list's scroll bar, on the home content and
    // over the now-playing page.
    void footerSpansTheRows()
    {
        QFETCH(int, count);
        QFETCH(bool, fullPlayer);
        queue()->replacePlaylist(onlineTracks(count), 0);
        Drawer d;
        d.panel->setFullPlayerMode(fullPlayer);
        QVERIFY(d.openWithViewport(400));
        // Three rows need 3 * 80 + 16 = 256 px and fit the 400 px viewport, whereas 40 rows need
        // 3216 px and bring up the scroll bar.
        QCOMPARE(d.bar()->isVisible(), count > 5);
        // Buttons and cards have different parents, so both are mapped into the panel's
        // coordinates before their edges are compared.
        const auto inPanel = [&d](QWidget* w) { return QRect(w->mapTo(d.panel, QPoint(0, 0)), w->size()); };
        const QRect row = inPanel(d.card(0));
        // The footer may follow the rows only after a pending layout pass, so these comparisons
        // are retried while events are processed.
        QTRY_COMPARE(inPanel(d.button("ppFooterList")).left(), row.left());
        QTRY_COMPARE(inPanel(d.button("ppFooterLocate")).right(), row.right());
        // Emptied, the list loses its scroll bar and the footer follows.
        queue()->replacePlaylist(onlineTracks(1), 0);
        const QRect shortRow = inPanel(d.card(0));
        QTRY_COMPARE(inPanel(d.button("ppFooterLocate")).right(), shortRow.right());
        QTRY_COMPARE(inPanel(d.button("ppFooterList")).left(), shortRow.left());

        // Filled and emptied again while closed: opened, the rows and the
        // footer both reach 16 px short of the list's right edge.
        d.panel->closeDrawer();
        QTRY_VERIFY(!d.panel->isVisible());
        // Two changes while hidden: the scroll bar's need can come and go without a visible
        // layout. On opening, the margins must match the final list and not the state from before.
        queue()->replacePlaylist(onlineTracks(40), 0);
        queue()->replacePlaylist(onlineTracks(count), 0);
        d.panel->openDrawer();
        QTRY_VERIFY(!d.sliding());
        QWidget* viewport = d.scroll()->viewport();
        const int listRight = inPanel(viewport).right();
        // The 16 px is the card's own margin. In a viewport w px wide the card's right() is 16 +
        // (w - 32) - 1 = w - 17, exactly 16 less than the viewport's w - 1.
        QTRY_COMPARE(inPanel(d.card(0)).right(), listRight - 16);
        QTRY_COMPARE(inPanel(d.button("ppFooterLocate")).right(), listRight - 16);
    }

    // The locate button brings the current row into view, from above or below.
    void locateCurrent()
    {
        queue()->replacePlaylist(onlineTracks(40), 25);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        d.bar()->setValue(0);
        QTest::mouseClick(d.button("ppFooterLocate"), Qt::LeftButton);
        // Coming from above, the list scrolls only until the card's bottom edge meets the
        // viewport's. Row 25 spans 2016 to 2080, and 2080 - 400 = 1680.
        QCOMPARE(d.bar()->value(), 80 * 25 + 80 - 400);
        QVERIFY(d.card(25)->current);
        // Asks for more than there is: 40 rows end at 3216, so the bar stops at 2816, which still
        // leaves row 25 above the viewport.
        d.bar()->setValue(3000);
        QTest::mouseClick(d.button("ppFooterLocate"), Qt::LeftButton);
        // Coming from below, the card's top edge, 2016, lands on the viewport's top edge.
        QCOMPARE(d.bar()->value(), 80 * 25 + 16);
        QTest::mouseClick(d.button("ppFooterLocate"), Qt::LeftButton);
        // The row is already fully in view, so another click must not move the list.
        QCOMPARE(d.bar()->value(), 80 * 25 + 16);
    }

    // The queue moving on by itself (the end of a track, a failure) while
    // the drawer is open: the mark and the locate button follow at once.
    void theMarkFollowsTheQueueWhileOpen()
    {
        queue()->replacePlaylist(onlineTracks(40), 1);
        Drawer d;
        QVERIFY(d.openWithViewport(400));
        QVERIFY(d.card(1)->current);

        // The change goes straight to the queue and nothing asks the panel to refresh, so the
        // moved mark proves that the panel listens to the queue itself.
        queue()->setCurrentIndex(2);
        QCOMPARE(d.panel->currentRow(), 2);
        QVERIFY(!d.card(1)->current);
        QVERIFY(d.card(2)->current);

        queue()->setCurrentIndex(30);
        QTest::mouseClick(d.button("ppFooterLocate"), Qt::LeftButton);
        // Row 30 ends at 80 * 30 + 80 = 2480, so the smallest scroll that shows it completely is
        // 2080.
        QCOMPARE(d.bar()->value(), 80 * 30 + 80 - 400);
        QVERIFY(d.card(30)->current);
        // Scrolling to row 30 has reused cards, among them possibly the one that carried the mark
        // before. Counting the marks makes sure no card kept an old one.
        int marked = 0;
        for (PlaylistItemCard* card : d.cards())
            marked += card->current ? 1 : 0;
        QCOMPARE(marked, 1);
    }
};

// Supplies main() and runs the private slots above as tests. The class lives in a source file, so
// its generated moc code has to be included after it.
QTEST_MAIN(TestPlaylistPanel)
#include "tst_playlistpanel.moc"

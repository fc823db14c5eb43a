/*
 * Drives the artist page from artist maps built by hand, with no service behind it. A map goes
 * through loadArtist(), and the tests then read the result from the page's scaffold: title, count,
 * song list, action row and batch bar. Menu actions run through PopupMenuProbe and their toasts
 * are caught by ToastRecorder. The playlist is one instance shared by the tests, so it is emptied
 * before each of them, and the database is opened once before that.
 */
#include "pages/browse/ArtistDetailPage.h"

#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/BatchActionBar.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlaylistManager.h"
#include "support/PopupMenuProbe.h"
#include "support/ToastRecorder.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Looks the text up in the current language, so the expectations hold whichever language is
// active.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

QVariantMap song(int id)
{
    // The title carries markup and a non-Latin character. There is no cover key, so a test that
    // wants one adds it.
    return {{"id", id}, {"title", QStringLiteral("<b>歌 %1</b>").arg(id)}, {"artist", "A"}, {"duration", 200}};
}

// An empty id list gives an artist without songs, the case that disables the page's actions.
QVariantMap artistWith(const QList<int>& ids, const QString& name = QStringLiteral("A"))
{
    QVariantList list;
    for (int id : ids)
        list << song(id);
    return {{"name", name}, {"musicList", list}};
}

} // namespace

// The artist page: songs from the artist map, the more menu's queue action
// with its toasts, and batch mode.
class TestArtistDetailPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QtTest runs this before the first init(), so the database is ready when the playlist is
        // first cleared.
        QVERIFY(PlaylistDatabase::instance()->init());
        Theme::setApiBase(QStringLiteral("http://127.0.0.1:9"));
    }

    // Without this, songs queued by one data row would still be there for the next and change its
    // toast.
    void init() { PlaylistManager::instance()->clearPlaylist(); }

    void songsFromTheArtistMap()
    {
        // A cover named in the map is not used: the expected address is built from the API base
        // and the song's id.
        QVariantMap withCover = song(7);
        withCover.insert("coverUrl", "file:///etc/passwd");
        // Of the three entries only the first is a song. The number 5 and the empty map are
        // skipped, which leaves a size of 1.
        const QVariantMap artist{{"musicList", QVariantList{withCover, 5, QVariantMap()}}};
        const QList<MusicInfo> tracks = ArtistDetailPage::tracksFromArtistMap(artist);
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.at(0).id, 7);
        QCOMPARE(tracks.at(0).coverUrl, QStringLiteral("http://127.0.0.1:9/api/music/cover/7"));
        QVERIFY(tracks.at(0).playable);

        ArtistDetailPage page(nullptr);
        page.show();
        page.loadArtist(artist);
        QCOMPARE(page.scaffold()->titleLabel()->text(), text("artist")); // no name
        QCOMPARE(page.scaffold()->countLabel()->text(), text("favoritePageSongCount").arg(1));
        QCOMPARE(page.scaffold()->list()->songs().size(), 1);
        QVERIFY(page.scaffold()->playAllButton()->isEnabled());
        QCOMPARE(page.backButton()->text(), QStringLiteral("← ") + text("searchBackToSearch"));
        QSignalSpy back(&page, &ArtistDetailPage::backRequested);
        QTest::mouseClick(page.backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);

        // The second load replaces the first one's title and songs on the same page, and the name
        // shows its tags as typed.
        page.loadArtist(artistWith({}, QStringLiteral("<i>名</i>")));
        QCOMPARE(page.scaffold()->titleLabel()->text(), QStringLiteral("<i>名</i>"));
        QCOMPARE(page.scaffold()->titleLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!page.scaffold()->playAllButton()->isEnabled());
    }

    void addAllToQueueToasts_data()
    {
        QTest::addColumn<QList<int>>("queued");
        QTest::addColumn<QString>("toast");
        // The toast counts the songs that were added, not those on the page: with 1 and 3 queued,
        // 3 − 2 = 1. When nothing is new it has its own text.
        QTest::newRow("all queued") << QList<int>{1, 2, 3} << text("queueAddAllNone");
        QTest::newRow("three new") << QList<int>{} << text("addAllToQueueDone").arg(3);
        QTest::newRow("one new") << QList<int>{1, 3} << text("addAllToQueueDone").arg(1);
    }

    void addAllToQueueToasts()
    {
        QFETCH(QList<int>, queued);
        QFETCH(QString, toast);
        ArtistDetailPage page(nullptr);
        page.show();
        page.loadArtist(artistWith({1, 2, 3}));
        QList<MusicInfo> already;
        // Taken from the page itself, so the queued entries are the very songs the menu action
        // will offer again.
        for (const MusicInfo& m : page.songs()) {
            if (queued.contains(m.id))
                already << m;
        }
        PlaylistManager::instance()->addAllToPlaylist(already);
        // Created after the setup call above and before the menu action, so it records what the
        // action says.
        ToastRecorder toasts;
        PopupMenuProbe::open(page.scaffold()->moreButton(), text("addAllToQueue"));
        QCOMPARE(toasts.texts(), QStringList{toast});
        // The same total in each row: songs already queued are not added twice.
        QCOMPARE(PlaylistManager::instance()->playlist().size(), 3);
    }

    void batchModeEntryAndExit()
    {
        ArtistDetailPage page(nullptr);
        page.show();
        page.loadArtist(artistWith({1, 2, 3}));
        SongPageScaffold* s = page.scaffold();
        PopupMenuProbe::open(s->moreButton(), text("batchManage"));
        QVERIFY(s->isBatchMode());
        s->list()->setBatchSelectAll(true);
        QCOMPARE(s->list()->batchSelectedSongs().size(), 3);
        // Emits the bar's signal directly, in place of a click on its exit button.
        Q_EMIT s->batchBar()->exitRequested();
        QVERIFY(!s->isBatchMode());
        QVERIFY(s->actionRow()->isVisible());
        QVERIFY(!s->batchBar()->isVisible());

        // A new entry starts with nothing selected.
        PopupMenuProbe::open(s->moreButton(), text("batchManage"));
        QVERIFY(s->isBatchMode());
        QVERIFY(s->list()->batchSelectedSongs().isEmpty());
        QVERIFY(s->batchBar()->isVisible());
        QVERIFY(!s->actionRow()->isVisible());

        // Another artist with songs keeps batch mode; one without ends it.
        page.loadArtist(artistWith({4, 5}));
        QVERIFY(s->isBatchMode());
        QVERIFY(!s->actionRow()->isVisible());
        // Batch mode is still on here, so the empty artist has to end it and bring the action row
        // back by itself.
        page.loadArtist(artistWith({}));
        QVERIFY(!s->isBatchMode());
        QVERIFY(!s->batchBar()->isVisible());
        QVERIFY(s->actionRow()->isVisible());
        // Nothing to act on: the menu's entries are off.
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(s->moreButton())),
                 (QStringList{text("downloadAll") + " (disabled)", text("addAllToQueue") + " (disabled)", "-",
                              text("batchManage") + " (disabled)"}));
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestArtistDetailPage)
#include "tst_artistdetailpage.moc"

/*
 * Checks the recent plays page from database to screen: plays are written through the database
 * singleton with fixed times, a page is built over them, and its list, labels, menu, question box
 * and toasts are compared with what is expected. The database and the play queue are singletons
 * that outlive a single test, so init() empties both before each one. Plays have to be recorded
 * before the page is built or refreshed, as the page shows what it last read.
 */
#include "pages/library/RecentPage.h"

#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "playback/PlaylistManager.h"
#include "shell/QuestionBox.h"
#include "support/ColourContrast.h"
#include "support/PopupMenuProbe.h"
#include "support/QuestionBoxProbe.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Looks the expected wording up by its key, so the comparisons do not depend on the active
// language.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Records plays of `ids`, the play time of each given in seconds after a fixed moment.
void recordPlays(const QList<QPair<int, int>>& idAndSecond)
{
    for (const auto& [id, second] : idAndSecond) {
        // The play is recorded first because the UPDATE only changes a row that exists. It then
        // replaces the play time, so the order follows the given seconds and not the clock: {2,
        // 30} binds "+30 seconds", half a minute past the fixed moment.
        PlaylistDatabase::instance()->recordRecentPlay(TestTracks::online(id));
        QSqlQuery q;
        q.prepare(QStringLiteral("UPDATE recent_play SET played_at = datetime('2026-01-01 10:00:00', :s) "
                                 "WHERE music_id = :id"));
        q.bindValue(QStringLiteral(":s"), QStringLiteral("+%1 seconds").arg(second));
        q.bindValue(QStringLiteral(":id"), id);
        // A failure returns from this helper alone; the calling test is marked failed but runs on.
        QVERIFY(q.exec());
    }
}

// Answers the question box open over `page` with its yes or no button, after
// checking what it asks: the title and text of clearing, No the default.
void answer(QWidget* page, bool yes)
{
    // Choosing the menu entry returns while the box is still open, so the box is looked up here. A
    // null box ends the helper before its labels are read.
    QuestionBox* box = QuestionBoxProbe::waitForOpen(page);
    QVERIFY(box);
    QCOMPARE(box->titleLabel()->text(), text("clearRecentList"));
    QCOMPARE(box->textLabel()->text(), text("clearRecentConfirm"));
    QCOMPARE(box->defaultAnswer(), QuestionBox::Answer::No);
    (yes ? box->yesButton() : box->noButton())->click();
}

} // namespace

// The recent plays page over a real database file.
class TestRecentPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(PlaylistDatabase::instance()->init());
    }

    void init()
    {
        // Leftover plays would change the lists and counts, and a leftover queue would make the
        // add-all test find its songs already there.
        PlaylistDatabase::instance()->clearRecentPlays();
        PlaylistManager::instance()->clearPlaylist();
    }

    void newestFirstAndReadOnlyAfterAChange()
    {
        // Seconds 30, 10 and 5 belong to ids 2, 3 and 1, so newest first differs from the order of
        // recording and from its reverse.
        recordPlays({{1, 5}, {2, 30}, {3, 10}});
        RecentPage page(nullptr);
        page.show();
        QCOMPARE(TestTracks::idsOf(page.songs()), (QList<int>{2, 3, 1}));
        QCOMPARE(page.scaffold()->countLabel()->text(), text("favoritePageSongCount").arg(3));
        // Taken as a baseline, since only the reads after this point matter.
        const int loads = page.loadCount();

        page.refresh(); // nothing played since: no read
        QCOMPARE(page.loadCount(), loads);

        recordPlays({{4, 60}});
        page.refresh();
        QCOMPARE(page.loadCount(), loads + 1);
        QCOMPARE(TestTracks::idsOf(page.songs()), (QList<int>{4, 2, 3, 1}));

        QSignalSpy playAll(&page, &RecentPage::playAllRequested);
        QTest::mouseClick(page.scaffold()->playAllButton(), Qt::LeftButton);
        // The signal's first argument carries the songs in the order shown.
        QCOMPARE(TestTracks::idsOf(playAll.at(0).at(0).value<QList<MusicInfo>>()), (QList<int>{4, 2, 3, 1}));
    }

    void emptyHistoryShowsItsStatus()
    {
        RecentPage page(nullptr);
        page.show();
        QVERIFY(page.scaffold()->isStatusShown());
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("emptyRecent"));
        QVERIFY(!page.scaffold()->playAllButton()->isEnabled());
        // Appended to greyed entries in the menu description; with no songs, only refreshing stays
        // enabled.
        const QString off = QStringLiteral(" (disabled)");
        QCOMPARE(PopupMenuProbe::describe(PopupMenuProbe::open(page.scaffold()->moreButton())),
                 (QStringList{text("downloadAll") + off, text("addAllToQueue") + off, "-", text("batchManage") + off,
                              text("clearRecentList") + off, "-", text("refresh")}));
        // Called directly, past the greyed menu entry, so the refusal has to come from the
        // scaffold.
        page.scaffold()->enterBatchMode();
        QVERIFY(!page.scaffold()->isBatchMode());
    }

    // With nothing to play, the faded "play all" button's text still reads on
    // its face (3:1, measured from the pixels) in either look.
    void disabledPlayAllReads_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void disabledPlayAllReads()
    {
        QFETCH(bool, dark);
        auto* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // A failing check returns early; the guard still puts the mode back for the tests that
        // follow.
        const auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        QWidget frame;
        frame.resize(900, 600);
        QPalette backdrop = frame.palette();
        backdrop.setColor(QPalette::Window, dark ? QColor(16, 20, 24) : QColor(238, 243, 248));
        frame.setPalette(backdrop);
        frame.setAutoFillBackground(true);
        auto* page = new RecentPage(&frame);
        page->setGeometry(frame.rect());
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QPushButton* play = page->scaffold()->playAllButton();
        QVERIFY(!play->isEnabled());

        const QImage shot = frame.grab().toImage();
        const QRect area(play->mapTo(&frame, QPoint(0, 0)), play->size());
        // The face colour is taken three pixels below the top edge, above the band searched for
        // text, which starts six pixels down. That inset also keeps the button's border from being
        // measured as text.
        const QColor face = shot.pixelColor(area.center().x(), area.top() + 3);
        const double ratio = ColourContrast::strongestIn(shot, area.adjusted(8, 6, -8, -6), face);
        QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2").arg(ratio).arg(face.name())));
    }

    void clearingAsksFirst()
    {
        recordPlays({{1, 1}, {2, 2}});
        RecentPage page(nullptr);
        page.show();
        QPushButton* more = page.scaffold()->moreButton();

        // No comes first: it must leave both plays in the page and the database, which gives the
        // second round something to clear.
        PopupMenuProbe::open(more, text("clearRecentList"));
        answer(&page, false);
        QCOMPARE(page.songs().size(), 2);
        QCOMPARE(PlaylistDatabase::instance()->getRecentPlays(10).size(), 2);

        // Created only now, so it records just the toasts of the confirmed clearing.
        ToastRecorder toasts;
        PopupMenuProbe::open(more, text("clearRecentList"));
        answer(&page, true);
        QVERIFY(page.songs().isEmpty());
        QVERIFY(PlaylistDatabase::instance()->getRecentPlays(10).isEmpty());
        QCOMPARE(toasts.texts(), QStringList{text("clearRecentSuccess")});
        QCOMPARE(page.scaffold()->statusTextLabel()->text(), text("emptyRecent"));
    }

    void addAllTwiceReportsNothingNewTheSecondTime()
    {
        recordPlays({{1, 1}, {2, 2}, {3, 3}});
        RecentPage page(nullptr);
        page.show();
        ToastRecorder toasts;
        // The queue starts empty, so the first round adds 3 songs. The second finds the same ids
        // queued, adds none and shows a different toast; the final size of 3 confirms it.
        PopupMenuProbe::open(page.scaffold()->moreButton(), text("addAllToQueue"));
        PopupMenuProbe::open(page.scaffold()->moreButton(), text("addAllToQueue"));
        QCOMPARE(toasts.texts(), (QStringList{text("addAllToQueueDone").arg(3), text("queueAddAllNone")}));
        QCOMPARE(PlaylistManager::instance()->playlist().size(), 3);
    }
};

QTEST_MAIN(TestRecentPage)
#include "tst_recentpage.moc"

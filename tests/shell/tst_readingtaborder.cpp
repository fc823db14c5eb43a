#include "account/SettingsPage.h"
#include "i18n/I18n.h"
#include "pages/browse/SearchPage.h"
#include "pages/browse/SongContextMenuPopup.h"
#include "pages/browse/SongListWidget.h"
#include "pages/browse/SongPageScaffold.h"
#include "pages/library/PlaylistListItem.h"
#include "player/PlayerBar.h"
#include "player/PlayerProgressSlider.h"
#include "service/MusicInfo.h"
#include "shell/MainWindow.h"
#include "shell/PageNavigator.h"
#include "shell/Sidebar.h"
#include "shell/TitleBar.h"
#include "shell/FocusRing.h"
#include "support/FakeMusicService.h"
#include "support/FakePlaylistReplies.h"
#include "support/LayoutSettle.h"
#include "support/TestSession.h"
#include "support/TestWindow.h"
#include "support/WindowKeys.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

QString describe(const QWidget* w, const QRect& r)
{
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
        .arg(name, text)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

} // namespace

// Tab and Backtab over the main window go in reading order: the sidebar, the
// title bar, the page (top down, left to right within a line), the player
// bar; pages built later and rows added by replies take their places by where
// they are shown. A song row's own actions are reached from the focused row.
class TestReadingTabOrder : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    std::unique_ptr<MainWindow> m_window;

    MainWindow& window() { return *m_window; }

    void showWindow()
    {
        window().resize(1200, 800);
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
    }

    QLineEdit* searchField() { return window().titleBar()->findChild<QLineEdit*>(QStringLiteral("tbSearchInner")); }

    // 0 sidebar, 1 title bar, 2 page, 3 player bar, 4 anything else.
    int regionOf(const QWidget* w)
    {
        const QList<const QWidget*> roots{window().sidebar(), window().titleBar(), window().pageStack(),
                                          window().playerBar()};
        for (int i = 0; i < roots.size(); ++i) {
            if (roots.at(i)->isAncestorOf(w))
                return i;
        }
        return w == window().playerBar()->progressSlider() ? 3 : 4;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        QVERIFY(TestWindow::prepare(m_service));
    }

    void init() { m_window = WindowKeys::signedInWindow(m_service); }

    void cleanup()
    {
        m_window.reset();
        TestSession::signIn(QString());
    }

    // A whole round of Tab (and of Backtab, backwards) over a page passes
    // the regions in order, and within a region each stop lies below the one
    // before or right of it on the same line. No stop holds another (a strip
    // of tabs is not a stop before its own tabs).
    void tabFollowsReadingOrder_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("back");
        for (const bool back : {false, true}) {
            for (const char* page : {"home", "search results", "settings general", "settings about"})
                QTest::addRow("%s%s", page, back ? ", backwards" : "") << QString::fromLatin1(page) << back;
        }
    }

    void tabFollowsReadingOrder()
    {
        QFETCH(QString, page);
        QFETCH(bool, back);
        showWindow();
        if (page == u"search results")
            QVERIFY(WindowKeys::search(window(), m_service, QStringLiteral("song"), 30));
        else if (page == u"settings general")
            QVERIFY(WindowKeys::openSettingsTab(window(), 0));
        else if (page == u"settings about")
            QVERIFY(WindowKeys::openSettingsTab(window(), 3));
        QVERIFY(LayoutSettle::wait(&window()));

        searchField()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> stops = WindowKeys::tabRound(window(), back);
        QVERIFY2(stops.size() > 10, qPrintable(QString::number(stops.size())));
        if (back)
            std::reverse(stops.begin(), stops.end());

        // One layout for every stop: each scrolled part back at its start.
        for (QAbstractScrollArea* area : window().findChildren<QAbstractScrollArea*>()) {
            area->verticalScrollBar()->setValue(0);
            area->horizontalScrollBar()->setValue(0);
        }
        QVERIFY(LayoutSettle::wait(&window()));

        // The round starts at the sidebar's first stop.
        const auto first = std::find_if(stops.begin(), stops.end(), [this](QWidget* w) { return regionOf(w) == 0; });
        QVERIFY(first != stops.end());
        std::rotate(stops.begin(), first, stops.end());

        QStringList walk;
        for (QWidget* w : std::as_const(stops))
            walk << describe(w, QRect(w->mapTo(&window(), QPoint(0, 0)), w->size()));
        const QString seen = walk.join(QStringLiteral("\n  "));
        for (int i = 1; i < stops.size(); ++i) {
            QWidget* a = stops.at(i - 1);
            QWidget* b = stops.at(i);
            const QRect ra(a->mapTo(&window(), QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(&window(), QPoint(0, 0)), b->size());
            const int regionA = regionOf(a);
            const int regionB = regionOf(b);
            QVERIFY2(regionB < 4, qPrintable(QStringLiteral("outside the regions: %1\n  %2").arg(walk.at(i), seen)));
            QVERIFY2(regionB >= regionA,
                     qPrintable(QStringLiteral("back to an earlier region at %1\n  %2").arg(walk.at(i), seen)));
            QVERIFY2(!a->isAncestorOf(b) && !b->isAncestorOf(a),
                     qPrintable(QStringLiteral("a stop holds another: %1 / %2").arg(walk.at(i - 1), walk.at(i))));
            if (regionB != regionA)
                continue;
            const bool sameLine = rb.top() <= ra.bottom() && rb.bottom() >= ra.top();
            const bool right = sameLine && rb.center().x() > ra.center().x();
            const bool below = rb.center().y() > ra.center().y();
            QVERIFY2(right || below, qPrintable(QStringLiteral("%1\n  then %2\n  whole walk:\n  %3")
                                                    .arg(walk.at(i - 1), walk.at(i), seen)));
        }
    }

    // From the search field a few Tabs reach "play all" of the results: the
    // title bar's controls right of the field, then the page from its top.
    void fewTabsFromTheSearchFieldToPlayAll()
    {
        showWindow();
        QVERIFY(WindowKeys::search(window(), m_service, QStringLiteral("song"), 30));
        QPushButton* playAll = window().searchPage()->scaffold()->playAllButton();
        QVERIFY(playAll && playAll->isVisible());
        QCOMPARE(playAll->text(), I18n::text("playAll"));
        searchField()->setFocus(Qt::TabFocusReason);
        const int tabs = WindowKeys::tabsTo(window(), playAll);
        QVERIFY2(tabs > 0 && tabs <= 10, qPrintable(QString::number(tabs)));
    }

    // A song row's own actions (favourite, download, the rest of its menu)
    // from the keyboard: the Menu key opens the focused row's menu, the arrow
    // keys move over it and Enter runs the entry for that row's song.
    void rowActionsFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("favourite") << "favorite";
        QTest::newRow("download") << "downloadMusic";
    }

    void rowActionsFromTheKeyboard()
    {
        QFETCH(QString, entry);
        showWindow();
        QVERIFY(WindowKeys::search(window(), m_service, QStringLiteral("song"), 5));
        SongListWidget* list = window().searchPage()->scaffold()->list();
        searchField()->setFocus(Qt::TabFocusReason);
        QVERIFY(WindowKeys::tabsTo(window(), list) > 0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);

        QSignalSpy favourite(window().searchPage(), &SearchPage::favoriteRequested);
        QSignalSpy download(window().searchPage(), &SearchPage::downloadRequested);
        QTest::keyClick(list, Qt::Key_Menu);
        SongContextMenuPopup* popup = nullptr;
        QTRY_VERIFY((popup = qobject_cast<SongContextMenuPopup*>(QApplication::activePopupWidget())));
        int index = -1;
        for (int i = 0; i < popup->entries().size(); ++i) {
            if (popup->entries().at(i).text == I18n::text(entry))
                index = i;
        }
        QVERIFY2(index >= 0, qPrintable(entry));
        for (int i = 0; i <= index; ++i)
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        if (entry == u"favorite") {
            QCOMPARE(favourite.size(), 1);
            QCOMPARE(favourite.first().first().toInt(), 102);
        } else {
            QCOMPARE(download.size(), 1);
            QCOMPARE(download.first().first().value<MusicInfo>().id, 102);
        }

        // Escape closes the menu and runs nothing.
        QTest::keyClick(list, Qt::Key_Menu);
        QTRY_VERIFY(qobject_cast<SongContextMenuPopup*>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(favourite.size() + download.size(), 1);
    }

    // A small window with a long list of playlists in the sidebar: Tab goes
    // down the sidebar's scrolled part (the playlists, then "import") before
    // the settings entry fixed below it, and each stop it reaches scrolls
    // into view whole, with room for its ring.
    void aScrolledPartReadsWhereItIsShown_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x700") << QSize(1024, 700);
        QTest::newRow("1200x800") << QSize(1200, 800);
    }

    void aScrolledPartReadsWhereItIsShown()
    {
        QFETCH(QSize, size);
        QJsonArray playlists;
        for (int i = 1; i <= 20; ++i)
            playlists.append(FakePlaylistReplies::playlist(400 + i, QStringLiteral("Mine %1").arg(i), i));
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakePlaylistReplies::list(playlists));
        m_window.reset();
        TestSession::signIn(QStringLiteral("demo-token"));
        m_window = TestWindow::create();
        window().navigator()->setTimings(1, PageNavigator::kWatchdogMs);
        window().resize(size);
        window().show();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        Sidebar* sidebar = window().sidebar();
        QTRY_COMPARE(sidebar->findChildren<PlaylistListItem*>().size(), 20);
        QVERIFY(LayoutSettle::wait(&window()));

        QWidget* import = sidebar->findChild<QWidget*>(QStringLiteral("sbImportPlaylist"));
        QWidget* settings = nullptr;
        QWidget* home = nullptr;
        for (QPushButton* b : sidebar->findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
            if (b->property("navKey").toString() == u"settings")
                settings = b;
            if (b->property("navKey").toString() == u"home")
                home = b;
        }
        QVERIFY(import && settings && home);
        home->setFocus(Qt::TabFocusReason);

        QStringList walk;
        QList<QWidget*> reached;
        for (int i = 0; i < 60 && QApplication::focusWidget() != settings; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* at = QApplication::focusWidget();
            QVERIFY(at && sidebar->isAncestorOf(at));
            reached << at;
            walk << describe(at, QRect(at->mapTo(&window(), QPoint(0, 0)), at->size()));
            // In view whole, with its ring, in every scrolled part around it.
            const QRect ring = QRect(QPoint(0, 0), at->size())
                                   .adjusted(-FocusRing::kOutset, -FocusRing::kOutset, FocusRing::kOutset,
                                             FocusRing::kOutset);
            for (QWidget* w = at->parentWidget(); w && w != &window(); w = w->parentWidget()) {
                auto* area = qobject_cast<QAbstractScrollArea*>(w);
                if (!area)
                    continue;
                const QRect inView(at->mapTo(area->viewport(), ring.topLeft()), ring.size());
                QVERIFY2(area->viewport()->rect().contains(inView),
                         qPrintable(QStringLiteral("%1 out of view: %2,%3 %4x%5 in a viewport %6 high")
                                        .arg(walk.last())
                                        .arg(inView.x())
                                        .arg(inView.y())
                                        .arg(inView.width())
                                        .arg(inView.height())
                                        .arg(area->viewport()->height())));
            }
        }
        const QString seen = walk.join(QStringLiteral("\n  "));
        QVERIFY2(reached.contains(settings), qPrintable(seen));
        QVERIFY2(reached.contains(import), qPrintable(QStringLiteral("settings before import:\n  ") + seen));
        for (PlaylistListItem* row : sidebar->findChildren<PlaylistListItem*>()) {
            QVERIFY2(reached.contains(row) && reached.indexOf(row) < reached.indexOf(import), qPrintable(seen));
        }
        QVERIFY2(reached.indexOf(import) < reached.indexOf(settings), qPrintable(seen));
    }
};

QTEST_MAIN(TestReadingTabOrder)
#include "tst_readingtaborder.moc"

/*
 * Runs the real Sidebar and ApiClient against a fake music service and checks playlist loading,
 * cover requests, row actions, navigation, layout and readability. The service starts once; before
 * each test or data row its routes are installed afresh, stored covers are removed and the user is
 * signed out. A test then replaces the routes it needs, signs in and builds the sidebar, in that
 * order, and waits with QTRY checks because replies arrive through the event loop. Dialogs, menus
 * and question boxes are answered by probes, and the appearance tests measure rendered pixels or
 * widget geometry.
 */
#include "app/ApiBase.h"
#include "app/LookRestyler.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/PlaylistListItem.h"
#include "service/ApiClient.h"
#include "shell/QuestionBox.h"
#include "shell/Sidebar.h"
#include "support/FakeMusicCatalogue.h"
#include "support/FakeMusicLibrary.h"
#include "support/FakeMusicService.h"
#include "support/ModalAnswer.h"
#include "support/PopupMenuProbe.h"
#include "support/QuestionBoxProbe.h"
#include "support/ToastRecorder.h"
#include "shell/Toast.h"
#include "support/WidgetImage.h"
#include "support/ColourContrast.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextLayout>
#include <QtTest>

namespace {

QJsonObject playlistMap(int id, const QString& name, int musicCount)
{
    // musicCount matters to the cover tests: a playlist with 0 tracks gets no cover request, so
    // layout tests pass 0 to keep that traffic away.
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("musicCount"), musicCount}};
}

FakeResponse playlistsReply(const QJsonArray& list)
{
    return FakeResponse::json({{QStringLiteral("success"), true}, {QStringLiteral("playlists"), list}});
}

FakeResponse tracksReply(int firstTrackId)
{
    // One track is enough, as the cover address is built from its id: first track 106 gives a
    // cover path ending in /106.
    return FakeResponse::json({{QStringLiteral("success"), true},
                               {QStringLiteral("total"), 1},
                               {QStringLiteral("musicList"), QJsonArray{QJsonObject{{QStringLiteral("id"), firstTrackId}}}}});
}

QList<PlaylistListItem*> rows(Sidebar* sidebar, const QString& container)
{
    // Hidden rows are skipped with isHidden() rather than isVisible(), because many tests never
    // show the sidebar, and children of an unshown window are not visible although nobody hid
    // them. The container must exist, as the lookup result is used directly.
    QList<PlaylistListItem*> shown;
    for (PlaylistListItem* row : sidebar->findChild<QWidget*>(container)->findChildren<PlaylistListItem*>()) {
        if (!row->isHidden())
            shown << row;
    }
    return shown;
}

bool showsEmptyLabel(Sidebar* sidebar, const QString& container)
{
    // True only for a hint that is not hidden; the label's mere presence in the container is not
    // enough.
    for (QLabel* label : sidebar->findChild<QWidget*>(container)->findChildren<QLabel*>(QStringLiteral("sbEmptyPlaylist"))) {
        if (!label->isHidden())
            return true;
    }
    return false;
}

} // namespace

class TestSidebar : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    void signIn(const QString& token)
    {
        // The user id is 1 for every token, so two accounts in these tests differ by token alone.
        UserManager::instance()->setLoginInfo(token, {{QStringLiteral("id"), 1}}, {});
    }

    // Signs in as "tk" and creates one playlist of that account.
    bool createOwnPlaylist(ApiClient& api, const QString& name, const QString& description)
    {
        // The sign-in comes first because the playlist is created for the account signed in at
        // that moment.
        signIn(QStringLiteral("tk"));
        bool done = false;
        // The callback stores the service's verdict, so a refusal leaves done false and the
        // function returns false once the wait runs out. Tests wrap the call in QVERIFY to stop
        // there.
        api.createPlaylist(name, description, [&done](bool ok, const QString&, const QVariantMap&) { done = ok; });
        return QTest::qWaitFor([&done] { return done; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The service must be listening before its base URL is read on the next line, and the URL
        // must be set before a test sends requests.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        // Runs before every test function and every data row. The reset comes before the two
        // installs, which lay down the standard routes; a test that calls on() afterwards replaces
        // a route for itself alone.
        m_service.reset();
        FakeMusicCatalogue::install(m_service);
        FakeMusicLibrary::install(m_service);
        // Covers are kept in QSettings, which outlives a test. Left in place, they would make the
        // next sidebar skip the requests coverPump counts.
        QSettings().remove(QStringLiteral("playlistCovers"));
        UserManager::instance()->logout();
    }

    // Twelve playlists without covers: five cover requests at a time, each
    // answer sends the next; a reload drops the old generation's answers.
    void coverPump()
    {
        QJsonArray list;
        for (int id = 1; id <= 12; ++id)
            list.append(playlistMap(id, QStringLiteral("歌单 %1").arg(id), 3));
        list.append(playlistMap(13, QStringLiteral("empty"), 0)); // no tracks: never asked
        // Thirteen playlists are listed, but at most twelve qualify for a cover. The favourites
        // list is empty, so every cover request counted below belongs to the own list.
        m_service.on("GET", QStringLiteral("/api/user/playlists"), playlistsReply(list));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists"), playlistsReply({}));
        QList<QPointer<FakeExchange>> held; // answered ones are gone
        QList<int> heldIds;
        // The handler only records the exchange and does not answer, which keeps the request open
        // until the test responds. heldIds keeps the order of arrival even after the exchanges
        // themselves are gone.
        m_service.on("GET", QStringLiteral("/api/user/playlist/music/:id"), [&held, &heldIds](FakeExchange* ex) {
            held << QPointer<FakeExchange>(ex);
            heldIds << ex->request().params.value(QStringLiteral("id")).toInt();
        });
        const auto pending = [&held] {
            int n = 0;
            // Adds 0 or 1 per entry; a pointer that has become null belongs to a finished exchange
            // and counts as 0.
            for (const auto& ex : held)
                n += ex && !ex->answered();
            return n;
        };
        const auto idOf = [](FakeExchange* ex) { return ex->request().params.value(QStringLiteral("id")).toInt(); };

        // Signed in before the sidebar is built, since its construction is what starts the first
        // load here.
        signIn(QStringLiteral("tk"));
        ApiClient api;
        Sidebar sidebar(&api);
        QTRY_COMPARE(held.size(), 5);
        QCOMPARE(sidebar.playlistCoversInFlight(), 5);
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 13);

        // A reload while five are in flight: the new generation skips the ids
        // still being asked and goes on with the next five.
        // (The client opens at most six connections to one host, so the new
        // requests reach the service as the old ones are answered.)
        const QList<QPointer<FakeExchange>> old = held;
        // Copies taken before the reload: held and heldIds go on growing, while these two keep
        // naming the first five requests.
        const QList<int> oldIds = heldIds;
        sidebar.refreshPlaylists();
        // Waiting for a sixth request proves that the new generation has begun before the old
        // answers are released. Answered earlier, they would still be current and would be stored.
        QTRY_VERIFY(held.size() > 5);
        for (const auto& ex : old)
            ex->respond(tracksReply(2));
        QTRY_COMPARE(held.size(), 10);
        QTRY_COMPARE(pending(), 5);
        // Ten requests with ten different ids: the reload asked for none of the five that were
        // still open.
        QCOMPARE(QSet<int>(heldIds.cbegin(), heldIds.cend()).size(), 10);
        QCOMPARE(sidebar.playlistCoversInFlight(), 5);
        QTest::qWait(0);
        // The old answers named track 2, yet no cover may be stored for their playlists, since
        // they belong to a dropped generation.
        for (int id : oldIds)
            QVERIFY(!QSettings().contains(QStringLiteral("playlistCovers/%1").arg(id)));
        QCOMPARE(held.size(), 10); // stale answers sent nothing more

        // Answer the current ones one at a time: never more than five pending.
        int answered = 0;
        // Seven requests remain in this generation, five open and two still to be sent. Each pass
        // answers the first open one and then waits for the pump to settle.
        while (pending() > 0) {
            for (const auto& ex : held) {
                if (ex && !ex->answered()) {
                    ex->respond(tracksReply(100 + idOf(ex)));
                    ++answered;
                    break;
                }
            }
            // The sidebar's own counter has to agree with what the service sees; both change
            // through the event loop, so the check is repeated until they match.
            QTRY_VERIFY(pending() <= 5 && sidebar.playlistCoversInFlight() == pending());
            // With 7 to answer, the pump stays full while it has ids left: after 1 or 2 answers 5
            // are open, after 3 there are 4, after 7 none.
            QTRY_COMPARE(pending(), qMin(5, 7 - answered));
        }
        QCOMPARE(held.size(), 12); // 1..12 asked once each in the new generation, 13 never
        QCOMPARE(answered, 7);
        // The first five ids were answered too late and have no cover, so the check starts after
        // them. Playlist 6 was answered with track 106 and must have stored that cover's address.
        for (int id : heldIds.mid(5)) {
            QCOMPARE(QSettings().value(QStringLiteral("playlistCovers/%1").arg(id)).toString(),
                     QStringLiteral("%1/api/music/cover/%2").arg(Theme::apiBase()).arg(100 + id));
        }
        const auto entries = sidebar.playlists();
        // Twelve playlists with tracks minus the five whose answers were dropped leaves 7; the
        // empty playlist has no cover either.
        const auto withCover = std::count_if(entries.cbegin(), entries.cend(),
                                             [](const SidebarPlaylistEntry& e) { return !e.coverUrl.isEmpty(); });
        QCOMPARE(int(withCover), 7);

        // The next load takes the stored covers and asks only for the rest.
        held.clear();
        heldIds.clear();
        sidebar.loadPlaylists();
        QTRY_COMPARE(held.size(), 5);
        // The five whose answers were dropped are asked again, in the same order as the first
        // time, so a dropped answer costs a request but loses no cover for good.
        QCOMPARE(heldIds, oldIds);
    }

    void lateListReplyIsDropped_data()
    {
        QTest::addColumn<QString>("then"); // what happens before the reply arrives
        QTest::newRow("sign-out") << QStringLiteral("signOut");
        QTest::newRow("sign-out and reload") << QStringLiteral("signOutReload");
        QTest::newRow("another account") << QStringLiteral("otherAccount");
    }

    // A playlist reply that arrives after a sign-out or an account change
    // never shows the previous account's playlists.
    void lateListReplyIsDropped()
    {
        QFETCH(QString, then);
        const QJsonArray list{playlistMap(1, QStringLiteral("A 的歌单"), 0)};
        // Both lists answer after 200 ms, which leaves time to change the account while the
        // replies are on their way.
        m_service.on("GET", QStringLiteral("/api/user/playlists"), playlistsReply(list).delay(200));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists"), playlistsReply(list).delay(200));
        signIn(QStringLiteral("account-a"));
        ApiClient api;
        Sidebar sidebar(&api);
        // Both requests must have reached the service before the account changes; otherwise there
        // would be no late reply to drop.
        QTRY_COMPARE(m_service.requestCount(), 2);
        if (then == QLatin1String("otherAccount")) {
            signIn(QStringLiteral("account-b"));
        } else {
            UserManager::instance()->logout();
            if (then == QLatin1String("signOutReload")) {
                sidebar.loadPlaylists();
                // Checked without waiting: a load with nobody signed in shows the empty hint at
                // once and does not depend on a reply.
                QVERIFY(showsEmptyLabel(&sidebar, QStringLiteral("sbOwnPlaylists")));
            }
        }
        // Wait until the service has nothing open, then give the event loop one more turn so the
        // client can handle the last reply. Checking sooner would pass simply because nothing had
        // arrived.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(0);
        QVERIFY(sidebar.playlists().isEmpty());
        QVERIFY(sidebar.favPlaylists().isEmpty());
        QVERIFY(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).isEmpty());
        QVERIFY(rows(&sidebar, QStringLiteral("sbFavPlaylists")).isEmpty());
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void deleteAsksFirst()
    {
        QFETCH(bool, accept);
        ApiClient api;
        // The name carries markup on purpose. Both the row and the question must show the tags as
        // text, which is why their labels are checked for the plain text format.
        const QString name = QStringLiteral("<b>Mine</b>");
        QVERIFY(createOwnPlaylist(api, name, QString()));
        Sidebar sidebar(&api);
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        PlaylistListItem* row = rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first();
        QCOMPARE(row->findChild<QLabel*>(QStringLiteral("playlistListItemName"))->textFormat(), Qt::PlainText);

        // Forgets the requests that creating and listing the playlist caused, so the counts below
        // concern the deletion alone.
        m_service.clearRequests();
        // The signal is emitted directly, which skips the row's menu and tests only what the
        // sidebar does with the request.
        Q_EMIT row->deleteRequested(row->playlistId());
        QuestionBox* box = QuestionBoxProbe::waitForOpen(&sidebar);
        QVERIFY(box);
        QCOMPARE(box->titleLabel()->text(), I18n::text("deletePlaylist"));
        QVERIFY(box->textLabel()->text().contains(name));
        QCOMPARE(box->textLabel()->textFormat(), Qt::PlainText);
        // No is the default, so a hasty Return in the question does not delete the playlist.
        QCOMPARE(box->defaultAnswer(), QuestionBox::Answer::No);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/delete")).size(), 0);
        (accept ? box->yesButton() : box->noButton())->click();
        if (accept) {
            // After a yes, the request goes out exactly once, the entry leaves the sidebar's data
            // and the empty hint comes back, since it was the only playlist.
            QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/delete")).size(), 1);
            QTRY_VERIFY(sidebar.playlists().isEmpty());
            QTRY_VERIFY(showsEmptyLabel(&sidebar, QStringLiteral("sbOwnPlaylists")));
        } else {
            // Nothing is expected to happen, so there is no condition to wait for; one turn of the
            // event loop gives a wrongly sent request the chance to start.
            QTest::qWait(0);
            QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/delete")).size(), 0);
            QCOMPARE(sidebar.playlists().size(), 1);
        }
    }

    // Changes asked through the client by someone else (the assistant's
    // tools use the window's client) show without the refresh button.
    void followsChangesMadeElsewhere()
    {
        signIn(QStringLiteral("tk"));
        ApiClient api;
        Sidebar sidebar(&api);
        // The empty hint shows that the first load is over, so a row appearing later comes from
        // the change and not from that load.
        QTRY_VERIFY(showsEmptyLabel(&sidebar, QStringLiteral("sbOwnPlaylists")));

        int id = 0;
        // The callback turns a failure into -1, so the wait for a value other than 0 ends either
        // way and the next check tells success from refusal.
        api.createPlaylist(QStringLiteral("Made elsewhere"), QString(),
                           [&id](bool ok, const QString&, const QVariantMap& p) { id = ok ? p.value("id").toInt() : -1; });
        QTRY_VERIFY(id != 0);
        QVERIFY(id > 0);
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        QCOMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first()->name(), QStringLiteral("Made elsewhere"));

        // No callback is passed here or for the deletion: the sidebar has to learn of both without
        // the caller's help.
        api.updatePlaylist(id, QStringLiteral("Renamed elsewhere"), QString(), {});
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first()->name(), QStringLiteral("Renamed elsewhere"));

        api.deletePlaylist(id, {});
        QTRY_VERIFY(showsEmptyLabel(&sidebar, QStringLiteral("sbOwnPlaylists")));
        QVERIFY(sidebar.playlists().isEmpty());
    }

    // Renaming goes through the line input dialog; the same name sends nothing.
    void rename()
    {
        ApiClient api;
        QVERIFY(createOwnPlaylist(api, QStringLiteral("Old"), QString()));
        Sidebar sidebar(&api);
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        const int id = sidebar.playlists().first().id;

        const auto renameTo = [&](const QString& text) {
            // The answer is registered before the signal is emitted, because the dialog opens in
            // response to the signal and needs the answer ready by then.
            ModalAnswer::next<LineInputDialog>(this, [text](LineInputDialog* dialog) {
                dialog->findChild<QLineEdit*>()->setText(text);
                QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
            });
            // The row is looked up anew on each call, since a reload after a rename may have
            // replaced the earlier one.
            Q_EMIT rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first()->renameRequested(id);
        };
        m_service.clearRequests();
        // Compared after trimming: " Old " becomes "Old", equal to the current name, so no update
        // is sent.
        renameTo(QStringLiteral(" Old "));
        QTest::qWait(0);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/update")).size(), 0);
        renameTo(QStringLiteral("  New name "));
        QTRY_COMPARE(sidebar.playlists().first().name, QStringLiteral("New name"));
        // The first update recorded is the one from the second rename, as the unchanged name sent
        // none. The body carries "New name" without the outer spaces.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/update")).first().json().value(
                     QStringLiteral("name")).toString(),
                 QStringLiteral("New name"));
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first()->name(), QStringLiteral("New name"));
    }

    // A rename or description the service refuses says so, and the row keeps
    // what it showed.
    void refusedEditSaysSo_data()
    {
        QTest::addColumn<bool>("renaming");
        QTest::newRow("rename") << true;
        QTest::newRow("description") << false;
    }

    void refusedEditSaysSo()
    {
        QFETCH(bool, renaming);
        ApiClient api;
        QVERIFY(createOwnPlaylist(api, QStringLiteral("Old"), QStringLiteral("Was")));
        Sidebar sidebar(&api);
        sidebar.show(); // the toast shows on its window
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        const int id = sidebar.playlists().first().id;
        // Replaced only after the playlist was created and listed. The service still replies, but
        // with success false, so this covers a refusal and not a lost connection.
        m_service.on("POST", QStringLiteral("/api/user/playlist/update"),
                     FakeResponse::json({{QStringLiteral("success"), false}}));

        ToastRecorder toasts;
        // Names and descriptions are both edited in a LineInputDialog, so one prepared answer
        // serves either data row.
        ModalAnswer::next<LineInputDialog>(this, [](LineInputDialog* dialog) {
            dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Other"));
            QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
        });
        PlaylistListItem* row = rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first();
        if (renaming)
            Q_EMIT row->renameRequested(id);
        else
            Q_EMIT row->editDescriptionRequested(id);
        // The whole list is compared, so a second toast for the same refusal would fail as well.
        QTRY_COMPARE(toasts.texts(), QStringList{I18n::instance()->tr(QStringLiteral("operationFailed"))});
        QCOMPARE(toasts.shown().first().type, int(Toast::Error));
        // Both fields are checked in both rows: a refused rename must not touch the description,
        // nor the other way round.
        QCOMPARE(sidebar.playlists().first().name, QStringLiteral("Old"));
        QCOMPARE(sidebar.playlists().first().description, QStringLiteral("Was"));
    }

    void reloadWhileARowMenuRuns_data()
    {
        QTest::addColumn<bool>("renaming"); // the reload comes while the rename dialog is up
        QTest::newRow("menu open") << false;
        QTest::newRow("rename dialog open") << true;
    }

    // A reload deletes the rows while a row's menu, or the dialog it opened,
    // is up: the menu goes with its row and the rename still goes through.
    void reloadWhileARowMenuRuns()
    {
        QFETCH(bool, renaming);
        ApiClient api;
        QVERIFY(createOwnPlaylist(api, QStringLiteral("Old"), QString()));
        Sidebar sidebar(&api);
        sidebar.resize(240, 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        // A QPointer turns null when its object is destroyed, which is how the reload below
        // recognises that the old row is really gone.
        QPointer<PlaylistListItem> row = rows(&sidebar, QStringLiteral("sbOwnPlaylists")).first();

        QObject watches; // they end with this test
        bool reloaded = false;
        // Runs inside the menu's or the dialog's handler, so the wait spins the event loop while
        // that popup is still up. If the row survives, QTRY_VERIFY leaves the lambda early,
        // reloaded stays false and the later wait fails too.
        const auto reload = [&] {
            sidebar.refreshPlaylistList();
            QTRY_VERIFY(!row);
            reloaded = true;
        };
        // Both answers are prepared before the click, as the menu appears in response to it. One
        // row reloads with the menu open; the other picks the rename entry and leaves the reload
        // to the dialog.
        PopupMenuProbe::next(&watches, [&](QMenu* menu) {
            if (renaming)
                QVERIFY(PopupMenuProbe::choose(menu, QStringLiteral("重命名")));
            else
                reload();
        });
        if (renaming) {
            ModalAnswer::next<LineInputDialog>(&watches, [&](LineInputDialog* dialog) {
                // The row that opened the dialog is destroyed here, before the new name is typed
                // and confirmed, so the rename has to complete without it.
                reload();
                auto* edit = dialog->findChild<QLineEdit*>();
                edit->setText(QStringLiteral("New"));
                QTest::keyClick(edit, Qt::Key_Return);
            });
        }
        // The position is worked out first, because the row may no longer exist once the click has
        // been handled.
        const QPoint at = row->mapTo(&sidebar, row->rect().center());
        // Sent to the native window rather than to the row, so Qt picks the target itself and no
        // call here holds on to a widget that the reload deletes.
        QTest::mousePress(sidebar.windowHandle(), Qt::RightButton, {}, at);
        QTest::mouseRelease(sidebar.windowHandle(), Qt::RightButton, {}, at);
        QTRY_VERIFY(reloaded);
        // The menu must close along with its row; one left open would keep catching the input of
        // the tests that follow.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), 1);
        if (renaming) {
            // The rename reloads the list once more: its rows may be gone for a moment.
            const auto firstName = [&] {
                // An empty string stands for "no row yet", so the QTRY check can go on polling
                // through the moment when the list is being rebuilt.
                const auto own = rows(&sidebar, QStringLiteral("sbOwnPlaylists"));
                return own.isEmpty() ? QString() : own.first()->name();
            };
            QTRY_COMPARE(firstName(), QStringLiteral("New"));
        } else {
            QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/update")).size(), 0);
        }
    }

    void navigation()
    {
        // The sidebar is built without a client; navigation and the empty hints have to work
        // without one.
        Sidebar sidebar(nullptr);
        QSignalSpy spy(&sidebar, &Sidebar::navigationRequested);
        QCOMPARE(sidebar.activeNav(), QStringLiteral("home"));
        QVERIFY(showsEmptyLabel(&sidebar, QStringLiteral("sbOwnPlaylists")));
        QPushButton* recent = nullptr;
        // All navigation buttons share one object name, so the wanted one is told apart by its
        // navKey property.
        for (QPushButton* b : sidebar.findChildren<QPushButton*>(QStringLiteral("sbNavItem"))) {
            if (b->property("navKey").toString() == QLatin1String("recent"))
                recent = b;
        }
        QVERIFY(recent);
        QTest::mouseClick(recent, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("recent"));
        QVERIFY(recent->property("active").toBool());
        // A key no button carries clears the highlight altogether; the previously active button
        // must not keep it.
        sidebar.setActiveNav(QStringLiteral("nothing"));
        for (QPushButton* b : sidebar.findChildren<QPushButton*>(QStringLiteral("sbNavItem")))
            QVERIFY(!b->property("active").toBool());
    }

    // The import button carries its menu yet its label keeps the sheet's
    // padding: its text starts where the create button's does, in both looks.
    void importLabelKeepsItsPadding_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void importLabelKeepsItsPadding()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        qApp->setStyleSheet(theme->currentStyleSheet());
        // The style sheet and the mode apply to the whole application, so the guard puts them back
        // even when a failed check returns early.
        auto restore = qScopeGuard([theme] {
            qApp->setStyleSheet(QString());
            theme->setMode(Theme::ThemeMode::System);
        });
        Sidebar sidebar(nullptr);
        sidebar.resize(240, 800);
        sidebar.show();
        auto* import = sidebar.findChild<QPushButton*>(QStringLiteral("sbImportPlaylist"));
        auto* create = sidebar.findChild<QPushButton*>(QStringLiteral("sbCreatePlaylist"));
        QVERIFY(import && import->menu() && create);
        // The first column, past the rounded border, where the label's ink is.
        const auto firstInk = [](QPushButton* button) {
            const QImage image = WidgetImage::render(button);
            // A pixel near the top edge at mid-width serves as the button's plain ground, clear of
            // the label's line of text.
            const QColor ground = image.pixelColor(image.width() / 2, 4);
            // The scan goes column by column from the left and skips 3 pixels at the side and 8 at
            // top and bottom, where the border lies. A difference above 60 in alpha or lightness
            // counts as ink, so faint shading does not.
            for (int x = 3; x < image.width(); ++x) {
                for (int y = 8; y < image.height() - 8; ++y) {
                    const QColor c = image.pixelColor(x, y);
                    if (qAbs(c.alpha() - ground.alpha()) > 60 || qAbs(c.lightness() - ground.lightness()) > 60)
                        return x;
                }
            }
            return -1;
        };
        const int createInk = firstInk(create);
        // Also catches a missing label, for which firstInk returns -1. With at least 12 here, an
        // import button without ink is off by 13 or more and fails the next check.
        QVERIFY(createInk >= 12);
        QVERIFY2(qAbs(firstInk(import) - createInk) <= 1, QByteArray::number(firstInk(import)) + " vs " + QByteArray::number(createInk));
    }

    // Signed in with playlists, at the heights the sidebar gets in windows
    // from 1024x700 to 1200x800 and around them, in both looks: at the rest
    // position no header, entry or row is cut by the scroll area's edge (the
    // favourites' header and the import button were cut in half); what does
    // not fit lies wholly below and is reached by scrolling.
    void restPositionShowsOnlyWholeItems_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("favourites");
        for (const bool dark : {false, true}) {
            // Four pairs in two looks make eight rows. The pair 1 and 0 covers an empty favourites
            // list; 6 and 3 gives the longest content.
            for (const auto& [own, favourites] : {std::pair{2, 1}, std::pair{3, 2}, std::pair{1, 0}, std::pair{6, 3}})
                QTest::addRow("%s, %d own, %d collected", dark ? "dark" : "light", own, favourites)
                    << dark << own << favourites;
        }
    }

    void restPositionShowsOnlyWholeItems()
    {
        QFETCH(bool, dark);
        QFETCH(int, own);
        QFETCH(int, favourites);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        qApp->setStyleSheet(theme->currentStyleSheet());
        auto restore = qScopeGuard([theme] {
            qApp->setStyleSheet(QString());
            theme->setMode(Theme::ThemeMode::System);
        });
        QJsonArray ownList;
        for (int id = 1; id <= own; ++id)
            ownList.append(playlistMap(id, QStringLiteral("歌单 %1").arg(id), 0));
        QJsonArray favouriteList;
        // Favourites are numbered from 101, so their ids do not collide with those of the own
        // playlists.
        for (int id = 1; id <= favourites; ++id)
            favouriteList.append(playlistMap(100 + id, QStringLiteral("收藏 %1").arg(id), 0));
        m_service.on("GET", QStringLiteral("/api/user/playlists"), playlistsReply(ownList));
        m_service.on("GET", QStringLiteral("/api/user/favorite-playlists"), playlistsReply(favouriteList));
        signIn(QStringLiteral("tk"));
        ApiClient api;
        Sidebar sidebar(&api);
        sidebar.resize(224, 670);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbOwnPlaylists")).size(), own);
        QTRY_COMPARE(rows(&sidebar, QStringLiteral("sbFavPlaylists")).size(), favourites);

        QScrollArea* scroll = sidebar.scrollArea();
        QWidget* content = scroll->widget();
        // Taken after both lists have filled, because rows created by a later load would not be in
        // it. The loop below only resizes, so the pointers stay usable.
        const QList<QWidget*> items = sidebar.wholeItems();
        // Headers, entries and rows are all among them.
        QVERIFY(items.contains(sidebar.findChild<QWidget*>(QStringLiteral("sbPlaylistHeader"))));
        QVERIFY(items.contains(sidebar.findChild<QWidget*>(QStringLiteral("sbImportPlaylist"))));
        // An empty list still counts as one item, its hint, hence the max. Two own playlists and
        // one favourite give 1+4+1+2+2+1+1 = 12; one and none give 11.
        QCOMPARE(items.size(), 1 + 4 + 1 + std::max(own, 1) + 2 + 1 + std::max(favourites, 1));
        int cut = 0;
        // 191 heights in steps of 2 pixels. An item cut at one height may fit at the next, so a
        // few sample heights would not be enough.
        for (int height = 420; height <= 800; height += 2) {
            sidebar.resize(224, height);
            // The new height reaches the scroll area and its content through posted events;
            // without this turn of the event loop the old geometry would be measured.
            QTest::qWait(0);
            QCoreApplication::processEvents();
            QCOMPARE(scroll->verticalScrollBar()->value(), 0);
            const int shown = scroll->viewport()->height();
            for (QWidget* item : items) {
                const int top = item->mapTo(scroll->viewport(), QPoint(0, 0)).y();
                const int bottom = top + item->height();
                // Cut means the edge runs through the item. With a viewport of 400, an item from
                // 380 to 410 is cut, while 370 to 400 is fully shown and 400 to 430 lies wholly
                // below.
                if (top < shown && bottom > shown) {
                    ++cut;
                    // Each cut is logged and the loop goes on, so one run lists all bad heights
                    // before the final check fails.
                    qWarning("height %d: %s cut at %d (%d..%d)", height, qPrintable(item->objectName()), shown, top,
                             bottom);
                }
            }
            // Whatever lies below is reached by scrolling to the end.
            QScrollBar* bar = scroll->verticalScrollBar();
            // With content 900 high and 500 shown, the bar must reach at least 399; the one pixel
            // allows for rounding.
            QVERIFY(bar->maximum() >= content->height() - shown - 1);
            // The scroll area never reaches past the room it was given.
            QVERIFY(scroll->mapTo(&sidebar, QPoint(0, scroll->height())).y() <= height);
        }
        QCOMPARE(cut, 0);
    }

    // The empty lists' hints say what each list holds (saved playlists are
    // collected, not made here) and follow a language switch like every
    // other text.
    void emptyHintFollowsTheLanguage()
    {
        Sidebar sidebar(nullptr);
        // The language is read when the guard is created, before the loop changes it, and is
        // restored however the test ends.
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        const QList<QPair<QString, QString>> lists = {{QStringLiteral("sbOwnPlaylists"), QStringLiteral("noPlaylists")},
                                                      {QStringLiteral("sbFavPlaylists"),
                                                       QStringLiteral("noCollectedPlaylists")}};
        for (const I18n::Language language : {I18n::EnUS, I18n::ZhCN}) {
            I18n::instance()->setLanguage(language);
            // The sidebar's texts are renewed by this call, so it has to follow setLanguage each
            // time.
            sidebar.retranslate();
            for (const auto& [container, key] : lists) {
                const QList<QLabel*> hints = sidebar.findChild<QWidget*>(container)->findChildren<QLabel*>(
                    QStringLiteral("sbEmptyPlaylist"));
                QCOMPARE(hints.size(), 1);
                // The hint may contain no-break spaces that hold its last words together; they are
                // turned into plain spaces before the comparison with the translation.
                QCOMPARE(hints.first()->text().replace(QChar(0x00A0), QLatin1Char(' ')), I18n::instance()->tr(key));
            }
        }
        // The loop ends in Chinese, and the check for the word "create" makes sense only on the
        // English text.
        I18n::instance()->setLanguage(I18n::EnUS);
        sidebar.retranslate();
        QLabel* saved = sidebar.findChild<QWidget*>(QStringLiteral("sbFavPlaylists"))->findChild<QLabel*>(
            QStringLiteral("sbEmptyPlaylist"));
        QVERIFY(!saved->text().contains(QLatin1String("create")));
    }

    // The lists' titles and empty hints read (4.5:1, from the pixels) on the
    // sidebar over the page, in either look.
    void hintsRead_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void hintsRead()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const auto restore = qScopeGuard([theme, look = theme->currentMode()] { theme->setMode(look); });
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        QWidget host;
        LookRestyler::adopt(&host);
        QPalette palette = host.palette();
        // The test sets the page colour itself and lets the host fill its background, so the
        // sidebar is measured over a known ground in each look.
        palette.setColor(QPalette::Window, dark ? QColor(12, 19, 34) : QColor(229, 237, 249));
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(300, 800);
        auto* sidebar = new Sidebar(nullptr, &host);
        sidebar->setGeometry(0, 0, 240, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QStringList faults;
        // Taken once the window is exposed; all labels are measured on this one picture, so it
        // covers the whole host and not just the sidebar.
        const QImage shot = host.grab().toImage();
        QList<QLabel*> labels = sidebar->findChildren<QLabel*>(QStringLiteral("sbPlaylistTitle"));
        labels << sidebar->findChildren<QLabel*>(QStringLiteral("sbEmptyPlaylist"));
        int measured = 0;
        for (QLabel* label : std::as_const(labels)) {
            // Hidden or empty labels have no pixels to measure. Skipping them is why the measured
            // ones are counted.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            const QRect area(label->mapTo(&host, QPoint(0, 0)), label->size());
            // The label's top left corner is taken as its ground, which holds as long as no letter
            // reaches into that corner.
            const QColor behind = shot.pixelColor(area.topLeft());
            const double ratio = ColourContrast::strongestIn(shot, area, behind);
            ++measured;
            // A label that falls short is noted with its ratio and ground colour, and the loop
            // continues, so the failure message names every one of them.
            if (ratio < 4.5)
                faults << QStringLiteral("%1 \"%2\": %3 on %4")
                              .arg(label->objectName(), label->text())
                              .arg(ratio, 0, 'f', 2)
                              .arg(behind.name());
        }
        // Without this minimum the test would pass if no label were visible at all.
        QVERIFY(measured >= 2);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Wrapped at the sidebar's width, an empty list's hint never leaves one
    // word alone on its last line.
    void emptyHintKeepsNoWordAlone()
    {
        auto restore = qScopeGuard([language = I18n::instance()->language()] { I18n::instance()->setLanguage(language); });
        I18n::instance()->setLanguage(I18n::EnUS);
        Sidebar sidebar(nullptr);
        // The preferred width decides where the lines break, so the test uses the sidebar's own
        // and not a chosen number.
        sidebar.resize(sidebar.sizeHint().width(), 800);
        sidebar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
        for (const char* container : {"sbOwnPlaylists", "sbFavPlaylists"}) {
            QLabel* hint = sidebar.findChild<QWidget*>(QString::fromLatin1(container))
                               ->findChild<QLabel*>(QStringLiteral("sbEmptyPlaylist"));
            QTRY_VERIFY(hint->isVisible() && hint->width() > 0);
            // A QLabel does not tell where its lines break, so the text is laid out again with the
            // same font, width and word wrapping to find the last line.
            QTextLayout layout(hint->text(), hint->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QString lastLine;
            // createLine returns an invalid line once the text is used up. Each line needs its
            // width before the next is created, as that decides where the next begins; lastLine is
            // overwritten until the final one remains.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(hint->contentsRect().width());
                // Trimming matters: "playlist " with a trailing space would otherwise pass as two
                // words in the check below.
                lastLine = hint->text().mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            // A space of either kind inside the trimmed line proves at least two words: "one two"
            // passes, "two" fails.
            QVERIFY2(lastLine.contains(QChar(0x00A0)) || lastLine.contains(QLatin1Char(' ')),
                     qPrintable(QStringLiteral("%1: last line \"%2\"").arg(container, lastLine)));
        }
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"

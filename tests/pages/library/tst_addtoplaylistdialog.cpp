/*
 * Runs the add-to-playlist dialog end to end against a fake music service, the real local playlist
 * database and a live window. Each test sets the service's replies, opens a dialog over a shared
 * host widget, clicks rows or sends keys to it, then checks toasts, signals, recorded requests,
 * geometry or grabbed pixels. The window, host and API client are created once and shared, so
 * init() restores the replies, host size, session and theme before each test, and cleanup() waits
 * until dialogs and network replies are gone. Since the dialog loads, animates and closes through
 * the event loop, tests poll for a state or wait for a signal instead of checking at once.
 */
#include "app/ApiBase.h"
#include "app/AppearanceSettings.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "library/CoverCache.h"
#include "library/PlaylistDatabase.h"
#include "pages/library/AddToPlaylistDialog.h"
#include "pages/library/LineInputDialog.h"
#include "pages/library/PlaylistAddBackdrop.h"
#include "pages/library/PlaylistAddCardBody.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"
#include "support/FakeMusicService.h"
#include "support/FakePlaylistReplies.h"
#include "support/ModalAnswer.h"
#include "support/TestSession.h"
#include "support/TestTracks.h"
#include "support/ToastRecorder.h"

#include <QGraphicsEffect>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

MusicInfo online(int id)
{
    return TestTracks::online(id);
}

MusicInfo localFile(int id)
{
    return TestTracks::localFile(id);
}

// Finds a row through the object name the dialog gives it, so id 21 is looked up as
// "playlistAddRow_21". The result is null while the list has not arrived, which is why the online
// tests poll this before they click.
QWidget* rowOf(AddToPlaylistDialog* dialog, int playlistId)
{
    return dialog->findChild<QWidget*>(QStringLiteral("playlistAddRow_%1").arg(playlistId));
}

QWidget* createRowOf(AddToPlaylistDialog* dialog)
{
    return dialog->findChild<QWidget*>(QStringLiteral("playlistAddCreateRow"));
}

QLabel* emptyLabelOf(AddToPlaylistDialog* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("playlistAddEmpty"));
}

// Ids of the rows shown, in list order.
QList<int> shownRowIds(AddToPlaylistDialog* dialog)
{
    // Walks the layout rather than using findChildren(), because layout order is what the user
    // sees. The layout may also hold spacers, whose widget() is null, and widgets that are not
    // playlist rows; both are passed over. The prefix "playlistAddRow_" is 15 characters long, so
    // mid(15) of "playlistAddRow_12" leaves "12". Changing the prefix means changing that number
    // too.
    QList<int> ids;
    auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("playlistAddScroll"));
    const QLayout* layout = scroll->widget()->layout();
    for (int i = 0; i < layout->count(); ++i) {
        const QWidget* w = layout->itemAt(i)->widget();
        const QString name = w ? w->objectName() : QString();
        if (name.startsWith(QLatin1String("playlistAddRow_")) && w->isVisible())
            ids << name.mid(15).toInt();
    }
    return ids;
}

// Sends a left click to the middle of the widget. A null widget fails the test, but QVERIFY
// returns from this helper alone: the calling test goes on with its next line.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Reads the alpha of one pixel, from 0 for untouched transparent to 255 for fully covered.
int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

// Holds the fixture and the tests. Qt Test runs the private slots in the order they are declared;
// a slot ending in _data fills the table for the test of the same name, which then runs once per
// row, with init() and cleanup() around each row.
class TestAddToPlaylistDialog : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    // Owns the host and the client through the QObject parent chain, so deleting the window at the
    // end frees all three.
    QWidget* m_window = nullptr;
    QWidget* m_host = nullptr;
    ApiClient* m_client = nullptr;

    // A dialog over the host, open and fully shown.
    template <typename Songs> AddToPlaylistDialog* openDialog(const Songs& songs)
    {
        // Songs is either one MusicInfo or a QList of them, and the type picks the dialog's form:
        // a single song or a batch. The host is the parent, which is how cleanup() finds dialogs
        // that a test leaves open.
        auto* dialog = new AddToPlaylistDialog(songs, m_client, m_host);
        // Control comes back while the open animation is still at its start. Tests that depend on
        // the final size or on settled pixels must wait for fullyOpen() first.
        dialog->openOn(m_host);
        return dialog;
    }

    // The progress is read from the backdrop and the width from the card, so both have to reach
    // their end value before the geometry counts as settled.
    static bool fullyOpen(AddToPlaylistDialog* dialog)
    {
        return dialog->backdrop()->openProgress() >= 1.0 && dialog->card()->width() == dialog->cardWidthForHost();
    }

    // Waits for the dialog to be destroyed, not just hidden: the QPointer turns null when the
    // object is deleted. The polling runs the event loop, which the closing animation and a
    // deferred delete need. Callers must not use the raw pointer after this.
    void waitGone(QPointer<AddToPlaylistDialog> dialog)
    {
        QTRY_VERIFY(dialog.isNull());
    }

    // Switches the setting and waits until its fade has run to the end, so that a dialog opened
    // afterwards is not drawn in a blend of the two looks.
    void setLiquidGlass(bool on)
    {
        AppearanceSettings::instance()->setLiquidGlassEnabled(on);
        QTRY_COMPARE(AppearanceSettings::instance()->liquidGlassProgress(), on ? 1.0 : 0.0);
    }

    // Counts the reply objects that still live below the client. A reply that has finished but is
    // not yet deleted still counts as busy, so a true result means its handling is over, and a
    // test can then check that a late answer changed nothing.
    bool clientIdle() const { return m_client->findChildren<QNetworkReply*>().isEmpty(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to listen before its address is known, and that address becomes the API
        // base from which the dialog's requests and relative cover addresses are built. This slot
        // runs ahead of the _data slots, so they can use baseUrl() as well.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        QVERIFY(PlaylistDatabase::instance()->init());
        m_window = new QWidget;
        m_window->resize(1400, 900);
        // The host is smaller than its window, so tests can resize it freely without touching the
        // window. It is filled with one plain colour, which makes the result of the veil over it
        // predictable to the pixel.
        m_host = new QWidget(m_window);
        m_host->setAutoFillBackground(true);
        QPalette palette = m_host->palette();
        palette.setColor(QPalette::Window, QColor(200, 120, 60));
        m_host->setPalette(palette);
        m_host->setGeometry(0, 0, 1280, 800);
        // The window must really be on screen: isVisible() on rows, keyboard focus and the grabbed
        // images depend on it.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_client = new ApiClient(m_window);
    }

    void cleanupTestCase() { delete m_window; }

    void init()
    {
        // The default reply is an empty playlist list, so a test that does not care about rows
        // still gets a valid answer. Tests that need rows replace this route before they open a
        // dialog, because opening sends the request.
        m_service.reset();
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakePlaylistReplies::list({}));
        // Undoes the resizing of earlier tests. Pixel positions such as (60, 60) and the expected
        // card size of 860x544 hold for this host size.
        m_host->setGeometry(0, 0, 1280, 800);
        TestSession::signIn(QStringLiteral("alice"));
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
        // The window needs to be active for the dialog to receive keyboard focus, which the Escape
        // test waits for.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        // Closes whatever dialogs the test left open, also after a failed check. Closing is
        // animated, so the next step polls until they are deleted; otherwise a dialog from this
        // test could still cover the host or react to the session change in the next init().
        for (AddToPlaylistDialog* d : m_host->findChildren<AddToPlaylistDialog*>())
            d->dismiss();
        QTRY_VERIFY(m_host->findChildren<AddToPlaylistDialog*>().isEmpty());
        // A reply still on its way would reach the next test, where the service has been reset and
        // its requests are counted afresh.
        QTRY_VERIFY(clientIdle());
    }

    // ---- The form: heading and kind of playlists.

    void form_data()
    {
        QTest::addColumn<QList<MusicInfo>>("songs");
        QTest::addColumn<bool>("listForm");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("heading");
        QTest::newRow("single local") << QList<MusicInfo>{localFile(-5)} << false << true << i18n("addToLocalPlaylist");
        QTest::newRow("single online") << QList<MusicInfo>{online(3)} << false << false << i18n("addToPlaylist");
        // A list holding one local file is treated like that single file: local playlists and the
        // single-song heading.
        QTest::newRow("list of one local") << QList<MusicInfo>{localFile(-5)} << true << true << i18n("addToLocalPlaylist");
        // One local file among two songs does not make the dialog local. The heading counts both
        // songs, while the later adding leaves local files out and counts the rest.
        QTest::newRow("list of two with a local") << QList<MusicInfo>{online(3), localFile(-2)} << true << false
                                                  << i18n("batchAddToPlaylistTitle").arg(2);
    }

    void form()
    {
        QFETCH(QList<MusicInfo>, songs);
        QFETCH(bool, listForm);
        QFETCH(bool, local);
        QFETCH(QString, heading);
        // The name carries markup and non-Latin text. The playlist is created before the dialog
        // opens, since local rows are expected right after opening, without waiting.
        const int localId = PlaylistDatabase::instance()->createPlaylist(QStringLiteral("本地 <i>list</i>"), QString());
        QVERIFY(localId > 0);
        // The two branches pass different types, so they go through different instances of
        // openDialog(); a one-song list must not be collapsed to its song when the list form is
        // under test.
        AddToPlaylistDialog* dialog = listForm ? openDialog(songs) : openDialog(songs.first());
        QCOMPARE(dialog->isLocal(), local);
        QCOMPARE(dialog->titleLabel()->text(), heading);
        QCOMPARE(dialog->titleLabel()->textFormat(), Qt::PlainText);
        // A local dialog reads the database and must not ask the service at all. An online one
        // sends exactly one request and, with the empty default reply, shows the "noPlaylists"
        // text once the answer is in.
        if (local) {
            QVERIFY(rowOf(dialog, localId));
            QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlists")).size(), 0);
        } else {
            QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlists")).size(), 1);
            QTRY_COMPARE(emptyLabelOf(dialog)->text(), i18n("noPlaylists"));
            QVERIFY(emptyLabelOf(dialog)->isVisible());
        }
        // The database is shared by the tests, so each playlist made here is removed again, or its
        // row would appear in later local dialogs.
        PlaylistDatabase::instance()->deletePlaylist(localId);
    }

    // ---- Rows of the service's list and covers of local playlists.

    void onlineRow_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("cover");
        const QString base = m_service.baseUrl().toString();
        // Picks one entry of the shared reply list. The same entries go through the network in
        // onlineList(), where the first two are dropped and the other four appear as ids 11 to 14.
        const auto map = [](int i) { return FakePlaylistReplies::coverKeyVariants().at(i).toObject().toVariantMap(); };
        QTest::newRow("id 0") << map(0) << false << QString();
        QTest::newRow("empty name") << map(1) << false << QString();
        // A blank value under one cover key does not end the search: the next key is used, and its
        // relative path is put after the API base.
        QTest::newRow("blank cover_url, picUrl") << map(2) << true << base + QStringLiteral("/covers/pic-11.jpg");
        QTest::newRow("firstMusicId 42") << map(3) << true << base + QStringLiteral("/api/music/cover/42");
        QTest::newRow("coverUrl first") << map(4) << true << QStringLiteral("https://img.example/13.jpg");
        QTest::newRow("no cover") << map(5) << true << QString();
        // A music id of 0 counts as absent, so the search goes on to the next key, where the text
        // "7" is read as a number and gives /api/music/cover/7.
        QTest::newRow("music id as text, later key")
            << QVariantMap{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("x")},
                           {QStringLiteral("firstMusicId"), 0}, {QStringLiteral("musicId"), QStringLiteral("7")}}
            << true << base + QStringLiteral("/api/music/cover/7");
        // A file address is not accepted as a cover from the service. The playlist itself stays
        // usable: the row is shown, with an empty cover.
        QTest::newRow("local file address refused")
            << QVariantMap{{QStringLiteral("id"), 5}, {QStringLiteral("name"), QStringLiteral("x")},
                           {QStringLiteral("cover"), QStringLiteral("file:///etc/passwd")}}
            << true << QString();
    }

    void onlineRow()
    {
        QFETCH(QVariantMap, map);
        QFETCH(bool, shown);
        QFETCH(QString, cover);
        // An empty optional means the map gives no row, because its id is 0 or its name is empty.
        // The row's fields may be read only when it has a value.
        const std::optional<AddToPlaylistDialog::PlaylistRow> row = AddToPlaylistDialog::onlineRow(map);
        QCOMPARE(row.has_value(), shown);
        if (shown) {
            QCOMPARE(row->coverUrl, cover);
            QCOMPARE(row->playlistId, map.value(QStringLiteral("id")).toInt());
        }
    }

    // The list as the dialog shows it: unusable maps dropped, names as text.
    void onlineList()
    {
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list(FakePlaylistReplies::coverKeyVariants()));
        // The reply comes through the event loop, so the ids are polled. Comparing the whole list
        // checks that the order sent by the service is kept as well as which entries were dropped.
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_COMPARE(shownRowIds(dialog), (QList<int>{11, 12, 13, 14}));
        QVERIFY(!emptyLabelOf(dialog)->isVisible());
        bool found = false;
        for (QLabel* label : rowOf(dialog, 13)->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("<b>粗体</b>")) {
                found = true;
                QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
        QVERIFY(found);
        // The session made by signIn() carries the user name in its authorization header, which
        // shows that the list was asked for on behalf of the account signed in by init().
        QVERIFY(m_service.lastRequest().header("Authorization").contains("alice"));
    }

    void localCover_data()
    {
        QTest::addColumn<MusicInfo>("first");
        QTest::addColumn<int>("coverMusicId");
        QTest::addColumn<QString>("cover");
        const QString base = m_service.baseUrl().toString();
        MusicInfo withCover = online(7);
        withCover.coverUrl = QStringLiteral("https://img.example/7.jpg");
        MusicInfo localWithCover = localFile(-3);
        localWithCover.coverUrl = QStringLiteral("//img.example/l.jpg");
        // The rows run in order of preference. The first song's own cover beats the playlist's
        // cover music id 9; without one, an online first song gives its own id 7; a local first
        // song has no cover on the service, so the id 9 is used; with 0 there as well the address
        // is empty.
        QTest::newRow("first song's cover") << withCover << 9 << QStringLiteral("https://img.example/7.jpg");
        // An address without a scheme is completed with https.
        QTest::newRow("local first song's cover") << localWithCover << 0 << QStringLiteral("https://img.example/l.jpg");
        QTest::newRow("online first song without cover") << online(7) << 9 << base + QStringLiteral("/api/music/cover/7");
        QTest::newRow("local first song, cover music id") << localFile(-3) << 9 << base + QStringLiteral("/api/music/cover/9");
        QTest::newRow("local first song, nothing") << localFile(-3) << 0 << QString();
        QTest::newRow("empty playlist") << MusicInfo() << 0 << QString();
    }

    void localCover()
    {
        QFETCH(MusicInfo, first);
        QFETCH(int, coverMusicId);
        QFETCH(QString, cover);
        QCOMPARE(AddToPlaylistDialog::localCoverAddress(first, coverMusicId), cover);
    }

    // ---- Adding one song.

    void localAddTwice()
    {
        ToastRecorder toasts;
        const int id = PlaylistDatabase::instance()->createPlaylist(QStringLiteral("mine"), QString());
        const MusicInfo song = localFile(-11);
        // Held in a QPointer because this dialog deletes itself after the successful add and is
        // waited for below. The second one stays open, so a plain pointer is enough there.
        QPointer<AddToPlaylistDialog> first = openDialog(song);
        QSignalSpy changed(first.data(), &AddToPlaylistDialog::playlistsChanged);
        QSignalSpy closed(first.data(), &AddToPlaylistDialog::closed);
        click(rowOf(first, id));
        // Checked straight after the click, without polling: a local add goes to the database
        // directly, and its toast and playlistsChanged are out before the click returns.
        QCOMPARE(toasts.texts(), QStringList{i18n("addToPlaylistSuccess")});
        QCOMPARE(changed.count(), 1);
        // QSignalSpy::wait() needs a new emission, so passing here also shows that closed is sent
        // later from the event loop, not from within the click.
        QVERIFY(closed.wait());
        waitGone(first);
        QCOMPARE(PlaylistDatabase::instance()->getPlaylistMusicCount(id), 1);

        toasts.clear();
        // Uses the list form with the same song, so the duplicate is refused whichever form it
        // comes from. A refusal shows an error, sends no change signal and leaves the dialog open
        // for another choice.
        AddToPlaylistDialog* second = openDialog(QList<MusicInfo>{song});
        QSignalSpy changedAgain(second, &AddToPlaylistDialog::playlistsChanged);
        click(rowOf(second, id));
        QCOMPARE(toasts.texts(), QStringList{i18n("musicAddFailed")});
        QCOMPARE(toasts.shown().first().type, int(Toast::Error));
        QCOMPARE(changedAgain.count(), 0);
        QVERIFY(!second->isClosing());
        QVERIFY(second->isVisible());
        PlaylistDatabase::instance()->deletePlaylist(id);
    }

    void onlineAddWhileBusy()
    {
        ToastRecorder toasts;
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list({FakePlaylistReplies::playlist(21, QStringLiteral("a"), 1),
                                                FakePlaylistReplies::playlist(22, QStringLiteral("b"), 1)}));
        // The replies are handed out in order. The delay of 200 ms on the first keeps the dialog
        // busy long enough for the two clicks that have to be ignored.
        m_service.onSequence("POST", QStringLiteral("/api/user/playlist/music/add"),
                             {FakePlaylistReplies::refused(QStringLiteral("已在歌单中")).delay(200),
                              FakePlaylistReplies::added()});
        AddToPlaylistDialog* dialog = openDialog(online(5));
        QSignalSpy changed(dialog, &AddToPlaylistDialog::playlistsChanged);
        QSignalSpy closed(dialog, &AddToPlaylistDialog::closed);
        QTRY_VERIFY(rowOf(dialog, 22));
        click(rowOf(dialog, 21));
        QVERIFY(dialog->isBusy());
        click(rowOf(dialog, 22)); // ignored while the first add is in flight
        click(createRowOf(dialog)); // so is the create row: no name is asked
        QVERIFY(!QApplication::activeModalWidget());
        // The request count is taken after the first add has ended. It would be 2 if the click on
        // row 22 had been kept for later instead of dropped.
        QTRY_VERIFY(!dialog->isBusy());
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).size(), 1);
        // The refusal text comes from the service's reply and is shown as it is, after the
        // progress toast for one song.
        QCOMPARE(toasts.texts(), (QStringList{i18n("addingToPlaylist").arg(1), QStringLiteral("已在歌单中")}));
        QVERIFY(!dialog->isClosing());
        QCOMPARE(changed.count(), 0);

        // After a refusal the dialog must accept clicks again. This add gets the second reply of
        // the sequence, and its body must name row 22 and song 5, not values left over from the
        // first attempt.
        click(rowOf(dialog, 22));
        QVERIFY(closed.wait());
        const QList<FakeRequest> adds = m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add"));
        QCOMPARE(adds.size(), 2);
        QCOMPARE(adds.last().json().value(QStringLiteral("playlistId")).toInt(), 22);
        QCOMPARE(adds.last().json().value(QStringLiteral("musicId")).toInt(), 5);
        QCOMPARE(toasts.texts().last(), i18n("addToPlaylistSuccess"));
        QCOMPARE(changed.count(), 1);
    }

    void createThenAdd()
    {
        ToastRecorder toasts;
        m_service.on("POST", QStringLiteral("/api/user/playlist/create"), FakePlaylistReplies::created(77));
        m_service.on("POST", QStringLiteral("/api/user/playlist/music/add"), FakePlaylistReplies::added());
        AddToPlaylistDialog* dialog = openDialog(online(8));
        QSignalSpy changed(dialog, &AddToPlaylistDialog::playlistsChanged);
        QSignalSpy closed(dialog, &AddToPlaylistDialog::closed);
        QString placeholder;
        // Set up before the click, because the click opens a modal input dialog and does not
        // return until that is answered. For the same reason the placeholder can be compared
        // directly after the click.
        ModalAnswer::next<LineInputDialog>(this, [&placeholder](LineInputDialog* input) {
            auto* edit = input->findChild<QLineEdit*>();
            placeholder = edit->placeholderText();
            edit->insert(QStringLiteral("  夜 <b>x</b> ")); // typed through an input method
            QTest::keyClick(edit, Qt::Key_Return);
        });
        click(createRowOf(dialog));
        QCOMPARE(placeholder, i18n("playlistNamePlaceholder"));
        QVERIFY(closed.wait());
        // One signal is for the new playlist and one for the song added to it. The add follows by
        // itself once the service has returned the id 77, with no further click.
        QCOMPARE(changed.count(), 2);
        const FakeRequest create = m_service.requestsTo(QStringLiteral("/api/user/playlist/create")).value(0);
        // The spaces around the typed name are removed before it is sent, while the markup inside
        // it goes through unchanged.
        QCOMPARE(create.json().value(QStringLiteral("name")).toString(), QStringLiteral("夜 <b>x</b>"));
        const FakeRequest add = m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).value(0);
        QCOMPARE(add.json().value(QStringLiteral("playlistId")).toInt(), 77);
        QCOMPARE(toasts.texts(), (QStringList{i18n("addingToPlaylist").arg(1), i18n("addToPlaylistSuccess")}));
    }

    void createFails_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("toast");
        // The local row makes no use of the reply, but the table needs a value in every column, so
        // it gets a default one.
        QTest::newRow("local database fails") << true << FakeResponse() << i18n("createPlaylistFailed");
        QTest::newRow("online refused") << false << FakePlaylistReplies::refused(QStringLiteral("名字重复")) << QStringLiteral("名字重复");
        QTest::newRow("online refused, no message") << false << FakePlaylistReplies::refused(QString()) << i18n("createPlaylistFailed");
        // A reply that reports success but carries the id 0 is a failure too, since there is no
        // playlist to add the song to.
        QTest::newRow("online without id") << false << FakePlaylistReplies::created(0) << i18n("createPlaylistFailed");
    }

    void createFails()
    {
        QFETCH(bool, local);
        QFETCH(FakeResponse, reply);
        QFETCH(QString, toast);
        ToastRecorder toasts;
        m_service.on("POST", QStringLiteral("/api/user/playlist/create"), reply);
        AddToPlaylistDialog* dialog = openDialog(local ? localFile(-4) : online(4));
        QSignalSpy changed(dialog, &AddToPlaylistDialog::playlistsChanged);
        // Closing the database makes the local create fail. It happens after the dialog has
        // opened, so the loading of the list is not affected.
        if (local)
            PlaylistDatabase::instance()->close();
        ModalAnswer::next<LineInputDialog>(this, [](LineInputDialog* input) {
            QTest::keyClicks(input->findChild<QLineEdit*>(), QStringLiteral("name"));
            QTest::keyClick(input->findChild<QLineEdit*>(), Qt::Key_Return);
        });
        click(createRowOf(dialog));
        // Reopens the database before any other check. A failing check returns from the test at
        // once and would leave the shared database closed for the tests that follow.
        if (local)
            QVERIFY(PlaylistDatabase::instance()->init());
        QTRY_COMPARE(toasts.texts(), QStringList{toast});
        QCOMPARE(toasts.shown().first().type, int(Toast::Error));
        // After a failed create the dialog has to be usable again: not busy, still open, no change
        // announced and no song sent.
        QVERIFY(!dialog->isBusy());
        QVERIFY(!dialog->isClosing());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).size(), 0);
    }

    // ---- Adding a list.

    void batch_data()
    {
        QTest::addColumn<QList<MusicInfo>>("songs");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("summaryType");
        // Song 2 is in the list twice on purpose: duplicates are not merged, so four requests go
        // out and the total is 4.
        const QList<MusicInfo> four{online(1), online(2), online(3), online(2)};
        QTest::newRow("four succeed")
            << four << QList<bool>{true, true, true, true}
            << QStringList{i18n("batchAddingToPlaylist").arg(4), i18n("batchAddProgress").arg(1).arg(4),
                           i18n("batchAddProgress").arg(2).arg(4), i18n("batchAddProgress").arg(3).arg(4),
                           i18n("batchAddProgress").arg(4).arg(4), i18n("batchDone").arg(4)}
            << int(Toast::Success);
        // The local file is left out before counting, so the total is 3, not 4. The three answers
        // belong to songs 1, 2 and 3; the second is refused, which gives the summary "2 done, 1
        // failed". Progress moves on for a refused song as well.
        QTest::newRow("one of three fails, a local file left out")
            << QList<MusicInfo>{online(1), localFile(-9), online(2), online(3)} << QList<bool>{true, false, true}
            << QStringList{i18n("batchAddingToPlaylist").arg(3), i18n("batchAddProgress").arg(1).arg(3),
                           i18n("batchAddProgress").arg(2).arg(3), i18n("batchAddProgress").arg(3).arg(3),
                           i18n("batchPartialDone").arg(2).arg(1)}
            << int(Toast::Info);
        // Even when each song is refused the batch runs to its end, and the dialog closes after
        // the summary, as it does after a success.
        QTest::newRow("all fail")
            << QList<MusicInfo>{online(1), online(2)} << QList<bool>{false, false}
            << QStringList{i18n("batchAddingToPlaylist").arg(2), i18n("batchAddProgress").arg(1).arg(2),
                           i18n("batchAddProgress").arg(2).arg(2), i18n("batchFailed").arg(2)}
            << int(Toast::Error);
    }

    void batch()
    {
        QFETCH(QList<MusicInfo>, songs);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, expected);
        QFETCH(int, summaryType);
        ToastRecorder toasts;
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list({FakePlaylistReplies::playlist(31, QStringLiteral("target"), 0)}));
        // One reply for each song that is sent. The answers column must therefore have as many
        // entries as the list has songs with a positive id.
        QList<FakeResponse> replies;
        for (bool ok : answers)
            replies << (ok ? FakePlaylistReplies::added() : FakePlaylistReplies::refused(QStringLiteral("refused")));
        m_service.onSequence("POST", QStringLiteral("/api/user/playlist/music/add"), replies);
        AddToPlaylistDialog* dialog = openDialog(songs);
        QSignalSpy changed(dialog, &AddToPlaylistDialog::playlistsChanged);
        QSignalSpy closed(dialog, &AddToPlaylistDialog::closed);
        QTRY_VERIFY(rowOf(dialog, 31));
        click(rowOf(dialog, 31));
        QVERIFY(dialog->isBusy());
        QVERIFY(closed.wait());
        QCOMPARE(toasts.texts(), expected);
        QCOMPARE(toasts.shown().last().type, summaryType);
        // The change is announced once for the whole batch, not once per song, so listeners reload
        // a single time.
        QCOMPARE(changed.count(), 1);
        QList<int> sent;
        for (const FakeRequest& r : m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")))
            sent << r.json().value(QStringLiteral("musicId")).toInt();
        // Local files have negative ids here, so the songs with a positive id, in their original
        // order, are the ones expected on the service.
        QList<int> expectedIds;
        for (const MusicInfo& s : songs) {
            if (s.id > 0)
                expectedIds << s.id;
        }
        QCOMPARE(sent, expectedIds);
        // The songs go out one after the other: the next request waits for the answer to the one
        // before. That keeps the order of the playlist and of the progress toasts.
        QCOMPARE(m_service.maxInFlight(), 1);
    }

    void batchOfLocalFilesRefused()
    {
        ToastRecorder toasts;
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list({FakePlaylistReplies::playlist(31, QStringLiteral("target"), 0)}));
        AddToPlaylistDialog* dialog = openDialog(QList<MusicInfo>{localFile(-1), localFile(-2)});
        // Two local files still open the online form, because only a single local song selects the
        // local one. With nothing left to send, the click gives one failure toast and returns
        // without becoming busy.
        QVERIFY(!dialog->isLocal());
        QTRY_VERIFY(rowOf(dialog, 31));
        click(rowOf(dialog, 31));
        QCOMPARE(toasts.texts(), QStringList{i18n("addToPlaylistFailed")});
        QVERIFY(!dialog->isBusy());
        QVERIFY(!dialog->isClosing());
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlist/music/add")).size(), 0);
    }

    // ---- Session changes while the list is on its way.

    void staleListDropped()
    {
        QList<QPointer<FakeExchange>> held;
        // Keeps each exchange open instead of answering it, so the test decides the order in which
        // answers arrive. The index in the list is the order of the requests.
        m_service.on("GET", QStringLiteral("/api/user/playlists"), [&held](FakeExchange* ex) { held << ex; });
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_COMPARE(held.size(), 1);

        // Another account: the list is asked for again; the old answer, even
        // when it comes last, is dropped.
        TestSession::signIn(QStringLiteral("bob"));
        QTRY_COMPARE(held.size(), 2);
        QVERIFY(held.at(1)->request().header("Authorization").contains("bob"));
        held.at(1)->respond(FakePlaylistReplies::list({FakePlaylistReplies::playlist(2, QStringLiteral("bob's"), 0)}));
        QTRY_COMPARE(shownRowIds(dialog), QList<int>{2});
        held.at(0)->respond(FakePlaylistReplies::list({FakePlaylistReplies::playlist(1, QStringLiteral("alice's"), 0)}));
        // The check that nothing changed means something only once the old answer has been
        // received and handled, so the client must be idle first.
        QTRY_VERIFY(clientIdle());
        QCOMPARE(shownRowIds(dialog), QList<int>{2});

        // A sign-out: "goToLogin", and a late answer changes nothing.
        m_service.clearRequests();
        // Starts a third request by hand, so that one is on its way when the sign-out comes. An
        // empty user name stands for being signed out.
        dialog->loadPlaylists();
        QTRY_COMPARE(held.size(), 3);
        TestSession::signIn(QString());
        QTRY_COMPARE(emptyLabelOf(dialog)->text(), i18n("goToLogin"));
        QVERIFY(emptyLabelOf(dialog)->isVisible());
        QVERIFY(shownRowIds(dialog).isEmpty());
        held.at(2)->respond(FakePlaylistReplies::list({FakePlaylistReplies::playlist(3, QStringLiteral("late"), 0)}));
        QTRY_VERIFY(clientIdle());
        QVERIFY(shownRowIds(dialog).isEmpty());
        QCOMPARE(emptyLabelOf(dialog)->text(), i18n("goToLogin"));
        QVERIFY(createRowOf(dialog));
    }

    void closedWhileLoading()
    {
        // The delay makes sure the dialog is dismissed while its request is still open. The
        // answer, or its cancelling, must then cause no trouble without a dialog, and the reply
        // object must still be cleaned up.
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list(FakePlaylistReplies::coverKeyVariants()).delay(150));
        QPointer<AddToPlaylistDialog> dialog = openDialog(online(1));
        dialog->dismiss();
        waitGone(dialog);
        QTRY_VERIFY(clientIdle());
    }

    // ---- The overlay.

    void sizes_data()
    {
        QTest::addColumn<QSize>("host");
        QTest::addColumn<QSize>("card");
        QTest::addColumn<int>("closedWidth");
        // The card sizes fit 78 % of the host's width held between 680 and 860, and 68 % of its
        // height with at least 400. For 1000x700 that is 780x476; for 1280 the 998 is cut to 860.
        // The opening width is 92 % of the card, 791 for 860.
        QTest::newRow("1280x800") << QSize(1280, 800) << QSize(860, 544) << 808;
        QTest::newRow("1000x700") << QSize(1000, 700) << QSize(780, 476) << 733;
        // The closing width is 94 % of the card, cut to a whole number, in the other rows: 860
        // gives 808, 780 gives 733 and 702 gives 659. Here 680 would give 639, and 640 is
        // expected.
        QTest::newRow("800x500") << QSize(800, 500) << QSize(680, 400) << 640;
        QTest::newRow("900x450") << QSize(900, 450) << QSize(702, 400) << 659;
    }

    void sizes()
    {
        QFETCH(QSize, host);
        QFETCH(QSize, card);
        QFETCH(int, closedWidth);
        m_host->resize(host);
        QPointer<AddToPlaylistDialog> dialog = openDialog(online(1));
        QCOMPARE(dialog->geometry(), QRect(QPoint(0, 0), host));
        // The open animation starts at 92 % of the width.
        QCOMPARE(dialog->card()->width(), int(card.width() * 0.92));
        QCOMPARE(dialog->backdrop()->openProgress(), 0.0);
        QTRY_VERIFY(fullyOpen(dialog));
        QCOMPARE(dialog->card()->size(), card);
        // The card is centred in the host: 1280x800 with a card of 860x544 puts it at (210, 128).
        QCOMPARE(dialog->card()->pos(), QPoint((host.width() - card.width()) / 2, (host.height() - card.height()) / 2));
        QCOMPARE(dialog->findChild<QScrollArea*>()->height(), card.height() - 76);
        QCOMPARE(dialog->cardBody()->revealProgress(), 1.0);

        int widthAtClose = -1;
        // The width has to be read inside the signal, at the end of the closing animation, because
        // the dialog is deleted soon afterwards. The lambda refers to locals of this test, and
        // waitGone() keeps them in scope until then.
        connect(dialog, &AddToPlaylistDialog::closed, this, [&] { widthAtClose = dialog->card()->width(); });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("playlistAddClose")), Qt::LeftButton);
        QVERIFY(dialog->isClosing());
        waitGone(dialog);
        QCOMPARE(widthAtClose, closedWidth);
    }

    void escapeTwiceClosesOnce()
    {
        QPointer<AddToPlaylistDialog> dialog = openDialog(online(1));
        QSignalSpy closed(dialog.data(), &AddToPlaylistDialog::closed);
        // Escape is handled by the dialog itself, so it has to hold the focus. The second key
        // arrives while the closing animation runs and must not start another close.
        QTRY_VERIFY(dialog->hasFocus());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog, Qt::Key_Escape);
        waitGone(dialog);
        QCOMPARE(closed.count(), 1);
    }

    void pressOutsideCloses()
    {
        QPointer<AddToPlaylistDialog> dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        // A press on the card itself does nothing.
        QTest::mousePress(dialog->cardBody(), Qt::RightButton, {}, QPoint(300, 10));
        QVERIFY(!dialog->isClosing());
        QSignalSpy closed(dialog.data(), &AddToPlaylistDialog::closed);
        // The right button is used here and on the card, so it is the place of the press, not the
        // button, that decides. Pressing is enough; no release is sent.
        QTest::mousePress(dialog->backdrop(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(dialog->isClosing());
        QVERIFY(closed.wait());
        waitGone(dialog);
    }

    void resizeRecapturesOnce()
    {
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        // The cache key of a pixmap changes when a new picture is stored, so comparing keys tells
        // a new capture from the old one without comparing pixels.
        const qint64 before = dialog->backdrop()->snapshot().cacheKey();
        QVERIFY(!dialog->backdrop()->snapshot().isNull());
        QElapsedTimer sinceLast;
        for (const QSize size : {QSize(1200, 780), QSize(1100, 760), QSize(1000, 700)}) {
            m_host->resize(size);
            // Restarted for each size, so it measures from the last resize. Capturing and blurring
            // the host is put off until the resizing has paused; the old snapshot is still in
            // place right after the loop.
            sinceLast.start();
            // The card follows at once.
            QCOMPARE(dialog->size(), size);
            QCOMPARE(dialog->card()->width(), AddToPlaylistDialog::cardWidthFor(size.width()));
        }
        QCOMPARE(dialog->card()->size(), QSize(780, 476));
        QCOMPARE(dialog->backdrop()->snapshot().cacheKey(), before);
        QTRY_VERIFY(dialog->backdrop()->snapshot().cacheKey() != before);
        // The new snapshot must not come earlier than 155 ms after the last resize. A capture
        // started by the first or second resize would show up here as a shorter time.
        QVERIFY2(sinceLast.elapsed() >= 155, qPrintable(QString::number(sinceLast.elapsed())));
        // The dialog has one timer as a direct child, shared by all resizes. Being inactive after
        // the capture shows that no second one is pending.
        const QList<QTimer*> timers = dialog->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(timers.size(), 1);
        QVERIFY(!timers.first()->isActive()); // one capture for the whole run
        QCOMPARE(dialog->backdrop()->snapshot().size(), QSize(1000, 700));
    }

    // Switching liquid glass while open: on captures the card's surroundings
    // into the card body at once; off captures and blurs the host for the
    // backdrop, and empties the card's glass only once the fade reached 0.
    void liquidGlassSwitchedWhileOpen()
    {
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        QVERIFY(dialog->cardBody()->glassBackdrop().image().isNull());
        AppearanceSettings* appearance = AppearanceSettings::instance();
        appearance->setLiquidGlassEnabled(true);
        // The glass needs what lies around the card too, so the captured area is the card plus 40
        // pixels on each side, clipped to the dialog. For the card at (210, 128) of 860x544 that
        // is (170, 88) with 940x624.
        const QRect around = dialog->card()->geometry().adjusted(-40, -40, 40, 40) & dialog->rect();
        QCOMPARE(dialog->cardBody()->glassBackdrop().rect(), around);
        QVERIFY(!dialog->cardBody()->glassBackdrop().image().isNull());
        QTRY_COMPARE(appearance->liquidGlassProgress(), 1.0);

        const qint64 snapshot = dialog->backdrop()->snapshot().cacheKey();
        bool glassKeptWhileFading = false;
        // Watches the steps strictly between 0 and 1, because the state at the two ends does not
        // show whether the glass picture was kept during the fade. Using the dialog as context
        // ends the connection with it.
        connect(appearance, &AppearanceSettings::liquidGlassProgressChanged, dialog, [&](double progress) {
            if (progress > 0.0 && progress < 1.0 && !dialog->cardBody()->glassBackdrop().image().isNull())
                glassKeptWhileFading = true;
        });
        appearance->setLiquidGlassEnabled(false);
        // Checked without waiting: the backdrop needs its blurred picture from the first step of
        // the fade, since it is what comes into view as the glass goes.
        QVERIFY(dialog->backdrop()->snapshot().cacheKey() != snapshot);
        QVERIFY(!dialog->cardBody()->glassBackdrop().image().isNull());
        QTRY_COMPARE(appearance->liquidGlassProgress(), 0.0);
        QVERIFY(glassKeptWhileFading);
        QVERIFY(dialog->cardBody()->glassBackdrop().image().isNull());
    }

    // ---- Pixels.

    void veilDarkensHost_data()
    {
        QTest::addColumn<bool>("liquid");
        QTest::newRow("frosted") << false;
        QTest::newRow("liquid glass") << true;
    }

    void veilDarkensHost()
    {
        QFETCH(bool, liquid);
        setLiquidGlass(liquid);
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        if (liquid)
            QVERIFY(!dialog->cardBody()->glassBackdrop().image().isNull());
        const QImage shot = m_host->grab().toImage();
        // The point (60, 60) lies well away from the card, which starts at x 210. The host has one
        // plain colour, so blurring it changes nothing and only the veil is measured.
        const QColor seen = shot.pixelColor(60, 60);
        const QColor host(200, 120, 60);
        // A veil of black with alpha a leaves 1 - a / 255 of each channel. An alpha of 51, for
        // example, would keep 0.8 and turn the host's red of 200 into 160. The tolerance of 3
        // covers rounding.
        const double keep = 1.0 - PlaylistAddBackdrop::kVeilAlpha / 255.0;
        QVERIFY2(qAbs(seen.red() - host.red() * keep) <= 3 && qAbs(seen.green() - host.green() * keep) <= 3
                     && qAbs(seen.blue() - host.blue() * keep) <= 3,
                 qPrintable(seen.name()));
        setLiquidGlass(false);
    }

    void shadowFollowsTheRoundedCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The card's shadow falls around its rounded shape: no darker square
    // shows behind a rounded corner, and the shadow goes on past the card's
    // edge instead of stopping there.
    void shadowFollowsTheRoundedCard()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        // Runs when the test ends, also when a check returns early, so the theme does not stay on
        // the tested mode.
        auto restore = qScopeGuard([] { Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::System); });
        setLiquidGlass(false);
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        const QImage shot = m_host->grab().toImage();
        const QRect card(dialog->card()->mapTo(m_host, QPoint(0, 0)), dialog->card()->size());
        const auto level = [&shot](int x, int y) { return qGray(shot.pixel(x, y)); };
        // The level far from the card, veiled but without shadow, against which the shadow under
        // the card is measured.
        const int far = level(20, 20);
        for (const int x : {card.left(), card.right()}) {
            // QRect::right() and bottom() are the last pixels inside the card, so two steps
            // further out are outside it on either side. All three points lie in the shadow and
            // not on the rounded card, so their grey levels should be nearly equal; a square edge
            // would show as a jump.
            const int outward = x == card.left() ? -1 : 1;
            // In the card's square just beside the rounded bottom corner, and
            // just outside the card beside it and below it.
            const int corner = level(x, card.bottom());
            const int beside = level(x + 2 * outward, card.bottom());
            const int below = level(x, card.bottom() + 2);
            QVERIFY2(qAbs(corner - beside) <= 8 && qAbs(corner - below) <= 8,
                     qPrintable(QStringLiteral("corner %1, beside %2, below %3").arg(corner).arg(beside).arg(below)));
        }
        // Under the card's middle the shadow darkens what lies beneath.
        QVERIFY2(level(card.center().x(), card.bottom() + 6) < far - 8,
                 qPrintable(QStringLiteral("%1 below the card, %2 far off").arg(level(card.center().x(), card.bottom() + 6)).arg(far)));
    }

    void createTileReads_data()
    {
        QTest::addColumn<bool>("darkAtOpen");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << true;
        QTest::newRow("light, then dark while open") << false << true;
        QTest::newRow("dark, then light while open") << true << false;
    }

    // The create row's plus stands out from its tile on the card in the look
    // of the moment.
    void createTileReads()
    {
        QFETCH(bool, darkAtOpen);
        QFETCH(bool, dark);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        theme->setMode(darkAtOpen ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        auto restore = qScopeGuard([theme] { theme->setMode(Theme::ThemeMode::System); });
        AddToPlaylistDialog* dialog = openDialog(localFile(1));
        QTRY_VERIFY(fullyOpen(dialog));
        // In the last two rows this switches the theme with the dialog open, and the tile's
        // picture has to follow at once, as it is read without waiting. In the first two rows the
        // mode stays the same.
        theme->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        const QList<QLabel*> labels = createRowOf(dialog)->findChildren<QLabel*>();
        QVERIFY(!labels.isEmpty());
        // The tile's picture may be partly transparent, so it is painted over the card's colour
        // first. Comparing its raw pixels would ignore what shows through.
        const QImage tile = labels.first()->pixmap().toImage();
        QImage seen(tile.size(), QImage::Format_RGB32);
        seen.fill(QColor(ThemePalette::popup(dark))); // the card beneath
        QPainter painter(&seen);
        painter.drawImage(0, 0, tile);
        painter.end();
        // The middle of the tile is on the plus, and 5 pixels from the left edge is on the plain
        // tile. Their grey levels must differ by at least 60 of 255.
        const int plus = qGray(seen.pixel(seen.width() / 2, seen.height() / 2));
        const int around = qGray(seen.pixel(5, seen.height() / 2));
        QVERIFY2(qAbs(plus - around) >= 60, qPrintable(QStringLiteral("plus %1 on %2").arg(plus).arg(around)));
    }

    // The create row's one line sits on the middle of its "+" tile.
    void createRowTextCentred()
    {
        AddToPlaylistDialog* dialog = openDialog(localFile(1));
        QTRY_VERIFY(fullyOpen(dialog));
        QWidget* row = createRowOf(dialog);
        const QList<QLabel*> labels = row->findChildren<QLabel*>();
        // The tests take the tile as the first label and the text as the second, in the order they
        // were added to the row. A further label in this row would need a change here and in
        // createTileReads().
        QCOMPARE(labels.size(), 2);
        QLabel* tile = labels.at(0);
        QLabel* text = labels.at(1);
        QCOMPARE(text->text(), I18n::text("createNewPlaylistRow"));
        // Both centres are mapped to the row before comparing. QRect::center() rounds down, so a
        // height of 40 gives 19 while height() / 2 gives 20; the tolerance of 2 allows for this.
        const QPoint tileCentre = tile->mapTo(row, tile->rect().center());
        const int lineCentre = text->mapTo(row, QPoint(0, text->height() / 2)).y();
        QVERIFY2(qAbs(lineCentre - tileCentre.y()) <= 2,
                 qPrintable(QStringLiteral("text centre %1, tile centre %2").arg(lineCentre).arg(tileCentre.y())));
    }

    void cardBodyCorners_data()
    {
        QTest::addColumn<bool>("liquid");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("panel");
        // The card dialogs' surface (the sign-in and rename dialogs' too).
        QTest::newRow("frosted dark") << false << true << QColor(ThemePalette::popup(true));
        QTest::newRow("frosted light") << false << false << QColor(ThemePalette::popup(false));
        // An invalid colour marks the glass look, where the surface depends on the captured
        // picture and has no fixed colour to compare with.
        QTest::newRow("liquid glass") << true << true << QColor();
    }

    void cardBodyCorners()
    {
        QFETCH(bool, liquid);
        QFETCH(bool, dark);
        QFETCH(QColor, panel);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        setLiquidGlass(liquid);
        AddToPlaylistDialog* dialog = openDialog(online(1));
        QTRY_VERIFY(fullyOpen(dialog));
        PlaylistAddCardBody* body = dialog->cardBody();
        // The body alone, as it paints itself over whatever lies beneath it.
        QImage image(body->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Drawing the children without the window background leaves unpainted pixels transparent,
        // so an alpha of 0 means that nothing was painted there. This shows the rounded corners,
        // which a grab of the host would hide behind the backdrop.
        body->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int w = image.width() - 1;
        const int h = image.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(2, 2)})
            QCOMPARE(alphaAt(image, corner.x(), corner.y()), 0);
        // Near the bottom and the left edge, but away from the corners, the body has to cover
        // fully in both looks, or the host would shine through.
        QCOMPARE(alphaAt(image, image.width() / 2, image.height() - 4), 255);
        QCOMPARE(alphaAt(image, 8, image.height() / 2), 255);
        // The empty part of the list shows the panel: the list paints no background.
        if (panel.isValid())
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 40), panel);
        setLiquidGlass(false);
    }
};

// Supplies main() with an application object and runs the slots. The class has Q_OBJECT and is
// defined in a source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestAddToPlaylistDialog)
#include "tst_addtoplaylistdialog.moc"

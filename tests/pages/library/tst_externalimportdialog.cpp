/*
 * Follows the playlist import dialogs from the typed link through the preview and the choice of a
 * target to the end of the import stream. Fetching fills the preview and the target list; starting
 * opens a pull whose events move the progress until done, an error or a lost connection ends it.
 * Tests write those events one by one through step(), which waits until the client has taken each
 * in, so the widgets can be compared at a known point. A shared client exposes its replies, which
 * the helpers need to find the running pull and to see that nothing is left over.
 */
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "pages/library/ExternalImportDialog.h"
#include "pages/library/KugouImportDialog.h"
#include "pages/library/NeteaseImportDialog.h"
#include "pages/library/QishuiImportDialog.h"
#include "pages/library/QqImportDialog.h"
#include "service/ApiClient.h"
#include "shell/PlaylistRequests.h"
#include "support/FakeImports.h"
#include "support/FakeMusicService.h"
#include "support/FakePlaylistReplies.h"
#include "support/TestSession.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

QString i18n(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// tracks(3) gives t1, t2 and t3, all by the artist "a".
QList<ApiClient::ExternalTrack> tracks(int count)
{
    QList<ApiClient::ExternalTrack> list;
    for (int i = 1; i <= count; ++i)
        list.append({QStringLiteral("t%1").arg(i), QStringLiteral("a")});
    return list;
}

// A client whose running replies a test can see.
class ProbeClient : public ApiClient
{
public:
    using ApiClient::ApiClient;
    // A network manager is the parent of the replies it creates, so this also lists finished ones
    // that are not yet deleted.
    QList<QNetworkReply*> replies() { return manager().findChildren<QNetworkReply*>(); }
};

// A dialog whose preview is whatever the test puts in `next`.
class ScriptedImportDialog : public ExternalImportDialog
{
public:
    // Uses the QQ settings: the first is the source key, the others are keys of the translated
    // texts, so the checks can expect QQ's wording.
    explicit ScriptedImportDialog(ApiClient* api)
        : ExternalImportDialog(api, {QStringLiteral("qq"), QStringLiteral("importQqPlaylist"),
                                     QStringLiteral("importQqDesc"), QStringLiteral("inputQqLink"),
                                     QStringLiteral("invalidQqLink"), QStringLiteral("emptyQqPlaylist"),
                                     QStringLiteral("qqPlaylistInfo")})
    {
    }
    // Accepts whatever is typed, so a test of the preview needs no real link.
    QString parseInput(const QString& input) const override { return input.trimmed(); }
    // Must be set before the fetch button is clicked, because the click hands it over at once.
    PlaylistData next;

protected:
    // Calls back before returning, so the preview is already on screen when the click returns and
    // the test needn't wait.
    void fetchPlaylist(const QString&, FetchCallback callback) override { callback(true, QString(), next); }
};

// The widgets of one dialog, found as a user would see them.
struct Ui
{
    // Looks the widgets up by object name. The pointers are not owned and die with the dialog, so
    // a test that closes it must check that it still exists before using them.
    explicit Ui(ExternalImportDialog* d)
        : input(d->findChild<QLineEdit*>(QStringLiteral("importInput")))
        , fetch(d->findChild<QPushButton*>(QStringLiteral("importFetchButton")))
        , preview(d->findChild<QLabel*>(QStringLiteral("importPreviewLabel")))
        , combo(d->findChild<QComboBox*>(QStringLiteral("importTargetCombo")))
        , newName(d->findChild<QLineEdit*>(QStringLiteral("importNewNameEdit")))
        , start(d->findChild<QPushButton*>(QStringLiteral("importStartButton")))
        , bar(d->findChild<QProgressBar*>(QStringLiteral("importProgressBar")))
        , progress(d->findChild<QLabel*>(QStringLiteral("importProgressLabel")))
        , error(d->findChild<QLabel*>(QStringLiteral("importErrorLabel")))
        , close(d->findChild<QPushButton*>(QStringLiteral("importCloseButton")))
    {
    }
    QLineEdit* input;
    QPushButton* fetch;
    QLabel* preview;
    QComboBox* combo;
    QLineEdit* newName;
    QPushButton* start;
    QProgressBar* bar;
    QLabel* progress;
    QLabel* error;
    QPushButton* close;

    QStringList comboTexts() const
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    // True when all four are enabled. Its negation would hold with just one of them locked, which
    // is why events() tests them one by one for the locked state.
    bool controlsEnabled() const
    {
        return fetch->isEnabled() && start->isEnabled() && combo->isEnabled() && newName->isEnabled();
    }
};

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void type(QLineEdit* edit, const QString& text)
{
    // keyClicks() adds to the text that is there, so the field is emptied first.
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

class TestExternalImportDialog : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    ProbeClient* m_client = nullptr;

    // Opens a dialog without a parent, which is how cleanup() can find it among the top-level
    // widgets. It deletes itself after being closed, but only once the event loop runs, so it is
    // still there right after the click or key.
    template <typename Dialog> Dialog* open()
    {
        auto* dialog = new Dialog(m_client);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }

    // A QQ preview fetched and the target list filled.
    QqImportDialog* previewed(const QString& name = QStringLiteral("演示"), int songs = 3)
    {
        // `songs` is both the reported count and the number of tracks listed, so the preview's
        // total is beyond doubt.
        m_service.on("GET", QStringLiteral("/loser/qq/getSongListDetail"),
                     FakeImports::qqPreview(name, songs, FakeImports::songs(songs)));
        auto* dialog = open<QqImportDialog>();
        Ui ui(dialog);
        // The id 777 in the link is what the preview request must carry, and what is shown when
        // the playlist has no name.
        type(ui.input, QStringLiteral("https://y.qq.com/x?id=777"));
        click(ui.fetch);
        // QTRY_VERIFY contains a bare return, which wouldn't compile in a function that returns a
        // pointer; the lambda confines it. After a timeout the dialog is still returned, with the
        // test marked as failed.
        [&] { QTRY_VERIFY(ui.start->isEnabled()); }();
        return dialog;
    }

    // Gives the reply of the running pull, or null when there is none. Preview and playlist
    // requests are left out by their path, finished pulls by their state.
    QNetworkReply* pullReply() const
    {
        for (QNetworkReply* reply : m_client->replies()) {
            if (reply->url().path().endsWith(QLatin1String("/pull")) && !reply->isFinished())
                return reply;
        }
        return nullptr;
    }

    // Writes one scripted event and waits until the client has read it.
    void step(FakeImports& stream, const QString& op)
    {
        // "track:b:matching" gives the kind track, the title b and the status matching. A missing
        // part reads as an empty string, and as 0 where a number is wanted.
        const QStringList part = op.split(QLatin1Char(':'));
        const QString kind = part.value(0);
        // The last event of a stream may delete the reply, so it is watched through a QPointer.
        QPointer<QNetworkReply> reply = pullReply();
        QVERIFY(reply);
        // Set up before anything is written, so that no readyRead goes by unseen.
        QSignalSpy read(reply.data(), &QNetworkReply::readyRead);
        if (kind == QLatin1String("start")) {
            stream.start(part.value(1).toInt());
        } else if (kind == QLatin1String("track")) {
            stream.track(part.value(1), part.value(2));
        } else if (kind == QLatin1String("progress")) {
            stream.progress(part.value(1).toInt());
        } else if (kind == QLatin1String("done")) {
            stream.done(part.value(1).toInt(), part.value(2).toInt(), part.value(3).toInt(), part.value(4).toInt());
        } else if (kind == QLatin1String("error")) {
            // Puts the rest together again, so an error text may hold colons: "error:a:b" sends
            // a:b.
            stream.error(part.mid(1).join(QLatin1Char(':')));
        } else {
            // Reached by "close", and equally by any kind not named above.
            stream.close();
        }
        // A final event is over when the reply has finished or is gone. Any other is over once
        // data has arrived and none is left unread; an empty buffer alone would also be true
        // before the event gets there, and the test would look at the widgets too early.
        if (kind == QLatin1String("done") || kind == QLatin1String("error") || kind == QLatin1String("close"))
            QTRY_VERIFY(!reply || reply->isFinished());
        else
            QTRY_VERIFY(read.count() > 0 && reply->bytesAvailable() == 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        m_client = new ProbeClient(this);
    }

    void init()
    {
        m_service.reset();
        // Two targets, so the entry for a new playlist has index 2. The markup in the first name
        // shows whether names are displayed as typed.
        m_service.on("GET", QStringLiteral("/api/user/playlists"),
                     FakePlaylistReplies::list({FakePlaylistReplies::playlist(5, QStringLiteral("<b>我的</b>"), 2),
                                                FakePlaylistReplies::playlist(6, QStringLiteral("B"), 0)}));
        // Repeated before each test, since newPlaylistName() signs out.
        TestSession::signIn(QStringLiteral("alice"));
    }

    void cleanup()
    {
        // Held as QPointers, so a dialog that has gone in the meantime is null, and deleting it
        // does nothing.
        QList<QPointer<ExternalImportDialog>> open;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<ExternalImportDialog*>(w))
                open << dialog;
        }
        qDeleteAll(open);
        // Replies of the deleted dialogs must be gone too, or their requests could show up in the
        // counts of the next test.
        QTRY_VERIFY(m_client->replies().isEmpty());
    }

    // ---- Recognition and preview.

    void unrecognisedInputSendsNothing_data()
    {
        QTest::addColumn<QString>("dialogKind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("qq blank") << "qq" << QStringLiteral("   ") << i18n("invalidQqLink");
        QTest::newRow("qq path only") << "qq" << QStringLiteral("https://y.qq.com/playlist/1") << i18n("invalidQqLink");
        QTest::newRow("kugou letters") << "kugou" << QStringLiteral("abc") << i18n("invalidKugouLink");
        QTest::newRow("qishui letters") << "qishui" << QStringLiteral("abc") << i18n("invalidQishuiLink");
        QTest::newRow("netease letters") << "netease" << QStringLiteral("abc") << i18n("invalidNeteaseLink");
        // Recognised, but no usable id.
        QTest::newRow("netease 0") << "netease" << QStringLiteral("0") << i18n("invalidNeteaseLink");
        // This is 2^63, one more than a signed 64-bit integer can hold, so the digits look like an
        // id but can't be converted.
        QTest::newRow("netease beyond 64 bits") << "netease" << QStringLiteral("9223372036854775808")
                                                << i18n("invalidNeteaseLink");
    }

    void unrecognisedInputSendsNothing()
    {
        QFETCH(QString, dialogKind);
        QFETCH(QString, input);
        QFETCH(QString, message);
        ExternalImportDialog* dialog = nullptr;
        if (dialogKind == QLatin1String("qq"))
            dialog = open<QqImportDialog>();
        else if (dialogKind == QLatin1String("kugou"))
            dialog = open<KugouImportDialog>();
        else if (dialogKind == QLatin1String("qishui"))
            dialog = open<QishuiImportDialog>();
        else
            dialog = open<NeteaseImportDialog>();
        Ui ui(dialog);
        type(ui.input, input);
        click(ui.fetch);
        QCOMPARE(ui.error->text(), message);
        QVERIFY(ui.error->isVisible());
        QVERIFY(ui.fetch->isEnabled());
        QCOMPARE(ui.fetch->text(), i18n("fetchPlaylist"));
        QVERIFY(!ui.preview->isVisible());
        // Runs the event loop, so that a request sent by the click would have a chance to be
        // counted.
        QTest::qWait(0);
        QCOMPARE(m_service.requestCount(), 0);
    }

    void previewLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup stays text") << QStringLiteral("<img src=x>") << QStringLiteral("<img src=x>");
        // Filled in with one arg() after the other, the name's own %2 would be replaced by the
        // count, giving "3 首". The name has to come through unchanged.
        QTest::newRow("placeholder in the name") << QStringLiteral("%2 首") << QStringLiteral("%2 首");
        // The id comes from the id=777 of the link that previewed() types.
        QTest::newRow("no name shows the id") << QString() << QStringLiteral("777");
    }

    void previewLine()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QqImportDialog* dialog = previewed(name, 3);
        Ui ui(dialog);
        QCOMPARE(ui.preview->text(), i18n("qqPlaylistInfo").arg(shown, QStringLiteral("3")));
        QCOMPARE(ui.preview->textFormat(), Qt::PlainText);
        QVERIFY(ui.preview->isVisible());
        // The id taken out of the link, not the link itself, is what the service gets.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/loser/qq/getSongListDetail")).first().query.queryItemValue(
                     QStringLiteral("disstid")),
                 QStringLiteral("777"));
        // The target list: the account's playlists as typed, then "create".
        QCOMPARE(ui.comboTexts(), (QStringList{QStringLiteral("<b>我的</b>"), QStringLiteral("B"),
                                               i18n("createNewPlaylist")}));
        // The first existing playlist is chosen in advance, so the field for a new name stays
        // hidden.
        QCOMPARE(ui.combo->currentIndex(), 0);
        QVERIFY(ui.combo->isVisible());
        QVERIFY(!ui.newName->isVisible());
        QVERIFY(!ui.error->isVisible());
    }

    void previewFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The client's text for a refused playlist, then a transfer failure.
        QTest::newRow("service message") << 200 << QStringLiteral("歌单不存在");
        // The empty message means that the wording is left open: the test then asks for some text,
        // whatever it says.
        QTest::newRow("transfer error") << 500 << QString();
    }

    void previewFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        if (status == 200) {
            // The transfer succeeds and the code is 0, but the list is empty, so the message has
            // to come from the client's reading of the body.
            m_service.on("GET", QStringLiteral("/loser/qq/getSongListDetail"),
                         FakeResponse::json(QJsonObject{{QStringLiteral("response"),
                                                         QJsonObject{{QStringLiteral("code"), 0},
                                                                     {QStringLiteral("cdlist"), QJsonArray()}}}}));
        } else {
            m_service.on("GET", QStringLiteral("/loser/qq/getSongListDetail"), FakeResponse::text("<b>x</b>", status));
        }
        auto* dialog = open<QqImportDialog>();
        Ui ui(dialog);
        // A bare number is accepted as an id as well as a link.
        type(ui.input, QStringLiteral("777"));
        click(ui.fetch);
        // Read before the event loop runs again, so the answer can't have arrived and the loading
        // state is certain to be seen.
        QCOMPARE(ui.fetch->text(), i18n("loading"));
        QVERIFY(!ui.fetch->isEnabled());
        QTRY_VERIFY(ui.error->isVisible());
        if (!message.isEmpty())
            QCOMPARE(ui.error->text(), message);
        QVERIFY(!ui.error->text().isEmpty());
        QCOMPARE(ui.error->textFormat(), Qt::PlainText);
        QVERIFY(ui.fetch->isEnabled());
        QCOMPARE(ui.fetch->text(), i18n("fetchPlaylist"));
        // Without any successful preview there is nothing to import, so start stays locked.
        QVERIFY(!ui.start->isEnabled());
    }

    void countRule_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("listed");
        QTest::addColumn<int>("shown");
        // A positive report is shown as it is, even 30 with only 12 tracks listed. With 0 or a
        // negative number the tracks listed are counted instead: 0 and 12 give 12, -3 and 4 give
        // 4.
        QTest::newRow("0 reported, 12 listed") << 0 << 12 << 12;
        QTest::newRow("negative reported") << -3 << 4 << 4;
        QTest::newRow("more reported than listed") << 30 << 12 << 30;
    }

    void countRule()
    {
        QFETCH(int, reported);
        QFETCH(int, listed);
        QFETCH(int, shown);
        auto* dialog = open<ScriptedImportDialog>();
        dialog->next = {QStringLiteral("p1"), QStringLiteral("名"), reported, tracks(listed)};
        Ui ui(dialog);
        type(ui.input, QStringLiteral("p1"));
        click(ui.fetch);
        QCOMPARE(ui.preview->text(), i18n("qqPlaylistInfo").arg(QStringLiteral("名"), QString::number(shown)));
    }

    void secondPreviews()
    {
        // The three answers go out in this order, one per fetch. The second reports 9 songs but
        // lists none, and it is the missing tracks that make it empty.
        m_service.onSequence("GET", QStringLiteral("/loser/qq/getSongListDetail"),
                             {FakeImports::qqPreview(QStringLiteral("第一"), 3, FakeImports::songs(3)),
                              FakeImports::qqPreview(QStringLiteral("空的"), 9, QJsonArray()),
                              FakeImports::qqPreview(QStringLiteral("第二"), 2, FakeImports::songs(2))});
        FakeImports stream(m_service);
        auto* dialog = open<QqImportDialog>();
        Ui ui(dialog);
        type(ui.input, QStringLiteral("701"));
        click(ui.fetch);
        QTRY_VERIFY(ui.start->isEnabled());
        const QString first = ui.preview->text();

        // An empty second preview: the message, the first stays importable.
        type(ui.input, QStringLiteral("702"));
        click(ui.fetch);
        QTRY_COMPARE(ui.error->text(), i18n("emptyQqPlaylist"));
        QVERIFY(ui.error->isVisible());
        QCOMPARE(ui.preview->text(), first);
        QVERIFY(ui.start->isEnabled());
        // Still one load: the empty preview must not have reloaded the targets.
        const int listLoads = int(m_service.requestsTo(QStringLiteral("/api/user/playlists")).size());
        QCOMPARE(listLoads, 1);
        click(ui.start);
        QTRY_COMPARE(stream.pulls(), 1);
        // The import uses 701, the id of the preview that was accepted, although the input field
        // says 702 by now.
        QCOMPARE(stream.request().query.queryItemValue(QStringLiteral("disstid")), QStringLiteral("701"));
        QCOMPARE(stream.request().query.queryItemValue(QStringLiteral("targetPlaylistId")), QStringLiteral("5"));
        // Starting an import takes the old message away.
        QVERIFY(!ui.error->isVisible());
        // Ends the pull, because the fetch button is locked while one is running and the third
        // preview needs it.
        step(stream, QStringLiteral("error:"));

        // A third preview with tracks replaces it and reloads the targets.
        type(ui.input, QStringLiteral("703"));
        click(ui.fetch);
        QTRY_COMPARE(ui.preview->text(), i18n("qqPlaylistInfo").arg(QStringLiteral("第二"), QStringLiteral("2")));
        // The reload follows the accepted preview, so the count rises by exactly one.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/playlists")).size(), listLoads + 1);
    }

    void accountWithoutPlaylists()
    {
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakePlaylistReplies::list({}));
        FakeImports stream(m_service);
        QqImportDialog* dialog = previewed(QStringLiteral("夏日 <i>歌</i>"));
        Ui ui(dialog);
        // "Create" is the only entry and therefore chosen from the start. The name field stays
        // hidden but already holds the previewed name, and that is the name sent.
        QCOMPARE(ui.comboTexts(), QStringList{i18n("createNewPlaylist")});
        QCOMPARE(ui.combo->currentIndex(), 0);
        QVERIFY(!ui.newName->isVisible());
        QCOMPARE(ui.newName->text(), QStringLiteral("夏日 <i>歌</i>"));
        click(ui.start);
        QTRY_COMPARE(stream.pulls(), 1);
        QCOMPARE(stream.request().path, QStringLiteral("/loser/qq/pull"));
        // Fully decoded, so that no percent-encoding of the spaces and angle brackets is left in
        // the comparison.
        QCOMPARE(stream.request().query.queryItemValue(QStringLiteral("targetPlaylistName"), QUrl::FullyDecoded),
                 QStringLiteral("夏日 <i>歌</i>"));
        // A new playlist goes by name alone; an id beside it would name a second target.
        QVERIFY(!stream.request().query.hasQueryItem(QStringLiteral("targetPlaylistId")));
    }

    void newPlaylistName()
    {
        FakeImports stream(m_service);
        QqImportDialog* dialog = previewed(QStringLiteral("预览名"));
        Ui ui(dialog);
        // Typed text survives the choice of "create".
        ui.newName->setText(QStringLiteral("自己的"));
        // Index 2 is "create", after the two playlists served by init().
        ui.combo->setCurrentIndex(2);
        QVERIFY(ui.newName->isVisible());
        QCOMPARE(ui.newName->text(), QStringLiteral("自己的"));
        // Blanks only: refused, nothing sent.
        type(ui.newName, QStringLiteral("   "));
        click(ui.start);
        QCOMPARE(ui.error->text(), i18n("inputNewPlaylistName"));
        QVERIFY(ui.start->isEnabled());
        // Emptied, then chosen again: the previewed name comes back.
        ui.combo->setCurrentIndex(0);
        QVERIFY(!ui.newName->isVisible());
        // A name of nothing but blanks counts as empty when "create" is chosen again, so the
        // previewed name is filled in; the typed name above was kept.
        ui.combo->setCurrentIndex(2);
        QCOMPARE(ui.newName->text(), QStringLiteral("预览名"));
        QTest::qWait(0);
        QCOMPARE(stream.pulls(), 0);
        // Signed out meanwhile: refused as well.
        TestSession::signIn(QString());
        // The name is valid now, so the refusal comes from the missing login, and again before
        // anything is sent.
        click(ui.start);
        QCOMPARE(ui.error->text(), i18n("pleaseLoginFirst"));
        QTest::qWait(0);
        QCOMPARE(stream.pulls(), 0);
    }

    // ---- The import stream.

    void events_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("label");  // progress label; empty: hidden
        QTest::addColumn<int>("barMax");
        QTest::addColumn<int>("barValue");
        QTest::addColumn<QString>("error"); // empty: hidden
        QTest::addColumn<QString>("completed"); // "added/total/failed" or empty

        const QString adding = i18n("addingToPlaylist");
        const QString searching = i18n("searchingTracks");
        const QString success = i18n("importSuccess");
        QTest::newRow("start") << QStringList{"start:5"} << searching << 5 << 0 << QString() << QString();
        // A total of 0 falls back to the three songs that previewed() lists by default.
        QTest::newRow("start without total uses the preview")
            << QStringList{"start:0"} << searching << 3 << 0 << QString() << QString();
        // The bar counts finished tracks: a is one, while b is still being matched and changes
        // only the label.
        QTest::newRow("matching with a title")
            << QStringList{"start:5", "track:a:added", "track:b:matching"} << searching << 5 << 1 << QString()
            << QString();
        QTest::newRow("matching without a title changes nothing")
            << QStringList{"start:5", "track:a:added", "track::matching"} << adding.arg(1) << 5 << 1 << QString()
            << QString();
        // A failed track is finished too, so a and c make 2, and the event without a title leaves
        // both label and bar alone.
        QTest::newRow("downloading without a title changes nothing")
            << QStringList{"start:5", "track:a:failed", "track::downloading", "track:c:added"} << adding.arg(2) << 5
            << 2 << QString() << QString();
        // Only the exact lower-case word marks a track as still in work; "Matching" is taken for a
        // finished one and counts.
        QTest::newRow("status compared exactly")
            << QStringList{"start:5", "track:a:Matching"} << adding.arg(1) << 5 << 1 << QString() << QString();
        // The label goes on to 3, but the bar stops at its maximum of 2.
        QTest::newRow("more tracks than the total")
            << QStringList{"start:2", "track:a:added", "track:b:added", "track:c:added"} << adding.arg(3) << 2 << 2
            << QString() << QString();
        // The percentage belongs to the track in work: one is finished, so the label speaks of the
        // second.
        QTest::newRow("percent") << QStringList{"start:5", "track:a:added", "progress:40"}
                                 << adding.arg(2) + QStringLiteral(" 40%") << 5 << 1 << QString() << QString();
        QTest::newRow("percent -1 ignored") << QStringList{"start:5", "track:a:added", "progress:-1"} << adding.arg(1)
                                            << 5 << 1 << QString() << QString();
        // The figures of done are the total, two kinds of success and the failures. 3 and 1 are
        // added up, giving 4 of 5 with 1 failed.
        QTest::newRow("summary") << QStringList{"start:5", "track:a:added", "done:5:3:1:1"}
                                 << success.arg(4).arg(5).arg(1) << 5 << 5 << QString() << QStringLiteral("4/5/1");
        // The summary's own total is 0, so the 4 from the start event is used for the text, the
        // bar and the signal.
        QTest::newRow("summary total 0 uses the pull total")
            << QStringList{"start:4", "done:0:2:0:2"} << success.arg(2).arg(4).arg(2) << 4 << 4 << QString()
            << QStringLiteral("2/4/2");
        // No start event came, so the total is 0. The bar still gets a maximum of 1, because a
        // QProgressBar with the range 0 to 0 would show itself as busy.
        QTest::newRow("pull total 0 gives a bar of 1")
            << QStringList{"done:0:0:0:0"} << success.arg(0).arg(0).arg(0) << 1 << 0 << QString()
            << QStringLiteral("0/0/0");
        // An error without text gets a general message, so the user is never shown an empty one.
        QTest::newRow("error without text") << QStringList{"start:5", "track:a:added", "error:"} << QString() << 5
                                            << 1 << i18n("addToPlaylistFailed") << QString();
        QTest::newRow("error text stays text")
            << QStringList{"start:5", "error:<b>坏了</b>"} << QString() << 5 << 0 << QStringLiteral("<b>坏了</b>")
            << QString();
        // A stream that ends with neither done nor error counts as a failure.
        QTest::newRow("closed early") << QStringList{"start:5", "close"} << QString() << 5 << 0
                                      << QStringLiteral("连接已中断") << QString();
    }

    void events()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, label);
        QFETCH(int, barMax);
        QFETCH(int, barValue);
        QFETCH(QString, error);
        QFETCH(QString, completed);
        FakeImports stream(m_service);
        QqImportDialog* dialog = previewed();
        QSignalSpy done(dialog, &ExternalImportDialog::importCompleted);
        Ui ui(dialog);
        click(ui.start);
        // Importing: a busy bar, the controls locked.
        QVERIFY(ui.bar->isVisible());
        // Maximum 0 is the busy display: no total is known before the first event.
        QCOMPARE(ui.bar->maximum(), 0);
        QVERIFY(!ui.fetch->isEnabled() && !ui.start->isEnabled() && !ui.combo->isEnabled() && !ui.newName->isEnabled());
        // step() needs both ends, the service's side to write to and the client's reply to watch.
        QTRY_VERIFY(stream.exchange());
        QTRY_VERIFY(pullReply());
        for (const QString& op : script) {
            step(stream, op);
            // A failed check inside step() returns from step() alone, so the loop has to stop the
            // test itself.
            if (QTest::currentTestFailed())
                return;
        }
        // Rows with an empty label skip this block, so their bar columns are not compared.
        if (!label.isEmpty()) {
            QCOMPARE(ui.progress->text(), label);
            QVERIFY(ui.progress->isVisible());
            QCOMPARE(ui.progress->textFormat(), Qt::PlainText);
            QCOMPARE(ui.bar->maximum(), barMax);
            QCOMPARE(ui.bar->value(), barValue);
        }
        if (error.isEmpty()) {
            QVERIFY(!ui.error->isVisible());
        } else {
            // Back to ready: the message, the controls, no progress.
            QTRY_COMPARE(ui.error->text(), error);
            QCOMPARE(ui.error->textFormat(), Qt::PlainText);
            QVERIFY(ui.controlsEnabled());
            QVERIFY(!ui.bar->isVisible());
            QVERIFY(!ui.progress->isVisible());
            QVERIFY(!dialog->importRunning());
            QVERIFY(ui.preview->isVisible());
        }
        if (completed.isEmpty()) {
            // No signal while the import is still running, and none after a failure.
            QCOMPARE(done.count(), 0);
        } else {
            QCOMPARE(done.count(), 1);
            const QList<QVariant> args = done.first();
            // The arguments are added, total and failed, in the order of the data column.
            QCOMPARE(QStringLiteral("%1/%2/%3").arg(args.at(0).toInt()).arg(args.at(1).toInt()).arg(args.at(2).toInt()),
                     completed);
            // The fourth argument reaches the factory's callback as `favorites`; a QQ import into
            // a playlist leaves it false.
            QCOMPARE(args.at(3).toBool(), false);
            // A finished dialog can't start again: the buttons for it are gone, the target is
            // locked, and closing is what remains.
            QVERIFY(!ui.start->isVisible());
            QVERIFY(!ui.fetch->isVisible());
            QVERIFY(!ui.combo->isEnabled() && !ui.newName->isEnabled());
            QCOMPARE(ui.close->text(), i18n("close"));
            QVERIFY(!dialog->importRunning());
        }
    }

    void closingDuringAPullAborts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << QStringLiteral("button");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("destroyed") << QStringLiteral("delete");
    }

    void closingDuringAPullAborts()
    {
        QFETCH(QString, how);
        FakeImports stream(m_service);
        // A QPointer, since the dialog is deleted by the test itself in one row and by its own
        // closing in the others.
        QPointer<QqImportDialog> dialog = previewed();
        QSignalSpy done(dialog.data(), &ExternalImportDialog::importCompleted);
        Ui ui(dialog);
        click(ui.start);
        QTRY_VERIFY(stream.exchange());
        // One event read by the client makes sure that the pull is really under way before it is
        // broken off.
        step(stream, QStringLiteral("start:3"));
        QVERIFY(dialog->importRunning());
        if (how == QLatin1String("button"))
            click(ui.close);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            delete dialog;
        // Aborted at once, not when the stream ends.
        QVERIFY(!pullReply());
        // The service learns of the abort through the connection, so this takes a turn of the
        // event loop.
        QTRY_VERIFY(stream.clientGone());
        QCOMPARE(done.count(), 0);
        // Closed by button or key, the dialog may have been deleted during the wait above, and the
        // widgets in `ui` with it.
        if (dialog) {
            QVERIFY(!dialog->importRunning());
            // Breaking off on purpose must not be shown as a lost connection.
            QVERIFY(!ui.error->isVisible());
        }
    }

    // ---- The window's factory.

    void factoryBuildsEachDialog()
    {
        QWidget window;
        PlaylistRequests requests(m_client, &window, &window);
        QVERIFY(requests.importDialogFactory);
        const QList<QPair<PlaylistRequests::ImportSource, QString>> kinds{
            {PlaylistRequests::ImportSource::Netease, QStringLiteral("netease")},
            {PlaylistRequests::ImportSource::Qq, QStringLiteral("qq")},
            {PlaylistRequests::ImportSource::Kugou, QStringLiteral("kugou")},
            {PlaylistRequests::ImportSource::Qishui, QStringLiteral("qishui")}};
        for (const auto& [source, key] : kinds) {
            // Declared before the dialog, so it outlives the callback that holds a reference to
            // it.
            QStringList reported;
            // The window is the parent, yet the unique_ptr deletes the dialog at the end of each
            // round; a deleted child takes itself off its parent's list, so it isn't deleted
            // twice.
            std::unique_ptr<QDialog> dialog(requests.importDialogFactory(
                source, m_client, &window, [&reported](int added, int total, int failed, bool favorites) {
                    reported << QStringLiteral("%1/%2/%3/%4").arg(added).arg(total).arg(failed).arg(favorites);
                }));
            auto* import = qobject_cast<ExternalImportDialog*>(dialog.get());
            QVERIFY(import);
            QCOMPARE(import->config().sourceKey, key);
            QCOMPARE(import->parentWidget(), &window);
            // Emits the signal by hand to test the connection to the callback without running an
            // import. The bool is formatted as a number, hence the 0 at the end of 3/5/2/0.
            emit import->importCompleted(3, 5, 2, false);
            QCOMPARE(reported, QStringList{QStringLiteral("3/5/2/0")});
        }
    }
};

QTEST_MAIN(TestExternalImportDialog)
#include "tst_externalimportdialog.moc"

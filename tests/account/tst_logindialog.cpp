/*
 * Exercises the sign-in dialog: its picture readers, the QR sign-on, the sign-on through the
 * browser and its look and layout. For the QR path the dialog creates a session, watches its
 * status stream and claims it once confirmed; the tests script these three routes and read the
 * order of requests from the fake service's log. Stale or unwanted requests are ruled out with
 * fence(), which waits for a request of the test's own. The session, theme, language and pending
 * sign-on are shared by the process, so init() or a scope guard puts back those that later tests
 * depend on.
 */
#include "account/DataUrlImage.h"
#include "account/LoginDialog.h"
#include "account/PendingSsoSignOn.h"
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"
#include "support/BrowserUrlRecorder.h"
#include "support/ColourContrast.h"
#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicService.h"
#include "support/TestSession.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QGraphicsEffect>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

namespace {

QString uiText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// One plain colour compresses to little text, so even 2048 x 2048 pixels stay below the text bound
// and the size rows test the pixel bound alone.
QString pngBase64(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

QLabel* qrBox(const LoginDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("qrImageBox"));
}

// The box exists in every state of the dialog; a code counts as shown when the box holds a pixmap.
bool showsCode(const LoginDialog& dialog)
{
    return !qrBox(dialog)->pixmap().isNull();
}

QLabel* messageLine(const LoginDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("loginMessage"));
}

QPushButton* ssoButton(const LoginDialog& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("dialogBtn"));
}

QCheckBox* consentBox(const LoginDialog& dialog)
{
    return dialog.findChild<QCheckBox*>(QStringLiteral("loginConsentBox"));
}

// For labels that are looked up by their words. Takes the first match in the current language and
// returns null when there is none.
QLabel* labelWithText(const LoginDialog& dialog, const QString& text)
{
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

QPushButton* secondaryButton(const LoginDialog& dialog, const QString& text)
{
    // Several buttons share this object name, so the visible text has to tell them apart.
    for (QPushButton* button : dialog.findChildren<QPushButton*>(QStringLiteral("dialogSecondaryBtn"))) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The card's shown controls that got less height than they need: a fixed
// or minimum height, or the height a wrapped text takes at its width.
QStringList unsqueezed(QWidget* card)
{
    // Collects the squeezed controls, so an empty list is the good result. An entry such as
    // "loginMessage 20<36" gives the name, the height it got and the height it needs.
    QStringList squeezed;
    for (QWidget* w : card->findChildren<QWidget*>()) {
        // Hidden controls have no useful geometry, and separate windows aren't laid out by the
        // card.
        if (!w->isVisibleTo(card) || w->isWindow())
            continue;
        int needs = std::max(w->minimumHeight(), w->minimumSizeHint().height());
        // Wrapped text needs more height the narrower it is, so the need is worked out for the
        // width the control really got.
        if (w->hasHeightForWidth())
            needs = std::max(needs, w->heightForWidth(w->width()));
        if (w->height() < needs)
            squeezed << QStringLiteral("%1 %2<%3")
                            .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                           : w->objectName())
                            .arg(w->height())
                            .arg(needs);
    }
    return squeezed;
}

// Returns the ids in the order the streams were asked for. Comparing the whole list catches a
// repeated or additional stream as well as a missing one.
QStringList sessionIdsWatched(const FakeMusicService& service)
{
    QStringList ids;
    for (const FakeRequest& r : service.requestsTo(QStringLiteral("/api/user/qrlogin/status")))
        ids << r.query.queryItemValue(QStringLiteral("sessionId"));
    return ids;
}

// Once armed, starts a new QR session just before the next reply posted to
// the dialog is handled, so that reply belongs to an older generation.
class ReplyOvertaker : public QObject
{
public:
    explicit ReplyOvertaker(LoginDialog* dialog)
        : m_dialog(dialog)
    {
        // An event filter sees an event before the dialog does, which is what lets the new session
        // slip in ahead of the reply.
        dialog->installEventFilter(this);
    }
    void arm() { m_armed = true; }
    bool fired = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt delivers queued calls as MetaCall events, and the dialog's replies reach it that way.
        if (m_armed && watched == m_dialog && event->type() == QEvent::MetaCall) {
            // Disarmed before the refresh, so that a single reply is overtaken and the new
            // session's own replies pass untouched.
            m_armed = false;
            fired = true;
            m_dialog->refreshQrSession();
        }
        // Lets the event through: the old reply must still reach its handler, which then has to
        // recognise it as outdated.
        return false;
    }

private:
    // Not owned. The test creates the dialog first, so it outlives this object.
    LoginDialog* m_dialog;
    bool m_armed = false;
};

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    BrowserUrlRecorder* m_browser = nullptr;

    // Every request the dialog sent before this call has been answered once
    // a request of our own made afterwards has come back.
    void fence()
    {
        // Uses a client of its own, so the dialog's state can't influence the answer.
        ApiClient client;
        bool answered = false;
        // Any answer will do, a failure included, because the arguments are ignored. looks()
        // depends on this, as it makes the portal route fail.
        client.fetchPortalUrl(QStringLiteral("fence"), [&](bool, const QString&, const QString&) { answered = true; });
        QTRY_VERIFY(answered);
        // A few more turns of the event loop for replies that have arrived but are still queued
        // for the dialog.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The number of QR sessions asked for so far, which shows whether the dialog refreshed its
    // code.
    int creations() const { return int(m_service.requestsTo(QStringLiteral("/api/user/qrlogin/create")).size()); }

    // A status stream held open by the test.
    QList<QPointer<FakeExchange>> m_openStreams;
    void holdStatusStreams()
    {
        // Answers with a line that starts with a colon, which is a comment in an event stream: the
        // stream is open, but no status has been reported. The exchanges are kept in order of
        // arrival, so the first one belongs to the first session.
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"), [this](FakeExchange* ex) {
            ex->beginStream();
            ex->write(": connected\n\n");
            m_openStreams << ex;
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        m_browser = new BrowserUrlRecorder(this);
    }

    void init()
    {
        m_service.reset();
        m_openStreams.clear();
        Theme::setApiBase(m_service.baseUrl().toString());
        // Replaces any session a previous test signed in with. Tests that expect no sign-in check
        // for an empty token at their end.
        TestSession::signIn(QString());
        // The pending sign-on is static state and would otherwise carry over from a test that
        // opened the browser.
        PendingSsoSignOn::clear();
        m_browser->urls.clear();
        // Registered for all tests because fence() asks this route; a test may replace the answer
        // with its own.
        m_service.on("GET", QStringLiteral("/api/user/sso/portal-url"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.invalid/portal")}}));
    }

    void dataUrlPictures_data()
    {
        QTest::addColumn<QString>("reader"); // "qr" or "captcha"
        QTest::addColumn<QString>("dataUrl");
        QTest::addColumn<bool>("picture");

        // A small valid PNG, used wherever a row is about the text around the picture and not
        // about the picture.
        const QString png = pngBase64(QSize(8, 8));
        // A two-pixel PPM in plain text, percent-encoded.
        const QString ppm = QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("P3\n2 1\n255\n255 0 0 0 0 255\n")));
        // As long as the whole bound, so any header or payload added to it goes over. Spaces are
        // skipped when Base64 is decoded, so the length is the reason to refuse these rows.
        const QString twoMiBOfSpace(DataUrlImage::kMaxTextBytes, QLatin1Char(' '));

        QTest::newRow("base64") << "qr" << "data:image/png;base64," + png << true;
        // The type in the header doesn't have to match: PNG bytes announced as JPEG still load, as
        // the picture's content decides.
        QTest::newRow("base64, other image type") << "qr" << "data:image/jpeg;base64," + png << true;
        // Without the base64 mark the payload is read as percent-encoded text.
        QTest::newRow("percent-encoded") << "qr" << "data:image/x-portable-pixmap," + ppm << true;
        // The mark is recognised in lower case only. In capitals the Base64 text is taken for
        // percent-encoded data, which is no picture.
        QTest::newRow("percent-encoded base64 text") << "qr" << "data:image/png;BASE64," + png << false;
        QTest::newRow("no comma") << "qr" << "data:image/png;base64" + png << false;
        QTest::newRow("comma first") << "qr" << "," + png << false;
        QTest::newRow("wrong header") << "qr" << "data:text/plain;base64," + png << false;
        // The start of the address is compared with its case, too.
        QTest::newRow("header case") << "qr" << "DATA:image/png;base64," + png << false;
        QTest::newRow("empty payload") << "qr" << "data:image/png;base64," << false;
        QTest::newRow("not a picture") << "qr" << "data:image/png;base64,aGVsbG8=" << false;
        // The counterpart of the next row: a thousand spaces do no harm while the text stays
        // within the bound.
        QTest::newRow("within the text bound")
            << "qr" << "data:image/png;base64," + QString(1000, QLatin1Char(' ')) + png << true;
        QTest::newRow("over the text bound") << "qr" << "data:image/png;base64," + twoMiBOfSpace + png << false;
        QTest::newRow("2048 x 2048") << "qr" << "data:image/png;base64," + pngBase64(QSize(2048, 2048)) << true;
        // A side of 2048 is still accepted and 2049 is not, in either direction. At 2049 x 1 the
        // picture holds few pixels, so the length of each side is checked and not just the area.
        QTest::newRow("2049 wide") << "qr" << "data:image/png;base64," + pngBase64(QSize(2049, 1)) << false;
        QTest::newRow("2049 high") << "qr" << "data:image/png;base64," + pngBase64(QSize(1, 2049)) << false;

        // The captcha reader ignores what stands before the comma, even if that is nothing, but
        // the comma itself has to be there.
        QTest::newRow("captcha, any header") << "captcha" << "whatever," + png << true;
        QTest::newRow("captcha, comma first") << "captcha" << "," + png << true;
        QTest::newRow("captcha, no comma") << "captcha" << png << false;
        // A readable picture of another format: the captcha reader takes PNG and nothing else.
        QTest::newRow("captcha, not PNG") << "captcha" << "data:image/x-portable-pixmap;base64,"
                + QString::fromLatin1(QByteArrayLiteral("P3\n2 1\n255\n255 0 0 0 0 255\n").toBase64()) << false;
        QTest::newRow("captcha, over the text bound") << "captcha" << "x," + twoMiBOfSpace + png << false;
        QTest::newRow("captcha, 2049 wide") << "captcha" << "x," + pngBase64(QSize(2049, 4)) << false;
    }

    void dataUrlPictures()
    {
        QFETCH(QString, reader);
        QFETCH(QString, dataUrl);
        QFETCH(bool, picture);
        // The limit is a static setting of QImageReader, so it is noted before the reading to
        // compare it afterwards.
        const int allocationLimit = QImageReader::allocationLimit();
        const QImage image =
            reader == QLatin1String("qr") ? DataUrlImage::fromDataUrl(dataUrl) : DataUrlImage::fromBase64Png(dataUrl);
        // Both readers report a refusal as a null image.
        QCOMPARE(!image.isNull(), picture);
        // Reading a picture leaves the bound of every other picture reader
        // of the process as it was.
        QCOMPARE(QImageReader::allocationLimit(), allocationLimit);
    }

    void confirmedCodeIsClaimedAndSignsIn()
    {
        // The three routes are the whole QR path: creating session s1, a stream that reports
        // scanned and then confirmed, and the claim that returns token and user.
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeAccountRoutes::qrSession(QStringLiteral("s1")));
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"),
                     FakeAccountRoutes::qrStatusStream({QStringLiteral("scanned"), QStringLiteral("confirmed")}, 50));
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/claim"),
                     FakeAccountRoutes::qrClaim(QStringLiteral("confirmed"), QStringLiteral("tk-qr"),
                                                FakeAccountRoutes::demoUserRecord()));
        // Never shown in this test: creating the dialog is enough to start a QR session.
        LoginDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QTRY_VERIFY(showsCode(dialog));
        QVERIFY(accepted.wait(10000));
        QCOMPARE(UserManager::instance()->token(), QStringLiteral("tk-qr"));
        QCOMPARE(UserManager::instance()->userInfo().value(QStringLiteral("nickname")).toString(), QStringLiteral("演示用户"));
        // The claim must name the session that was watched and hand back its delivery key, not
        // just arrive.
        const QJsonObject claim = m_service.requestsTo(QStringLiteral("/api/user/qrlogin/claim")).value(0).json();
        QCOMPARE(claim.value(QStringLiteral("sessionId")).toString(), QStringLiteral("s1"));
        QCOMPARE(claim.value(QStringLiteral("deliveryKey")).toString(), QStringLiteral("key-1"));
        // A successful sign-in needs one session; a second creation would mean that the dialog
        // refreshed although it was done.
        QCOMPARE(creations(), 1);
    }

    void claimWithoutAUserStartsANewSession()
    {
        // Answers the first creation with s1 and the second with s2, which lets the test tell the
        // sessions apart in the log.
        m_service.onSequence("POST", QStringLiteral("/api/user/qrlogin/create"),
                             {FakeAccountRoutes::qrSession(QStringLiteral("s1")),
                              FakeAccountRoutes::qrSession(QStringLiteral("s2"))});
        // s1 is confirmed at once, while the stream of s2 stays open without a status, so the
        // dialog comes to rest there.
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"), [](FakeExchange* ex) {
            if (ex->request().query.queryItemValue(QStringLiteral("sessionId")) == QLatin1String("s1"))
                ex->respond(FakeAccountRoutes::qrStatusStream({QStringLiteral("confirmed")}));
            else
                ex->beginStream();
        });
        // Says confirmed and carries a token, but the user record is empty.
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/claim"),
                     FakeAccountRoutes::qrClaim(QStringLiteral("confirmed"), QStringLiteral("tk-qr"), QJsonObject()));
        LoginDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        // s2 after s1 shows that the dialog answered the incomplete claim with a new session.
        QTRY_COMPARE_WITH_TIMEOUT(sessionIdsWatched(m_service), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}), 10000);
        QTRY_VERIFY(showsCode(dialog));
        QCOMPARE(accepted.count(), 0);
        // The token of the incomplete claim must not be kept.
        QVERIFY(UserManager::instance()->token().isEmpty());
    }

    void finalStatusesDecideTheCode_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("creations");
        QTest::addColumn<bool>("codeShown");

        // An expired code is replaced at once by a new one, whereas a cancelled one is cleared and
        // no new session starts.
        QTest::newRow("expired refreshes") << QStringList{QStringLiteral("scanned"), QStringLiteral("expired")} << 2 << true;
        QTest::newRow("canceled clears") << QStringList{QStringLiteral("scanned"), QStringLiteral("canceled")} << 1 << false;
        // The stream ends after "scanned" without a final status, which counts as a lost
        // connection and leads to a new session.
        QTest::newRow("dropped refreshes") << QStringList{QStringLiteral("scanned")} << 2 << true;
        QTest::newRow("progress only, then held") << QStringList() << 1 << true;
    }

    void finalStatusesDecideTheCode()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, creations);
        QFETCH(bool, codeShown);

        m_service.onSequence("POST", QStringLiteral("/api/user/qrlogin/create"),
                             {FakeAccountRoutes::qrSession(QStringLiteral("s1")),
                              FakeAccountRoutes::qrSession(QStringLiteral("s2"))});
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"), [statuses](FakeExchange* ex) {
            // Holds the stream open for the row without statuses and for the second session. If s2
            // got the same answers as s1, it would be refreshed again and the count would never
            // settle.
            if (statuses.isEmpty() || ex->request().query.queryItemValue(QStringLiteral("sessionId")) != QLatin1String("s1")) {
                ex->beginStream();
                ex->writeEvent("status", "{\"status\":\"scanned\"}");
                return;
            }
            ex->respond(FakeAccountRoutes::qrStatusStream(statuses));
        });
        LoginDialog dialog;
        // The wait before the refresh after a lost stream; 30 ms keeps the dropped row quick.
        dialog.setStreamRetryMs(30);
        QTRY_VERIFY(!sessionIdsWatched(m_service).isEmpty());
        // Each row waits for the sign of its own outcome; the exact comparisons follow after the
        // fence.
        if (creations == 2) {
            QTRY_COMPARE_WITH_TIMEOUT(sessionIdsWatched(m_service), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}), 10000);
        } else if (!codeShown) {
            QTRY_VERIFY(!showsCode(dialog));
        } else {
            QTRY_VERIFY(showsCode(dialog));
        }
        // Gives a surplus creation or claim the time to reach the service, so that the counts
        // below would reveal it.
        fence();
        // Needs this->, because the fetched column of the same name hides the method.
        QCOMPARE(this->creations(), creations);
        QCOMPARE(showsCode(dialog), codeShown);
        // No row reports "confirmed", so there is nothing to claim.
        QVERIFY(m_service.requestsTo(QStringLiteral("/api/user/qrlogin/claim")).isEmpty());
    }

    void droppedStreamWaitsBeforeRefreshing()
    {
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeAccountRoutes::qrSession(QStringLiteral("s1")));
        m_service.on("GET", QStringLiteral("/api/user/qrlogin/status"),
                     FakeAccountRoutes::qrStatusStream({QStringLiteral("scanned")}));
        LoginDialog dialog;
        // One hour, 3,600,000 ms: the refresh can't come due during the test, so a second creation
        // would mean that the wait was skipped.
        dialog.setStreamRetryMs(60 * 60 * 1000);
        QTRY_COMPARE(sessionIdsWatched(m_service).size(), 1);
        fence();
        QCOMPARE(creations(), 1);
        QVERIFY(showsCode(dialog)); // the old code stays while waiting
    }

    // A reply of a generation that was replaced while it was on its way.
    void staleRepliesChangeNothing_data()
    {
        QTest::addColumn<QString>("stage"); // the reply overtaken by a new session
        QTest::newRow("creation") << "create";
        QTest::newRow("status") << "status";
        QTest::newRow("claim") << "claim";
    }

    void staleRepliesChangeNothing()
    {
        QFETCH(QString, stage);
        // The first creation belongs to the session that is overtaken, the second to the one the
        // overtaker starts.
        m_service.onSequence("POST", QStringLiteral("/api/user/qrlogin/create"),
                             {FakeAccountRoutes::qrSession(QStringLiteral("s1")),
                              FakeAccountRoutes::qrSession(QStringLiteral("s2"))});
        // Streams say nothing on their own here; the test writes a status at the moment it
        // chooses.
        holdStatusStreams();
        QPointer<FakeExchange> claim;
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/claim"), [&claim](FakeExchange* ex) { claim = ex; });

        auto dialog = std::make_unique<LoginDialog>();
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        // A new session starts after the reply reached the dialog and before
        // the dialog's posted handler for it runs.
        ReplyOvertaker overtaker(dialog.get());
        if (stage == QLatin1String("create")) {
            // Armed right away, so the creation's own reply is the first one to be overtaken.
            overtaker.arm();
        } else {
            // The later stages need s1 to be watched already, or the overtaker would catch the
            // reply to its creation.
            QTRY_COMPARE(m_openStreams.size(), 1);
            if (stage == QLatin1String("status")) {
                overtaker.arm();
            } else {
                // Walks s1 to the point where its claim is under way, then arms and answers.
                // Arming earlier would catch the status instead.
                m_openStreams.first()->writeEvent("status", "{\"status\":\"confirmed\"}");
                QTRY_VERIFY(claim);
                overtaker.arm();
                claim->respond(FakeAccountRoutes::qrClaim(QStringLiteral("confirmed"), QStringLiteral("tk-late"),
                                                          FakeAccountRoutes::demoUserRecord()));
            }
        }
        // The confirmed status reaches the dialog after s2 was started, so it must not lead to a
        // claim.
        if (stage == QLatin1String("status"))
            m_openStreams.first()->writeEvent("status", "{\"status\":\"confirmed\"}");
        QTRY_VERIFY(overtaker.fired);
        // When the creation is overtaken, s1 is never watched, since its id arrives in an outdated
        // reply. In the other stages its stream was already open.
        const QStringList watched = stage == QLatin1String("create")
            ? QStringList{QStringLiteral("s2")}
            : QStringList{QStringLiteral("s1"), QStringLiteral("s2")};
        QTRY_COMPARE(sessionIdsWatched(m_service), watched);
        fence();
        QCOMPARE(accepted.count(), 0);
        // Matters most for the claim stage, whose late answer is a complete sign-in with token and
        // user.
        QVERIFY(UserManager::instance()->token().isEmpty());
        QCOMPARE(creations(), 2);
        // The one claim in the last stage was sent while s1 was still current; no other stage may
        // send any.
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/qrlogin/claim")).size(),
                 stage == QLatin1String("claim") ? 1 : 0);
    }

    void closingWhileWatchingAbortsTheStream()
    {
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeAccountRoutes::qrSession(QStringLiteral("s1")));
        holdStatusStreams();
        auto* dialog = new LoginDialog;
        // With no wait before a refresh, a dialog that took its own abort for a lost stream would
        // ask for a new session at once and be found by the count below.
        dialog->setStreamRetryMs(0);
        dialog->show();
        QTRY_COMPARE(m_openStreams.size(), 1);
        // Watches the service's side of the stream and is set up before the click that ends it.
        QSignalSpy gone(m_openStreams.first().data(), &FakeExchange::clientGone);
        QSignalSpy rejected(dialog, &QDialog::rejected);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("dialogCloseBtn")), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
        QVERIFY(gone.count() > 0 || gone.wait(5000));
        // The baseline after closing. One fence follows the closing and one the deletion, which
        // gives exactly two more requests if the dialog stays silent.
        const int sent = m_service.requestCount();
        fence();
        // Deleted separately from closing, as the destructor could send or restart something too.
        delete dialog;
        fence();
        QCOMPARE(m_service.requestCount(), sent + 2); // only the two fences
    }

    // Requests from several places (two room links, the account chip, the
    // membership page) never stack dialogs: the open one comes to the front,
    // and once it is closed the next request opens a new one.
    void oneSignInDialogAtATime()
    {
        QWidget window;
        window.resize(1024, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<LoginDialog> first = LoginDialog::present(&window);
        // The dialog becomes the active modal widget, which keeps the window behind it from taking
        // input.
        QTRY_COMPARE(QApplication::activeModalWidget(), first.data());
        QVERIFY(first->isModal());
        QCOMPARE(LoginDialog::present(&window), first.data());
        // Even a request with another parent, or none, gets the dialog that is already open.
        QCOMPARE(LoginDialog::present(nullptr), first.data());
        QCOMPARE(window.findChildren<LoginDialog*>().size(), 1);

        QTest::keyClick(first.data(), Qt::Key_Escape);
        // The guarded pointer turns null once the dialog is deleted, so closing must also destroy
        // it; otherwise the next request couldn't get a new one.
        QTRY_VERIFY(!first);
        QVERIFY(!QApplication::activeModalWidget());

        QPointer<LoginDialog> next = LoginDialog::present(&window);
        QVERIFY(next);
        QTRY_COMPARE(QApplication::activeModalWidget(), next.data());
        next->reject();
        QTRY_VERIFY(!next);
    }

    void signOnFollowsConsentAndBusy()
    {
        // Lets the QR side fail early, so no status stream runs beside the sign-on through the
        // browser.
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeResponse::fail(500, QStringLiteral("x")));
        QPointer<FakeExchange> start;
        // Keeps the start request unanswered, so the busy state lasts as long as the test needs
        // it.
        m_service.on("POST", QStringLiteral("/api/user/sso/start"), [&start](FakeExchange* ex) { start = ex; });
        LoginDialog dialog;
        dialog.show();
        QPushButton* button = ssoButton(dialog);
        QCheckBox* box = consentBox(dialog);

        QVERIFY(!button->isEnabled());
        box->click();
        QVERIFY(button->isEnabled());
        box->click();
        QVERIFY(!button->isEnabled());
        // The third click leaves the box ticked, which the sign-on below requires.
        box->click();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(start);
        // Busy now overrides consent: the box is ticked, yet the button is disabled and shows the
        // loading text.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), uiText("loadingShort"));
        QCOMPARE(messageLine(dialog)->text(), uiText("veskAuthSsoOpening"));
        QJsonObject body = start->request().json();
        QCOMPARE(body.value(QStringLiteral("client")).toString(), QStringLiteral("pc"));
        QCOMPARE(body.value(QStringLiteral("returnTo")).toString(), QStringLiteral("/"));

        // While pending: the box does not enable the button, a second start sends nothing.
        box->click();
        box->click();
        QVERIFY(!button->isEnabled());
        // Called directly because a disabled button ignores clicks; the method has to refuse a
        // second start by itself. The single request counted below proves it.
        dialog.doSsoLogin();
        box->click(); // unticked when the reply comes
        start->respond(FakeResponse::ok(QJsonObject{{QStringLiteral("url"), QStringLiteral("https://example.invalid/sso")}}));
        // The end of the request enables the button regardless of the box, which is unticked at
        // this point.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), uiText("veskAuthSsoLogin"));
        QCOMPARE(messageLine(dialog)->text(), uiText("veskAuthSsoWaiting"));
        QCOMPARE(m_browser->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/sso"))});
        // The user now continues in the browser, so the dialog notes that a sign-on is pending.
        QVERIFY(PendingSsoSignOn::isPending());
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/sso/start")).size(), 1);

        // Enabled with the box unticked: a click asks for consent and sends nothing.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(messageLine(dialog)->text(), uiText("consentRequired"));
        // The fence makes sure that a request sent by this click would have been logged before
        // counting.
        fence();
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/sso/start")).size(), 1);
    }

    void signOnReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message"); // "<key>" for a text of the program
        QTest::addColumn<bool>("opened");

        QTest::newRow("https") << QByteArray("{\"success\":true,\"data\":{\"url\":\"https://example.invalid/sso\"}}")
                               << "<veskAuthSsoWaiting>" << true;
        // Plain http is accepted as well as https; the rows after this one show that other schemes
        // and relative addresses are not.
        QTest::newRow("http") << QByteArray("{\"success\":true,\"data\":{\"url\":\"http://example.invalid/sso\"}}")
                              << "<veskAuthSsoWaiting>" << true;
        QTest::newRow("file") << QByteArray("{\"success\":true,\"data\":{\"url\":\"file:///etc/passwd\"}}")
                              << "<veskAuthSsoFailed>" << false;
        QTest::newRow("custom scheme") << QByteArray("{\"success\":true,\"data\":{\"url\":\"vezorivev://sso?handoff=x\"}}")
                                       << "<veskAuthSsoFailed>" << false;
        QTest::newRow("relative") << QByteArray("{\"success\":true,\"data\":{\"url\":\"/sso/start\"}}")
                                  << "<veskAuthSsoFailed>" << false;
        // The service's own words are shown instead of the general failure text, with the tags
        // visible as typed.
        QTest::newRow("service message as text")
            << QByteArray("{\"success\":false,\"message\":\"<b>维护中</b>\"}") << "<b>维护中</b>" << false;
        QTest::newRow("no message") << QByteArray("{\"success\":false}") << "<veskAuthSsoFailed>" << false;
        QTest::newRow("no address") << QByteArray("{\"success\":true,\"data\":{}}") << "<veskAuthSsoFailed>" << false;
    }

    void signOnReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(bool, opened);
        // As above, keeps the QR side out of the way; this test is about the message line and the
        // browser.
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeResponse::fail(500, QStringLiteral("x")));
        m_service.on("POST", QStringLiteral("/api/user/sso/start"),
                     FakeResponse::text(reply, 200, QByteArrayLiteral("application/json")));
        LoginDialog dialog;
        consentBox(dialog)->click();
        QTest::mouseClick(ssoButton(dialog), Qt::LeftButton);
        // The click disables the button until the reply has been handled, so its return marks the
        // end of the exchange.
        QTRY_VERIFY(ssoButton(dialog)->isEnabled());
        // Tells the table's "<key>" from a literal message: "<veskAuthSsoWaiting>" has no slash
        // and is looked up, while "<b>维护中</b>" also starts and ends with angle brackets but holds
        // a slash and stays as it is.
        if (message.startsWith(QLatin1Char('<')) && message.endsWith(QLatin1Char('>')) && !message.contains(QLatin1Char('/')))
            message = uiText(message.mid(1, message.size() - 2).toLatin1().constData());
        QCOMPARE(messageLine(dialog)->text(), message);
        QCOMPARE(messageLine(dialog)->textFormat(), Qt::PlainText);
        QVERIFY(messageLine(dialog)->isVisibleTo(&dialog));
        QCOMPARE(m_browser->urls.size(), opened ? 1 : 0);
        // A sign-on may be marked as pending only if the browser was really opened, as nothing
        // would ever complete it otherwise.
        QCOMPARE(PendingSsoSignOn::isPending(), opened);
    }

    void portalPagesNeedNoConsent_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("register") << "veskAuthRegister" << "register" << "https://example.invalid/r" << "veskAuthRegisterOpened";
        QTest::newRow("account") << "veskAuthAccountCenter" << "account" << "https://example.invalid/a" << "veskAuthAccountOpened";
        // The same rule for addresses holds for the portal pages: a file address shows the failure
        // text and opens nothing.
        QTest::newRow("register, file") << "veskAuthRegister" << "register" << "file:///tmp/x" << "veskAuthSsoFailed";
        QTest::newRow("account, file") << "veskAuthAccountCenter" << "account" << "file:///tmp/x" << "veskAuthSsoFailed";
    }

    void portalPagesNeedNoConsent()
    {
        QFETCH(QString, button);
        QFETCH(QString, target);
        QFETCH(QString, url);
        QFETCH(QString, messageKey);
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeResponse::fail(500, QStringLiteral("x")));
        // Replaces the answer registered in init() with the address of this row.
        m_service.on("GET", QStringLiteral("/api/user/sso/portal-url"),
                     FakeResponse::ok(QJsonObject{{QStringLiteral("url"), url}}));
        LoginDialog dialog;
        // The box is left unticked to show that consent is asked for the sign-on and not for
        // opening these pages.
        QVERIFY(!consentBox(dialog)->isChecked());
        QTest::mouseClick(secondaryButton(dialog, uiText(button.toLatin1().constData())), Qt::LeftButton);
        QTRY_COMPARE(messageLine(dialog)->text(), uiText(messageKey.toLatin1().constData()));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/sso/portal-url")).value(0).query.queryItemValue(
                     QStringLiteral("target")),
                 target);
        const bool web = url.startsWith(QLatin1String("https:"));
        QCOMPARE(m_browser->urls, web ? QList<QUrl>{QUrl(url)} : QList<QUrl>());
        // Registering or visiting the account page starts no sign-on, so none may be marked as
        // pending.
        QVERIFY(!PendingSsoSignOn::isPending());
    }

    void looks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << int(Theme::ThemeMode::Dark);
        QTest::newRow("light") << int(Theme::ThemeMode::Light);
    }

    void looks()
    {
        QFETCH(int, mode);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode(mode));
        // Far longer than the message line can hold, to find out whether text can push the dialog
        // out of its size.
        const QString longMessage = QStringLiteral("很长的消息 ").repeated(400);
        m_service.on("POST", QStringLiteral("/api/user/qrlogin/create"), FakeResponse::fail(500, QStringLiteral("x")));
        // Status 200 with a failure message: it supplies the long text later and also answers the
        // fence, which accepts failures.
        m_service.on("GET", QStringLiteral("/api/user/sso/portal-url"), FakeResponse::fail(200, longMessage));
        LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The QR creation has to be sent and answered before measuring, so a late change to the
        // dialog can't fall between the comparisons.
        QTRY_VERIFY(!m_service.requestsTo(QStringLiteral("/api/user/qrlogin/create")).isEmpty());
        fence();
        const QSize size = dialog.size();
        QCOMPARE(size.width(), LoginDialog::kWidth);
        QVERIFY(size.height() <= LoginDialog::kHeight);
        const int height = size.height();

        // Without its shadow the window paints nothing outside the card; with
        // it, only the faint shadow lies there.
        dialog.graphicsEffect()->setEnabled(false);
        QImage picture = dialog.grab().toImage();
        dialog.graphicsEffect()->setEnabled(true);
        const QImage shadowed = dialog.grab().toImage();
        // At most 80 of 255 in the corner keeps the shadow faint, and a red value of 0 fits a
        // black one.
        QVERIFY(shadowed.pixelColor(0, 0).alpha() <= 80);
        QCOMPARE(shadowed.pixelColor(0, 0).red(), 0);
        // The picture is in device pixels while positions are in widget units: at a ratio of 2 the
        // point (40, 100) is read at (80, 200).
        const qreal dpr = picture.devicePixelRatio();
        auto at = [&](QPoint p) { return picture.pixelColor(QPointF(p * dpr).toPoint()); };
        // Outside the card: the corners and the margin beside the card.
        for (QPoint p : {QPoint(0, 0), QPoint(LoginDialog::kWidth - 1, 0), QPoint(0, height - 1),
                         QPoint(LoginDialog::kWidth - 1, height - 1), QPoint(3, height / 2)})
            QCOMPARE(at(p).alpha(), 0);
        // Read from the current palette, so the same check serves the dark and the light theme.
        const QColor cardColour(AuthDialogPalette::current().cardBackground);
        QCOMPARE(at(QPoint(40, height - 20)).rgb(), cardColour.rgb());

        // The sign-on button, disabled until the consent box is ticked,
        // still reads: its text stands out 3:1 from its face.
        QPushButton* signOn = ssoButton(dialog);
        QVERIFY(!signOn->isEnabled());
        const QRect face(signOn->mapTo(&dialog, QPoint(0, 0)), signOn->size());
        // Taken 8 pixels from the left edge at half height, a place on the face that the text
        // doesn't reach.
        const QColor fill = at(QPoint(face.left() + 8, face.center().y()));
        // Searches the face inside margins of 14 and 4 pixels, so that its edges and corners,
        // which contrast with the fill too, aren't taken for text.
        const double disabledText = ColourContrast::strongestIn(picture, face.adjusted(14, 4, -14, -4), fill);
        QVERIFY2(disabledText >= 3.0, qPrintable(QStringLiteral("%1 on %2").arg(disabledText).arg(fill.name())));

        QLabel* box = qrBox(dialog);
        // The failed creation leaves the box without a code. It must be white in both themes, at
        // the centre and near its corner.
        QVERIFY(box->pixmap().isNull());
        const QPoint centre = box->mapTo(&dialog, box->rect().center());
        QCOMPARE(at(centre), QColor(Qt::white));
        QCOMPARE(at(box->mapTo(&dialog, QPoint(14, 14))), QColor(Qt::white));

        QTest::mouseClick(secondaryButton(dialog, uiText("veskAuthAccountCenter")), Qt::LeftButton);
        QTRY_COMPARE(messageLine(dialog)->text(), longMessage);
        // Lets pending layout work finish; without it the size could be compared before the
        // message has had any effect.
        QCoreApplication::processEvents();
        QCOMPARE(dialog.size(), size);
        QCOMPARE(dialog.grab().size() / dialog.devicePixelRatio(), size);
    }

    // The action column keeps its texts' own heights: no gap grows under the
    // title, and the consent box stands on the first line of its text.
    void actionColumnKeepsItsRows_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << int(I18n::EnUS);
        QTest::newRow("Chinese") << int(I18n::ZhCN);
    }

    void actionColumnKeepsItsRows()
    {
        QFETCH(int, language);
        I18n::instance()->setLanguage(I18n::Language(language));
        // Restores Chinese even when a check returns early. It is needed here because init() of
        // this class doesn't set the language.
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* card = dialog.card();
        QLabel* title = labelWithText(dialog, uiText("login"));
        QLabel* subtitle = labelWithText(dialog, uiText("loginSubtitle"));
        QVERIFY(title && subtitle);
        // Mapped into the card, as controls with different parents can't be compared in their own
        // coordinates.
        const QRect titleRect(title->mapTo(card, QPoint(0, 0)), title->size());
        const QRect subtitleRect(subtitle->mapTo(card, QPoint(0, 0)), subtitle->size());
        QCOMPARE(title->height(), title->sizeHint().height());
        // QRect::bottom() is the last row inside, hence the 1. A title at 20 with height 30 ends
        // at row 49, and a subtitle at 60 gives 60 - 49 - 1 = 10.
        QCOMPARE(subtitleRect.top() - titleRect.bottom() - 1, 10);

        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("loginConsentBox"));
        auto* consent = dialog.findChild<QLabel*>(QStringLiteral("loginConsentText"));
        const QRect boxRect(box->mapTo(card, QPoint(0, 0)), box->size());
        const QRect textRect(consent->mapTo(card, QPoint(0, 0)), consent->size());
        QVERIFY(boxRect.right() < textRect.left());
        // The end of the text's first line. The centre of the box must lie above it, or the box
        // would stand beside the middle of a wrapped text.
        const int firstLineBottom = textRect.top() + consent->fontMetrics().lineSpacing();
        QVERIFY2(boxRect.center().y() >= textRect.top() && boxRect.center().y() <= firstLineBottom,
                 qPrintable(QStringLiteral("box centre %1, first line %2..%3")
                                .arg(boxRect.center().y())
                                .arg(textRect.top())
                                .arg(firstLineBottom)));
        // Exactly the height the wrapped text takes at its width, so the column neither stretches
        // nor cuts it.
        QCOMPARE(textRect.height(), consent->heightForWidth(consent->width()));
    }

    // The close button shows the program's close mark, large enough to see
    // and in the dialog's secondary colour; the room the columns leave in
    // the card is shared above and below them, not left under the consent
    // row.
    void closeMarkAndBalancedRoom_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("mode");
        QTest::newRow("Chinese, dark") << int(I18n::ZhCN) << int(Theme::ThemeMode::Dark);
        QTest::newRow("Chinese, light") << int(I18n::ZhCN) << int(Theme::ThemeMode::Light);
        QTest::newRow("English, dark") << int(I18n::EnUS) << int(Theme::ThemeMode::Dark);
        QTest::newRow("English, light") << int(I18n::EnUS) << int(Theme::ThemeMode::Light);
    }

    void closeMarkAndBalancedRoom()
    {
        QFETCH(int, language);
        QFETCH(int, mode);
        I18n::instance()->setLanguage(I18n::Language(language));
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode(mode));
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget* card = dialog.card();

        auto* close = dialog.findChild<QPushButton*>(QStringLiteral("dialogCloseBtn"));
        QVERIFY(close);
        const QImage shot = card->grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const QColor cardColour(AuthDialogPalette::current().cardBackground);
        const QRect face(close->mapTo(card, QPoint(0, 0)), close->size());
        // Grows into the smallest rectangle around the pixels that stand out; uniting with the
        // empty rectangle gives the other one.
        QRect mark;
        double strongest = 1.0;
        for (int y = face.top(); y <= face.bottom(); ++y) {
            for (int x = face.left(); x <= face.right(); ++x) {
                const QColor c = shot.pixelColor(QPointF(QPointF(x, y) * dpr).toPoint());
                const double ratio = ColourContrast::ratio(c, cardColour);
                // A low threshold finds the extent of the mark, faint edges included, while the
                // separate maximum checks that its core reaches 3:1.
                if (ratio >= 1.5)
                    mark |= QRect(x, y, 1, 1);
                strongest = std::max(strongest, ratio);
            }
        }
        QVERIFY2(mark.width() >= 14 && mark.height() >= 14,
                 qPrintable(QStringLiteral("mark %1x%2").arg(mark.width()).arg(mark.height())));
        QVERIFY2(strongest >= 3.0, qPrintable(QString::number(strongest)));

        // Above the columns: from under the close button's row to the first
        // control; below: from the lowest control to the card's inner edge.
        int top = 100000;
        int bottom = 0;
        // The casts give the list one element type. The three controls mark the tops of the
        // columns and the end of the consent row.
        for (QWidget* w : {static_cast<QWidget*>(qrBox(dialog)), static_cast<QWidget*>(labelWithText(dialog, uiText("login"))),
                           static_cast<QWidget*>(dialog.findChild<QLabel*>(QStringLiteral("loginConsentText")))}) {
            QVERIFY(w);
            top = std::min(top, w->mapTo(card, QPoint(0, 0)).y());
            bottom = std::max(bottom, w->mapTo(card, QPoint(0, w->height())).y());
        }
        // Other visible labels may reach lower than those three, so the lowest of them counts for
        // the bottom.
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (label->isVisible())
                bottom = std::max(bottom, label->mapTo(card, QPoint(0, label->height())).y());
        }
        // The columns' space begins 12 pixels under the close button's row.
        const int above = top - (close->mapTo(card, QPoint(0, close->height())).y() + 12);
        const int below = card->height() - card->layout()->contentsMargins().bottom() - bottom;
        // The room may be uneven by up to 24 pixels: with 10 above, 34 below still passes.
        QVERIFY2(below <= above + 24, qPrintable(QStringLiteral("%1 px above, %2 px below").arg(above).arg(below)));
        // The card fits its contents: what is left over is the room a
        // message of two lines takes, not a wide empty band.
        const int messageRoom = 2 * messageLine(dialog)->fontMetrics().lineSpacing() + 10;
        QVERIFY2(above + below <= messageRoom + 4,
                 qPrintable(QStringLiteral("%1 px above, %2 px below").arg(above).arg(below)));
        QVERIFY2(unsqueezed(card).isEmpty(), qPrintable(unsqueezed(card).join(QLatin1Char(' '))));

        // A message of two lines fits in that room: nothing under it is
        // pressed or pushed out of the card.
        const QSize size = dialog.size();
        // Called directly, since the button is disabled without consent. It shows the message at
        // once, with no reply to wait for.
        dialog.doSsoLogin(); // without consent: the consent message
        QCoreApplication::processEvents();
        QVERIFY(messageLine(dialog)->isVisible());
        QCOMPARE(dialog.size(), size);
        // Equal size alone isn't enough: the message could have taken its room from the other
        // controls, so each is checked for its needed height again.
        QVERIFY2(unsqueezed(card).isEmpty(), qPrintable(unsqueezed(card).join(QLatin1Char(' '))));
        auto* consent = dialog.findChild<QLabel*>(QStringLiteral("loginConsentText"));
        QVERIFY(consent->mapTo(card, QPoint(0, consent->height())).y()
                <= card->height() - card->layout()->contentsMargins().bottom());
    }

    // Over a window lower than the dialog would be, it takes the window's
    // height as long as its contents fit; it never presses them.
    void aLowWindowCapsTheHeight_data()
    {
        QTest::addColumn<int>("windowHeight");
        // A high window, a lower one and one that is far too low, to cover both the cap and the
        // limit set by the contents.
        QTest::newRow("700 px") << 700;
        QTest::newRow("360 px") << 360;
        QTest::newRow("200 px") << 200;
    }

    void aLowWindowCapsTheHeight()
    {
        QFETCH(int, windowHeight);
        QWidget window;
        window.resize(1024, windowHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<LoginDialog> dialog = LoginDialog::present(&window);
        // The dialog is modal and would stay open over the following tests if a check failed. The
        // test is needed because it may already be gone, and the guard runs before the window is
        // destroyed.
        const auto closeIt = qScopeGuard([&dialog] {
            if (dialog)
                dialog->reject();
        });
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QWidget* card = dialog->card();
        QVERIFY2(unsqueezed(card).isEmpty(), qPrintable(unsqueezed(card).join(QLatin1Char(' '))));
        // The height the layout needs at the dialog's fixed width, which is the lower limit
        // whatever the window's height.
        const int content = dialog->layout()->totalHeightForWidth(LoginDialog::kWidth);
        const QString figures =
            QStringLiteral("dialog %1, contents %2, window %3").arg(dialog->height()).arg(content).arg(windowHeight);
        QVERIFY2(dialog->height() >= content, qPrintable(figures));
        // The cap is the window's height unless the contents need more. If they needed 400 pixels,
        // the limit would be 700 in the first row and 400 for a window of 200.
        QVERIFY2(dialog->height() <= std::max(windowHeight, content), qPrintable(figures));
        // kHeight is an upper bound, not the usual height: in all three rows the dialog stays
        // below it.
        QVERIFY2(dialog->height() < LoginDialog::kHeight, qPrintable(figures));
    }

    // Without a compositor the window is opaque and shows only the card.
    void withoutCompositorOnlyTheCardShows()
    {
        // Set before the dialog exists, so that it finds no compositor from the start.
        WindowTranslucency::setCompositorProbeForTesting([] { return false; });
        // The probe is shared by the process; an empty function takes the replacement away again,
        // also after a failed check.
        const auto restore = qScopeGuard([] { WindowTranslucency::setCompositorProbeForTesting({}); });
        LoginDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));
        // An opaque window can't leave its margin transparent, so a mask cuts it to the card. It
        // is awaited, as it depends on the finished layout.
        QTRY_COMPARE(dialog.mask().boundingRect(), dialog.card()->geometry());
        // The card's corner point lies outside the mask because the corners are rounded, although
        // the mask's bounding rectangle equals the card.
        QVERIFY(!dialog.mask().contains(dialog.card()->geometry().topLeft()));
        QVERIFY(dialog.mask().contains(dialog.card()->geometry().center()));
    }
};

// Supplies main() with an application object for widgets; the include below brings in the moc
// output for the test class declared in this .cpp file.
QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"

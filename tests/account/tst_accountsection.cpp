/*
 * Exercises the account section of a real settings page against a fake music service on the local
 * machine. A test registers the service's answers, builds a page, changes the session through the
 * UserManager singleton and then reads the section's labels, rendered avatar, toasts and opened
 * addresses. Answers have to be registered before the session changes, because signing in can send
 * requests at once. Session, language, stored settings and API base belong to the whole process,
 * so init() sets them afresh before each test. Results that need the network are awaited with the
 * QTRY macros, while plain comparisons check what must hold as soon as the call returns.
 */
#include "account/AccountSection.h"
#include "account/GeneralSettingsCard.h"
#include "account/LoginDialog.h"
#include "account/SettingsPage.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "shell/Toast.h"
#include "support/BrowserUrlRecorder.h"
#include "support/FakeMusicService.h"
#include "support/TestPictures.h"
#include "support/ModalAnswer.h"
#include "support/ToastRecorder.h"
#include "support/WidgetImage.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// Looks the key up in the language set at the time of the call, so an expected text must be
// fetched after a language switch, not before it.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// The query matters: accountCentre() compares the whole opened address, so losing "?x=1" on the
// way to the browser fails the row.
const QByteArray kPortalWeb = R"({"success":true,"data":{"url":"https://auth.example.org/account?x=1"}})";
// Reports success but names a local file. The section has to judge the address itself and not rely
// on the success flag.
const QByteArray kPortalFile = R"({"success":true,"data":{"url":"file:///etc/passwd"}})";
// Success without a usable address falls back to the service's message, whose tags have to reach
// the toast as written.
const QByteArray kPortalEmpty = R"({"success":true,"message":"<i>no page</i>","data":{"url":""}})";
// Sent with status 503, so the message has to be read from the body of an HTTP error as well.
const QByteArray kPortalDown = R"({"success":false,"message":"down"})";
// A perfectly good answer; it is dropped purely because the user has signed out before it arrives.
const QByteArray kPortalLate = R"({"success":true,"data":{"url":"https://auth.example.org/account"}})";

// The two colours differ by at least 30 in each channel (30 against 60 in green), so near() with
// its tolerance below 12 can't take one for the other.
const QColor kRed(220, 30, 40);
const QColor kBlue(20, 60, 220);

// A PNG whose columns left of `split` are red and the rest blue.
QByteArray png(int width, int height, int split)
{
    // RGB32 has no transparency, so transparent pixels in a rendered avatar come from the
    // section's round clipping and not from the picture.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBlue);
    // The unnamed painter ends with this statement, before the image is saved. A split of 0 fills
    // nothing and leaves the picture all blue.
    QPainter(&image).fillRect(0, 0, split, height, kRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Gives a 40 x 40 picture in one colour by moving the split: 40 makes all columns red, 0 makes
// them all blue. Any colour other than kRed therefore yields blue.
FakeResponse picture(const QColor& colour)
{
    return FakeResponse::bytes(png(40, 40, colour == kRed ? 40 : 0), "image/png");
}

// Allows for the small shifts that scaling and JPEG compression cause: a red value of 220 matches
// 209 to 231. Alpha gets no tolerance, so a half-transparent edge pixel never counts as a match.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12
        && a.alpha() == 255;
}

// Builds the user record of a session. Tests that don't care about the picture pass 0 as the id,
// which sends no avatar request and keeps the request log to their own subject.
QVariantMap user(const QVariant& id, const QString& nickname = QStringLiteral("Mia"))
{
    QVariantMap map{{"nickname", nickname}, {"email", "mia@example.org"}, {"createdAt", "2024-03-05T10:20:30Z"}};
    // An invalid QVariant leaves the key out altogether, which is a different case from an id of
    // 0.
    if (id.isValid())
        map.insert(QStringLiteral("id"), id);
    return map;
}

} // namespace

class TestAccountSection : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the class; init() empties its routes and its request log, so the
    // counts compared below start from nothing.
    FakeMusicService m_service;

    // One settings page with a service client, shown on its General tab.
    struct Page
    {
        // Declared before the page, which keeps a pointer to it: members are built in this order
        // and destroyed in reverse, so the client outlives the page.
        ApiClient api;
        SettingsPage page{&api};
        Page()
        {
            // The page must really be shown, since isVisible() on the section's rows is true only
            // when their parents are visible too.
            page.resize(900, 700);
            page.show();
        }
        AccountSection* account() const { return page.accountSection(); }
    };

    // Takes the pixels from the rendered label instead of its pixmap, so size and transparent
    // corners are checked along with the colours.
    static QImage avatarImage(AccountSection* account) { return WidgetImage::render(account->avatar()); }

    // What the avatar shows for the application icon.
    static QImage placeholder(AccountSection* account)
    {
        // Puts the icon through the section's own setAccountAvatar(), renders it and then restores
        // the earlier pixmap. The restoring matters because the comparisons call avatarImage() and
        // placeholder() as two arguments of one call, whose order of evaluation isn't fixed.
        const QPixmap shown = account->avatar()->pixmap();
        account->setAccountAvatar(QPixmap(QStringLiteral(":/icons/app.png")));
        const QImage image = avatarImage(account);
        account->avatar()->setPixmap(shown);
        return image;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A default-constructed QSettings takes its storage place from these two names, so they
        // have to be set before init() first clears it.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // Has to come first, because init() takes the API base from the listening service.
        QVERIFY(m_service.listen());
    }

    void init()
    {
        // Drops routes and logged requests of the previous test. The settings are cleared next, so
        // that nothing stored by one test is read by another.
        m_service.reset();
        QSettings().clear();
        // languageSwitchRetextsTheSection() leaves English behind; the other tests start from
        // Chinese again through this line.
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::setApiBase(m_service.baseUrl().toString());
        UserManager::instance()->logout();
    }

    void cleanup()
    {
        // Runs after a failed test as well, so a test that stopped halfway doesn't hand its
        // session on.
        UserManager::instance()->logout();
    }

    void accountDate_data()
    {
        // The rule behind these rows is that the day is taken as written in the text, with no
        // change of time zone, and that a text without a valid date comes back unchanged.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ISO in UTC") << "2024-03-05T10:20:30Z" << "2024-03-05";
        QTest::newRow("ISO with milliseconds") << "2024-03-05T10:20:30.123Z" << "2024-03-05";
        QTest::newRow("date and time with a space") << "2024-03-05 10:20:30" << "2024-03-05";
        // This moment is 14:30 UTC, so in a zone ten hours ahead a conversion would show
        // 2024-03-06.
        QTest::newRow("late in a zone ahead, not moved to local time") << "2024-03-05T23:30:00+09:00" << "2024-03-05";
        // The opposite case: 05:30 UTC, which a zone eight hours behind would show as 2024-03-04.
        QTest::newRow("early in a zone behind") << "2024-03-05T00:30:00-05:00" << "2024-03-05";
        QTest::newRow("no date") << "n/a" << "n/a";
        // Has the shape of a date, but February has no 30th day, so the whole text comes back, the
        // time included.
        QTest::newRow("impossible day") << "2024-02-30 10:00:00" << "2024-02-30 10:00:00";
        QTest::newRow("empty") << "" << "-";
    }

    void accountDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(AccountSection::formatAccountDate(text), shown);
    }

    void membershipLine_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("shownExpiry"); // "" for a line without one
        // An expiry sent for someone who isn't a member must not appear, so the flag decides and
        // not the presence of a date.
        QTest::newRow("not a member") << false << "2026-01-31 00:00:00" << "";
        QTest::newRow("member without expiry") << true << "" << "";
        QTest::newRow("member with expiry") << true << "2026-01-31 00:00:00" << "2026-01-31";
        // 15:59:59 UTC on the same day; like the registration date, the expiry keeps the day as
        // written.
        QTest::newRow("member with ISO expiry") << true << "2026-01-31T23:59:59+08:00" << "2026-01-31";
    }

    void membershipLine()
    {
        QFETCH(bool, member);
        QFETCH(QString, expiry);
        QFETCH(QString, shownExpiry);
        // The expected line is the status text, followed for a member with an expiry by " · " and
        // the expiry text with its date filled in.
        QString line = text(member ? "vipStatusActive" : "vipStatusInactive");
        if (!shownExpiry.isEmpty())
            line += " · " + text("vipStatusExpires").arg(shownExpiry);
        // Built while signed out, so the line can become right only if the section reacts to the
        // session change.
        Page p;
        QVariantMap info = user(0);
        info.insert("isVip", member);
        info.insert("vipExpiresAt", expiry);
        UserManager::instance()->setLoginInfo("tok", info, QString());
        // Compared without waiting: the section has to set its texts within setLoginInfo() itself.
        QCOMPARE(p.account()->membership()->text(), line);
    }

    // A sign-in that leaves the membership's end out: the section asks the
    // service's membership check once and shows the end as soon as it is
    // known, without the membership page.
    void membershipExpiryShownFromTheSession()
    {
        // The membership check is answered by the playlists route, which reports isVip and
        // vipExpiresAt next to its own result.
        m_service.on("GET", "/api/user/playlists",
                     FakeResponse::json({{"success", true}, {"isVip", true}, {"vipExpiresAt", "2026-01-31 00:00:00"}}));
        Page p;
        // Holds isVip but no vipExpiresAt, which is what makes the section ask the service.
        QVariantMap info = user(0);
        info.insert("isVip", true);
        UserManager::instance()->setLoginInfo("tok", info, QString());
        QTRY_COMPARE(p.account()->membership()->text(),
                     text("vipStatusActive") + " · " + text("vipStatusExpires").arg("2026-01-31"));
        // The count so far is the baseline; the refresh below must leave it as it is. At least one
        // request shows that the date really came from the service.
        const qsizetype asked = m_service.requestsTo("/api/user/playlists").size();
        QVERIFY(asked >= 1);
        p.account()->refreshAccountSection(); // known now: not asked again
        // Gives the event loop a turn for anything the refresh may have posted, before the
        // requests are counted again.
        QTest::qWait(0);
        QCOMPARE(m_service.requestsTo("/api/user/playlists").size(), asked);
    }

    // Signed out and in again (the demo's token is the same each time), the
    // membership's end is asked for and shown again without the membership
    // page.
    void membershipExpiryShownAfterSigningInAgain()
    {
        m_service.on("GET", "/api/user/playlists",
                     FakeResponse::json({{"success", true}, {"isVip", true}, {"vipExpiresAt", "2026-01-31 00:00:00"}}));
        Page p;
        QVariantMap info = user(0);
        info.insert("isVip", true);
        const QString expected = text("vipStatusActive") + " · " + text("vipStatusExpires").arg("2026-01-31");
        UserManager::instance()->setLoginInfo("tok", info, QString());
        QTRY_COMPARE(p.account()->membership()->text(), expected);
        // Signing out empties the membership label, so the second wait can't be satisfied by text
        // left from the first session on the same page.
        UserManager::instance()->logout();
        UserManager::instance()->setLoginInfo("tok", info, QString());
        QTRY_COMPARE(p.account()->membership()->text(), expected);
    }

    void signedInShowsTheSessionAsPlainText()
    {
        // Answers for whichever user id is asked; that it was 7 is checked at the end from the
        // request log.
        m_service.on("GET", "/api/user/avatar/:id", picture(kRed));
        Page p;
        AccountSection* account = p.account();
        QVERIFY(account->signedOutRow()->isVisible());
        QVERIFY(!account->signedInRow()->isVisible());

        // The nickname holds tags and an ampersand, both of which change on screen if the label
        // treats the text as rich text.
        UserManager::instance()->setLoginInfo("tok", user(7, "<b>猫</b> & co"), QString());
        QVERIFY(account->signedInRow()->isVisible());
        QVERIFY(!account->signedOutRow()->isVisible());
        QCOMPARE(account->nickname()->text(), QStringLiteral("<b>猫</b> & co"));
        // The equal text alone proves little, since a QLabel that guesses its format returns the
        // same string while drawing it bold.
        QCOMPARE(account->nickname()->textFormat(), Qt::PlainText);
        QCOMPARE(account->email()->text(), QStringLiteral("mia@example.org"));
        QCOMPARE(account->registered()->text(), QStringLiteral("2024-03-05"));
        QCOMPARE(account->membership()->text(), text("vipStatusInactive"));

        // The four captions share the width of the widest plus 12 px.
        int widest = 0;
        for (QLabel* caption : account->captions())
            widest = qMax(widest, caption->fontMetrics().horizontalAdvance(caption->text()));
        // Equal minimum and maximum widths fix the column, so the values beside the four captions
        // start at the same place.
        for (QLabel* caption : account->captions()) {
            QCOMPARE(caption->minimumWidth(), widest + 12);
            QCOMPARE(caption->maximumWidth(), widest + 12);
        }

        // (36, 36) is the centre of the 72-pixel avatar, well inside the circle. The picture
        // arrives over the network, hence the wait.
        QTRY_VERIFY(near(avatarImage(account).pixelColor(36, 36), kRed));
        // value(0) yields a default request when none was logged, so a missing request fails the
        // comparison below instead of reading past the list.
        const FakeRequest request = m_service.requestsTo("/api/user/avatar/7").value(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    }

    void noAvatarRequestWithoutAUserId_data()
    {
        // Ids that aren't positive numbers name no user whose picture could be fetched.
        QTest::addColumn<QVariant>("id");
        QTest::newRow("0") << QVariant(0);
        QTest::newRow("negative") << QVariant(-4);
        QTest::newRow("missing") << QVariant();
        QTest::newRow("not a number") << QVariant("seven");
    }

    void noAvatarRequestWithoutAUserId()
    {
        QFETCH(QVariant, id);
        // A picture is ready on purpose: a request sent by mistake would show red and raise the
        // count.
        m_service.on("GET", "/api/user/avatar/:id", picture(kRed));
        Page p;
        UserManager::instance()->setLoginInfo("tok", user(id), QString());
        QVERIFY(p.account()->signedInRow()->isVisible());
        QVERIFY(!p.account()->avatarLoading());
        QCOMPARE(avatarImage(p.account()), placeholder(p.account()));
        // Counts requests to every route, so the section must have sent nothing at all for this
        // session.
        QCOMPARE(m_service.requestCount(), 0);
    }

    void twoRefreshesShowOnlyTheSecondPicture()
    {
        // A guarded pointer, because the exchange may be deleted once its client has gone; the
        // handler only stores it and leaves the request unanswered.
        QPointer<FakeExchange> first;
        m_service.on("GET", "/api/user/avatar/1", [&first](FakeExchange* ex) { first = ex; });
        m_service.on("GET", "/api/user/avatar/2", picture(kBlue));
        Page p;
        UserManager::instance()->setLoginInfo("tok", user(1), QString());
        QTRY_VERIFY(first);
        // Set up before the user changes, since the client may drop the first request as soon as
        // the second one begins.
        QSignalSpy gone(first.data(), &FakeExchange::clientGone);
        UserManager::instance()->applyUserInfo(user(2));

        QTRY_VERIFY(near(avatarImage(p.account()).pixelColor(36, 36), kBlue));
        // The signal may already have come during the wait above, and wait() only notices new
        // ones, so both cases are accepted.
        QVERIFY(gone.size() == 1 || gone.wait(5000));
        // The first one's picture, if it still came, has nowhere to go.
        if (first)
            first->respond(picture(kRed));
        QVERIFY(!p.account()->avatarLoading());
        QVERIFY(near(avatarImage(p.account()).pixelColor(36, 36), kBlue));
    }

    void wideAvatarShowsItsTopLeftSquareInTheCircle()
    {
        // Red left half, blue right half: scaled to 144 x 72, the circle holds
        // only the red half, from its left edge.
        m_service.on("GET", "/api/user/avatar/5", FakeResponse::bytes(png(200, 100, 100), "image/png"));
        Page p;
        UserManager::instance()->setLoginInfo("tok", user(5), QString());
        QTRY_VERIFY(near(avatarImage(p.account()).pixelColor(36, 36), kRed));
        const QImage shown = avatarImage(p.account());
        QCOMPARE(shown.size(), QSize(72, 72));
        // These points tell the top-left square from other ways of fitting. A centred crop or a
        // squeezed picture would turn blue at x = 36, so (50, 60), (60, 36) and (66, 36) would
        // fail.
        for (const QPoint& inside : {QPoint(4, 36), QPoint(36, 4), QPoint(36, 68), QPoint(60, 36), QPoint(66, 36),
                                     QPoint(50, 60)})
            QVERIFY2(near(shown.pixelColor(inside), kRed), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
        // (1, 1) lies about 49 pixels from the centre, beyond the radius of 36, so it must be
        // fully transparent.
        for (const QPoint& corner : {QPoint(1, 1), QPoint(70, 1), QPoint(1, 70), QPoint(70, 70)})
            QCOMPARE(shown.pixelColor(corner).alpha(), 0);
    }

    // A picture far larger than the 72 pixels it is shown at is read at that
    // size, never held whole.
    void largeAvatarIsReadAtItsShownSize()
    {
        // Named so that it lasts to the end of the test; an unnamed object would be destroyed
        // before the picture is read.
        const TestPictures::DecodeLimit limit;
        m_service.on("GET", "/api/user/avatar/6", FakeResponse::bytes(TestPictures::largeJpeg(kRed), "image/jpeg"));
        Page p;
        UserManager::instance()->setLoginInfo("tok", user(6), QString());
        // Loading also ends on a failure, which shows the icon, so the pixel check below is what
        // proves that the picture was read.
        QTRY_VERIFY_WITH_TIMEOUT(!p.account()->avatarLoading(), 10000);
        QVERIFY(near(avatarImage(p.account()).pixelColor(36, 36), kRed));
    }

    void avatarFailureShowsTheIcon_data()
    {
        // The rows cover a body that can't be decoded, one that is too large, an answer that never
        // comes and an HTTP error.
        QTest::addColumn<QString>("failure");
        QTest::newRow("not an image") << "text";
        QTest::newRow("over 1 MiB") << "big";
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("404") << "404";
    }

    void avatarFailureShowsTheIcon()
    {
        QFETCH(QString, failure);
        m_service.on("GET", "/api/user/avatar/3", picture(kRed));
        Page p;
        // Keeps the time-out row short. The first, successful request runs under the same limit.
        p.account()->setAvatarTimeoutMs(200);
        UserManager::instance()->setLoginInfo("tok", user(3), QString());
        QTRY_VERIFY(near(avatarImage(p.account()).pixelColor(36, 36), kRed));

        // Replaces the route's answer for the second request only, as the first picture is already
        // shown. The oversized body is a valid PNG with 1 MiB of zeros behind it, so its size is
        // the reason to refuse it and not its content.
        if (failure == "text")
            m_service.on("GET", "/api/user/avatar/3", FakeResponse::text("<html>no</html>"));
        else if (failure == "big")
            m_service.on("GET", "/api/user/avatar/3",
                         FakeResponse::bytes(png(40, 40, 40) + QByteArray(1024 * 1024, '\0'), "image/png"));
        else if (failure == "timeout")
            m_service.on("GET", "/api/user/avatar/3", FakeResponse::never());
        else
            m_service.on("GET", "/api/user/avatar/3", FakeResponse::fail(404, "none"));
        // A new nickname refreshes the section and asks for the picture again.
        UserManager::instance()->applyUserInfo(user(3, "Mia 2"));
        // Checked without waiting, so the refresh has to start the request within applyUserInfo().
        QVERIFY(p.account()->avatarLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!p.account()->avatarLoading(), 10000);
        // One request for the sign-in and one for the refresh: a failure isn't retried.
        QCOMPARE(m_service.requestsTo("/api/user/avatar/3").size(), 2);
        // The red picture from the first request must give way to the icon and not stay as if it
        // were current.
        QCOMPARE(avatarImage(p.account()), placeholder(p.account()));
    }

    void signOutEndsTheAvatarRequestAndClearsTexts()
    {
        QPointer<FakeExchange> pending;
        m_service.on("GET", "/api/user/avatar/9", [&pending](FakeExchange* ex) { pending = ex; });
        Page p;
        AccountSection* account = p.account();
        QVariantMap info = user(9);
        // Gives the membership label a text, so that the check for empty labels means something
        // for it too.
        info.insert("isVip", true);
        UserManager::instance()->setLoginInfo("tok", info, QString());
        QTRY_VERIFY(pending);
        QSignalSpy gone(pending.data(), &FakeExchange::clientGone);

        UserManager::instance()->logout();
        QVERIFY(account->signedOutRow()->isVisible());
        QVERIFY(!account->signedInRow()->isVisible());
        QVERIFY(!account->avatarLoading());
        for (QLabel* value : {account->nickname(), account->email(), account->membership(), account->registered()})
            QVERIFY2(value->text().isEmpty(), qPrintable(value->text()));
        // The icon is back although the request never got an answer.
        QCOMPARE(avatarImage(account), placeholder(account));
        // The service sees its client leave, which shows that the request was ended and not merely
        // ignored.
        QVERIFY(gone.size() == 1 || gone.wait(5000));
    }

    void accountCentre_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("signOutFirst");
        QTest::addColumn<QString>("opened");
        // "key:" marks a text of the program to be looked up when the test runs; anything else is
        // the literal text from the service.
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("type");
        QTest::newRow("web address opens")
            << kPortalWeb << 200 << false
            << "https://auth.example.org/account?x=1" << "key:veskAuthAccountOpened" << int(Toast::Success);
        QTest::newRow("file address is refused")
            << kPortalFile << 200 << false << ""
            << "key:veskAuthSsoFailed" << int(Toast::Error);
        QTest::newRow("ok without address shows the message")
            << kPortalEmpty << 200 << false << ""
            << "<i>no page</i>" << int(Toast::Error);
        QTest::newRow("refusal shows the message")
            << kPortalDown << 503 << false << "" << "down" << int(Toast::Error);
        // The expected toast and type are never compared here, since the test returns early for
        // this row.
        QTest::newRow("answer after a sign-out is dropped")
            << kPortalLate << 200 << true << ""
            << "" << -1;
    }

    void accountCentre()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, signOutFirst);
        QFETCH(QString, opened);
        QFETCH(QString, toast);
        QFETCH(int, type);
        // The delay of 300 ms leaves time to sign out while the answer is under way; the other
        // rows are answered at once.
        m_service.on("GET", "/api/user/sso/portal-url",
                     FakeResponse::text(reply, status, "application/json").delay(signOutFirst ? 300 : 0));
        BrowserUrlRecorder browser;
        ToastRecorder toasts;
        Page p;
        // With id 0 there is no avatar request, so lastRequest() at the end is the one for the
        // portal address.
        UserManager::instance()->setLoginInfo("tok", user(0), QString());
        QTest::mouseClick(p.account()->accountCenterButton(), Qt::LeftButton);
        if (signOutFirst) {
            // Waits until the service has the request, so the sign-out falls between request and
            // answer.
            QTRY_COMPARE(m_service.requestsTo("/api/user/sso/portal-url").size(), 1);
            UserManager::instance()->logout();
            // The late answer has nothing to show.
            QVERIFY(!QTest::qWaitFor([&toasts] { return toasts.count() > 0; }, 1500));
            QVERIFY(browser.urls.isEmpty());
            return;
        }
        QTRY_COMPARE(toasts.count(), 1);
        // mid(4) cuts off "key:", so "key:veskAuthSsoFailed" is looked up as "veskAuthSsoFailed".
        QCOMPARE(toasts.shown().first().text,
                 toast.startsWith("key:") ? text(qPrintable(toast.mid(4))) : toast);
        QCOMPARE(toasts.shown().first().type, type);
        QCOMPARE(toasts.shown().first().durationMs, AccountSection::kToastMs);
        QCOMPARE(browser.urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
        QCOMPARE(m_service.lastRequest().query.queryItemValue("target"), QStringLiteral("account"));
    }

    void signInButtonOpensTheDialogAndRefreshes()
    {
        Page p;
        QPointer<QWidget> dialogParent;
        // Prepared before the click, because a modal dialog can keep the click from returning
        // until it is closed.
        ModalAnswer::next<LoginDialog>(&p.page, [&dialogParent](LoginDialog* dialog) {
            dialogParent = dialog->parentWidget();
            // Signs in and then rejects the dialog, so the section has to follow the session and
            // can't depend on the dialog's result.
            UserManager::instance()->setLoginInfo("tok", user(0, "Neo"), QString());
            dialog->reject();
        });
        QTest::mouseClick(p.account()->signInButton(), Qt::LeftButton);
        QTRY_COMPARE(dialogParent.data(), p.page.window());
        QTRY_VERIFY(p.account()->signedInRow()->isVisible());
        QCOMPARE(p.account()->nickname()->text(), QStringLiteral("Neo"));
        // Waited for, as a closed dialog may be deleted only in a later turn of the event loop.
        QTRY_VERIFY(p.page.findChildren<LoginDialog*>().isEmpty());
    }

    void languageSwitchRetextsTheSection()
    {
        Page p;
        QVariantMap info = user(0);
        info.insert("isVip", true);
        UserManager::instance()->setLoginInfo("tok", info, QString());
        QComboBox* combo = p.page.generalCard()->languageCombo();
        // Chooses through the open list and the Return key, as a user does, so the signals of a
        // real choice are sent.
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        combo->view()->setCurrentIndex(combo->model()->index(2, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_COMPARE(I18n::instance()->language(), I18n::EnUS);

        AccountSection* account = p.account();
        // From here text() answers in English, so labels left in Chinese fail.
        QCOMPARE(account->title()->text(), text("account"));
        QCOMPARE(account->captions().at(0)->text(), text("nickname"));
        QCOMPARE(account->membership()->text(), text("vipStatusActive"));
        QCOMPARE(account->accountCenterButton()->text(), text("veskAuthAccountCenter"));
        // Captions have other widths in English, so the shared width must be measured again.
        // Caption 2 stands for the column.
        int widest = 0;
        for (QLabel* caption : account->captions())
            widest = qMax(widest, caption->fontMetrics().horizontalAdvance(caption->text()));
        QCOMPARE(account->captions().at(2)->maximumWidth(), widest + 12);
    }
};

// Supplies main() with an application object for widgets. The class is declared in a .cpp file, so
// its moc output has to be included below.
QTEST_MAIN(TestAccountSection)
#include "tst_accountsection.moc"

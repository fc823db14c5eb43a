/*
 * Drives a real title bar in a shown window and checks what its child widgets display and which
 * signals it emits. Account changes go through the UserManager singleton, and avatar pictures come
 * over HTTP from a fake service to which the API base is pointed once, before the first test. A
 * canned reply has to be registered before the sign-in, because the sign-in is what makes the bar
 * ask for the picture. The singleton and the service outlive each test, so both are reset before
 * the next one, while the window and bar are built anew by each test.
 */
#include "account/VipPillButton.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "shell/TitleBar.h"
#include "support/FakeMusicService.h"
#include "support/TestPictures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QByteArray pngOf(const QColor& colour)
{
    return TestPictures::png(32, 32, colour);
}

// Samples pixel (14, 14), the middle of a picture 28 pixels wide, away from edges where smoothing
// could mix in another colour.
QColor avatarCentre(QLabel* label)
{
    return label->pixmap().toImage().pixelColor(14, 14);
}

// The token is made from the id, "tk-7" for id 7, so a test can tell from the Authorization header
// which account a request was sent for.
void signIn(int id, const QString& nickname, bool vip = false)
{
    UserManager::instance()->setLoginInfo(
        QStringLiteral("tk-%1").arg(id),
        {{QStringLiteral("id"), id}, {QStringLiteral("nickname"), nickname}, {QStringLiteral("isVip"), vip}}, {});
}

// A frameless window hosting one title bar, as the main window does.
struct Host
{
    QWidget window;
    // A child of the window, which deletes it when the Host leaves scope; it must not be deleted
    // separately.
    TitleBar* bar;
    Host()
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new TitleBar(&window);
        layout->addWidget(bar);
        // The stretch takes the height the bar does not need, which keeps the bar at the top edge.
        layout->addStretch(1);
        window.resize(1000, 400);
        window.move(50, 50);
        // Showing only asks the window system for the window. Tests that depend on visibility or
        // position wait for the exposure themselves.
        window.show();
    }
    // Searches the bar's whole widget tree and gives null when no object has both this name and
    // this type.
    template <typename T> T* child(const QString& name) { return bar->findChild<T*>(name); }
};

} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions. The base URL is read only once the
        // service is listening.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // Qt Test calls this before each test function and also before each data row, so no row starts
    // with the account or the replies of the one before.
    void init()
    {
        m_service.reset();
        UserManager::instance()->logout();
    }

    // Sign-in, membership and sign-out reach the avatar, nickname and pill.
    void followsTheSession()
    {
        m_service.on("GET", QStringLiteral("/api/user/avatar/7"),
                     FakeResponse::bytes(pngOf(Qt::red), QByteArrayLiteral("image/png")));
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        auto* pill = host.bar->findChild<VipPillButton*>();
        auto* nick = host.child<QLabel>(QStringLiteral("tbNickname"));
        auto* avatar = host.child<QWidget>(QStringLiteral("tbAvatarWidget"))->findChildren<QLabel*>().first();
        QVERIFY(pill && nick && avatar);
        QVERIFY(!pill->isVisible());
        QCOMPARE(nick->text(), I18n::instance()->tr(QStringLiteral("goToLogin")));
        // Taken from the running bar instead of written as a constant, so the check after the
        // sign-out holds whatever the placeholder looks like.
        const QColor placeholder = avatarCentre(avatar);

        // By default a QLabel guesses the format and would show this as a bold "Bob". The checks
        // below want the tags kept as typed characters.
        const QString markup = QStringLiteral("<b>Bob</b>");
        signIn(7, markup);
        // Read without waiting: the bar has to react within the sign-in call itself. Only the
        // picture travels over the network, so it alone is polled for below.
        QVERIFY(pill->isVisible());
        QVERIFY(!pill->isVipActive());
        QCOMPARE(pill->toolTip(), I18n::instance()->tr(QStringLiteral("vipPillTooltipInactive")));
        QCOMPARE(nick->textFormat(), Qt::PlainText);
        QCOMPARE(nick->text(), markup);
        QVERIFY(nick->toolTip().isEmpty()); // shown whole: nothing to add
        QTRY_COMPARE(avatarCentre(avatar), QColor(Qt::red));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/avatar/7")).size(), 1);
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/user/avatar/7")).first().header("Authorization"),
                 QByteArrayLiteral("Bearer tk-7"));

        UserManager::instance()->setVipStatus(true);
        QVERIFY(pill->isVipActive());
        QVERIFY(pill->isGlowRunning());
        QCOMPARE(pill->toolTip(), I18n::instance()->tr(QStringLiteral("vipPillTooltipActive")));

        // A name the label cuts has the whole of it, as text, in the tool tip.
        const QString longName = QStringLiteral("<i>%1</i>").arg(QStringLiteral("很长的昵称").repeated(12));
        // The name is 67 characters long: 5 repeated 12 times plus 7 for the tags. That is enough
        // to make the label end in an ellipsis.
        UserManager::instance()->applyUserInfo({{QStringLiteral("id"), 7}, {QStringLiteral("nickname"), longName}});
        QTRY_VERIFY(nick->text().endsWith(QChar(0x2026)));
        // Qt tool tips interpret markup, so the name must be escaped there: "<i>" has to appear as
        // "&lt;i&gt;" to be read as text.
        QVERIFY(nick->toolTip().contains(longName.toHtmlEscaped()));

        // An empty nickname falls back to "User", and the tool tip left by the long name must go
        // with it.
        UserManager::instance()->applyUserInfo({{QStringLiteral("id"), 7}, {QStringLiteral("nickname"), QString()}});
        QTRY_COMPARE(nick->text(), QStringLiteral("User"));
        QVERIFY(nick->toolTip().isEmpty());

        UserManager::instance()->logout();
        QVERIFY(!pill->isVisible());
        // The glow's pulse ends with the session.
        QVERIFY(!pill->isGlowRunning());
        QCOMPARE(nick->text(), I18n::instance()->tr(QStringLiteral("goToLogin")));
        QVERIFY(nick->toolTip().isEmpty());
        QCOMPARE(avatarCentre(avatar), placeholder);
    }

    // An avatar answered after the account changed never shows. The accounts
    // are ones no other test signs in, so a request of an earlier test that
    // the service reads late is not counted here.
    void lateAvatarOfPreviousAccountIsDropped()
    {
        // The delays make the replies arrive in the wrong order: green for 19 after 50 ms, red for
        // 17 only after 300 ms. A bar that still accepted the old reply would end up red.
        m_service.on("GET", QStringLiteral("/api/user/avatar/17"),
                     FakeResponse::bytes(pngOf(Qt::red), QByteArrayLiteral("image/png")).delay(300));
        m_service.on("GET", QStringLiteral("/api/user/avatar/19"),
                     FakeResponse::bytes(pngOf(Qt::green), QByteArrayLiteral("image/png")).delay(50));
        Host host;
        auto* avatar = host.child<QWidget>(QStringLiteral("tbAvatarWidget"))->findChildren<QLabel*>().first();
        const QColor placeholder = avatarCentre(avatar);
        signIn(17, QStringLiteral("seven"));
        // The sign-out must hit a request already under way, so the test first waits until the
        // service has seen it.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/avatar/17")).size(), 1);
        UserManager::instance()->logout();
        QCOMPARE(avatarCentre(avatar), placeholder);
        signIn(19, QStringLiteral("nine"));
        QTRY_COMPARE(avatarCentre(avatar), QColor(Qt::green));
        // Green alone proves little while the slow reply is outstanding. Once nothing is in
        // flight, one more pass of the event loop delivers what is already queued, and the colour
        // is checked again.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(0);
        QCOMPARE(avatarCentre(avatar), QColor(Qt::green));
    }

    // An avatar body over 1 MiB keeps the placeholder; a picture far larger
    // than the 28 pixels it is shown at is read at that size.
    void avatarIsBoundedAndReadAtItsShownSize_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shows");
        // The body starts with a complete red picture and exceeds the limit by exactly that
        // picture's length, so showing it in spite of its size would turn the centre red.
        QTest::newRow("body over 1 MiB") << pngOf(Qt::red) + QByteArray(1024 * 1024, '\0') << false;
        QTest::newRow("far larger than shown") << TestPictures::largeJpeg(Qt::red) << true;
    }

    void avatarIsBoundedAndReadAtItsShownSize()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shows);
        // Not used again by name, but it has to be a named object: a temporary would be destroyed
        // at the end of this line instead of at the end of the test.
        const TestPictures::DecodeLimit limit;
        FakeResponse response = FakeResponse::bytes(body, "image/jpeg");
        if (!shows)
            response.stallAfter(body.size() - 1); // only the client can end it
        m_service.on("GET", QStringLiteral("/api/user/avatar/7"), response);
        Host host;
        auto* avatar = host.child<QWidget>(QStringLiteral("tbAvatarWidget"))->findChildren<QLabel*>().first();
        const QColor placeholder = avatarCentre(avatar);
        signIn(7, QStringLiteral("seven"));
        if (shows) {
            // JPEG is lossy, so a small deviation is allowed: red from 248 to 255, green from 0 to
            // 7.
            QTRY_VERIFY(qAbs(avatarCentre(avatar).red() - 255) < 8 && avatarCentre(avatar).green() < 8);
        } else {
            // The in-flight count is also 0 before the request arrives, so the next check means
            // something only after this wait.
            QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/api/user/avatar/7")).size(), 1);
            // Given up on at once, well before the 5 s transfer time-out would end it.
            QTRY_COMPARE_WITH_TIMEOUT(m_service.inFlight(), 0, 2500);
            QCOMPARE(avatarCentre(avatar), placeholder);
        }
    }

    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown"); // empty: hidden
        QTest::newRow("negative") << -5 << QString();
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("one") << 1 << QStringLiteral("1");
        QTest::newRow("99") << 99 << QStringLiteral("99");
        QTest::newRow("100") << 100 << QStringLiteral("99+");
        QTest::newRow("12345") << 12345 << QStringLiteral("99+");
    }

    void badge()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        auto* badge = host.child<QLabel>(QStringLiteral("tbNotifyBadge"));
        // The badge is a direct child of the bell button, so its geometry further down is in the
        // bell's coordinates.
        auto* bell = qobject_cast<QPushButton*>(badge->parentWidget());
        QVERIFY(bell->toolTip().isEmpty());
        // Starting from 3 shows the badge first, so the zero and negative rows test that it gets
        // hidden. No row uses 3, which makes the next call a real change each time.
        host.bar->setUnreadCount(3);
        host.bar->setUnreadCount(count);
        // Negative counts are stored as 0, while large ones are kept whole: 12345 stays 12345 here
        // and in the tool tip, and only the badge text is cut to "99+".
        QCOMPARE(host.bar->unreadCount(), qMax(0, count));
        QCOMPARE(bell->toolTip(),
                 I18n::instance()->tr(QStringLiteral("notificationsTooltip")).arg(qMax(0, count)));
        QCOMPARE(badge->isVisible(), !shown.isEmpty());
        if (shown.isEmpty())
            return;
        QCOMPARE(badge->text(), shown);
        QCOMPARE(badge->height(), 16);
        QVERIFY(badge->width() >= 16);
        // QRect's right edge is left + width - 1, so this means flush with the bell's top right
        // corner, without a gap.
        QCOMPARE(badge->geometry().topRight(), QPoint(bell->width() - 1, 0));
        // The same count again changes nothing, not even the tool tip.
        bell->setToolTip(QStringLiteral("x"));
        host.bar->setUnreadCount(count);
        QCOMPARE(bell->toolTip(), QStringLiteral("x"));
    }

    void search()
    {
        Host host;
        QSignalSpy spy(host.bar, &TitleBar::searchRequested);
        auto* edit = host.child<QLineEdit>(QStringLiteral("tbSearchInner"));
        // Spaces alone count as an empty search and emit nothing.
        edit->setText(QStringLiteral("   "));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(spy.count(), 0);
        edit->setText(QStringLiteral("  周杰伦 晴天 "));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        // The signal carries the text without its outer spaces but with the inner one, and the
        // field keeps what was typed.
        QCOMPARE(spy.first().first().toString(), QStringLiteral("周杰伦 晴天"));
        QCOMPARE(edit->text(), QStringLiteral("  周杰伦 晴天 "));
    }

    // A double-click in the search field selects text there and keeps the
    // window as it is; one on the bar's empty part toggles maximisation.
    void doubleClick()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        const QSize size = host.window.size();
        auto* edit = host.child<QLineEdit>(QStringLiteral("tbSearchInner"));
        edit->setText(QStringLiteral("hello world"));
        // Aimed near the left end, where the text begins, so that there is a word under the
        // pointer to select.
        QTest::mouseDClick(edit, Qt::LeftButton, {}, QPoint(8, edit->height() / 2));
        QVERIFY(!host.window.isMaximized());
        QCOMPARE(host.window.size(), size);
        QVERIFY(edit->hasSelectedText());

        auto* settings = host.bar->findChildren<QPushButton*>(QStringLiteral("tbIconBtn")).last();
        // The button has to keep the double-click to itself; passed on to the bar, it would
        // maximise the window.
        QTest::mouseDClick(settings, Qt::LeftButton);
        QVERIFY(!host.window.isMaximized());

        const QPoint empty(host.bar->width() / 2 + 100, 4);
        // With the bar 1000 pixels wide the point is (600, 4). If a layout change ever puts a
        // widget there, the test stops here instead of failing puzzlingly at the maximising.
        QCOMPARE(host.bar->childAt(empty), nullptr);
        QTest::mouseDClick(host.bar, Qt::LeftButton, {}, empty);
        // The window system may carry out the change of state later, so it is polled for.
        QTRY_VERIFY(host.window.isMaximized());
        QTest::mouseDClick(host.bar, Qt::LeftButton, {}, empty);
        QTRY_VERIFY(!host.window.isMaximized());
    }

    // Dragging an empty part of the bar moves the window; a press on a
    // button or the search wrap does not.
    void dragMovesWindow()
    {
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        const QPoint start = host.window.pos();
        const QPoint empty(host.bar->width() / 2 + 100, 4);
        // Global positions are taken from where the widgets were before the
        // drag, as a real mouse reports them.
        const QPoint barOrigin = host.bar->mapToGlobal(QPoint(0, 0));
        auto* wrap = host.child<QWidget>(QStringLiteral("tbSearchWrap"));
        const QPoint wrapOffset = wrap->mapTo(host.bar, QPoint(0, 0));
        // Builds the events by hand so that global positions stay independent of where the window
        // has moved meanwhile. A target other than the bar is taken to be the search wrap, so a
        // further widget would need its own offset.
        const auto send = [&](QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
            const QPoint global = target == host.bar ? barOrigin + local : barOrigin + wrapOffset + local;
            // A move event names no button as its cause; the buttons held down are passed
            // separately.
            QMouseEvent event(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        send(host.bar, QEvent::MouseButtonPress, empty, Qt::LeftButton);
        send(host.bar, QEvent::MouseMove, empty + QPoint(30, 20), Qt::LeftButton);
        // Both moves are measured from the press point, so the window ends at (60, 40) from its
        // start, not at the sum (90, 60).
        send(host.bar, QEvent::MouseMove, empty + QPoint(60, 40), Qt::LeftButton);
        send(host.bar, QEvent::MouseButtonRelease, empty + QPoint(60, 40), Qt::NoButton);
        QTRY_COMPARE(host.window.pos(), start + QPoint(60, 40));

        // After the release, moving the mouse moves nothing.
        send(host.bar, QEvent::MouseMove, empty + QPoint(90, 90), Qt::NoButton);
        QCOMPARE(host.window.pos(), start + QPoint(60, 40));

        // The move that follows covers 36 pixels each way, yet the window must stay put. The press
        // gives the focus to the field inside the wrap instead.
        send(wrap, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton);
        send(wrap, QEvent::MouseMove, QPoint(40, 40), Qt::LeftButton);
        send(wrap, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::NoButton);
        QCOMPARE(host.window.pos(), start + QPoint(60, 40));
        QVERIFY(host.child<QLineEdit>(QStringLiteral("tbSearchInner"))->hasFocus()
                || QApplication::focusWidget() == host.child<QLineEdit>(QStringLiteral("tbSearchInner")));
    }

    void clicks()
    {
        // The pill is hidden while signed out, so it could not be clicked without this. The
        // sign-in also precedes the Host, so the bar meets a session already under way.
        signIn(3, QStringLiteral("c"));
        Host host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy avatar(host.bar, &TitleBar::avatarClicked);
        QSignalSpy vip(host.bar, &TitleBar::vipClicked);
        QSignalSpy back(host.bar, &TitleBar::backRequested);
        // A click on the nickname counts as one on the avatar and emits the same signal.
        QTest::mouseClick(host.child<QLabel>(QStringLiteral("tbNickname")), Qt::LeftButton);
        QCOMPARE(avatar.count(), 1);
        QTest::mouseClick(host.bar->findChild<VipPillButton*>(), Qt::LeftButton);
        QCOMPARE(vip.count(), 1);
        auto* backBtn = host.child<QPushButton>(QStringLiteral("tbBackBtn"));
        QTest::mouseClick(backBtn, Qt::LeftButton);
        // The back button starts out disabled and swallows the click; after enabling it, the same
        // click emits once.
        QCOMPARE(back.count(), 0);
        host.bar->setBackEnabled(true);
        QTest::mouseClick(backBtn, Qt::LeftButton);
        QCOMPARE(back.count(), 1);
        // No init() follows the last test function, so this one signs out itself.
        UserManager::instance()->logout();
    }
};

QTEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"

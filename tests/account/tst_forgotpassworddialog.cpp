/*
 * Exercises the dialog that fetches a password reset address from the service and opens it in the
 * browser. Each test presses the dialog's real buttons, while a fake service supplies the replies
 * and a recorder collects the addresses that would have been opened. Both live for the whole run
 * and are emptied in init(), so the counts belong to one test. The dialog's parts are found by
 * object name, and the results are read from its message line, button state and height.
 */
#include "account/ForgotPasswordDialog.h"
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "support/BrowserUrlRecorder.h"
#include "support/FakeMusicService.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

QString uiText(const char* key)
{
    return I18n::instance()->tr(QLatin1String(key));
}

// Found by object name, so a rename in the dialog makes this null and the callers' first use of it
// fails. The same goes for resetButton().
QLabel* message(const ForgotPasswordDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("resetMessage"));
}

QPushButton* resetButton(const ForgotPasswordDialog& dialog)
{
    return dialog.findChild<QPushButton*>(QStringLiteral("dialogBtn"));
}

FakeResponse resetUrl(const QString& url)
{
    return FakeResponse::ok(QJsonObject{{QStringLiteral("url"), url}});
}

} // namespace

class TestForgotPasswordDialog : public QObject
{
    Q_OBJECT

private:
    FakeMusicService m_service;
    // A child of the test object, which deletes it; one recorder serves all tests.
    BrowserUrlRecorder* m_browser = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
        m_browser = new BrowserUrlRecorder(this);
    }

    void init()
    {
        m_service.reset();
        m_browser->urls.clear();
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The program's texts are looked up while the table is built, so the language must not
        // change between here and the comparison.
        QTest::addColumn<QString>("text"); // a key of the program's texts, or the service's own text
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("opened");

        QTest::newRow("https") << QByteArray("{\"success\":true,\"data\":{\"url\":\"https://example.invalid/reset\"}}")
                               << uiText("passwordResetOpened") << "#7d9ca4" << true;
        // A successful reply is no guarantee of a web address: this row and the next expect the
        // failure text and an unopened browser.
        QTest::newRow("file") << QByteArray("{\"success\":true,\"data\":{\"url\":\"file:///home/u/.ssh/id_rsa\"}}")
                              << uiText("openBrowserFailed") << "#91b9ea" << false;
        QTest::newRow("javascript") << QByteArray("{\"success\":true,\"data\":{\"url\":\"javascript:alert(1)\"}}")
                                    << uiText("openBrowserFailed") << "#91b9ea" << false;
        // The tags must appear as typed characters, which the check for the plain text format
        // secures.
        QTest::newRow("service text") << QByteArray("{\"success\":false,\"message\":\"<a href='x'>重置关闭</a>\"}")
                                      << "<a href='x'>重置关闭</a>" << "#91b9ea" << false;
        QTest::newRow("no address") << QByteArray("{\"success\":true,\"data\":{}}") << uiText("passwordResetUrlFailed")
                                    << "#91b9ea" << false;
    }

    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        QFETCH(bool, opened);
        m_service.on("POST", QStringLiteral("/api/user/sso/password-reset-url"),
                     FakeResponse::text(reply, 200, QByteArrayLiteral("application/json")));
        ForgotPasswordDialog dialog;
        dialog.show();
        QTest::mouseClick(resetButton(dialog), Qt::LeftButton);
        QTRY_COMPARE(message(dialog)->text(), text);
        QCOMPARE(message(dialog)->textFormat(), Qt::PlainText);
        QVERIFY(message(dialog)->isVisibleTo(&dialog));
        // The colour tells success from failure; it is looked for in the style sheet, so the other
        // style rules may change freely.
        QVERIFY(message(dialog)->styleSheet().contains(colour));
        // Whatever the reply was, the button must be usable again with its first text, so that the
        // user can try once more.
        QVERIFY(resetButton(dialog)->isEnabled());
        QCOMPARE(resetButton(dialog)->text(), uiText("openVeskAuthForgotPassword"));
        QCOMPARE(m_browser->urls.size(), opened ? 1 : 0);
        QVERIFY(dialog.isVisible()); // the dialog stays open in every case
    }

    void newPressHidesTheOldMessageAndHeightFollows()
    {
        // Twelve repeats are long enough to wrap over several lines and make the dialog clearly
        // taller.
        const QString longText = QStringLiteral("暂时无法获取重置地址，请稍后再试。").repeated(12);
        QPointer<FakeExchange> held;
        m_service.on("POST", QStringLiteral("/api/user/sso/password-reset-url"), [&held, this, longText](FakeExchange* ex) {
            // The request being handled is already in the log, so the size is 1 for the first
            // press, which is refused with the long text. Later ones are held.
            if (m_service.requestsTo(QStringLiteral("/api/user/sso/password-reset-url")).size() == 1)
                ex->respond(FakeResponse::fail(200, longText));
            else
                held = ex;
        });
        ForgotPasswordDialog dialog;
        dialog.show();
        // Taken while no message is shown; the dialog must return to exactly this height later.
        const int restingHeight = dialog.height();
        QCOMPARE(dialog.width(), ForgotPasswordDialog::kWidth);

        QTest::mouseClick(resetButton(dialog), Qt::LeftButton);
        QVERIFY(!resetButton(dialog)->isEnabled());
        QCOMPARE(resetButton(dialog)->text(), uiText("loadingShort"));
        QTRY_COMPARE(message(dialog)->text(), longText);
        QCOMPARE(dialog.width(), ForgotPasswordDialog::kWidth);
        // More than 40 pixels of growth means that the wrapped lines got room of their own, while
        // the width stays fixed.
        QVERIFY2(dialog.height() > restingHeight + 40, qPrintable(QStringLiteral("%1 vs %2").arg(dialog.height()).arg(restingHeight)));

        QTest::mouseClick(resetButton(dialog), Qt::LeftButton);
        // The second reply is still held here, so the old message must vanish on the press itself
        // and not when an answer arrives.
        QVERIFY(message(dialog)->text().isEmpty());
        QVERIFY(!message(dialog)->isVisibleTo(&dialog));
        QCOMPARE(dialog.height(), restingHeight);
        QTRY_VERIFY(held);
        held->respond(resetUrl(QStringLiteral("https://example.invalid/reset")));
        QTRY_COMPARE(message(dialog)->text(), uiText("passwordResetOpened"));
        QCOMPARE(m_browser->urls, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/reset"))});
    }

    void backAndCloseReject_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("back") << "dialogLinkBtn";
        QTest::newRow("close") << "dialogCloseBtn";
    }

    void backAndCloseReject()
    {
        QFETCH(QString, button);
        ForgotPasswordDialog dialog;
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
        // Both buttons must end in the same result; a dialog that was merely hidden wouldn't send
        // rejected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        // Leaving the dialog without pressing the main button must not contact the service.
        QCOMPARE(m_service.requestCount(), 0);
    }
};

QTEST_MAIN(TestForgotPasswordDialog)
#include "tst_forgotpassworddialog.moc"

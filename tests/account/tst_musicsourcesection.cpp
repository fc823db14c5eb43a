/*
 * Drives the music source part of a settings page with real key and mouse events, while local
 * fakes answer for the candidate music service and for GitHub. A test first sets the fake answers
 * and the global state, then builds a Page, acts on its widgets and waits for the verifier to go
 * idle. It then compares the widgets with the API base, the stored setting, the login state and
 * the toasts. Those are shared by the whole process, so init() puts them back before each test and
 * each data row.
 */
#include "account/AccountSection.h"
#include "account/GeneralSettingsCard.h"
#include "account/MusicSourceSection.h"
#include "account/MusicSourceVerifier.h"
#include "account/SettingsPage.h"
#include "app/ApiBase.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "shell/Toast.h"
#include "support/FakeGithub.h"
#include "support/FakeMusicService.h"
#include "support/FakeSourceRepository.h"
#include "support/TestTlsAuthority.h"
#include "support/ToastRecorder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

// Looks the string up at the moment of the call, so an expected text follows the language in force
// then. After a language switch the same key gives the new wording.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// Replaces the field's content through key events, so the widget sees an edit by a user rather
// than a setText() call. The field may already hold the current address; without the selection and
// the Backspace the new text would be mixed into it.
void typeInto(QLineEdit* field, const QString& value)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, value);
}

} // namespace

class TestMusicSourceSection : public QObject
{
    Q_OBJECT

private:
    // Both fakes live as long as the test object and start listening once, in initTestCase().
    // Request counts are compared as absolute numbers, which is why init() resets both.
    FakeMusicService m_candidate;
    FakeGithub m_github;

    // One settings page whose music source talks to the fake GitHub.
    struct Page
    {
        SettingsPage page{nullptr};
        // The verifier belongs to the page's section, so it can be set up only after the page is
        // constructed. Hosts and timing are in place before the page is shown and before a test
        // can start a request.
        explicit Page(const OutsideHosts& hosts, MusicSourceVerifier::Timing timing = {})
        {
            verifier()->setHosts(hosts);
            verifier()->setTiming(timing);
            page.resize(900, 700);
            page.show();
        }
        MusicSourceSection* source() const { return page.musicSourceSection(); }
        MusicSourceVerifier* verifier() const { return source()->verifier(); }
        AccountSection* account() const { return page.accountSection(); }
        // Returns true at once when nothing is running. Otherwise it waits up to 10 seconds for
        // one busyChanged and checks the state again, so a time-out gives false. It can't be used
        // for a scheduled check that has yet to start, because the verifier is still idle then.
        bool waitIdle() const
        {
            QSignalSpy busy(verifier(), &MusicSourceVerifier::busyChanged);
            return !verifier()->isBusy() || (busy.wait(10000) && !verifier()->isBusy());
        }
    };

    QString candidate() const { return m_candidate.baseUrl().toString(); }

    // Sets both the address in use and the stored one, the same pair a passed verification leaves
    // behind. Call it before building a Page, which shows the address in use from the start.
    void useCandidate()
    {
        Theme::setApiBase(candidate());
        QSettings().setValue(QLatin1String(MusicSourceVerifier::kSettingsKey), candidate());
    }

    // Sums the requests seen by both fakes, so a result of 0 shows that neither was contacted.
    int outsideRequests() { return m_candidate.requestCount() + m_github.service().requestCount(); }

private Q_SLOTS:
    // QSettings() derives its storage place from the organization and application names, so they
    // are set before init() first touches the settings.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QString error;
        QVERIFY2(TestTlsAuthority::ensure(&error), qPrintable(error));
        QVERIFY(m_candidate.listen());
        QVERIFY(m_github.listen());
    }

    // Fixes the language as well: languageSwitchWhileVerifying() waits for a change to English,
    // which would prove nothing if a run already began in English.
    void init()
    {
        m_candidate.reset();
        m_github.service().reset();
        QSettings().clear();
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::setApiBase(Theme::defaultApiBase());
        UserManager::instance()->logout();
    }

    void passingANewAddressSwitchesAndSignsOut()
    {
        FakeSourceRepository::serve(m_candidate, m_github);
        // Registered after serve(), so this answer takes the place of the manifest set there. The
        // 150 ms delay keeps the verification open while the busy state of the widgets is checked.
        m_candidate.on("GET", "/api/music/source",
                       FakeResponse::json(FakeSourceRepository::manifest(FakeSourceRepository::repositoryUrl(m_github)))
                           .delay(150));
        // Signed in before the switch, so that the sign-out it causes can be seen.
        UserManager::instance()->setLoginInfo("tok", {}, QString());
        ToastRecorder toasts;
        Page p(m_github.hosts());
        MusicSourceSection* source = p.source();
        QCOMPARE(source->statusLine()->text(), text("musicSourceDefault"));
        QVERIFY(!source->resetButton()->isEnabled());
        QVERIFY(p.account()->signedInRow()->isVisible());

        // The extra slash is typed on purpose. The address that is applied, stored and shown must
        // come out without it, equal to candidate().
        typeInto(source->addressField(), candidate() + "/");
        QTest::mouseClick(source->verifyButton(), Qt::LeftButton);
        // Busy: nothing can be changed or started until the answer.
        QVERIFY(!source->addressField()->isEnabled());
        QVERIFY(!source->verifyButton()->isEnabled());
        QVERIFY(!source->resetButton()->isEnabled());
        QCOMPARE(source->verifyButton()->text(), text("musicSourceVerifying"));
        QCOMPARE(source->statusLine()->text(), text("musicSourceVerifying"));

        QVERIFY(p.waitIdle());
        QCOMPARE(Theme::apiBase(), candidate());
        QCOMPARE(QSettings().value(MusicSourceVerifier::kSettingsKey).toString(), candidate());
        QCOMPARE(source->statusLine()->text(), text("musicSourceCurrent").arg(candidate()));
        QCOMPARE(source->addressField()->text(), candidate());
        QVERIFY(source->addressField()->isEnabled());
        QCOMPARE(source->verifyButton()->text(), text("musicSourceVerify"));
        QVERIFY(source->resetButton()->isEnabled());
        QCOMPARE(toasts.texts(), QStringList{text("musicSourceSwitched")});
        QCOMPARE(toasts.shown().first().type, int(Toast::Info));
        QCOMPARE(toasts.shown().first().durationMs, MusicSourceSection::kSwitchedToastMs);
        // The address changed: the session is gone and the section says so.
        QVERIFY(!UserManager::instance()->isLoggedIn());
        QVERIFY(p.account()->signedOutRow()->isVisible());
        QVERIFY(!p.account()->signedInRow()->isVisible());

        // Verifying the address in use passes without signing out.
        UserManager::instance()->setLoginInfo("tok2", {}, QString());
        // The field already holds the address in use, so the pass changes nothing and the new
        // session must survive it.
        QTest::mouseClick(source->verifyButton(), Qt::LeftButton);
        QVERIFY(p.waitIdle());
        QCOMPARE(source->statusLine()->text(), text("musicSourceCurrent").arg(candidate()));
        QVERIFY(UserManager::instance()->isLoggedIn());
        QVERIFY(p.account()->signedInRow()->isVisible());
    }

    void twoQuickClicksSendOneManifestRequest()
    {
        FakeSourceRepository::serve(m_candidate, m_github);
        Page p(m_github.hosts());
        typeInto(p.source()->addressField(), candidate());
        QTest::mouseClick(p.source()->verifyButton(), Qt::LeftButton);
        // The first click disables the button, so this one must not start a second run.
        QTest::mouseClick(p.source()->verifyButton(), Qt::LeftButton);
        QVERIFY(p.waitIdle());
        QCOMPARE(m_candidate.requestsTo("/api/music/source").size(), 1);
        // One request for the repository record and one for its file tree. A second run would have
        // raised this count too.
        QCOMPARE(m_github.service().requestCount(), 2);
        QCOMPARE(Theme::apiBase(), candidate());
    }

    // The "sent" column tells whether an address gets past the local check and so costs one
    // manifest request. "candidate" is replaced by the fake's address in the test body, since that
    // comes from the running server.
    void rejectedOrFailedAddressKeepsTheSource_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("statusKey");
        QTest::newRow("plain http elsewhere") << "http://music.example.org" << false << "musicSourceInvalid";
        QTest::newRow("with a query") << "https://music.example.org/?x=1" << false << "musicSourceInvalid";
        QTest::newRow("manifest missing") << "candidate" << true << "musicSourceFailed";
    }

    void rejectedOrFailedAddressKeepsTheSource()
    {
        QFETCH(QString, address);
        QFETCH(bool, sent);
        QFETCH(QString, statusKey);
        m_candidate.on("GET", "/api/music/source", FakeResponse::fail(404, "none"));
        UserManager::instance()->setLoginInfo("tok", {}, QString());
        ToastRecorder toasts;
        Page p(m_github.hosts());
        typeInto(p.source()->addressField(), address == "candidate" ? candidate() : address);
        QTest::mouseClick(p.source()->verifyButton(), Qt::LeftButton);
        // For an address rejected locally the verifier never turns busy, so this returns at once.
        QVERIFY(p.waitIdle());
        QCOMPARE(p.source()->statusLine()->text(), text(qPrintable(statusKey)));
        QCOMPARE(m_candidate.requestCount(), sent ? 1 : 0);
        // The manifest comes first in the chain; when it fails, GitHub is not asked.
        QCOMPARE(m_github.service().requestCount(), 0);
        QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
        QVERIFY(UserManager::instance()->isLoggedIn());
        QCOMPARE(toasts.count(), 0);
        // The typed text stays for another try.
        QVERIFY(p.source()->addressField()->isEnabled());
        QVERIFY(p.source()->verifyButton()->isEnabled());
        QCOMPARE(p.source()->addressField()->text(), address == "candidate" ? candidate() : address);
    }

    void resetReturnsToTheDefaultWithoutARequest()
    {
        useCandidate();
        UserManager::instance()->setLoginInfo("tok", {}, QString());
        ToastRecorder toasts;
        Page p(m_github.hosts());
        QCOMPARE(p.source()->addressField()->text(), candidate());
        QCOMPARE(p.source()->statusLine()->text(), text("musicSourceCurrent").arg(candidate()));
        QVERIFY(p.source()->resetButton()->isEnabled());

        // The reset takes effect within the click, so the checks follow without a wait. The stored
        // key is removed, not overwritten with the default address.
        QTest::mouseClick(p.source()->resetButton(), Qt::LeftButton);
        QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
        QVERIFY(!QSettings().contains(MusicSourceVerifier::kSettingsKey));
        QCOMPARE(p.source()->addressField()->text(), Theme::defaultApiBase());
        QCOMPARE(p.source()->statusLine()->text(), text("musicSourceDefault"));
        QVERIFY(!p.source()->resetButton()->isEnabled());
        QCOMPARE(toasts.texts(), QStringList{text("musicSourceSwitched")});
        QVERIFY(p.account()->signedOutRow()->isVisible());
        QCOMPARE(outsideRequests(), 0);
    }

    // Three outcomes: "passed" keeps the address and says so, "reverted" goes back to the default,
    // and "kept" leaves all as it was because the check could not be decided.
    void backgroundCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("passes") << "" << "passed";
        QTest::newRow("tree of 49 files") << "tree 49" << "reverted";
        QTest::newRow("GitHub rate limit") << "repo 429" << "kept";
    }

    void backgroundCheck()
    {
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        const QString repository = FakeSourceRepository::repositoryUrl(m_github);
        // 50 files are enough and 49 are one too few, so the two trees lie on either side of the
        // limit.
        FakeSourceRepository::serve(m_candidate, m_github, FakeSourceRepository::manifest(repository),
                                    FakeSourceRepository::record(repository),
                                    FakeSourceRepository::tree(answer == "tree 49" ? 49 : 50));
        if (answer == "repo 429")
            m_github.service().on("GET", "/repos/vesk/VezoRivev", FakeResponse::fail(429, "slow down"));
        useCandidate();
        UserManager::instance()->setLoginInfo("tok", {}, QString());
        ToastRecorder toasts;
        MusicSourceVerifier::Timing timing;
        // Brings the first check forward to 10 ms so the test need not wait for the normal delay.
        timing.firstCheckMs = 10;
        Page p(m_github.hosts(), timing);
        QSignalSpy busy(p.verifier(), &MusicSourceVerifier::busyChanged);
        p.page.scheduleMusicSourceComplianceCheck(true);
        // Two changes are one full run: busy on, then busy off. The spy is created before
        // scheduling so that neither is lost.
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 10000);

        MusicSourceSection* source = p.source();
        if (outcome == "reverted") {
            QCOMPARE(Theme::apiBase(), Theme::defaultApiBase());
            QCOMPARE(source->statusLine()->text(), text("musicSourceDefault"));
            QCOMPARE(source->addressField()->text(), Theme::defaultApiBase());
            QCOMPARE(toasts.texts(), QStringList{text("musicSourceComplianceFailed")});
            QCOMPARE(toasts.shown().first().type, int(Toast::Error));
            QCOMPARE(toasts.shown().first().durationMs, MusicSourceSection::kComplianceToastMs);
            QVERIFY(p.account()->signedOutRow()->isVisible());
            return;
        }
        QCOMPARE(Theme::apiBase(), candidate());
        QCOMPARE(toasts.count(), 0);
        QVERIFY(p.account()->signedInRow()->isVisible());
        // A check that could not be decided shows the ordinary "current" line; only a pass gets
        // the line that mentions compliance.
        QCOMPARE(source->statusLine()->text(), outcome == "passed"
                                                   ? text("musicSourceCompliancePassed").arg(candidate())
                                                   : text("musicSourceCurrent").arg(candidate()));
    }

    void languageSwitchWhileVerifying()
    {
        FakeSourceRepository::serve(m_candidate, m_github);
        QPointer<FakeExchange> pending;
        // Keeps the exchange open without an answer, so the verification stays busy for as long as
        // the test needs. QPointer turns null if the exchange is deleted first.
        m_candidate.on("GET", "/api/music/source", [&pending](FakeExchange* ex) { pending = ex; });
        Page p(m_github.hosts());
        typeInto(p.source()->addressField(), candidate());
        QTest::mouseClick(p.source()->verifyButton(), Qt::LeftButton);
        QTRY_VERIFY(pending);

        QComboBox* combo = p.page.generalCard()->languageCombo();
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        // Picks row 2, English, in the open popup and confirms it with Return, which is the path
        // of a user's choice. Setting the combo box index from code would not emit its activated
        // signal.
        combo->view()->setCurrentIndex(combo->model()->index(2, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QTRY_COMPARE(I18n::instance()->language(), I18n::EnUS);
        QCOMPARE(p.source()->verifyButton()->text(), text("musicSourceVerifying"));
        QCOMPARE(p.source()->statusLine()->text(), text("musicSourceVerifying"));
        QVERIFY(!p.source()->verifyButton()->isEnabled());

        // Answers the held request. The rest of the chain then runs, and the final texts must
        // appear in the new language.
        pending->respond(FakeResponse::json(FakeSourceRepository::manifest(FakeSourceRepository::repositoryUrl(m_github))));
        QVERIFY(p.waitIdle());
        QCOMPARE(p.source()->verifyButton()->text(), text("musicSourceVerify"));
        QCOMPARE(p.source()->statusLine()->text(), text("musicSourceCurrent").arg(candidate()));
    }

    void backgroundPassLeavesTheFieldBeingEdited()
    {
        FakeSourceRepository::serve(m_candidate, m_github);
        useCandidate();
        MusicSourceVerifier::Timing timing;
        timing.firstCheckMs = 10;
        Page p(m_github.hosts(), timing);
        // A widget has keyboard focus only while its window is active, so the hasFocus() checks
        // depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&p.page));
        typeInto(p.source()->addressField(), "music.example");
        QVERIFY(p.source()->addressField()->hasFocus());
        QSignalSpy busy(p.verifier(), &MusicSourceVerifier::busyChanged);
        p.page.scheduleMusicSourceComplianceCheck(true);
        QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, 10000);
        QCOMPARE(p.source()->statusLine()->text(), text("musicSourceCompliancePassed").arg(candidate()));
        // The pass updates the status line, but the half-typed text and the focus stay with the
        // user.
        QCOMPARE(p.source()->addressField()->text(), QStringLiteral("music.example"));
        QVERIFY(p.source()->addressField()->hasFocus());
    }
};

// Creates a full QApplication, which the widgets need. The .moc include below is required because
// a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestMusicSourceSection)
#include "tst_musicsourcesection.moc"

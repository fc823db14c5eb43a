#include "account/UpdateChecker.h"
#include "account/UpdateDialog.h"
#include "app/ApiBase.h"
#include "i18n/I18n.h"
#include "shell/DefaultPlayerPrompt.h"
#include "shell/UpdateCheckFlow.h"
#include "shell/UpdateCheckFlowTestAccess.h"
#include "support/FakeMusicService.h"
#include "support/FakeUpdateRoutes.h"
#include "support/TestFiles.h"

#include <QJsonObject>
#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <memory>

// The window's two background duties: the offer to become the default
// player (with the desktop's real xdg-mime in this test's own XDG folders)
// and the update check with its dialog.
class TestWindowPrompts : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    static QString mimeDefault(const QString& type)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    static void setSkip(bool skip)
    {
        QSettings().setValue(QLatin1String(DefaultPlayerPrompt::kSkipKey), skip);
    }
    static bool skipStored() { return QSettings().value(QLatin1String(DefaultPlayerPrompt::kSkipKey)).toBool(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        m_service.reset();
        QSettings().remove(QLatin1String(DefaultPlayerPrompt::kSkipKey));
    }

    void theOfferFollowsTheDesktopAndTheUsersAnswer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("xdg-mime is not installed");
        // This test's own XDG folders: another player is the default for MP3.
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(config.startsWith(qEnvironmentVariable("VZ_TEST_ROOT")) && !qEnvironmentVariable("VZ_TEST_ROOT").isEmpty());
        QVERIFY(TestFiles::write(config + QStringLiteral("/mimeapps.list"),
                                 "[Default Applications]\naudio/mpeg=other-player.desktop\n"));
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QVERIFY(QDir().mkpath(apps));
        QVERIFY(TestFiles::write(apps + QStringLiteral("/other-player.desktop"),
                                 "[Desktop Entry]\nType=Application\nName=Other\nExec=other %U\nMimeType=audio/mpeg;\n"));
        QVERIFY(TestFiles::write(apps + QStringLiteral("/vezorivev.desktop"),
                                 "[Desktop Entry]\nType=Application\nName=VezoRivev\nExec=vezorivev %U\n"));
        QCOMPARE(mimeDefault(QStringLiteral("audio/mpeg")), QStringLiteral("other-player.desktop"));

        QWidget window;
        DefaultPlayerPrompt prompt(&window);
        QSignalSpy finished(&prompt, &DefaultPlayerPrompt::finished);
        bool accept = false;
        bool tick = false;
        int asked = 0;
        DefaultPlayerPrompt::Seams seams = prompt.seams(); // the real desktop queries
        seams.ask = [&](QWidget* parent, bool* dontAskAgain) {
            ++asked;
            [&] { QCOMPARE(parent, &window); }();
            *dontAskAgain = tick;
            return accept;
        };
        prompt.setSeams(seams);

        // Declined without the box: offered again next time. (The real
        // query runs xdg-mime once per type, which takes a while.)
        prompt.maybePromptDefaultMusicPlayer();
        QVERIFY(prompt.checkRunning());
        QVERIFY(finished.wait(90000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(asked, 1);
        QVERIFY(!skipStored());
        std::atomic<int> madeDefault{0};
        seams.isDefault = [] { return false; };
        seams.makeDefault = [&madeDefault] { ++madeDefault; };
        prompt.setSeams(seams);
        prompt.maybePromptDefaultMusicPlayer();
        QVERIFY(finished.wait(5000));
        QCOMPARE(asked, 2);

        // Accepted with the box: stored, and the desktop is told.
        accept = true;
        tick = true;
        prompt.maybePromptDefaultMusicPlayer();
        QVERIFY(finished.wait(5000));
        QCOMPARE(asked, 3);
        QVERIFY(skipStored());
        QTRY_COMPARE(madeDefault.load(), 1);

        // Never again: the desktop is not even asked.
        std::atomic<int> queries{0};
        seams.isDefault = [&queries] {
            ++queries;
            return false;
        };
        prompt.setSeams(seams);
        prompt.maybePromptDefaultMusicPlayer();
        QVERIFY(!prompt.checkRunning());
        QTest::qWait(0);
        QCOMPARE(queries.load(), 0);
        QCOMPARE(asked, 3);
    }

    void aSecondCallWhileTheQueryRunsDoesNothing()
    {
        QWidget window;
        DefaultPlayerPrompt prompt(&window);
        QSignalSpy finished(&prompt, &DefaultPlayerPrompt::finished);
        auto gate = std::make_shared<QSemaphore>();
        std::atomic<int> queries{0};
        int asked = 0;
        bool tick = true;
        DefaultPlayerPrompt::Seams seams;
        seams.isDefault = [gate, &queries] {
            ++queries;
            gate->acquire();
            return false;
        };
        seams.makeDefault = [] {};
        seams.ask = [&](QWidget*, bool* dontAskAgain) {
            ++asked;
            *dontAskAgain = tick;
            return false;
        };
        prompt.setSeams(seams);
        // Let a held query go even when a check below fails, so that no pool
        // thread stays blocked past the test.
        auto letGo = qScopeGuard([gate] { gate->release(2); });
        prompt.maybePromptDefaultMusicPlayer();
        prompt.maybePromptDefaultMusicPlayer();
        QTRY_COMPARE(queries.load(), 1);
        letGo.dismiss();
        gate->release(2);
        QVERIFY(finished.wait(5000));
        QCOMPARE(asked, 1);
        QCOMPARE(queries.load(), 1);
        // Declined with the box ticked: stored all the same.
        QVERIFY(skipStored());
    }

    void theUpdateCheck()
    {
        QWidget window;
        UpdateCheckFlow flow(QStringLiteral(VZ_APP_VERSION), &window);
        QSignalSpy toasts(&flow, &UpdateCheckFlow::toastRequested);
        UpdateCheckFlowTestAccess access(&flow);
        access.setPrepareChecker([](UpdateChecker* checker) {
            // The changelog hosts answer nothing here.
            OutsideHosts hosts;
            hosts.githubWeb = hosts.githubApi = hosts.githubRaw = hosts.cdn = hosts.aurWeb =
                QUrl(QStringLiteral("http://127.0.0.1:9"));
            checker->setHosts(hosts);
        });
        const auto versionRequests = [this] { return int(m_service.requestsTo(QStringLiteral("/version")).size()); };

        // The running version: only a manual check says so.
        FakeUpdateRoutes::install(m_service);
        flow.checkForUpdates(false);
        QTRY_COMPARE(versionRequests(), 1);
        flow.checkForUpdates(true);
        QTRY_COMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), I18n::instance()->tr(QStringLiteral("isLatest")));
        QCOMPARE(versionRequests(), 2);

        // A failed check says nothing, manual or not.
        m_service.on("GET", QStringLiteral("/version"), FakeResponse::text("down", 503));
        flow.checkForUpdates(true);
        QSignalSpy failed(flow.checker(), &UpdateChecker::checkFailed);
        QVERIFY(failed.wait(5000));
        QCOMPARE(versionRequests(), 3);
        QCOMPARE(toasts.count(), 1);

        // A newer version opens the dialog; a check while it is open does nothing.
        m_service.on("GET", QStringLiteral("/version"),
                     FakeResponse::json(QJsonObject{
                         {"pc", QJsonObject{{"pc_ver", QStringLiteral("2099.1.1")},
                                            {"linux", QStringLiteral("https://127.0.0.1/VezoRivev-{pc_ver}.AppImage")}}}}));
        int shown = 0;
        access.setShowDialog([&](UpdateDialog* dialog) {
            ++shown;
            dialog->show();
            QCOMPARE(flow.dialog(), dialog);
            UpdateChecker* running = flow.checker();
            flow.checkForUpdates(true);
            QCOMPARE(flow.checker(), running);
            dialog->close();
        });
        flow.checkForUpdates(true);
        QTRY_COMPARE(shown, 1);
        QTRY_VERIFY(!flow.dialog());
        QCOMPARE(toasts.count(), 1);
        // Closed: checks run again.
        flow.checkForUpdates(true);
        QTRY_COMPARE(shown, 2);
    }
};

QTEST_MAIN(TestWindowPrompts)
#include "tst_windowprompts.moc"

/*
 * Sets up the process for window tests and builds main windows whose music source check stays off
 * the network. The set-up touches state shared by the whole process: the database, the service
 * address and the saved settings. Each window is then quietened separately, because the verifier
 * belongs to its own settings page.
 */
#include "support/TestWindow.h"

#include "account/MusicSourceSection.h"
#include "account/MusicSourceVerifier.h"
#include "account/OutsideHosts.h"
#include "account/SettingsPage.h"
#include "app/ApiBase.h"
#include "library/PlaylistDatabase.h"
#include "shell/DefaultPlayerPrompt.h"
#include "shell/MainWindow.h"
#include "support/FakeMusicService.h"

#include <QSettings>
#include <QUrl>

#include <limits>

bool TestWindow::prepare(const FakeMusicService& service)
{
    if (!PlaylistDatabase::instance()->init())
        return false;
    Theme::setApiBase(service.baseUrl().toString());
    QSettings().setValue(QLatin1String(DefaultPlayerPrompt::kSkipKey), true);
    return true;
}

std::unique_ptr<MainWindow> TestWindow::create()
{
    auto window = std::make_unique<MainWindow>();
    keepChecksOffline(*window);
    return window;
}

void TestWindow::keepChecksOffline(MainWindow& window)
{
    MusicSourceSection* section = window.settingsPage()->musicSourceSection();
    // A settings page without this section has no verifier to redirect.
    if (!section)
        return;
    MusicSourceVerifier* verifier = section->verifier();
    OutsideHosts hosts;
    hosts.githubWeb = hosts.githubApi = hosts.githubRaw = hosts.cdn = hosts.aurWeb =
        QUrl(QStringLiteral("http://127.0.0.1:9"));
    verifier->setHosts(hosts);
    MusicSourceVerifier::Timing timing;
    // The largest int in milliseconds is about 24.8 days, so neither the first check nor a repeat
    // comes due during a test run.
    timing.firstCheckMs = std::numeric_limits<int>::max();
    timing.periodMs = std::numeric_limits<int>::max();
    verifier->setTiming(timing);
    // Re-arms the first check (armed when the page was built) with the new delay.
    verifier->scheduleComplianceCheck(true);
}

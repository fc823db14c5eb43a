#include "app/AppStartup.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/CommandLineRequests.h"
#include "app/CrashHandler.h"
#include "app/DeepLinkApplicationEventFilter.h"
#include "app/FirstPaintReport.h"
#include "app/InterfaceFont.h"
#include "app/Legal.h"
#include "app/SafeFile.h"
#include "app/SettingsGuard.h"
#include "app/LegalConsentDialog.h"
#include "app/MallocArenas.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "app/UserManager.h"
#include "app/VeskSmoothScrollFilter.h"
#include "i18n/I18n.h"
#include "library/PlaylistDatabase.h"
#include "sharing/LanDeviceManager.h"
#include "shell/KeyboardFocus.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {
// How long the exit sequence waits for credential writes still on their way.
constexpr int kCredentialWriteWaitMs = 4000;
} // namespace

void AppStartup::logStartupStep(const QElapsedTimer& clock, const char* step)
{
    qInfo("%s", qUtf8Printable(QStringLiteral("[Startup] %1 累计 %2").arg(QString::fromUtf8(step)).arg(clock.elapsed())));
}

void AppStartup::makeOwnFilesPrivate()
{
    const QString settingsFile = QSettings().fileName();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Outer folders first, so that no folder is ever created open.
    for (const QString& folder : {QFileInfo(settingsFile).absolutePath(), config, QFileInfo(data).absolutePath(), data}) {
        if (!folder.isEmpty() && !SafeFile::ensurePrivateDir(folder))
            qWarning("%s", qUtf8Printable(QStringLiteral("[Startup] 无法设为仅本人可用的目录: %1").arg(folder)));
    }
    // The settings file may hold the assistant server's token. Saves keep the
    // mode of the file they replace, so a file created private stays private.
    if (!SafeFile::ensurePrivateFile(SettingsGuard::targetOf(settingsFile)))
        qWarning("%s", qUtf8Printable(QStringLiteral("[Startup] 无法设为仅本人可读的设置文件: %1").arg(settingsFile)));
}

int AppStartup::run(int argc, char** argv)
{
    // Before any thread: each would otherwise keep a malloc arena of its own.
    MallocArenas::limit();
    // A running instance takes the request; this process ends without a window.
    const SingleInstance::Attempt attempt = SingleInstance::handOver(argc, argv);
    if (attempt == SingleInstance::Attempt::HandedOver)
        return 0;

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    if (qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        qputenv("QSG_RHI_BACKEND", "software");

    QApplication app(argc, argv);
    auto* termination = new TerminationSignals(&app);
    app.installEventFilter(new VeskSmoothScrollFilter(&app));
    // The focus ring and Enter on buttons from the first dialog on.
    KeyboardFocus::install();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VZ_APP_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vezorivev.app"));

    // A settings file that a failed save left empty comes back from its good
    // copy before anything reads it (and before a missing one is created).
    const QString settingsFile = QSettings().fileName();
    const bool settingsRestored = SettingsGuard::instance()->recoverAtStart(settingsFile);
    // Before the log, whose folder lies in the data folder.
    makeOwnFilesPrivate();
    AppLog::install();
    if (settingsRestored)
        qWarning("%s", qUtf8Printable(QStringLiteral("[Settings] 设置文件为空或不可读，已用上次完好的副本恢复: %1").arg(settingsFile)));
    if (SettingsGuard::instance()->trouble() != SettingsGuard::Trouble::None)
        qWarning("%s", qUtf8Printable(QStringLiteral("[Settings] 设置无法保存: %1").arg(SettingsGuard::instance()->troubleFolder())));
    AppLog::startFreezeWatchdog();
    CrashHandler::install();

    QSettings settings;
    I18n::instance()->setLanguage(
        static_cast<I18n::Language>(settings.value(QStringLiteral("language"), int(I18n::ZhCN)).toInt()));
    Theme::setApiBase(settings.value(QStringLiteral("network/apiBase"), Theme::defaultApiBase()).toString());
    if (const QStringList missing = I18n::instance()->missingKeys(); !missing.isEmpty())
        qWarning() << "[i18n] 语言表缺键" << missing.size() << "个:" << missing;
    qInfo("[i18n] 界面语言 %d", int(I18n::instance()->language()));

    // First run: nothing is opened or shown before the user has agreed.
    if (!Legal::hasAcceptedConsent()) {
        LegalConsentDialog consent;
        if (consent.exec() != QDialog::Accepted)
            return 0;
        Legal::acceptConsent();
    }

    QElapsedTimer clock;
    clock.start();

    // A database that cannot be opened leaves the program running; it logs why.
    PlaylistDatabase::instance()->init();
    logStartupStep(clock, "DB init");

    QApplication::setFont(InterfaceFont::applicationFont());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    logStartupStep(clock, "字体/图标");

    QApplication::setQuitOnLastWindowClosed(false);

    // The session opens first: finding the keyring may wait in a local event
    // loop, which is safe here and not inside the window's construction.
    UserManager::instance();

    // Lives until the process ends: nothing at exit relies on its destructor.
    auto* window = new MainWindow;
    app.installEventFilter(new DeepLinkApplicationEventFilter(window, window));
    logStartupStep(clock, "MainWindow 构造");

    SingleInstance::listen(&app, window, attempt);
    FirstPaintReport::installIfAsked(&app, window);
    window->show();

    if (termination->requested()) {
        // The request came during start-up, when no main loop existed to end:
        // end it on its first turn, before any command-line request runs.
        qInfo("[Startup] 启动期间收到终止信号，事件循环开始即退出");
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    } else {
        const QString file = findOpenFileArgument(argc, argv);
        const QUrl sso = findSsoUrlArgument(argc, argv);
        const QUrl together = findTogetherUrlArgument(argc, argv);
        if (!file.isEmpty())
            window->postOpenAudioFile(file);
        if (sso.isValid())
            window->postSsoCallback(sso);
        if (together.isValid())
            window->postTogetherLink(together);
    }

    const int rc = app.exec();
    qInfo("==== VezoRivev 退出，事件循环返回 %d ====", rc);
    LanDeviceManager::instance()->stop();
    PlaylistDatabase::instance()->close();
    // A sign-in or sign-out just before quitting must reach the keyring.
    UserManager::waitForPendingCredentialWrites(kCredentialWriteWaitMs);
    AppLog::flush();
    return rc;
}

#include "app/AppStartup.h"

#include "app/ApiBase.h"
#include "app/AppLog.h"
#include "app/CrashHandler.h"
#include "i18n/I18n.h"

#include <QApplication>
#include <QDebug>
#include <QMainWindow>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSettings>

int AppStartup::run(int argc, char** argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    if (qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        qputenv("QSG_RHI_BACKEND", "software");

    QApplication app(argc, argv);
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VZ_APP_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vezorivev.app"));

    AppLog::install();
    AppLog::startFreezeWatchdog();
    CrashHandler::install();

    QSettings settings;
    I18n::instance()->setLanguage(
        static_cast<I18n::Language>(settings.value(QStringLiteral("language"), int(I18n::ZhCN)).toInt()));
    Theme::setApiBase(settings.value(QStringLiteral("network/apiBase"), Theme::defaultApiBase()).toString());
    if (const QStringList missing = I18n::instance()->missingKeys(); !missing.isEmpty())
        qWarning() << "[i18n] 语言表缺键" << missing.size() << "个:" << missing;
    qInfo("[i18n] 界面语言 %d", int(I18n::instance()->language()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VezoRivev"));
    window.resize(1200, 780);
    window.show();

    const int rc = app.exec();
    qInfo("==== VezoRivev 退出，事件循环返回 %d ====", rc);
    AppLog::flush();
    return rc;
}

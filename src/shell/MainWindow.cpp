#include "shell/MainWindow.h"

#include "account/PendingSsoSignOn.h"
#include "app/AppLog.h"
#include "app/DeepLink.h"
#include "library/LocalMusic.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("VezoRivev"));
    resize(1200, 780);
}

void MainWindow::openAudioFileFromPath(const QString& path)
{
    const QString normalized = LocalMusic::normalizeOpenPathArgument(path);
    const QFileInfo info(normalized);
    if (normalized.isEmpty() || !LocalMusic::isSupportedLocalAudioFile(normalized) || !info.exists()
        || !info.isFile())
        return;
    bringToFront();
    qInfo("[MainWindow] 打开本地文件 %s", qUtf8Printable(AppLog::safeUrl(QUrl::fromLocalFile(normalized))));
}

void MainWindow::handleSsoCallback(const QUrl& url)
{
    if (!DeepLink::isSsoLink(url, true))
        return;
    const QString handoff = QUrlQuery(url).queryItemValue(QStringLiteral("handoff"), QUrl::FullyDecoded);
    if (handoff.isEmpty()) {
        qWarning("[MainWindow] 登录交接参数缺失，请重新登录");
        return;
    }
    // Only a sign-on that this client started in the browser may come back.
    if (!PendingSsoSignOn::take()) {
        qWarning("[MainWindow] 未发起的登录交接，已忽略");
        return;
    }
    // The service client that claims the hand-over joins the window with the
    // service endpoints; until then the request cannot be served.
    qWarning("[MainWindow] 登录服务暂时不可用");
}

QString MainWindow::togetherRoomCode(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return QString();
    if (url.scheme().compare(QLatin1String(DeepLink::kScheme), Qt::CaseInsensitive) == 0) {
        if (url.host(QUrl::FullyDecoded).compare(QLatin1String("together"), Qt::CaseInsensitive) != 0)
            return QString();
        return segments.first().trimmed();
    }
    if (DeepLink::isTogetherLink(url, true))
        return segments.last().trimmed();
    return QString();
}

void MainWindow::handleTogetherLink(const QUrl& url)
{
    const QString code = togetherRoomCode(url);
    if (code.isEmpty()) {
        qWarning("[MainWindow] 一起听房间地址无效");
        return;
    }
    bringToFront();
    qInfo("[MainWindow] 一起听链接: 房间 %s", qUtf8Printable(code));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Until the tray icon and its exit action exist, closing the window is
    // the way out of the program.
    QMainWindow::closeEvent(event);
    QCoreApplication::quit();
}

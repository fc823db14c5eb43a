#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/CommandLineRequests.h"
#include "app/DeepLink.h"
#include "app/ExternalRequestTarget.h"
#include "app/SafeFile.h"
#include "library/LocalMusic.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    // Someone else may have made this folder first (it sits in a shared place):
    // a folder that is not ours and private is never used, not even to connect,
    // since the hand-over lines carry sign-on codes.
    const QString own = QDir::tempPath() + QStringLiteral("/vezorivev-%1").arg(::getuid());
    if (SafeFile::ensurePrivateDir(own))
        return own;
    qWarning("[SingleInstance] %s 不是本用户的私有文件夹，不在其中建立或连接单实例套接字", qUtf8Printable(own));
    return QString();
}

// Reads lines from one hand-over connection.
void serveConnection(QLocalSocket* socket, ExternalRequestTarget* target)
{
    auto buffer = std::make_shared<QByteArray>();
    QPointer<QWidget> window = target->requestWindow();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, target, window] {
        auto refuse = [socket, buffer] {
            qWarning("[SingleInstance] 收到过长的请求行，已断开连接");
            buffer->clear();
            socket->abort();
        };
        // Read in bounded chunks so that a peer that never ends its line
        // cannot make the buffer grow past one line's limit.
        while (socket->bytesAvailable() > 0) {
            buffer->append(socket->read(SingleInstance::kMaxLineBytes));
            for (;;) {
                const qsizetype lf = buffer->indexOf('\n');
                if (lf < 0)
                    break;
                if (lf > SingleInstance::kMaxLineBytes)
                    return refuse();
                const QByteArray line = buffer->left(lf);
                buffer->remove(0, lf + 1);
                if (window)
                    handleSingleInstanceLine(target, line);
            }
            if (buffer->size() > SingleInstance::kMaxLineBytes)
                return refuse();
        }
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, buffer, target, window] {
        if (!buffer->isEmpty() && window)
            handleSingleInstanceLine(target, *buffer);
        buffer->clear();
        socket->deleteLater();
    });
}

} // namespace

QString SingleInstance::serverPath()
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(kServerName);
}

QByteArray SingleInstance::handOverLine(int argc, char** argv)
{
    const QUrl sso = findSsoUrlArgument(argc, argv);
    const QUrl together = findTogetherUrlArgument(argc, argv);
    const QString file = findOpenFileArgument(argc, argv);
    QByteArray line;
    if (sso.isValid())
        line = "SSO\t" + sso.toEncoded();
    else if (together.isValid())
        line = "TOGETHER\t" + together.toEncoded();
    else if (!file.isEmpty() && (file.contains(QLatin1Char('\n')) || file.contains(QLatin1Char('\r'))))
        // A line break in a file name would end the line early and let the rest
        // pass as lines of their own: such a path goes as a file address, which
        // the receiver decodes back into the path.
        line = "PLAY\t" + QUrl::fromLocalFile(file).toEncoded();
    else if (!file.isEmpty())
        line = "PLAY\t" + file.toUtf8();
    else
        line = "SHOW";
    return line + '\n';
}

SingleInstance::Attempt SingleInstance::handOver(int argc, char** argv)
{
    const QString path = serverPath();
    if (path.isEmpty())
        return Attempt::NoServer;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
        case QLocalSocket::ConnectionRefusedError:
            return Attempt::NoServer;
        default:
            return Attempt::NoAnswer;
        }
    }
    socket.write(handOverLine(argc, argv));
    socket.flush();
    socket.waitForBytesWritten(kWriteTimeoutMs);
    return Attempt::HandedOver;
}

QLocalServer* SingleInstance::listen(QObject* parent, ExternalRequestTarget* target, Attempt previousAttempt)
{
    const QString path = serverPath();
    if (path.isEmpty()) {
        qWarning("VezoRivev: single-instance socket listen failed: \"%s\" - external open may spawn duplicate processes.",
                 "no private folder for the socket");
        return nullptr;
    }
    if (previousAttempt == Attempt::NoServer)
        QLocalServer::removeServer(path);
    // No socket options: with them Qt binds elsewhere and renames over the
    // path, which would replace a live instance's socket. The folder is private.
    auto* server = new QLocalServer(parent);
    if (!server->listen(path)) {
        qWarning("VezoRivev: single-instance socket listen failed: \"%s\" - external open may spawn duplicate processes.",
                 qUtf8Printable(server->errorString()));
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, target] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            serveConnection(socket, target);
    });
    return server;
}

void handleSingleInstanceLine(ExternalRequestTarget* window, const QByteArray& rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return;

    auto argument = [&line](qsizetype prefixLength) {
        return QString::fromUtf8(line.mid(prefixLength)).trimmed();
    };

    if (line.startsWith("PLAY\t")) {
        const QString path = LocalMusic::normalizeOpenPathArgument(argument(5));
        qDebug("[SingleInstance] 收到打开文件请求 %s", qUtf8Printable(AppLog::safeUrl(QUrl::fromLocalFile(path))));
        window->bringToFront();
        if (!path.isEmpty())
            window->postOpenAudioFile(path);
    } else if (line.startsWith("SSO\t")) {
        const QUrl url(argument(4), QUrl::TolerantMode);
        qDebug("[SingleInstance] 收到登录回调 %s", qUtf8Printable(AppLog::safeUrl(url)));
        window->bringToFront();
        window->postSsoCallback(url);
    } else if (line.startsWith("TOGETHER\t")) {
        const QUrl url(argument(9), QUrl::TolerantMode);
        qDebug("[SingleInstance] 收到一起听链接 %s", qUtf8Printable(AppLog::safeUrl(url)));
        window->bringToFront();
        window->postTogetherLink(url);
    } else if (line == "SHOW") {
        window->bringToFront();
    }
}

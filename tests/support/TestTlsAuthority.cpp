/*
 * Makes a short-lived certificate authority and a server certificate with the openssl tool and
 * keeps them in memory for the rest of the process. The first call to ensure() or to a getter does
 * the work, and later calls reuse the stored outcome, good or bad. make() works in a temporary
 * folder and loads the resulting PEM files into the one shared Material.
 */
#include "support/TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// `ca` and `key` can be filled although `ok` is false, so check `ok` before using them.
struct Material
{
    bool tried = false;
    bool ok = false;
    QString error;
    QList<QSslCertificate> ca;
    QSslCertificate server;
    QSslKey key;
};

Material& material()
{
    static Material m;
    return m;
}

// Runs one openssl command inside `folder`, which lets the arguments name files without a path.
// Both output channels are merged so that the tool's diagnostics end up in `error`.
bool runOpenssl(const QString& folder, const QStringList& arguments, QString* error)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (tool.isEmpty()) {
        *error = QStringLiteral("openssl is not installed");
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // The wait also fails when the process never started. The exit status is checked before the
    // code because the code means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void make(Material& m)
{
    // The folder and the private keys in it are deleted when make() returns, so everything needed
    // later must be loaded before that.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        m.error = QStringLiteral("no temporary folder");
        return;
    }
    const QString folder = dir.path();
    // `-nodes` leaves the key unencrypted: openssl asks for no passphrase, and QSslKey can read
    // the file without one.
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    {
        // The enclosing block closes the file, and so flushes it, before openssl reads it.
        QFile ext(QDir(folder).filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly)
            || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                         "basicConstraints=critical,CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n") < 0) {
            m.error = QStringLiteral("cannot write the extension file");
            return;
        }
    }
    // The order matters: the self-signed authority first, then the server's key and request, then
    // the signing, which needs files from both. The first failure stops the chain and leaves its
    // message in `m.error`.
    if (!runOpenssl(folder,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                        + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                      QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                      QStringLiteral("-subj"), QStringLiteral("/CN=VezoRivev Test Authority"),
                                      QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                      QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                    &m.error)
        || !runOpenssl(folder,
                       QStringList{QStringLiteral("req")} + ecKey
                           + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                         QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=127.0.0.1")},
                       &m.error)
        || !runOpenssl(folder,
                       {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.crt"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        QStringLiteral("server.ext")},
                       &m.error))
        return;

    m.ca = QSslCertificate::fromData(readAll(QDir(folder).filePath(QStringLiteral("ca.crt"))), QSsl::Pem);
    const QList<QSslCertificate> server =
        QSslCertificate::fromData(readAll(QDir(folder).filePath(QStringLiteral("server.crt"))), QSsl::Pem);
    // The algorithm must match the `ec` key asked for above; otherwise the key loads as null and
    // the check below fails.
    m.key = QSslKey(readAll(QDir(folder).filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (m.ca.isEmpty() || server.isEmpty() || m.key.isNull()) {
        m.error = QStringLiteral("openssl wrote unreadable certificates");
        return;
    }
    m.server = server.first();
    // Set last, so that each early return above leaves the material marked as failed.
    m.ok = true;
}

} // namespace

bool TestTlsAuthority::ensure(QString* error)
{
    Material& m = material();
    if (!m.tried) {
        // Set whatever the outcome, so a failure is not retried: later calls report the first
        // error without starting openssl again.
        m.tried = true;
        make(m);
    }
    if (!m.ok && error)
        *error = m.error;
    return m.ok;
}

QList<QSslCertificate> TestTlsAuthority::caCertificates()
{
    // A failure shows here only as an empty list; call ensure() with an error string to learn the
    // reason.
    return ensure() ? material().ca : QList<QSslCertificate>();
}

QSslCertificate TestTlsAuthority::serverCertificate()
{
    return ensure() ? material().server : QSslCertificate();
}

QSslKey TestTlsAuthority::serverKey()
{
    return ensure() ? material().key : QSslKey();
}

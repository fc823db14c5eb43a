#include "account/OutsideHosts.h"

#include <QFile>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

// A certificate file is a few KiB; anything far larger is not one.
constexpr qint64 kMaxAuthorityFileBytes = 256 * 1024;

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// The PEM certificates of the file VESK_OUTSIDE_CA names; none when it is
// unset, unreadable or too large.
QList<QSslCertificate> authoritiesFromEnvironment()
{
    const QString path = qEnvironmentVariable("VESK_OUTSIDE_CA");
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxAuthorityFileBytes) {
        qWarning("[OutsideHosts] VESK_OUTSIDE_CA is not a readable certificate file: %s", qUtf8Printable(path));
        return {};
    }
    return QSslCertificate::fromData(file.read(kMaxAuthorityFileBytes), QSsl::Pem);
}

} // namespace

OutsideHosts OutsideHosts::defaults()
{
    OutsideHosts hosts;
    // Trying the program on a closed network (or against the demo service):
    // every outside host becomes the one origin given here.
    const QUrl override(qEnvironmentVariable("VESK_OUTSIDE_HOSTS"), QUrl::StrictMode);
    const QString scheme = override.scheme().toLower();
    if (override.isValid() && !override.host().isEmpty() && override.path().isEmpty()
        && !override.hasQuery() && !override.hasFragment() && override.userInfo().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        hosts.githubWeb = hosts.githubApi = hosts.githubRaw = hosts.cdn = hosts.aurWeb = override;
        // A stand-in with a certificate of its own (the demo service's).
        hosts.extraCaCertificates = authoritiesFromEnvironment();
        return hosts;
    }
    hosts.githubWeb = QUrl(QStringLiteral("https://github.com"));
    hosts.githubApi = QUrl(QStringLiteral("https://api.github.com"));
    hosts.githubRaw = QUrl(QStringLiteral("https://raw.githubusercontent.com"));
    hosts.cdn = QUrl(QStringLiteral("https://cdn.jsdelivr.net"));
    hosts.aurWeb = QUrl(QStringLiteral("https://aur.archlinux.org"));
    return hosts;
}

QUrl OutsideHosts::at(const QUrl& origin, const QString& pathAndQuery)
{
    QString base = origin.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + pathAndQuery, QUrl::TolerantMode);
}

bool OutsideHosts::sameOrigin(const QUrl& url, const QUrl& origin)
{
    return !url.host().isEmpty()
        && url.scheme().compare(origin.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(origin.host(), Qt::CaseInsensitive) == 0
        && effectivePort(url) == effectivePort(origin);
}

void OutsideHosts::prepare(QNetworkRequest& request) const
{
    if (extraCaCertificates.isEmpty())
        return;
    QSslConfiguration tls = request.sslConfiguration();
    tls.addCaCertificates(extraCaCertificates);
    request.setSslConfiguration(tls);
}

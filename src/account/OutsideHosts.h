#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkRequest;

// The outside web services the program reads besides its own service: GitHub's
// web pages, REST API and raw-file host, and the CDN that mirrors GitHub. Each
// is an origin (scheme, host, optional port, no path). Tests point them at
// loopback fakes and hand over the certificate authority those fakes use; that
// authority is trusted by requests prepared here and nowhere else.
struct OutsideHosts
{
    QUrl githubWeb;
    QUrl githubApi;
    QUrl githubRaw;
    QUrl cdn;
    QUrl aurWeb;
    QList<QSslCertificate> extraCaCertificates;

    // GitHub's and the CDN's public hosts, the system's trust store only; or,
    // when the environment names an http(s) origin in VESK_OUTSIDE_HOSTS,
    // that origin for every one of them (anything else there is ignored),
    // with the PEM certificates of the file VESK_OUTSIDE_CA names, if any, as
    // extra authorities.
    static OutsideHosts defaults();

    // `origin` followed by `pathAndQuery` (which starts with "/"), parsed
    // strictly; already percent-encoded parts stay as given.
    static QUrl at(const QUrl& origin, const QString& pathAndQuery);

    // True when `url` has the scheme, host (any letter case) and effective
    // port of `origin`.
    static bool sameOrigin(const QUrl& url, const QUrl& origin);

    // Adds the extra authorities (if any) to the request's TLS settings.
    void prepare(QNetworkRequest& request) const;
};

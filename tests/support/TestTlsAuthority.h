#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A certificate authority and a certificate for 127.0.0.1 and localhost that
// it signed, made with the openssl tool at test time (once per process, in the
// test's own temporary folder). Only a client handed caCertificates() trusts
// them.
class TestTlsAuthority
{
public:
    TestTlsAuthority() = delete;

    // False (with `error`) when openssl is missing or failed.
    static bool ensure(QString* error = nullptr);

    static QList<QSslCertificate> caCertificates();
    static QSslCertificate serverCertificate();
    static QSslKey serverKey();
};

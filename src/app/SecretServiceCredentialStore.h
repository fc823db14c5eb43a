#pragma once

#include "app/CredentialStore.h"

#include <QHash>

// Secrets in the desktop keyring (freedesktop Secret Service) through QtKeychain.
// Reads wait a bounded time; writes are queued and never block the caller.
class SecretServiceCredentialStore : public CredentialStore
{
public:
    // A store when a keyring is reachable and answers a read within `timeoutMs`,
    // else null. Never waits longer than about twice the bound.
    static std::unique_ptr<SecretServiceCredentialStore> probe(int timeoutMs);

    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;

private:
    explicit SecretServiceCredentialStore(int timeoutMs);

    enum class ReadOutcome { Value, Missing, Failed };
    ReadOutcome readBounded(const QString& key, QString* value);

    int m_timeoutMs;
    QHash<QString, QString> m_cache;
};

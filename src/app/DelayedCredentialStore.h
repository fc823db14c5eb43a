#pragma once

#include "app/CredentialStore.h"

#include <QHash>

class FileCredentialStore;

// A keyring that answers late, for tests only: CredentialStore::createDefault()
// makes one when VZ_TEST_KEYRING_DELAY_MS is set. Its probe waits that long in
// a local event loop, as a slow keyring does; its values live in a file only
// this user can read, and every write lands there only after the delay.
class DelayedCredentialStore : public CredentialStore
{
public:
    DelayedCredentialStore(const QString& path, int delayMs);
    ~DelayedCredentialStore() override;

    static std::unique_ptr<DelayedCredentialStore> probe(const QString& path, int delayMs);

    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;

private:
    std::shared_ptr<FileCredentialStore> m_file;
    int m_delayMs;
    QHash<QString, QString> m_cache;
};

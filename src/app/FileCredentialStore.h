#pragma once

#include "app/CredentialStore.h"

#include <QJsonObject>

// Secrets in a JSON file readable and writable by its owner only (0600), for
// desktops without a keyring.
class FileCredentialStore : public CredentialStore
{
public:
    explicit FileCredentialStore(const QString& path);

    static QString defaultPath();

    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;

    QString path() const { return m_path; }

private:
    void load();

    QString m_path;
    QJsonObject m_values;
    bool m_loaded = false;
};

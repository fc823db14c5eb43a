#pragma once

#include "app/CredentialStore.h"

#include <QHash>
#include <QStringList>

// A credential store that lives in memory and records what was asked of it.
class MemoryCredentialStore : public CredentialStore
{
public:
    QString read(const QString& key) override;
    void write(const QString& key, const QString& value) override;

    QHash<QString, QString> entries;
    QStringList writes; // "key=value" per write call, in order
};

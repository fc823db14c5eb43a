#pragma once

#include <QString>

#include <memory>

// Where the session keeps its secrets (the bearer token and the id token).
// Reads are synchronous; an empty value stands for "no entry".
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    virtual QString read(const QString& key) = 0;
    // Stores `value` under `key`; an empty value removes the entry.
    virtual void write(const QString& key, const QString& value) = 0;

    // The desktop's Secret Service when a keyring answers quickly, else a file
    // in the app's config folder that only this user can read.
    static std::unique_ptr<CredentialStore> createDefault();

    static constexpr int kKeyringProbeMs = 800;
};

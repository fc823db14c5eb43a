#pragma once

#include <QString>

#include <functional>
#include <memory>

// Where the session keeps its secrets (the bearer token and the id token).
// Reads are synchronous; an empty value stands for "no entry". Writes may land
// later (a keyring answers asynchronously): the exit sequence waits for them.
class CredentialStore
{
public:
    CredentialStore();
    // A copy holds the same values but none of the original's pending writes.
    CredentialStore(const CredentialStore&);
    CredentialStore& operator=(const CredentialStore&);
    virtual ~CredentialStore();

    virtual QString read(const QString& key) = 0;
    // Stores `value` under `key`; an empty value removes the entry.
    virtual void write(const QString& key, const QString& value) = 0;

    // Writes started and not yet landed.
    int pendingWrites() const;
    // Runs a local event loop until every pending write has landed or
    // `timeoutMs` has passed. False, and logged, when some are still pending.
    bool waitForPendingWrites(int timeoutMs);

    // The desktop's Secret Service when a keyring answers quickly, else a file
    // in the app's config folder that only this user can read.
    static std::unique_ptr<CredentialStore> createDefault();

    static constexpr int kKeyringProbeMs = 800;
    // Set by tests only: a keyring that answers this many milliseconds late.
    static constexpr const char* kTestDelayVariable = "VZ_TEST_KEYRING_DELAY_MS";

protected:
    // Counts one write as pending; the returned call marks it landed and must
    // run exactly once (it stays valid after the store is gone).
    std::function<void()> beginWrite();

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

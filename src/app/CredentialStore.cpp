/*
 * Counts credential writes that are still under way and picks the store the session uses. A store
 * calls beginWrite() when a write starts and runs the returned call when it lands; the call that
 * brings the count to zero ends the loop in waitForPendingWrites().
 */
#include "app/CredentialStore.h"

#include "app/DelayedCredentialStore.h"
#include "app/FileCredentialStore.h"
#include "app/SecretServiceCredentialStore.h"

#include <QEventLoop>
#include <QTimer>

struct CredentialStore::Pending
{
    int count = 0;
    QEventLoop* waiter = nullptr;
};

CredentialStore::CredentialStore()
    : m_pending(std::make_shared<Pending>())
{
}

CredentialStore::CredentialStore(const CredentialStore&)
    : m_pending(std::make_shared<Pending>())
{
}

// Keeps its own counter, because writes already begun here will report to it.
CredentialStore& CredentialStore::operator=(const CredentialStore&)
{
    return *this;
}

CredentialStore::~CredentialStore() = default;

std::unique_ptr<CredentialStore> CredentialStore::createDefault()
{
    // Unset or non-numeric text reads as 0 and falls through to the keyring.
    if (const int delayMs = qEnvironmentVariableIntValue(kTestDelayVariable); delayMs > 0)
        return DelayedCredentialStore::probe(FileCredentialStore::defaultPath(), delayMs);
    if (auto keyring = SecretServiceCredentialStore::probe(kKeyringProbeMs))
        return keyring;
    const QString path = FileCredentialStore::defaultPath();
    qWarning("[Session] 系统密钥环不可用，登录凭据改存于仅本用户可读的文件 %s", qUtf8Printable(path));
    return std::make_unique<FileCredentialStore>(path);
}

std::function<void()> CredentialStore::beginWrite()
{
    ++m_pending->count;
    // Captures the shared counter instead of the store, so a late landing touches no destroyed
    // object.
    return [pending = m_pending] {
        if (--pending->count == 0 && pending->waiter)
            pending->waiter->quit();
    };
}

int CredentialStore::pendingWrites() const
{
    return m_pending->count;
}

bool CredentialStore::waitForPendingWrites(int timeoutMs)
{
    // With nothing pending, no landing would quit the loop and it would run to the timeout.
    if (m_pending->count == 0)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    m_pending->waiter = &loop;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop lives on this stack frame; a write landing after a timeout must not find it.
    m_pending->waiter = nullptr;
    if (m_pending->count == 0)
        return true;
    qWarning("[Session] 等待 %d ms 后仍有 %d 个凭据写入未完成，不再等待", timeoutMs, m_pending->count);
    return false;
}

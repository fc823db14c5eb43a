/*
 * Imitates a slow keyring on top of a file store. A write goes into the cache at once and into the
 * file after the delay; reads prefer the cache, so a value is visible before it lands.
 */
#include "app/DelayedCredentialStore.h"

#include "app/FileCredentialStore.h"

#include <QEventLoop>
#include <QTimer>

DelayedCredentialStore::DelayedCredentialStore(const QString& path, int delayMs)
    : m_file(std::make_shared<FileCredentialStore>(path))
    , m_delayMs(delayMs)
{
}

DelayedCredentialStore::~DelayedCredentialStore() = default;

std::unique_ptr<DelayedCredentialStore> DelayedCredentialStore::probe(const QString& path, int delayMs)
{
    qInfo("[Session] 测试用慢速密钥环: 探测 %d ms", delayMs);
    QEventLoop loop;
    QTimer::singleShot(delayMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return std::make_unique<DelayedCredentialStore>(path, delayMs);
}

QString DelayedCredentialStore::read(const QString& key)
{
    // A cached empty value is a hit too, which hides a removed entry that the file still holds.
    const auto cached = m_cache.constFind(key);
    return cached != m_cache.constEnd() ? *cached : m_file->read(key);
}

void DelayedCredentialStore::write(const QString& key, const QString& value)
{
    m_cache.insert(key, value);
    qInfo("[Session] 测试用慢速密钥环: 写入 %s 排队", qUtf8Printable(key));
    // Captures the file store by shared pointer and not this, so the write can land after this
    // store is gone. beginWrite() runs while the lambda is built, so the write counts as pending
    // before write() returns.
    QTimer::singleShot(m_delayMs, [file = m_file, key, value, landed = beginWrite()] {
        file->write(key, value);
        landed();
    });
}

/*
 * Keeps credentials in the desktop keyring through QtKeychain, with a memory cache in front.
 * probe() yields a store only when the session bus knows a keyring service and a trial read does
 * not fail. Reads that miss the cache block in a nested event loop up to a time limit. Writes
 * change the cache at once and leave the keyring to a background job, so a read right after a
 * write already sees the new value.
 */
#include "app/SecretServiceCredentialStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

const QString kService = QStringLiteral("VezoRivev");
const QString kSecretsBusName = QStringLiteral("org.freedesktop.secrets");

// Asks the bus daemon with a short timeout (QDBusConnectionInterface would wait
// up to 25 s on a hung bus).
bool busAnswers(const QDBusConnection& bus, const QString& method, const QVariantList& args,
                int timeoutMs, QVariant* first)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    *first = reply.arguments().constFirst();
    return true;
}

bool keyringOnBus(int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QVariant answer;
    if (busAnswers(bus, QStringLiteral("NameHasOwner"), {kSecretsBusName}, timeoutMs, &answer)
        && answer.toBool())
        return true;
    // A keyring that is not running still counts when the bus can start it on demand.
    return busAnswers(bus, QStringLiteral("ListActivatableNames"), {}, timeoutMs, &answer)
        && answer.toStringList().contains(kSecretsBusName);
}

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

std::unique_ptr<SecretServiceCredentialStore> SecretServiceCredentialStore::probe(int timeoutMs)
{
    // The bus may be asked twice, so each question gets half the limit: 1500 ms each out of 3000.
    // The trial read then has the full limit again.
    if (!keyringOnBus(timeoutMs / 2))
        return nullptr;
    std::unique_ptr<SecretServiceCredentialStore> store(new SecretServiceCredentialStore(timeoutMs));
    QString value;
    // A missing entry passes, since the keyring did answer. The outcome is cached, so a later read
    // of this key asks nothing.
    if (store->readBounded(QStringLiteral("token"), &value) == ReadOutcome::Failed)
        return nullptr;
    return store;
}

SecretServiceCredentialStore::ReadOutcome SecretServiceCredentialStore::readBounded(const QString& key,
                                                                                    QString* value)
{
    struct Result
    {
        bool done = false;
        QKeychain::Error error = QKeychain::OtherError;
        QString text;
    };
    auto result = std::make_shared<Result>();
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    // Without a keyring the job fails rather than storing the secret in plain text.
    job->setInsecureFallback(false);
    job->setKey(key);

    QEventLoop loop;
    // The loop is the connection's context: once it is destroyed after a timeout, a late job no
    // longer reaches the lambda and its reference to the loop. The job then deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [result, &loop](QKeychain::Job* j) {
        result->done = true;
        result->error = j->error();
        result->text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        loop.quit();
    });
    QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // quit() has no effect on a loop that is not running yet, so a job already finished inside
    // start() must skip exec() or it would wait out the whole limit.
    if (!result->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!result->done)
        return ReadOutcome::Failed;
    // A missing entry is cached as an empty string, but a failure is not cached, so the next read
    // asks the keyring again.
    if (result->error == QKeychain::EntryNotFound) {
        m_cache.insert(key, QString());
        *value = QString();
        return ReadOutcome::Missing;
    }
    if (result->error != QKeychain::NoError)
        return ReadOutcome::Failed;
    m_cache.insert(key, result->text);
    *value = result->text;
    return ReadOutcome::Value;
}

QString SecretServiceCredentialStore::read(const QString& key)
{
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd())
        return *cached;
    QString value;
    if (readBounded(key, &value) == ReadOutcome::Failed)
        qWarning("[Session] 读取系统密钥环超时或失败");
    return value;
}

void SecretServiceCredentialStore::write(const QString& key, const QString& value)
{
    // Writing the cached value again starts no job; this includes clearing a key already known to
    // be missing.
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd() && *cached == value)
        return;
    m_cache.insert(key, value);

    // QtKeychain runs jobs one after another in the order they were started,
    // so a sign-in followed by a sign-out ends as a sign-out.
    QKeychain::Job* job = nullptr;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(kService);
    } else {
        auto* writeJob = new QKeychain::WritePasswordJob(kService);
        writeJob->setTextData(value);
        job = writeJob;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // beginWrite() runs here, before the job starts, and what it returned is called when the job
    // ends, failed or not.
    QObject::connect(job, &QKeychain::Job::finished, [landed = beginWrite()](QKeychain::Job* j) {
        // Deleting an entry that is not there already gives the wanted state, so it is not
        // reported.
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
            qWarning("[Session] 写入系统密钥环失败: %s", qUtf8Printable(j->errorString()));
        landed();
    });
    job->start();
}

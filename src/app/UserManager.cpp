/*
 * Holds one signed-in session and keeps its tokens in step with the credential store. instance()
 * builds the session on first use and loads it at once; login, logout and membership changes then
 * update the fields, save, and only after that emit, so receivers read a complete state. Only the
 * tokens and the service address are written out: the user record and membership start empty after
 * each load and wait for callers to fill them. The bearer token is guarded by a mutex; the other
 * fields are not, so they belong to one thread.
 */
#include "app/UserManager.h"

#include "app/ApiBase.h"
#include "app/AppSettings.h"
#include "app/CredentialStore.h"

#include <QAtomicPointer>
#include <QSettings>

namespace {
const QString kTokenEntry = QStringLiteral("token");
const QString kIdTokenEntry = QStringLiteral("idToken");
const QString kLegacyTokenKey = QStringLiteral("auth/token");
const QString kLegacyIdTokenKey = QStringLiteral("auth/idToken");
const QString kLegacyUserInfoKey = QStringLiteral("auth/userInfo");
const QString kApiBaseKey = QStringLiteral("auth/apiBase");
} // namespace

namespace {
QAtomicPointer<UserManager> g_session;
std::unique_ptr<UserManager> g_sessionOwner; // destroyed at process exit
} // namespace

UserManager* UserManager::instance()
{
    // The acquire pairs with the ordered exchange below: a thread that sees the pointer also sees
    // the finished object behind it.
    if (UserManager* session = g_session.loadAcquire())
        return session;
    // Opening the credential store may wait on the keyring in a local event
    // loop, and so may loading. Neither runs inside a static initialiser: a slot
    // that runs in such a loop and asks for the session builds it there, and
    // this call then takes that one and drops its own.
    auto session = std::make_unique<UserManager>(CredentialStore::createDefault());
    UserManager* existing = nullptr;
    if (!g_session.testAndSetOrdered(nullptr, session.get(), existing))
        return existing;
    g_sessionOwner = std::move(session);
    return g_sessionOwner.get();
}

bool UserManager::waitForPendingCredentialWrites(int timeoutMs)
{
    UserManager* session = g_session.loadAcquire();
    return !session || session->m_credentials->waitForPendingWrites(timeoutMs);
}

UserManager::UserManager(std::unique_ptr<CredentialStore> store, QObject* parent)
    : QObject(parent)
    , m_store(new AppSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"),
                            QStringLiteral("VezoRivev"), this))
    , m_credentials(std::move(store))
{
    // Needs both stores, which the initialiser list has set by now. Nothing can be connected to
    // this object yet, so the signal a load may emit reaches no receiver here; read isLoggedIn()
    // for the initial state.
    loadFromSettings();
}

// Defined here because destroying the unique_ptr needs the complete CredentialStore, which the
// header only declares.
UserManager::~UserManager() = default;

void UserManager::setToken(const QString& token)
{
    QMutexLocker lock(&m_tokenMutex);
    m_token = token;
}

QString UserManager::token() const
{
    // The copy is made under the lock, so a setToken() on another thread cannot change the string
    // midway.
    QMutexLocker lock(&m_tokenMutex);
    return m_token;
}

bool UserManager::isLoggedIn() const
{
    return !token().isEmpty();
}

void UserManager::loadFromSettings()
{
    QString token = m_credentials->read(kTokenEntry);
    QString idToken = m_credentials->read(kIdTokenEntry);
    if (token.isEmpty()) {
        // Older versions kept the tokens in the settings file: move them over.
        token = m_store->value(kLegacyTokenKey).toString();
        // Replaces the id token even when the old value is empty: an id token without its bearer
        // token is not kept.
        idToken = m_store->value(kLegacyIdTokenKey).toString();
        if (!token.isEmpty()) {
            m_credentials->write(kTokenEntry, token);
            m_credentials->write(kIdTokenEntry, idToken);
        }
    }
    // Also runs when the credential store already had a token, so no token is left behind in the
    // settings file.
    if (m_store->contains(kLegacyTokenKey) || m_store->contains(kLegacyIdTokenKey)) {
        m_store->remove(kLegacyTokenKey);
        m_store->remove(kLegacyIdTokenKey);
        m_store->sync();
    }

    const QString storedBase = m_store->value(kApiBaseKey).toString();
    const QString currentBase = Theme::apiBase();
    // A session saved without an address counts as one for the default service. With "A" stored
    // and "B" current the result is false.
    const bool sameService = storedBase.isEmpty() ? currentBase == Theme::defaultApiBase()
                                                  : storedBase == currentBase;

    setToken(token);
    m_idToken = idToken;
    // Tokens of another service are dropped. Saving then writes the emptied entries together with
    // the current address, so the next start finds the two matching.
    if (!token.isEmpty() && !sameService) {
        setToken(QString());
        m_idToken.clear();
        saveToSettings();
    }

    m_userInfo.clear();
    m_isVip = false;
    m_vipExpiresAt.clear();

    if (isLoggedIn())
        Q_EMIT loginStateChanged();
}

void UserManager::saveToSettings()
{
    m_credentials->write(kTokenEntry, token());
    m_credentials->write(kIdTokenEntry, m_idToken);
    m_store->setValue(kApiBaseKey, Theme::apiBase());
    m_store->remove(kLegacyTokenKey);
    m_store->remove(kLegacyIdTokenKey);
    m_store->remove(kLegacyUserInfoKey);
    m_store->sync();
}

void UserManager::takeMembershipFromUserInfo()
{
    m_isVip = m_userInfo.value(QStringLiteral("isVip")).toBool();
    m_vipExpiresAt = m_userInfo.value(QStringLiteral("vipExpiresAt")).toString();
}

void UserManager::setLoginInfo(const QString& token, const QVariantMap& userInfo, const QString& idToken)
{
    setToken(token);
    m_idToken = idToken;
    m_userInfo = userInfo;
    takeMembershipFromUserInfo();
    saveToSettings();
    Q_EMIT loginStateChanged();
    Q_EMIT vipStatusChanged();
}

void UserManager::applyUserInfo(const QVariantMap& userInfo)
{
    // An empty record leaves the session as it is. Otherwise the old values are kept for
    // comparison, so each signal fires only on a real change; nothing is saved, as the record is
    // not stored.
    if (userInfo.isEmpty())
        return;
    const QVariantMap oldInfo = m_userInfo;
    const bool oldVip = m_isVip;
    const QString oldExpiry = m_vipExpiresAt;

    m_userInfo = userInfo;
    takeMembershipFromUserInfo();

    if (m_userInfo != oldInfo)
        Q_EMIT userInfoChanged();
    if (m_isVip != oldVip || m_vipExpiresAt != oldExpiry)
        Q_EMIT vipStatusChanged();
}

void UserManager::setNickname(const QString& nickname)
{
    const QString key = QStringLiteral("nickname");
    if (nickname.isEmpty() || m_userInfo.value(key).toString() == nickname)
        return;
    m_userInfo.insert(key, nickname);
    saveToSettings();
    Q_EMIT loginStateChanged();
}

void UserManager::setVipStatus(bool isVip)
{
    updateVipStatus(isVip, m_vipExpiresAt);
}

void UserManager::updateVipStatus(bool isVip, const QString& vipExpiresAt)
{
    // Must be worked out before the assignments: setVipStatus() passes m_vipExpiresAt itself by
    // reference.
    const bool changed = isVip != m_isVip || vipExpiresAt != m_vipExpiresAt;
    m_isVip = isVip;
    m_vipExpiresAt = vipExpiresAt;
    // The record mirrors the two fields, so takeMembershipFromUserInfo() would read the same
    // membership back from it.
    m_userInfo.insert(QStringLiteral("isVip"), isVip);
    if (vipExpiresAt.isEmpty())
        m_userInfo.remove(QStringLiteral("vipExpiresAt"));
    else
        m_userInfo.insert(QStringLiteral("vipExpiresAt"), vipExpiresAt);
    if (changed) {
        saveToSettings();
        Q_EMIT vipStatusChanged();
    }
}

void UserManager::logout()
{
    setToken(QString());
    m_idToken.clear();
    m_userInfo.clear();
    m_isVip = false;
    m_vipExpiresAt.clear();
    saveToSettings();
    Q_EMIT loginStateChanged();
    Q_EMIT vipStatusChanged();
}

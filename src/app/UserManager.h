#pragma once

#include <QMutex>
#include <QObject>
#include <QVariantMap>

#include <memory>

class CredentialStore;
class AppSettings;

// The signed-in user's session: bearer token, id token, user record and
// membership. Tokens live in the credential store and survive a restart only
// while the service base address stays the same.
class UserManager : public QObject
{
    Q_OBJECT
public:
    static UserManager* instance();
    // For the exit sequence: waits, bounded, until the credential writes of the
    // session (when there is one) have landed; never creates the session.
    // False, and logged, when some did not land in time.
    static bool waitForPendingCredentialWrites(int timeoutMs);

    // For tests and for instance(): a session over `store`, loaded at once.
    explicit UserManager(std::unique_ptr<CredentialStore> store, QObject* parent = nullptr);
    ~UserManager() override;

    void setLoginInfo(const QString& token, const QVariantMap& userInfo, const QString& idToken);
    void applyUserInfo(const QVariantMap& userInfo);
    void setNickname(const QString& nickname);
    void setVipStatus(bool isVip);
    void updateVipStatus(bool isVip, const QString& vipExpiresAt);
    void logout();

    void loadFromSettings();
    void saveToSettings();

    bool isLoggedIn() const;
    QString token() const; // any thread
    QString idToken() const { return m_idToken; }
    QVariantMap userInfo() const { return m_userInfo; }
    bool isVip() const { return m_isVip; }
    QString vipExpiresAt() const { return m_vipExpiresAt; }

Q_SIGNALS:
    void loginStateChanged();
    void vipStatusChanged();
    void userInfoChanged();

private:
    void setToken(const QString& token);
    void takeMembershipFromUserInfo();

    mutable QMutex m_tokenMutex;
    QString m_token;
    QString m_idToken;
    QVariantMap m_userInfo;
    bool m_isVip = false;
    QString m_vipExpiresAt;
    AppSettings* m_store = nullptr;
    std::unique_ptr<CredentialStore> m_credentials;
};

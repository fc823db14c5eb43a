/*
 * The sign-in session is tested with an in-memory credential store in place of the keyring,
 * together with the real settings file. Tokens belong in the store, and the settings keep the
 * address of the service they were issued for; at startup the session compares that address with
 * the current one and keeps or drops the tokens. make() builds a session and leaves m_store
 * pointing at its store, so a test can look at what was saved. init() removes the settings file,
 * so no sign-in carries over from one test to the next.
 */
#include "app/ApiBase.h"
#include "app/CredentialStore.h"
#include "app/UserManager.h"
#include "support/MemoryCredentialStore.h"
#include "support/TestFiles.h"

#include <QSettings>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Unusual texts, so that finding either one in the raw settings file means that a token was
// written there.
const QString kSecret = QStringLiteral("secret-token-7f1e");
const QString kSecretId = QStringLiteral("secret-idtoken-c02b");

// Names the file explicitly, since no organization or application name is set here for QSettings
// to fall back on. Returning it by value works although QSettings cannot be copied, because the
// object is built directly in the caller.
QSettings sessionStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VezoRivev"),
                     QStringLiteral("VezoRivev"));
}

QString sessionFile()
{
    return sessionStore().fileName();
}

// Records the session's signals in the order they arrive.
struct SignalLog
{
    QStringList names;
    explicit SignalLog(UserManager* m)
    {
        QObject::connect(m, &UserManager::loginStateChanged, [this] { names << QStringLiteral("login"); });
        QObject::connect(m, &UserManager::vipStatusChanged, [this] { names << QStringLiteral("vip"); });
        QObject::connect(m, &UserManager::userInfoChanged, [this] { names << QStringLiteral("info"); });
    }
    // Empties the list as it returns it, so each check sees only the signals since the previous
    // one.
    QStringList take() { return std::exchange(names, {}); }
};

} // namespace

class TestUserManager : public QObject
{
    Q_OBJECT

private:
    // Not owned: it points into the session that make() built last and dangles once that session
    // is destroyed.
    MemoryCredentialStore* m_store = nullptr;

    std::unique_ptr<UserManager> make(const QHash<QString, QString>& entries = {})
    {
        auto store = std::make_unique<MemoryCredentialStore>();
        // Filled before the session is built, because the constructor already loads the tokens.
        store->entries = entries;
        // Taken before the move, which leaves the local pointer null.
        m_store = store.get();
        return std::make_unique<UserManager>(std::move(store));
    }

    // Checks the known keys first and then the raw bytes, which would also show a token saved
    // under some other key.
    void verifyNoSecretsInSettings()
    {
        QSettings s = sessionStore();
        // Writes out what is pending and picks up what other QSettings objects have written.
        s.sync();
        QVERIFY(!s.contains(QStringLiteral("auth/token")));
        QVERIFY(!s.contains(QStringLiteral("auth/idToken")));
        QVERIFY(!s.contains(QStringLiteral("auth/userInfo")));
        const QByteArray raw = TestFiles::read(sessionFile());
        QVERIFY(!raw.contains(kSecret.toUtf8()));
        QVERIFY(!raw.contains(kSecretId.toUtf8()));
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(sessionFile());
        Theme::setApiBase(QString());
    }

    // Four rows keep the tokens in the store and two under the older settings keys; in both places
    // only the addresses decide whether they survive.
    void startup_data()
    {
        QTest::addColumn<QString>("storedBase");  // "-" when the key is missing
        QTest::addColumn<QString>("currentBase"); // "" for the built-in default
        QTest::addColumn<bool>("inKeyring");      // else under the legacy settings keys
        QTest::addColumn<bool>("keep");

        const QString other = QStringLiteral("https://mirror.example.net");
        QTest::newRow("same base") << other << other << true << true;
        QTest::newRow("changed base") << QStringLiteral("https://old.example.net") << other << true << false;
        // A missing address counts as the built-in default: the tokens are kept while that is the
        // current one, and dropped in the next row, where it is not.
        QTest::newRow("no stored base, default now") << QStringLiteral("-") << QString() << true << true;
        QTest::newRow("no stored base, other now") << QStringLiteral("-") << other << true << false;
        QTest::newRow("legacy keys, same base") << other << other << false << true;
        QTest::newRow("legacy keys, changed base") << QStringLiteral("https://old.example.net") << other << false
                                                   << false;
    }

    void startup()
    {
        QFETCH(QString, storedBase);
        QFETCH(QString, currentBase);
        QFETCH(bool, inKeyring);
        QFETCH(bool, keep);

        {
            // The block ends this object before the session starts, so its values are written out
            // by then.
            QSettings s = sessionStore();
            if (storedBase != QStringLiteral("-"))
                s.setValue(QStringLiteral("auth/apiBase"), storedBase);
            if (!inKeyring) {
                s.setValue(QStringLiteral("auth/token"), kSecret);
                s.setValue(QStringLiteral("auth/idToken"), kSecretId);
            }
            // Written in every row to show that a stored record is not loaded; the checks below
            // expect an empty one even when the tokens are kept.
            s.setValue(QStringLiteral("auth/userInfo"), QStringLiteral("{\"nickname\":\"old\"}"));
        }
        // Has to be set before make(), since the decision to keep or drop falls during
        // construction.
        Theme::setApiBase(currentBase);

        QHash<QString, QString> entries;
        if (inKeyring)
            entries = {{QStringLiteral("token"), kSecret}, {QStringLiteral("idToken"), kSecretId}};
        auto session = make(entries);

        QCOMPARE(session->isLoggedIn(), keep);
        QCOMPARE(session->token(), keep ? kSecret : QString());
        QCOMPARE(session->idToken(), keep ? kSecretId : QString());
        QVERIFY(session->userInfo().isEmpty());
        QVERIFY(!session->isVip());
        QVERIFY(session->vipExpiresAt().isEmpty());

        if (keep) {
            // In the legacy row the store began empty, so finding the tokens here shows that they
            // were moved out of the settings.
            QCOMPARE(m_store->entries.value(QStringLiteral("token")), kSecret);
            QCOMPARE(m_store->entries.value(QStringLiteral("idToken")), kSecretId);
        } else {
            QVERIFY(m_store->entries.isEmpty());
        }

        QSettings s = sessionStore();
        s.sync();
        QVERIFY(!s.contains(QStringLiteral("auth/token")));
        QVERIFY(!s.contains(QStringLiteral("auth/idToken")));
        if (keep) {
            // Kept tokens are not saved again: the stored address stays as it was.
            QCOMPARE(s.value(QStringLiteral("auth/apiBase"), QStringLiteral("-")).toString(), storedBase);
            // Tokens already in the store are not written again; in the legacy row the move has to
            // write, so it is left out here.
            if (inKeyring)
                QVERIFY(m_store->writes.isEmpty());
        } else {
            // After a drop the current address is on record, so the next start compares equal.
            QCOMPARE(s.value(QStringLiteral("auth/apiBase")).toString(), Theme::apiBase());
            verifyNoSecretsInSettings();
        }
    }

    void signInAndOutSignalOrder()
    {
        auto session = make();
        SignalLog log(session.get());

        session->setLoginInfo(kSecret, {{QStringLiteral("nickname"), QStringLiteral("Mia")}}, kSecretId);
        // Both signals come, login first, although the membership is false before and after.
        QCOMPARE(log.take(), (QStringList{QStringLiteral("login"), QStringLiteral("vip")}));
        QVERIFY(session->isLoggedIn());
        QVERIFY(!session->isVip()); // no "isVip" entry
        QVERIFY(session->vipExpiresAt().isEmpty());
        QCOMPARE(m_store->entries.value(QStringLiteral("token")), kSecret);
        QCOMPARE(m_store->entries.value(QStringLiteral("idToken")), kSecretId);
        QCOMPARE(sessionStore().value(QStringLiteral("auth/apiBase")).toString(), Theme::apiBase());
        verifyNoSecretsInSettings();

        session->logout();
        QCOMPARE(log.take(), (QStringList{QStringLiteral("login"), QStringLiteral("vip")}));
        QVERIFY(!session->isLoggedIn());
        QVERIFY(session->userInfo().isEmpty());
        QVERIFY(m_store->entries.isEmpty());

        // Signed out already: still saves and signals.
        m_store->writes.clear();
        session->logout();
        QCOMPARE(log.take(), (QStringList{QStringLiteral("login"), QStringLiteral("vip")}));
        QVERIFY(!m_store->writes.isEmpty());
        verifyNoSecretsInSettings();

        // The tokens survive a restart against the same service.
        session->setLoginInfo(kSecret, {{QStringLiteral("isVip"), true}}, QString());
        QVERIFY(session->isVip());
        // A session owns its store, so the restart gets a copy holding the same entries.
        auto restarted = std::make_unique<UserManager>(std::make_unique<MemoryCredentialStore>(*m_store));
        QCOMPARE(restarted->token(), kSecret);
        // The membership was true before; only the tokens last, while the user record starts out
        // empty.
        QVERIFY(!restarted->isVip());
    }

    void applyUserInfo_data()
    {
        QTest::addColumn<QVariantMap>("next");
        QTest::addColumn<QStringList>("expectedSignals");
        // Must equal the record that applyUserInfo() signs in with; the rows are named after their
        // difference from it.
        const QVariantMap base{{QStringLiteral("nickname"), QStringLiteral("Mia")},
                               {QStringLiteral("isVip"), true},
                               {QStringLiteral("vipExpiresAt"), QStringLiteral("2027-01-01")}};
        QVariantMap expiry = base;
        expiry.insert(QStringLiteral("vipExpiresAt"), QStringLiteral("2028-01-01"));
        QVariantMap nick = base;
        nick.insert(QStringLiteral("nickname"), QStringLiteral("Mimi"));
        QTest::newRow("empty map") << QVariantMap() << QStringList();
        QTest::newRow("same record") << base << QStringList();
        // Membership details changed, so both signals are expected, with the record's own signal
        // first.
        QTest::newRow("expiry only") << expiry << QStringList{QStringLiteral("info"), QStringLiteral("vip")};
        QTest::newRow("nickname only") << nick << QStringList{QStringLiteral("info")};
    }

    void applyUserInfo()
    {
        QFETCH(QVariantMap, next);
        QFETCH(QStringList, expectedSignals);
        auto session = make();
        session->setLoginInfo(kSecret,
                              {{QStringLiteral("nickname"), QStringLiteral("Mia")},
                               {QStringLiteral("isVip"), true},
                               {QStringLiteral("vipExpiresAt"), QStringLiteral("2027-01-01")}},
                              QString());
        const QVariantMap before = session->userInfo();
        // Created after the sign-in, so the log does not contain its signals.
        SignalLog log(session.get());
        m_store->writes.clear();
        session->applyUserInfo(next);
        QCOMPARE(log.take(), expectedSignals);
        QVERIFY(m_store->writes.isEmpty()); // never saves
        // A map with content replaces the whole record; an empty one leaves it alone.
        QCOMPARE(session->userInfo(), next.isEmpty() ? before : next);
    }

    void nicknameAndMembership()
    {
        auto session = make();
        session->setLoginInfo(kSecret, {{QStringLiteral("nickname"), QStringLiteral("Mia")}}, QString());
        SignalLog log(session.get());

        m_store->writes.clear();
        // An empty name and the current name are both ignored, without a save or a signal.
        session->setNickname(QString());
        session->setNickname(QStringLiteral("Mia"));
        QVERIFY(log.take().isEmpty());
        QVERIFY(m_store->writes.isEmpty());
        session->setNickname(QStringLiteral("Mimi"));
        // A new nickname raises the login signal, not the info signal that applyUserInfo() uses.
        QCOMPARE(log.take(), QStringList{QStringLiteral("login")});
        QVERIFY(!m_store->writes.isEmpty());
        QCOMPARE(session->userInfo().value(QStringLiteral("nickname")).toString(), QStringLiteral("Mimi"));

        // No change: no save, no signal, but the record now carries the entries.
        m_store->writes.clear();
        // A record without the entry already reads as no membership, so false changes nothing; the
        // empty expiry is not stored at all.
        session->updateVipStatus(false, QString());
        QVERIFY(log.take().isEmpty());
        QVERIFY(m_store->writes.isEmpty());
        QCOMPARE(session->userInfo().value(QStringLiteral("isVip")), QVariant(false));
        QVERIFY(!session->userInfo().contains(QStringLiteral("vipExpiresAt")));

        session->updateVipStatus(true, QStringLiteral("2027-05-01"));
        QCOMPARE(log.take(), QStringList{QStringLiteral("vip")});
        QCOMPARE(session->userInfo().value(QStringLiteral("vipExpiresAt")).toString(), QStringLiteral("2027-05-01"));

        session->setVipStatus(false); // keeps the expiry
        QCOMPARE(log.take(), QStringList{QStringLiteral("vip")});
        QCOMPARE(session->vipExpiresAt(), QStringLiteral("2027-05-01"));
        QVERIFY(!session->isVip());
        verifyNoSecretsInSettings();
    }

    // No sign-in comes first: the status is accepted with an empty record and creates its two
    // entries.
    void membershipOnEmptyRecord()
    {
        auto session = make();
        session->updateVipStatus(true, QStringLiteral("2027-05-01"));
        QCOMPARE(session->userInfo(), (QVariantMap{{QStringLiteral("isVip"), true},
                                                   {QStringLiteral("vipExpiresAt"), QStringLiteral("2027-05-01")}}));
    }

    // The first instance() may wait on a slow keyring in a local event loop; a
    // slot that runs in that loop and asks for the session gets the same one.
    void instanceAskedForDuringTheKeyringProbe()
    {
        // Set before the first call to instance(). The other tests use make(), so the singleton
        // does not exist yet and the slow probe really takes place.
        qputenv(CredentialStore::kTestDelayVariable, "200");
        // A failed check returns early, and the guard clears the variable in that case too.
        auto unset = qScopeGuard([] { qunsetenv(CredentialStore::kTestDelayVariable); });
        UserManager* inner = nullptr;
        // Fires only when an event loop runs. This function starts none, so a non-null inner shows
        // that the call below ran one while it waited.
        QTimer::singleShot(0, this, [&inner] { inner = UserManager::instance(); });
        UserManager* outer = UserManager::instance();
        QVERIFY(outer);
        QCOMPARE(inner, outer);
        QCOMPARE(UserManager::instance(), outer);
    }

    // One thread keeps reading the token while this one signs in and out 300 times. The only valid
    // readings are the empty text and the full token; anything else is counted as torn.
    void tokenReadFromAnotherThread()
    {
        auto session = make();
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const QString t = session->token();
                if (!t.isEmpty() && t != kSecret)
                    ++torn;
            }
        });
        for (int i = 0; i < 300; ++i) {
            session->setLoginInfo(kSecret, {{QStringLiteral("id"), i}}, QString());
            session->logout();
        }
        // The reader uses the session by reference, so it must be stopped and joined before the
        // session is destroyed; after the join the count is final.
        stop = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
    }
};

// No widgets are involved, so a QCoreApplication is enough and no display is needed; it still
// provides the event handling that the singleton test relies on.
QTEST_GUILESS_MAIN(TestUserManager)
#include "tst_usermanager.moc"

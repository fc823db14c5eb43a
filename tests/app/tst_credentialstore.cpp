/*
 * Checks how credentials are kept in a file, which store is chosen without a keyring, how delayed
 * writes are awaited, and the SafeFile helpers for replacing files and closing folders. Results
 * are mostly read back through a second store object, from the raw file or from its mode bits, so
 * they reflect the disk and not one object's memory. Apart from the default store, each test works
 * in its own subfolder of the temporary directory.
 */
#include "app/CredentialStore.h"
#include "app/DelayedCredentialStore.h"
#include "app/FileCredentialStore.h"
#include "app/SafeFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

class TestCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt derives per-application folders from these names, so they are set before any store is
    // made.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void fileStoreIsUserOnlyAndPersists()
    {
        const QString path = QDir::tempPath() + QStringLiteral("/cfg/credentials.json");
        {
            FileCredentialStore store(path);
            // A missing file or key reads as an empty string, not as an error.
            QCOMPARE(store.read(QStringLiteral("token")), QString());
            store.write(QStringLiteral("token"), QStringLiteral("t-1"));
            store.write(QStringLiteral("idToken"), QStringLiteral("i-1"));
        }
        QCOMPARE(TestFiles::mode(path), 0600);
        // Hidden files are listed too, so a temporary file left over from saving would make the
        // count 2.
        QVERIFY(QDir(QDir::tempPath() + QStringLiteral("/cfg")).entryList(QDir::Files | QDir::Hidden).size() == 1);

        FileCredentialStore reopened(path);
        QCOMPARE(reopened.read(QStringLiteral("token")), QStringLiteral("t-1"));
        QCOMPARE(reopened.read(QStringLiteral("idToken")), QStringLiteral("i-1"));
        // Writing an empty value clears that one entry; idToken must survive it.
        reopened.write(QStringLiteral("token"), QString());
        QCOMPARE(FileCredentialStore(path).read(QStringLiteral("token")), QString());
        QCOMPARE(FileCredentialStore(path).read(QStringLiteral("idToken")), QStringLiteral("i-1"));
    }

    void fileStoreTightensLooseFileAndIgnoresGarbage()
    {
        const QString path = QDir::tempPath() + QStringLiteral("/loose/credentials.json");
        QVERIFY(TestFiles::write(path, "{\"token\":\"t-2\"}"));
        // This makes the mode 0604, readable by others. Opening and reading, with no write, must
        // bring it back to 0600.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QCOMPARE(FileCredentialStore(path).read(QStringLiteral("token")), QStringLiteral("t-2"));
        QCOMPARE(TestFiles::mode(path), 0600);

        // Content that does not parse counts as holding no credentials.
        QVERIFY(TestFiles::write(path, "not json at all"));
        QCOMPARE(FileCredentialStore(path).read(QStringLiteral("token")), QString());
    }

    void defaultWithoutKeyringIsTheFile()
    {
        // Tests run without a session bus, so no keyring can answer.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("系统密钥环不可用")));
        // QtTest fails a test whose expected message never comes, so the warning is required here,
        // not just tolerated.
        auto store = CredentialStore::createDefault();
        // The cast gives null for any other kind of store, which shows that the fallback was
        // taken.
        auto* file = dynamic_cast<FileCredentialStore*>(store.get());
        QVERIFY(file);
        QCOMPARE(file->path(), FileCredentialStore::defaultPath());
        store->write(QStringLiteral("token"), QStringLiteral("t-3"));
        QCOMPARE(TestFiles::mode(FileCredentialStore::defaultPath()), 0600);
    }

    // Writes that land later are counted until they do; waiting for them is
    // bounded and says in the log when it gives up.
    void waitingForWritesThatLandLater()
    {
        const QString path = QDir::tempPath() + QStringLiteral("/late/credentials.json");
        DelayedCredentialStore store(path, 300);
        store.write(QStringLiteral("token"), QStringLiteral("t-4"));
        store.write(QStringLiteral("idToken"), QString());
        // Clearing a value is a write as well, so both calls count as pending.
        QCOMPARE(store.pendingWrites(), 2);
        // A read sees the new value even while its write is still pending.
        QCOMPARE(store.read(QStringLiteral("token")), QStringLiteral("t-4"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("仍有 2 个凭据写入未完成")));
        // A limit of 10 is well below the store's delay of 300, so this wait gives up with both
        // writes open. The next one, with 5000, outlasts them.
        QVERIFY(!store.waitForPendingWrites(10));
        QVERIFY(store.waitForPendingWrites(5000));
        QCOMPARE(store.pendingWrites(), 0);
        QCOMPARE(FileCredentialStore(path).read(QStringLiteral("token")), QStringLiteral("t-4"));
        QVERIFY(store.waitForPendingWrites(0)); // nothing pending: returns at once
    }

    void safeWriteReplacesWholeOrNothing()
    {
        const QString path = QDir::tempPath() + QStringLiteral("/safe/target.txt");
        QVERIFY(SafeFile::write(path, "first", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(TestFiles::read(path), QByteArray("first"));
        // The requested permissions are applied as given: owner read and write plus group read is
        // 0640.
        QCOMPARE(TestFiles::mode(path), 0640);
        QVERIFY(SafeFile::write(path, "second", SafeFile::kUserOnly));
        QCOMPARE(TestFiles::read(path), QByteArray("second"));

        // A folder where the file should be: the write fails and leaves nothing behind.
        const QString blocked = QDir::tempPath() + QStringLiteral("/safe/blocked");
        QVERIFY(QDir().mkpath(blocked));
        QString error;
        QVERIFY(!SafeFile::write(blocked, "x", SafeFile::kUserOnly, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(blocked).isDir());
        // Hidden files are included, so a temporary file left by the failed write would show up
        // beside target.txt.
        QCOMPARE(QDir(QDir::tempPath() + QStringLiteral("/safe")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("target.txt")});
    }

    void privateDir()
    {
        const QString dir = QDir::tempPath() + QStringLiteral("/priv/cache");
        QVERIFY(QDir().mkpath(dir));
        // The folder starts as 0705, open to others, so the call has to tighten an existing folder
        // and not just create one.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther));
        QVERIFY(SafeFile::ensurePrivateDir(dir));
        QCOMPARE(TestFiles::mode(dir), 0700);
        // Neither "new" nor "deeper" exists yet, so the call creates the whole chain.
        QVERIFY(SafeFile::ensurePrivateDir(dir + QStringLiteral("/new/deeper")));
        QCOMPARE(TestFiles::mode(dir + QStringLiteral("/new/deeper")), 0700);

        const QString file = QDir::tempPath() + QStringLiteral("/priv/plain");
        QVERIFY(TestFiles::write(file, "x"));
        // A plain file at the path cannot serve as a folder, and the call reports that by
        // returning false.
        QVERIFY(!SafeFile::ensurePrivateDir(file));
    }
};

// Sets up a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"

// Saves of the settings file on a disk that fails: the real settings writer
// of Qt, made to fail part-way by a limit on the size of this process's files
// (as a full disk fails it), at the moment after the guard found room.

#include "app/AppSettings.h"
#include "app/SettingsGuard.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTheme = QStringLiteral("themeMode");
const QString kApiBase = QStringLiteral("network/apiBase");

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file of a few hundred bytes, as a user's is after a while.
void seedSettings()
{
    AppSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("legal/consentVersion"), QStringLiteral("1.0"));
    settings.setValue(kApiBase, QStringLiteral("http://127.0.0.1:9/api"));
    settings.setValue(kTheme, 2);
    settings.setValue(QStringLiteral("player/volume"), 55);
    settings.setValue(QStringLiteral("mcp/token"), QString(200, QLatin1Char('t')));
    settings.setValue(QStringLiteral("mcp/port"), 18081);
    settings.setValue(QStringLiteral("lan/deviceId"), QStringLiteral("5f3a9c0d11e2b7aa"));
    settings.setValue(QStringLiteral("shortcuts/playPause"), QStringLiteral("Ctrl+Alt+P"));
    settings.setValue(QStringLiteral("notifications/system"), false);
    settings.setValue(QStringLiteral("lyrics/fontScale"), 1.25);
    QVERIFY(settings.save());
}

} // namespace

class TestSettingsGuard : public QObject
{
    Q_OBJECT

    QString m_file;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        m_file = QSettings().fileName();
    }

    void init()
    {
        SettingsGuard::instance()->reset();
        seedSettings();
        QVERIFY(QFileInfo(m_file).size() > 400);
    }

    void cleanup()
    {
        SettingsGuard::instance()->reset();
        QFile(QFileInfo(m_file).absolutePath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The disk fails after the guard found room: the lock file cannot be
    // written (no byte may be written), or the copy is cut short after what
    // the lock file takes (Qt 6.4 then moves the cut copy over the file).
    // The file stays as it was, the program keeps reading every setting,
    // the trouble is told once, and the change is saved when room returns.
    void aSaveThatFailsPartWayNeverReplacesTheFile_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing may be written") << 0;
        QTest::newRow("cut after the lock file") << 256;
    }

    void aSaveThatFailsPartWayNeverReplacesTheFile()
    {
        QFETCH(int, limit);
        SettingsGuard* guard = SettingsGuard::instance();
        QSignalSpy began(guard, &SettingsGuard::troubleBegan);
        QSignalSpy ended(guard, &SettingsGuard::troubleEnded);
        const QByteArray before = bytesOf(m_file);

        std::unique_ptr<FileSizeLimit> full;
        guard->beforeWrite = [&full, limit] { full = std::make_unique<FileSizeLimit>(rlim_t(limit)); };
        {
            AppSettings settings;
            settings.setValue(kTheme, 1);
            QVERIFY(!settings.save());
        }
        QVERIFY(full && full->active());
        QCOMPARE(bytesOf(m_file), before);
        QCOMPARE(QSettings().value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
        QCOMPARE(QSettings().value(kTheme).toInt(), 2);
        QCOMPARE(guard->trouble(), SettingsGuard::Trouble::NoSpace);
        QCOMPARE(began.count(), 1);
        QCOMPARE(began.at(0).at(1).toString(), QFileInfo(m_file).absolutePath());

        // A second change while the disk is full is refused and told no more.
        AppSettings().setValue(QStringLiteral("player/volume"), 20);
        QCOMPARE(bytesOf(m_file), before);
        QCOMPARE(began.count(), 1);
        QVERIFY(guard->hasPending());

        full.reset();
        guard->beforeWrite = nullptr;
        QVERIFY(guard->retryNow());
        QSettings saved(m_file, QSettings::IniFormat);
        QCOMPARE(saved.value(kTheme).toInt(), 1);
        QCOMPARE(saved.value(QStringLiteral("player/volume")).toInt(), 20);
        QCOMPARE(saved.value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
        QCOMPARE(saved.allKeys().size(), 10);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(guard->trouble(), SettingsGuard::Trouble::None);
        QCOMPARE(bytesOf(SettingsGuard::goodCopyOf(m_file)), bytesOf(m_file));
    }

    // While the folder takes no save at all, a change is refused before
    // it reaches the store: the file and what the program reads stay as
    // they were, and the save is answered as failed.
    void changesAreRefusedWhileTheFolderTakesNoSave_data()
    {
        QTest::addColumn<bool>("readOnly"); // else the disk is full
        QTest::addColumn<int>("trouble");
        QTest::newRow("disk full") << false << int(SettingsGuard::Trouble::NoSpace);
        QTest::newRow("read-only folder") << true << int(SettingsGuard::Trouble::NotWritable);
    }

    void changesAreRefusedWhileTheFolderTakesNoSave()
    {
        QFETCH(bool, readOnly);
        QFETCH(int, trouble);
        if (readOnly && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        SettingsGuard* guard = SettingsGuard::instance();
        const QByteArray before = bytesOf(m_file);
        const QString folder = QFileInfo(m_file).absolutePath();
        {
            std::unique_ptr<FileSizeLimit> full;
            if (readOnly)
                QVERIFY(QFile(folder).setPermissions(QFile::ReadOwner | QFile::ExeOwner));
            else
                full = std::make_unique<FileSizeLimit>(0);
            QVERIFY(!guard->canSave());
            AppSettings settings;
            settings.setValue(kTheme, 1);
            QCOMPARE(settings.value(kTheme).toInt(), 2);
            QVERIFY(!settings.save());
            QCOMPARE(int(guard->trouble()), trouble);
            QCOMPARE(guard->troubleFolder(), folder);
        }
        QVERIFY(QFile(folder).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(bytesOf(m_file), before);

        // Writable again: the refused change is saved, then saves go on as usual.
        QVERIFY(guard->canSave());
        QVERIFY(guard->retryNow());
        QCOMPARE(QSettings(m_file, QSettings::IniFormat).value(kTheme).toInt(), 1);
        AppSettings settings;
        settings.setValue(kTheme, 0);
        QVERIFY(settings.save());
        QCOMPARE(QSettings(m_file, QSettings::IniFormat).value(kTheme).toInt(), 0);
    }

    // At start, a file that a failed save left empty comes back from the good
    // copy beside it; the copy never opens the file to others.
    void startPutsBackAFileThatWasEmptied()
    {
        SettingsGuard* guard = SettingsGuard::instance();
        QVERIFY(QFile(m_file).setPermissions(QFile::ReadOwner | QFile::WriteOwner)); // as the program keeps it
        guard->recoverAtStart(m_file);
        const QByteArray good = bytesOf(m_file);
        const QString copy = SettingsGuard::goodCopyOf(m_file);
        QCOMPARE(bytesOf(copy), good);
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        QFile file(m_file);
        QVERIFY(file.remove());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        guard->recoverAtStart(m_file);
        QCOMPARE(bytesOf(m_file), good);
        QCOMPARE(QSettings().value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
    }

    // A good file is left alone, and so is a missing one (settings reset by
    // hand stay reset).
    void startLeavesAGoodOrMissingFileAlone()
    {
        SettingsGuard* guard = SettingsGuard::instance();
        guard->recoverAtStart(m_file);
        AppSettings().setValue(kTheme, 1);
        guard->recoverAtStart(m_file);
        QCOMPARE(QSettings(m_file, QSettings::IniFormat).value(kTheme).toInt(), 1);
        QVERIFY(QFile::remove(m_file));
        guard->recoverAtStart(m_file);
        QVERIFY(!QFile::exists(m_file));
    }
};

QTEST_GUILESS_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"

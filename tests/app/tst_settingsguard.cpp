// Saves of the settings file on a disk that fails: the real settings writer
// of Qt, made to fail part-way by a limit on the size of this process's files
// (as a full disk fails it), at the moment after the guard found room.

#include "app/AppSettings.h"
#include "app/SettingsGuard.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The keys and values a file holds, read from the disk (never from Qt's
// store in memory, which a settings object of the file's own name shares).
QVariantMap onDisk(const QString& path)
{
    static int reads = 0;
    const QString copy = QDir::tempPath() + QStringLiteral("/read-%1.ini").arg(++reads);
    QVariantMap values;
    if (!writeBytes(copy, bytesOf(path)))
        return values;
    {
        QSettings disk(copy, QSettings::IniFormat);
        disk.setFallbacksEnabled(false);
        const QStringList keys = disk.allKeys();
        for (const QString& key : keys)
            values.insert(key, disk.value(key));
    }
    QFile::remove(copy);
    return values;
}

// The id of a process that has ended.
qint64 endedPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

bool makeReadOnly(const QString& path, bool folder)
{
    return QFile(path).setPermissions(folder ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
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
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile(QFileInfo(m_file).absolutePath()).setPermissions(open);
        QFile(dotfiles()).setPermissions(open);
        QFile(SettingsGuard::targetOf(m_file)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        if (QFileInfo(m_file).isSymLink())
            QFile::remove(m_file);
        QDir(dotfiles()).removeRecursively();
    }

    // A folder of the test's home where the settings are kept as a link's
    // target, as dotfiles managed elsewhere are.
    QString dotfiles() const { return QDir::homePath() + QStringLiteral("/dotfiles"); }

    // Moves the settings file into the dotfiles folder and leaves a link to
    // it in its place; the target's name.
    QString linkIntoDotfiles()
    {
        const QString target = dotfiles() + QStringLiteral("/VezoRivev.conf");
        if (!QDir().mkpath(dotfiles()) || !QFile::rename(m_file, target) || !QFile::link(target, m_file))
            return QString();
        QFile::remove(SettingsGuard::goodCopyOf(m_file));
        QFile::remove(m_file + QStringLiteral(".good"));
        return target;
    }

    QStringList leftovers(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("link-tmp|\\.check-|\\.save-|\\.probe-")));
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

    // Nothing but the guard ever writes the file: a change not saved yet, or
    // one a failed save kept for later, waits nowhere a plain settings
    // object would find it. Made meanwhile (every reader of the program is
    // one), such an object would write it out with Qt's own writer, which
    // a full disk cuts short and Qt 6.4 then moves over the file.
    void noOtherSettingsObjectEverWritesTheFile_data()
    {
        QTest::addColumn<bool>("failedSave");
        QTest::newRow("a change not saved yet") << false;
        QTest::newRow("a change a failed save kept") << true;
    }

    void noOtherSettingsObjectEverWritesTheFile()
    {
        QFETCH(bool, failedSave);
        SettingsGuard* guard = SettingsGuard::instance();
        const QByteArray before = bytesOf(m_file);
        AppSettings settings;
        settings.setValue(kTheme, 1);
        QCOMPARE(settings.value(kTheme).toInt(), 1);
        if (failedSave) {
            std::unique_ptr<FileSizeLimit> full;
            guard->beforeWrite = [&full] { full = std::make_unique<FileSizeLimit>(0); };
            QVERIFY(!settings.save());
            full.reset();
            guard->beforeWrite = nullptr;
        }
        {
            FileSizeLimit nearlyFull(256);
            QSettings reader;
            QCOMPARE(reader.value(kTheme).toInt(), 2);
            QCOMPARE(reader.value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
        }
        QCOMPARE(bytesOf(m_file), before);

        QVERIFY(failedSave ? guard->retryNow() : settings.save());
        QCOMPARE(onDisk(m_file).value(kTheme).toInt(), 1);
        QCOMPARE(onDisk(m_file).size(), 10);
        QCOMPARE(QSettings().value(kTheme).toInt(), 1);
    }

    // A file that lost keys (cut short by a writer, another copy's or an
    // older version's) is never the base of a save nor made the good copy:
    // the good copy stands in, and the save holds every key it holds.
    void aSaveNeverKeepsAFileThatLostKeys()
    {
        const QVariantMap whole = onDisk(m_file);
        QVERIFY(SettingsGuard::instance()->recoverAtStart(m_file) == false);
        const QByteArray bytes = bytesOf(m_file);
        QVERIFY(writeBytes(m_file, bytes.left(bytes.indexOf("token=") + 10))); // cut inside a line
        QVERIFY(onDisk(m_file).size() < whole.size());

        AppSettings settings;
        settings.setValue(kTheme, 1);
        QVERIFY(settings.save());
        const QVariantMap saved = onDisk(m_file);
        QCOMPARE(saved.size(), whole.size());
        QCOMPARE(saved.value(QStringLiteral("mcp/token")), whole.value(QStringLiteral("mcp/token")));
        QCOMPARE(saved.value(kTheme).toInt(), 1);
        QCOMPARE(bytesOf(SettingsGuard::goodCopyOf(m_file)), bytesOf(m_file));
        QCOMPARE(QSettings().value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
    }

    // Two copies of the program on one home: another copy's whole save is
    // kept and this copy's change is added to it (a save that was cut short
    // is not: the good copy stands in). Neither is taken for a full disk.
    void anotherCopysSaveIsMergedNotReverted_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("another copy's whole save") << false;
        QTest::newRow("another copy's save cut short") << true;
    }

    void anotherCopysSaveIsMergedNotReverted()
    {
        QFETCH(bool, cut);
        SettingsGuard* guard = SettingsGuard::instance();
        QVERIFY(!guard->recoverAtStart(m_file));
        const QVariantMap whole = onDisk(m_file);
        const QString other = QFileInfo(m_file).absolutePath() + QStringLiteral("/other.conf");
        QVERIFY(QFile::copy(m_file, other));
        {
            AppSettings otherCopy(other, QSettings::IniFormat);
            otherCopy.setValue(QStringLiteral("lyrics/fontScale"), 2);
            otherCopy.setValue(QStringLiteral("fromOtherCopy"), 7);
            QVERIFY(otherCopy.save());
        }
        const QByteArray otherBytes = bytesOf(other);
        if (cut)
            QVERIFY(writeBytes(other, otherBytes.left(otherBytes.indexOf("token=") + 10))); // cut inside a line

        AppSettings settings;
        settings.setValue(kTheme, 1);
        QVERIFY(QFile::remove(m_file));
        QVERIFY(QFile::rename(other, m_file)); // the other copy's save lands
        QVERIFY(settings.save());
        QCOMPARE(guard->trouble(), SettingsGuard::Trouble::None);
        QVERIFY(!guard->hasPending());

        const QVariantMap saved = onDisk(m_file);
        QCOMPARE(saved.value(kTheme).toInt(), 1);
        QCOMPARE(saved.value(QStringLiteral("mcp/token")), whole.value(QStringLiteral("mcp/token")));
        QCOMPARE(saved.contains(QStringLiteral("fromOtherCopy")), !cut);
        QCOMPARE(saved.value(QStringLiteral("lyrics/fontScale")).toDouble(), cut ? 1.25 : 2.0);
        QCOMPARE(saved.size(), whole.size() + (cut ? 0 : 1));
        QCOMPARE(QSettings().value(kTheme).toInt(), 1);
    }

    // A settings file that is a link (kept with other dotfiles): the link
    // stays a link, its target is what is saved and guarded, and the good
    // copy is a file of its own beside the target, so a target emptied
    // while the program was away comes back at the next start.
    void aLinkedSettingsFileStaysALink()
    {
        SettingsGuard* guard = SettingsGuard::instance();
        const QString target = linkIntoDotfiles();
        QVERIFY(!target.isEmpty());
        QCOMPARE(SettingsGuard::targetOf(m_file), target);
        QVERIFY(!guard->recoverAtStart(m_file));
        QVERIFY(guard->canSave());

        AppSettings settings;
        settings.setValue(kTheme, 1);
        QVERIFY(settings.save());
        QVERIFY(QFileInfo(m_file).isSymLink());
        QCOMPARE(onDisk(target).value(kTheme).toInt(), 1);
        QCOMPARE(onDisk(target).size(), 10);
        const QString good = SettingsGuard::goodCopyOf(m_file);
        QCOMPARE(good, target + QStringLiteral(".good"));
        QVERIFY(!QFileInfo(good).isSymLink());
        QCOMPARE(bytesOf(good), bytesOf(target));

        QVERIFY(writeBytes(target, QByteArray()));
        QVERIFY(guard->recoverAtStart(m_file));
        QVERIFY(QFileInfo(m_file).isSymLink());
        QCOMPARE(onDisk(target).value(kTheme).toInt(), 1);
        QCOMPARE(onDisk(target).size(), 10);
        QCOMPARE(leftovers(dotfiles()), QStringList());
        QCOMPARE(leftovers(QFileInfo(m_file).absolutePath()), QStringList());
    }

    // A file that cannot be written where a new file could be (the file
    // made read-only, a link to a read-only target, a link into a read-only
    // folder) is not writable, not a full disk: a change is refused, the
    // file stays, the trouble is told once, and the retries come ever less
    // often.
    void aFileThatCannotBeWrittenIsNotWritable_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("folder"); // else the file is read-only
        QTest::newRow("read-only file") << false << false;
        QTest::newRow("link to a read-only file") << true << false;
        QTest::newRow("link into a read-only folder") << true << true;
    }

    void aFileThatCannotBeWrittenIsNotWritable()
    {
        QFETCH(bool, linked);
        QFETCH(bool, folder);
        if (::geteuid() == 0)
            QSKIP("root writes into read-only files and folders");
        SettingsGuard* guard = SettingsGuard::instance();
        const QString target = linked ? linkIntoDotfiles() : m_file;
        QVERIFY(!target.isEmpty());
        const QByteArray before = bytesOf(target);
        QVERIFY(makeReadOnly(folder ? dotfiles() : target, folder));

        int told = 0;
        static int* s_told = nullptr;
        s_told = &told;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.startsWith(QStringLiteral("[Settings]")))
                ++*s_told;
        });
        QSignalSpy began(guard, &SettingsGuard::troubleBegan);
        guard->setRetryInterval(100);
        QVERIFY(!guard->canSave());
        QCOMPARE(guard->trouble(), SettingsGuard::Trouble::NotWritable);
        QCOMPARE(guard->troubleFolder(), QFileInfo(target).absolutePath());
        AppSettings settings;
        settings.setValue(kTheme, 1);
        QVERIFY(!settings.save());
        QCOMPARE(settings.value(kTheme).toInt(), 2);
        QVERIFY(!guard->retryNow());
        QCOMPARE(guard->retryInterval(), 200);
        QVERIFY(!guard->retryNow());
        QCOMPARE(guard->retryInterval(), 400);
        qInstallMessageHandler(previous);
        QCOMPARE(told, 1);
        QCOMPARE(began.count(), 1);
        QCOMPARE(guard->trouble(), SettingsGuard::Trouble::NotWritable);
        QCOMPARE(bytesOf(target), before);
        QCOMPARE(QFileInfo(m_file).isSymLink(), linked);

        QVERIFY(QFile(folder ? dotfiles() : target)
                    .setPermissions(folder ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(guard->retryNow());
        QCOMPARE(onDisk(target).value(kTheme).toInt(), 1);
        QCOMPARE(guard->retryInterval(), 100);
    }

    // At start, a file that a failed save left empty, or that a writer cut
    // short (it lacks keys the good copy holds), comes back from the good copy
    // beside it, and is never made the good copy itself; the copy never opens
    // the file to others. What saves cut short by a kill left behind goes
    // (second names of the file hold the assistant's token), except what a
    // copy of the program still running may be using.
    void startPutsBackADamagedFile_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the file kept; -1 up to the end of a line halfway
        QTest::newRow("emptied") << 0;
        QTest::newRow("cut in a line") << 150;
        QTest::newRow("cut at a line's end") << -1;
    }

    void startPutsBackADamagedFile()
    {
        QFETCH(int, keep);
        SettingsGuard* guard = SettingsGuard::instance();
        QVERIFY(QFile(m_file).setPermissions(QFile::ReadOwner | QFile::WriteOwner)); // as the program keeps it
        guard->recoverAtStart(m_file);
        const QByteArray good = bytesOf(m_file);
        const QString copy = SettingsGuard::goodCopyOf(m_file);
        QCOMPARE(bytesOf(copy), good);
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        const QByteArray cut = keep >= 0 ? good.left(keep) : good.left(good.indexOf('\n', good.size() / 2) + 1);
        QVERIFY(QFile::remove(m_file));
        QVERIFY(writeBytes(m_file, cut));
        const QString folder = QFileInfo(m_file).absolutePath() + QLatin1Char('/');
        const QString ended = QString::number(endedPid());
        const QString running = QString::number(QCoreApplication::applicationPid());
        const QStringList gone{QStringLiteral("VezoRivev.conf.check-%1-3").arg(ended), QStringLiteral("VezoRivev.conf.link-tmp"),
                               QStringLiteral("VezoRivev.conf.good.link-tmp"), QStringLiteral(".VezoRivev.conf.save-%1-0").arg(ended)};
        const QString inUse = QStringLiteral("VezoRivev.conf.check-%1-9").arg(running);
        for (const QString& name : gone + QStringList{inUse})
            QVERIFY(writeBytes(folder + name, good));

        QVERIFY(guard->recoverAtStart(m_file));
        QCOMPARE(bytesOf(m_file), good);
        QCOMPARE(bytesOf(copy), good);
        QCOMPARE(QSettings().value(kApiBase).toString(), QStringLiteral("http://127.0.0.1:9/api"));
        for (const QString& name : gone)
            QVERIFY2(!QFile::exists(folder + name), qPrintable(name));
        QVERIFY(QFile::exists(folder + inUse));
        QFile::remove(folder + inUse);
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

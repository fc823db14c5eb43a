#include "app/SettingsGuard.h"

#include "app/SafeFile.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room a save needs beyond the file's own size: Qt's lock file and the
// temporary copy's last page.
constexpr qint64 kSaveHeadroom = 8192;
constexpr int kDefaultRetryMs = 5000;

QAtomicInt g_checkCounter;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The text a value is compared by, the same for a value kept in memory and
// the one read back from the file (which reads numbers and flags as text).
// Null for a value of a kind that is not compared (only its key is).
QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        // A flag reads back as the text "true" or "false", a number as
        // its digits.
        bool number = false;
        const double d = value.toDouble(&number);
        return number ? QString::number(d, 'g', 17) : value.toString();
    }
    default:
        return {};
    }
}

SettingsGuard::Trouble troubleOf(int error)
{
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? SettingsGuard::Trouble::NoSpace
                                                                   : SettingsGuard::Trouble::NotWritable;
}

void apply(QSettings& settings, const SettingsGuard::Change& change)
{
    if (change.remove)
        settings.remove(change.key);
    else
        settings.setValue(change.key, change.value);
}

} // namespace

SettingsGuard* SettingsGuard::instance()
{
    static SettingsGuard* guard = new SettingsGuard;
    return guard;
}

SettingsGuard::SettingsGuard()
    : m_retry(new QTimer(this))
{
    if (QCoreApplication::instance())
        moveToThread(QCoreApplication::instance()->thread());
    m_retry->setInterval(kDefaultRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { retryNow(); });
}

QString SettingsGuard::goodCopyOf(const QString& file)
{
    return file + QStringLiteral(".good");
}

bool SettingsGuard::recoverAtStart(const QString& file)
{
    const QString good = goodCopyOf(file);
    const QFileInfo info(file);
    QFile reading(file);
    const bool damaged = info.exists() && (info.size() == 0 || !reading.open(QIODevice::ReadOnly));
    const bool restored = damaged && QFileInfo(good).size() > 0 && replaceByLink(good, file);
    if (QFileInfo(file).size() > 0)
        replaceByLink(file, good);
    canSave(file);
    return restored;
}

SettingsGuard::Trouble SettingsGuard::probe(const QString& file)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QString scratch = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".probe-")
                            + QString::number(QCoreApplication::applicationPid());
    const QByteArray path = native(scratch);
    if (!QFileInfo::exists(folder) && !SafeFile::ensurePrivateDir(folder))
        return Trouble::NotWritable;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return troubleOf(errno);
    const QByteArray block(int(qMin<qint64>(info.size() + kSaveHeadroom, 1 << 20)), '\n');
    qint64 done = 0;
    int error = 0;
    while (done < block.size()) {
        const ssize_t n = ::write(fd, block.constData() + done, size_t(block.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    ::unlink(path.constData());
    return error == 0 ? Trouble::None : troubleOf(error);
}

bool SettingsGuard::canSave(const QString& file)
{
    const Trouble why = probe(file);
    if (why == Trouble::None)
        return true;
    setTrouble(why, file);
    return false;
}

bool SettingsGuard::canSave()
{
    return canSave(QSettings().fileName());
}

QHash<QString, QString> SettingsGuard::snapshot(QSettings& settings)
{
    QHash<QString, QString> values;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.insert(key, valueText(settings.value(key)));
    return values;
}

bool SettingsGuard::readBack(const QString& file, const std::function<void(QSettings&)>& use)
{
    // A second name of the same file: the settings object of the file's own
    // name answers from memory, this one reads the disk.
    const QString check = file + QStringLiteral(".check-%1-%2")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(g_checkCounter.fetchAndAddRelaxed(1));
    const QByteArray checkPath = native(check);
    ::unlink(checkPath.constData());
    if (::link(native(file).constData(), checkPath.constData()) != 0)
        return false;
    {
        QSettings disk(check, QSettings::IniFormat);
        disk.setFallbacksEnabled(false);
        use(disk);
    }
    ::unlink(checkPath.constData());
    return true;
}

bool SettingsGuard::fileHolds(const QString& file, const QHash<QString, QString>& expected)
{
    if (!QFileInfo::exists(file))
        return expected.isEmpty();
    bool same = true;
    const bool read = readBack(file, [&](QSettings& disk) {
        const QStringList keys = disk.allKeys();
        same = disk.status() == QSettings::NoError && keys.size() == expected.size();
        for (const QString& key : keys) {
            if (!same)
                break;
            const auto it = expected.constFind(key);
            if (it == expected.constEnd())
                same = false;
            else if (!it->isNull())
                same = valueText(disk.value(key)) == *it;
        }
    });
    // Without a second name (a file system without links) the file must at
    // least not have lost everything.
    return read ? same : (expected.isEmpty() || QFileInfo(file).size() > 0);
}

void SettingsGuard::revertToDisk(QSettings& settings, const QString& file, const QList<Change>& changes)
{
    readBack(file, [&](QSettings& disk) {
        for (const Change& change : changes) {
            if (disk.contains(change.key))
                settings.setValue(change.key, disk.value(change.key));
            else
                settings.remove(change.key);
        }
    });
}

bool SettingsGuard::sameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(native(a).constData(), &first) == 0 && ::stat(native(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SettingsGuard::replaceByLink(const QString& from, const QString& to)
{
    const QByteArray tmp = native(to + QStringLiteral(".link-tmp"));
    ::unlink(tmp.constData());
    if (::link(native(from).constData(), tmp.constData()) == 0) {
        if (std::rename(tmp.constData(), native(to).constData()) == 0)
            return true;
        ::unlink(tmp.constData());
    }
    // No links here: a checked copy.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return SafeFile::write(to, source.readAll(), SafeFile::kUserOnly);
}

bool SettingsGuard::commit(QSettings& settings, const QList<Change>& changes)
{
    const QString file = settings.fileName();
    QList<Change> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = m_pending.take(file);
    }
    const QString group = settings.group();
    while (!settings.group().isEmpty())
        settings.endGroup();
    for (const Change& change : std::as_const(waiting)) {
        const bool overridden = std::any_of(changes.cbegin(), changes.cend(),
                                            [&change](const Change& own) { return own.key == change.key; });
        if (!overridden)
            apply(settings, change);
    }
    const bool fallbacks = settings.fallbacksEnabled();
    settings.setFallbacksEnabled(false);
    const QHash<QString, QString> expected = snapshot(settings);
    settings.setFallbacksEnabled(fallbacks);
    if (!group.isEmpty())
        settings.beginGroup(group);

    if (beforeWrite)
        beforeWrite();
    settings.sync();
    // What the file holds decides, not status(): a settings object keeps an
    // earlier error (or one of its making, such as a missing organization
    // name), and Qt 6.4 reports no error for a copy its write cut short.
    const bool ok = fileHolds(file, expected);
    const QString good = goodCopyOf(file);
    if (ok) {
        replaceByLink(file, good);
        clearTrouble();
        return true;
    }

    const bool replaced = !sameFile(file, good);
    qWarning("%s", qUtf8Printable(QStringLiteral("[Settings] 设置未能写入 %1（%2），保留上次完好的文件")
                                      .arg(file, replaced ? QStringLiteral("写入不完整") : QStringLiteral("无法写入"))));
    if (replaced && QFileInfo(good).size() > 0) {
        // Qt moved a cut copy over the file: the last good one goes back,
        // and the store in memory reads it again.
        replaceByLink(good, file);
        QSettings(file, QSettings::IniFormat).status();
    } else {
        // Nothing replaced the file, but the store in memory still holds the
        // changes and would write them at its next sync: it takes the saved
        // values back, so that it shows what the file holds.
        const QString groupNow = settings.group();
        while (!settings.group().isEmpty())
            settings.endGroup();
        revertToDisk(settings, file, waiting + changes);
        if (!groupNow.isEmpty())
            settings.beginGroup(groupNow);
    }

    for (const Change& change : std::as_const(waiting))
        keep(file, change);
    for (const Change& change : changes)
        keep(file, change);
    const Trouble why = probe(file);
    setTrouble(why == Trouble::None ? Trouble::NoSpace : why, file);
    scheduleRetry();
    return false;
}

void SettingsGuard::keep(const QString& file, const Change& change)
{
    QMutexLocker lock(&m_mutex);
    QList<Change>& list = m_pending[file];
    list.removeIf([&change](const Change& c) { return c.key == change.key; });
    list.append(change);
}

void SettingsGuard::refuse(const QString& file, const Change& change)
{
    keep(file, change);
    scheduleRetry();
}

void SettingsGuard::scheduleRetry()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_retry->isActive())
                m_retry->start();
        },
        Qt::AutoConnection);
}

bool SettingsGuard::retryNow()
{
    QStringList files;
    {
        QMutexLocker lock(&m_mutex);
        files = m_pending.keys();
    }
    bool all = true;
    for (const QString& file : std::as_const(files)) {
        if (!canSave(file)) {
            all = false;
            continue;
        }
        QSettings settings(file, QSettings::IniFormat);
        if (!commit(settings, {}))
            all = false;
    }
    if (all)
        m_retry->stop();
    return all;
}

void SettingsGuard::setRetryInterval(int ms)
{
    m_retry->setInterval(ms);
}

void SettingsGuard::setTrouble(Trouble trouble, const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    {
        QMutexLocker lock(&m_mutex);
        const bool first = m_trouble == Trouble::None;
        m_trouble = trouble;
        m_folder = folder;
        if (!first)
            return;
    }
    qWarning("%s", qUtf8Printable(QStringLiteral("[Settings] 设置无法保存（%1）: %2")
                                      .arg(trouble == Trouble::NoSpace ? QStringLiteral("磁盘已满")
                                                                       : QStringLiteral("不可写"),
                                           folder)));
    emit troubleBegan(trouble, folder);
}

void SettingsGuard::clearTrouble()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_trouble == Trouble::None || !m_pending.isEmpty())
            return;
        m_trouble = Trouble::None;
    }
    qInfo("[Settings] 设置已恢复保存");
    emit troubleEnded();
}

SettingsGuard::Trouble SettingsGuard::trouble() const
{
    QMutexLocker lock(&m_mutex);
    return m_trouble;
}

QString SettingsGuard::troubleFolder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder.isEmpty() ? QFileInfo(QSettings().fileName()).absolutePath() : m_folder;
}

bool SettingsGuard::hasPending() const
{
    QMutexLocker lock(&m_mutex);
    return !m_pending.isEmpty();
}

void SettingsGuard::reset()
{
    QMutexLocker lock(&m_mutex);
    m_pending.clear();
    m_trouble = Trouble::None;
    m_folder.clear();
    beforeWrite = nullptr;
    m_retry->stop();
}

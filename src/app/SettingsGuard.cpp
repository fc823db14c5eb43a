#include "app/SettingsGuard.h"

#include "app/SafeFile.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room a save needs beyond the file's own size: the temporary copy's last page.
constexpr qint64 kSaveHeadroom = 8192;
// A settings file is a few kilobytes; anything past this is not ours.
constexpr qint64 kMaxFileBytes = 4 << 20;
// The last line of a whole save: the mark and the number of bytes before it.
// Qt's reader takes a line that starts with ';' as a comment.
const QByteArray kEndMark = QByteArrayLiteral(";end ");

QAtomicInt g_saveCounter;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString pidText()
{
    return QString::number(QCoreApplication::applicationPid());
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
        bool number = false;
        const double d = value.toDouble(&number);
        return number ? QString::number(d, 'g', 17) : value.toString();
    }
    default:
        return {};
    }
}

bool sameValues(const QVariantMap& read, const QVariantMap& meant)
{
    if (read.size() != meant.size())
        return false;
    for (auto it = meant.constBegin(); it != meant.constEnd(); ++it) {
        const auto found = read.constFind(it.key());
        if (found == read.constEnd())
            return false;
        const QString text = valueText(it.value());
        if (!text.isNull() && valueText(found.value()) != text)
            return false;
    }
    return true;
}

// Whether `values` holds every key of `other`.
bool holdsKeys(const QVariantMap& values, const QVariantMap& other)
{
    return std::all_of(other.keyBegin(), other.keyEnd(), [&values](const QString& key) { return values.contains(key); });
}

SettingsGuard::Trouble troubleOf(int error)
{
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? SettingsGuard::Trouble::NoSpace
                                                                   : SettingsGuard::Trouble::NotWritable;
}

void apply(QVariantMap& values, const SettingsGuard::Change& change)
{
    if (!change.remove) {
        values.insert(change.key, change.value);
        return;
    }
    if (change.key.isEmpty()) {
        values.clear();
        return;
    }
    values.remove(change.key);
    const QString below = change.key + QLatin1Char('/');
    for (auto it = values.begin(); it != values.end();)
        it = it.key().startsWith(below) ? values.erase(it) : std::next(it);
}

bool hasEndMark(const QByteArray& bytes)
{
    if (!bytes.endsWith('\n'))
        return false;
    const qsizetype start = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    const QByteArray line = bytes.mid(start, bytes.size() - 1 - start);
    if (!line.startsWith(kEndMark))
        return false;
    bool ok = false;
    const qint64 before = line.mid(kEndMark.size()).toLongLong(&ok);
    return ok && before == start;
}

// A private folder for the scratch files settings are parsed and made in:
// the user's runtime folder, else one of this process's own.
QString scratchFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && ::access(native(runtime).constData(), W_OK | X_OK) == 0)
        return runtime;
    static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/vezorivev-settings-XXXXXX"));
    return own.isValid() ? own.path() : QString();
}

enum class Parse
{
    Failed, // the text could not even be handed to the parser
    Malformed,
    Parsed,
};

// Parses INI text as Qt's reader does (what it reads of a malformed text is
// kept too). A settings object of a file's own name may answer from Qt's
// in-process store, so the text is parsed under a fresh private name.
Parse parse(const QByteArray& bytes, QVariantMap* values)
{
    values->clear();
    const QString folder = scratchFolder();
    if (folder.isEmpty())
        return Parse::Failed;
    QTemporaryFile file(folder + QStringLiteral("/vezorivev-settings-XXXXXX.ini"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return Parse::Failed;
    QSettings settings(file.fileName(), QSettings::IniFormat);
    settings.setFallbacksEnabled(false);
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values->insert(key, settings.value(key));
    return settings.status() == QSettings::NoError ? Parse::Parsed : Parse::Malformed;
}

// Qt's own text for `values`, made in the private scratch folder and
// checked by parsing it again.
bool serialize(const QVariantMap& values, QByteArray* bytes)
{
    const QString folder = scratchFolder();
    if (folder.isEmpty())
        return false;
    QTemporaryFile file(folder + QStringLiteral("/vezorivev-settings-XXXXXX.ini"));
    if (!file.open())
        return false;
    file.close();
    {
        QSettings settings(file.fileName(), QSettings::IniFormat);
        settings.setFallbacksEnabled(false);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return false;
    *bytes = written.read(kMaxFileBytes + 1);
    QVariantMap back;
    return bytes->size() <= kMaxFileBytes && parse(*bytes, &back) == Parse::Parsed && sameValues(back, values);
}

bool pidAlive(qint64 pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

qint64 msOf(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int writeAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// Keeps another copy of the program from saving the same file meanwhile.
class SaveLock
{
public:
    explicit SaveLock(const QString& target)
    {
        const QFileInfo info(target);
        const QByteArray path = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~SaveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    int m_fd = -1;
};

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
    m_retry->setInterval(m_firstRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] { retryNow(); });
}

QString SettingsGuard::targetOf(const QString& file)
{
    QFileInfo info(file);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A link to a file not made yet: follow it by hand.
    QString path = info.absoluteFilePath();
    for (int hop = 0; hop < 16 && QFileInfo(path).isSymLink(); ++hop)
        path = QFileInfo(path).symLinkTarget();
    return path;
}

QString SettingsGuard::goodCopyOf(const QString& file)
{
    const QString target = targetOf(file);
    if (::access(native(QFileInfo(target).absolutePath()).constData(), W_OK | X_OK) == 0)
        return target + QStringLiteral(".good");
    return QFileInfo(file).absoluteFilePath() + QStringLiteral(".good");
}

SettingsGuard::Contents SettingsGuard::read(const QString& path)
{
    Contents contents;
    const QFileInfo info(path);
    if (!info.exists())
        return contents;
    contents.exists = true;
    QFile file(path);
    if (info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return contents;
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return contents;
    contents.lineEnd = bytes.isEmpty() || bytes.endsWith('\n');
    if (bytes.isEmpty()) {
        // Nothing to parse: whole or not is for the good copy to tell.
        contents.readable = true;
        contents.parsed = true;
        return contents;
    }
    contents.marked = hasEndMark(bytes);
    const Parse result = parse(bytes, &contents.values);
    contents.readable = result != Parse::Failed;
    contents.parsed = result == Parse::Parsed;
    return contents;
}

bool SettingsGuard::readWhole(const QString& file, QVariantMap* values)
{
    const Contents disk = read(targetOf(file));
    if (!disk.parsed)
        return false;
    if (!disk.marked) {
        const Contents copy = read(goodCopyOf(file));
        if (copy.parsed && !holdsKeys(disk.values, copy.values))
            return false;
    }
    if (values)
        *values = disk.values;
    return true;
}

void SettingsGuard::removeLeftovers(const QString& file)
{
    const QFileInfo link(QFileInfo(file).absoluteFilePath());
    const QFileInfo target(targetOf(file));
    QList<QFileInfo> places{link};
    if (target.absoluteFilePath() != link.absoluteFilePath())
        places.append(target);
    for (const QFileInfo& place : std::as_const(places)) {
        const QString name = QRegularExpression::escape(place.fileName());
        // Second names made to read a save back, and the temporary names of
        // a good copy being linked or a save being written, of a process that
        // has ended (one that still runs may be in the middle of a save).
        const QRegularExpression ofEnded(QStringLiteral("^(?:%1\\.check-(\\d+)-\\d+|%1(?:\\.good)?\\.link-tmp-(\\d+)"
                                                        "|\\.%1\\.(?:save|probe)-(\\d+)(?:-\\d+)?)$")
                                             .arg(name));
        const QRegularExpression always(QStringLiteral("^%1(?:\\.good)?\\.link-tmp$").arg(name));
        const QDir folder(place.absolutePath());
        const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            bool remove = always.match(entry).hasMatch();
            const QRegularExpressionMatch match = ofEnded.match(entry);
            if (match.hasMatch()) {
                qint64 pid = 0;
                for (int i = 1; i <= 3 && pid == 0; ++i)
                    pid = match.captured(i).toLongLong();
                remove = !pidAlive(pid);
            }
            if (remove)
                ::unlink(native(folder.filePath(entry)).constData());
        }
    }
}

bool SettingsGuard::recoverAtStart(const QString& file)
{
    removeLeftovers(file);
    const QString target = targetOf(file);
    const QString good = goodCopyOf(file);
    const Contents disk = read(target);
    bool restored = false;
    if (disk.exists) {
        const Contents copy = read(good);
        // Empty, unreadable, or cut (a whole save carries its mark; a file
        // without one is trusted only while it holds every key of the copy).
        const bool damaged = !disk.parsed || (!disk.marked && copy.parsed && !holdsKeys(disk.values, copy.values));
        if (damaged && copy.parsed && !copy.values.isEmpty()) {
            restored = copyOver(good, target);
            if (restored)
                qWarning("%s", qUtf8Printable(QStringLiteral("[Settings] 设置文件不完整（缺少 %1 项），已用上次完好的副本恢复: %2")
                                                  .arg(copy.values.size() - disk.values.size())
                                                  .arg(target)));
        } else if (!damaged) {
            copyOver(target, good);
        }
    }
    canSave(file);
    return restored;
}

SettingsGuard::Trouble SettingsGuard::probe(const QString& file)
{
    const QFileInfo info(targetOf(file));
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder) && !SafeFile::ensurePrivateDir(folder))
        return Trouble::NotWritable;
    // A file the user made read-only stays as it is, though its folder would
    // take a new one in its place.
    if (info.exists() && ::access(native(info.absoluteFilePath()).constData(), W_OK) != 0)
        return Trouble::NotWritable;
    const QString scratch = folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".probe-") + pidText();
    const QByteArray path = native(scratch);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return troubleOf(errno);
    const QByteArray block(int(qMin<qint64>(info.size() + kSaveHeadroom, 1 << 20)), '\n');
    int error = writeAll(fd, block);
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

int SettingsGuard::write(const QString& target, const QByteArray& bytes)
{
    const QFileInfo info(target);
    const QByteArray to = native(info.absoluteFilePath());
    struct stat before {};
    const bool existed = ::stat(to.constData(), &before) == 0;
    if (existed && ::access(to.constData(), W_OK) != 0)
        return EACCES;

    const QByteArray tmp = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".save-")
                                  + pidText() + QLatin1Char('-') + QString::number(g_saveCounter.fetchAndAddRelaxed(1)));
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error == 0) {
        // Read back what reached the file.
        QByteArray back(bytes.size() + 1, '\0');
        const ssize_t n = ::pread(fd, back.data(), size_t(back.size()), 0);
        if (n != bytes.size() || QByteArrayView(back.constData(), n) != QByteArrayView(bytes))
            error = EIO;
    }
    if (error == 0 && existed) {
        // Qt's readers take a file of the same size and time (to the
        // millisecond) as the one they read before to be unchanged.
        struct stat now {};
        if (::fstat(fd, &now) == 0 && msOf(now.st_mtim) <= msOf(before.st_mtim)) {
            const qint64 ms = msOf(before.st_mtim) + 1;
            const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
            ::futimens(fd, times);
        }
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(tmp.constData(), to.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tmp.constData());
        return error;
    }
    const int folder = ::open(native(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

bool SettingsGuard::copyOver(const QString& from, const QString& to)
{
    QFile source(from);
    if (source.open(QIODevice::ReadOnly) && source.size() <= kMaxFileBytes && write(to, source.readAll()) == 0)
        return true;
    return replaceByLink(from, to);
}

bool SettingsGuard::replaceByLink(const QString& from, const QString& to)
{
    const QByteArray tmp = native(to + QStringLiteral(".link-tmp-") + pidText());
    ::unlink(tmp.constData());
    if (::link(native(from).constData(), tmp.constData()) == 0) {
        if (std::rename(tmp.constData(), native(to).constData()) == 0)
            return true;
        ::unlink(tmp.constData());
    }
    // No links here (or another file system): a checked copy.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return SafeFile::write(to, source.readAll(), SafeFile::kUserOnly);
}

bool SettingsGuard::commit(const QString& file, const QList<Change>& changes)
{
    QMutexLocker saving(&m_saveMutex);
    QList<Change> all;
    {
        QMutexLocker lock(&m_mutex);
        all = m_pending.take(file);
    }
    all.removeIf([&changes](const Change& waiting) {
        return std::any_of(changes.cbegin(), changes.cend(), [&waiting](const Change& own) { return own.key == waiting.key; });
    });
    all += changes;

    const QString target = targetOf(file);
    const QString good = goodCopyOf(file);
    if (beforeWrite)
        beforeWrite();

    int error = 0;
    {
        SaveLock lock(target);
        // What the file holds now is the base: another copy of the program
        // may have saved since, and its whole save is kept. A file that was
        // cut (it does not parse or stops inside a line, and keys of the good
        // copy are missing) is not: the good copy stands in for it. Nothing
        // in this program writes a file without the mark any more; one that
        // parses and ends at a line's end was written whole by someone else
        // (a hand edit), and what it removed stays removed. A file that
        // cannot be read now is never replaced by a guess.
        const Contents disk = read(target);
        const Contents copy = read(good);
        QVariantMap values;
        bool fromWholeFile = true;
        if (disk.exists && (!disk.readable || (copy.exists && !copy.readable))) {
            error = EIO;
        } else if (disk.exists && !(disk.parsed && (disk.marked || disk.lineEnd))) {
            const bool diskWhole = disk.parsed && (!copy.parsed || holdsKeys(disk.values, copy.values));
            values = diskWhole ? disk.values : copy.parsed ? copy.values : disk.values;
            fromWholeFile = false;
        } else {
            values = disk.values;
        }
        for (const Change& change : std::as_const(all))
            apply(values, change);
        // Never the good copy unless it holds every key of the one before
        // that was not removed on purpose (another copy's whole save may
        // have removed some).
        if (error == 0 && !fromWholeFile && copy.parsed) {
            QVariantMap kept = copy.values;
            for (const Change& change : std::as_const(all)) {
                if (change.remove)
                    apply(kept, change);
            }
            if (!holdsKeys(values, kept))
                error = EIO;
        }
        QByteArray bytes;
        if (error == 0 && !serialize(values, &bytes))
            error = EIO;
        bytes += kEndMark + QByteArray::number(bytes.size()) + '\n';
        if (error == 0)
            error = write(target, bytes);
        if (error == 0 && write(good, bytes) != 0)
            replaceByLink(target, good);
    }

    if (error == 0) {
        // Settings objects of this process read the new file from now on.
        QSettings(file, QSettings::IniFormat).status();
        clearTrouble();
        return true;
    }

    for (const Change& change : std::as_const(all))
        keep(file, change);
    Trouble why = Trouble::None;
    if (error != EIO)
        why = troubleOf(error);
    else if ((why = probe(file)) == Trouble::None)
        why = Trouble::NoSpace;
    setTrouble(why, file, error == EIO ? QStringLiteral("写入不完整") : QString::fromLocal8Bit(std::strerror(error)));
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
        if (!canSave(file) || !commit(file, {}))
            all = false;
    }
    if (all) {
        m_retry->stop();
        m_retry->setInterval(m_firstRetryMs);
    } else {
        // The trouble may last (a file the user made read-only): each try
        // waits twice as long as the one before.
        m_retry->setInterval(int(qMin<qint64>(qint64(m_retry->interval()) * 2, kLongestRetryMs)));
    }
    return all;
}

void SettingsGuard::setRetryInterval(int ms)
{
    m_firstRetryMs = ms;
    m_retry->setInterval(ms);
}

int SettingsGuard::retryInterval() const
{
    return m_retry->interval();
}

void SettingsGuard::setTrouble(Trouble trouble, const QString& file, const QString& why)
{
    const QString folder = QFileInfo(targetOf(file)).absolutePath();
    {
        QMutexLocker lock(&m_mutex);
        const bool first = m_trouble == Trouble::None;
        m_trouble = trouble;
        m_folder = folder;
        if (!first)
            return;
    }
    QString line = QStringLiteral("[Settings] 设置无法保存（%1）: %2")
                       .arg(trouble == Trouble::NoSpace ? QStringLiteral("磁盘已满") : QStringLiteral("不可写"),
                            targetOf(file));
    if (!why.isEmpty())
        line += QStringLiteral("（%1），保留上次完好的文件").arg(why);
    qWarning("%s", qUtf8Printable(line));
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
    QMetaObject::invokeMethod(this, [this] { m_retry->setInterval(m_firstRetryMs); }, Qt::AutoConnection);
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
    return m_folder.isEmpty() ? QFileInfo(targetOf(QSettings().fileName())).absolutePath() : m_folder;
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
    m_firstRetryMs = kFirstRetryMs;
    m_retry->setInterval(m_firstRetryMs);
}

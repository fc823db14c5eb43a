/*
 * Keeps the credentials in memory as one JSON object, loaded on first use, and saves the whole
 * object whenever a value changes. Writes finish before write() returns, so this store does not
 * use the base class's pending count. Changes made to the file after loading are not noticed.
 */
#include "app/FileCredentialStore.h"

#include "app/SafeFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {
// 1 << 20 is 1048576 bytes, or 1 MiB.
constexpr qint64 kMaxFileSize = 1 << 20;
}

FileCredentialStore::FileCredentialStore(const QString& path)
    : m_path(path)
{
}

QString FileCredentialStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/credentials.json");
}

void FileCredentialStore::load()
{
    if (m_loaded)
        return;
    // Set before the file is opened, so a missing or unreadable file is tried once and the store
    // starts empty.
    m_loaded = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (file.size() > kMaxFileSize) {
        qWarning("[Session] 凭据文件过大，已忽略");
        return;
    }
    // Tighten a file left readable by others by an older version or by hand.
    if (file.permissions() != SafeFile::kUserOnly)
        file.setPermissions(SafeFile::kUserOnly);
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxFileSize));
    if (doc.isObject())
        m_values = doc.object();
}

QString FileCredentialStore::read(const QString& key)
{
    load();
    return m_values.value(key).toString();
}

void FileCredentialStore::write(const QString& key, const QString& value)
{
    load();
    if (value.isEmpty()) {
        if (!m_values.contains(key))
            return;
        m_values.remove(key);
    } else {
        // An unchanged value skips the disk write.
        if (m_values.value(key).toString() == value)
            return;
        m_values.insert(key, value);
    }
    // A failed save is logged and the new value stays in memory, so reads in this run still see it
    // and the next change tries to save it again.
    QString error;
    if (!SafeFile::write(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Compact),
                         SafeFile::kUserOnly, &error))
        qWarning("[Session] 无法写入凭据文件: %s", qUtf8Printable(error));
}

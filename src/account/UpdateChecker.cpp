/*
 * Checks the version feed, fetches the changelog of a version and downloads the update package,
 * all through one network manager and reported by signals. The check picks a download address and
 * hands it out in UpdateInfo. The changelog is looked for in one source after another, each
 * failure being added to a list that is reported only when no source is left. A download grows in
 * a ".part" file whose shared state lives as long as the reply's connections, and it gets its
 * final name only after its size and its writes have been checked.
 */
#include "account/UpdateChecker.h"

#include "account/OutsideReply.h"
#include "app/AppLog.h"
#include "app/ApiBase.h"
#include "app/SafeFile.h"
#include "i18n/I18n.h"
#include "service/VeskNetworkAccessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

namespace {

const QString kFallbackFileName = QStringLiteral("VezoRivev_update");

// One package download: the ".part" file it is written to as it arrives.
// A download that ends without its package (failed, abandoned with its
// checker or cut off by quitting) takes its ".part" file with it, so that the
// name stays free for the next download.
struct PackageDownload
{
    QFile part;
    QString target;
    qint64 written = 0;
    bool failed = false;
    // True from the moment the file is created until it is renamed or dropped; it marks whether
    // this download still owns the name on disk.
    bool partOnDisk = false;

    ~PackageDownload() { dropPart(); }

    void dropPart()
    {
        // Makes a second call harmless: a failure drops the file at once, and the destructor calls
        // this again later.
        if (!partOnDisk)
            return;
        partOnDisk = false;
        part.close();
        part.remove();
    }
};

bool isRestApi(const QUrl& url, const OutsideHosts& hosts)
{
    // Decides which Accept header is sent and whether a JSON answer is unpacked.
    return OutsideHosts::sameOrigin(url, hosts.githubApi);
}

// "name (n).suffix" for n > 0.
QString numberedName(const QString& name, int n)
{
    if (n == 0)
        return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix();
    // Only the last suffix counts, so "app.tar.gz" becomes "app.tar (1).gz". A name without a
    // suffix, or with nothing before it such as ".cfg", gets the number at its end: ".cfg (1)".
    if (suffix.isEmpty() || info.completeBaseName().isEmpty())
        return QStringLiteral("%1 (%2)").arg(name).arg(n);
    const QString base = name.left(name.size() - suffix.size() - 1);
    return QStringLiteral("%1 (%2).%3").arg(base).arg(n).arg(suffix);
}

// The numbers of a version such as "2026.1124.74" without their leading
// zeros; empty when a part is empty or holds anything but digits.
QStringList versionNumbers(const QString& version)
{
    QStringList numbers = version.split(QLatin1Char('.'));
    for (QString& number : numbers) {
        if (number.isEmpty())
            return {};
        for (const QChar c : number) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        }
        qsizetype zeros = 0;
        while (zeros < number.size() && number.at(zeros) == QLatin1Char('0'))
            ++zeros;
        // "2026.0110.07" yields "2026", "110" and "7". A part of zeros only becomes an empty
        // string, which isNewerVersion relies on to treat it like a missing part. The parts stay
        // text, so long numbers cannot overflow.
        number.remove(0, zeros);
    }
    return numbers;
}

} // namespace

UpdateChecker::UpdateChecker(const QString& currentVersion, QObject* parent)
    : QObject(parent)
    , m_currentVersion(currentVersion)
    , m_network(new VeskNetworkAccessManager(nullptr))
{
    qRegisterMetaType<UpdateInfo>();
    qRegisterMetaType<UpdateInstallKind>();
}

UpdateChecker::~UpdateChecker()
{
    // The manager has no parent, so it is deleted here. Its replies are its children and go with
    // it, and with them the connections that hold the state of a running download, whose
    // destructor removes the ".part" file.
    delete m_network;
}

QString UpdateChecker::downloadFolder() const
{
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    // A folder set on the checker wins; otherwise it is the user's download folder, or the home
    // folder when the platform names none.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder;
}

QString UpdateChecker::getOSType() const
{
    return QStringLiteral("linux");
}

QString UpdateChecker::getPlatformKey() const
{
    return QStringLiteral("linux");
}

UpdateInstallKind UpdateChecker::resolveInstallKind(const QString&, const QString&) const
{
    // Both arguments are ignored: whatever the system or address, the package is downloaded as an
    // installer.
    return UpdateInstallKind::DownloadInstaller;
}

// ---------------------------------------------------------------------------
// Version check

void UpdateChecker::checkForUpdates()
{
    QNetworkRequest request(QUrl(QString::fromUtf8(Theme::kApiBase) + QStringLiteral("/version")));
    // Cached copies are bypassed here and by the header below, since an old feed would hide a new
    // release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Cache-Control", "no-cache");
    QNetworkReply* reply = m_network->get(request);
    OutsideReply::guard(reply, m_timing.versionMs, kMaxVersionFeedBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { handleVersionReply(reply); });
}

void UpdateChecker::handleVersionReply(QNetworkReply* reply)
{
    // Scheduled first, so that every early return below also frees the reply.
    reply->deleteLater();
    QByteArray body;
    QString error;
    if (!OutsideReply::readBody(reply, kMaxVersionFeedBytes, &body, &error)) {
        qWarning() << "[更新] 版本检查失败:" << AppLog::safeUrl(reply->url()) << OutsideReply::httpStatus(reply)
                   << error;
        Q_EMIT checkFailed(I18n::text("updateCheckNetworkFailed"));
        return;
    }
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    // A body that is not a JSON object parses to an empty one and ends here as an invalid feed. A
    // "pc" entry that is no object passes this test but has no version, so it is reported by the
    // next check.
    if (!root.contains(QLatin1String("pc"))) {
        qWarning() << "[更新] 版本源格式无效:" << AppLog::safeUrl(reply->url());
        Q_EMIT checkFailed(I18n::text("updateCheckInvalidFeed"));
        return;
    }
    const QJsonObject pc = root.value(QLatin1String("pc")).toObject();
    const QString version = pc.value(QLatin1String("pc_ver")).toString();
    if (version.isEmpty()) {
        qWarning() << "[更新] 版本源没有版本号:" << AppLog::safeUrl(reply->url());
        Q_EMIT checkFailed(I18n::text("updateCheckNoVersion"));
        return;
    }
    // Only a later version is offered; an older feed (a mirror behind, a
    // rolled-back release) or one that cannot be read leaves the program as it is.
    if (!isNewerVersion(version, m_currentVersion)) {
        // Only a differing version is logged, but noUpdate is emitted for equal, older and
        // unreadable versions alike.
        if (version != m_currentVersion)
            qInfo() << "[更新] 版本源的版本不比当前新，视为已是最新:" << version.left(64);
        Q_EMIT noUpdate();
        return;
    }

    UpdateInfo info;
    info.available = true;
    info.version = version;
    // This platform's own address first, then the others.
    QStringList keys{getPlatformKey()};
    // With "linux" as the platform key the list becomes linux, mac, windows; the key already
    // present is skipped.
    for (const QString& key : {QStringLiteral("mac"), QStringLiteral("linux"), QStringLiteral("windows")}) {
        if (!keys.contains(key))
            keys << key;
    }
    for (const QString& key : std::as_const(keys)) {
        // An entry that is missing or is not a string reads as empty and the next key is tried. If
        // none has an address, the update is still announced, with an empty downloadUrl.
        const QString address = pc.value(key).toString();
        if (!address.isEmpty()) {
            info.downloadUrl = QString(address).replace(QStringLiteral("{pc_ver}"), version);
            break;
        }
    }
    info.installKind = resolveInstallKind(getOSType(), info.downloadUrl);
    Q_EMIT updateAvailable(info);
}

bool UpdateChecker::isNewerVersion(const QString& offered, const QString& running)
{
    const QStringList a = versionNumbers(offered);
    const QStringList b = versionNumbers(running);
    // A version that cannot be read on either side means "not newer", so no update is offered on a
    // guess.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The first differing part decides. For 2026.1124.74 against 2026.1124.9 the last parts have
    // two digits and one, so the first version is newer. Parts of equal length can be compared as
    // text. A missing part reads as empty, just like a zero, so 1.2 and 1.2.0 are equal.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Without leading zeros, the longer number is the larger one.
        const QString x = a.value(i);
        const QString y = b.value(i);
        if (x.size() != y.size())
            return x.size() > y.size();
        if (const int order = x.compare(y); order != 0)
            return order > 0;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Changelog

QList<QString> UpdateChecker::changelogSources(const QString& version) const
{
    const QString owner = QString::fromLatin1(kRepositoryOwner);
    const QString repo = QString::fromLatin1(kRepositoryName);
    const QString branch = QString::fromLatin1(kChangelogBranch);
    const QString v = QString::fromLatin1(QUrl::toPercentEncoding(version));
    // The order is the order of the attempts. The multi-argument arg() fills all places in one
    // pass, so percent signs in the encoded version are not taken for place markers. The version
    // in the query gives each version an address of its own in caches on the way.
    return {
        OutsideHosts::at(m_hosts.githubApi,
                         QStringLiteral("/repos/%1/%2/contents/CHANGELOG.md?ref=%3").arg(owner, repo, branch))
            .toString(),
        OutsideHosts::at(m_hosts.githubRaw, QStringLiteral("/%1/%2/%3/CHANGELOG.md?v=%4").arg(owner, repo, branch, v))
            .toString(),
        OutsideHosts::at(m_hosts.cdn, QStringLiteral("/gh/%1/%2@%3/CHANGELOG.md?v=%4").arg(owner, repo, branch, v))
            .toString(),
    };
}

void UpdateChecker::fetchChangelog(const QString& version)
{
    fetchChangelogSource(version, changelogSources(version), 0, {});
}

void UpdateChecker::fetchChangelogSource(const QString& version, const QList<QString>& sources, int index,
                                         const QList<QString>& errors)
{
    // Running past the last source ends the search; the collected errors are joined into one
    // message.
    if (index < 0 || index >= sources.size()) {
        Q_EMIT changelogFailed(version, QStringList(errors).join(QStringLiteral(" | ")));
        return;
    }
    const QString address = sources.at(index);
    const QUrl url(address);
    const bool restApi = isRestApi(url, m_hosts);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("VezoRivev-PC/%1").arg(m_currentVersion));
    // The REST API is asked for the file itself instead of its JSON description.
    request.setRawHeader("Accept", restApi ? "application/vnd.github.raw+json" : "text/plain");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_hosts.prepare(request);

    QNetworkReply* reply = m_network->get(request);
    OutsideReply::guard(reply, m_timing.changelogMs, kMaxChangelogBytes);
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        reply->deleteLater();
        // Each attempt extends its own copy of the list and passes it on, so the checker keeps no
        // changelog state and several fetches can run side by side.
        QList<QString> failures = errors;
        QByteArray body;
        QString error;
        if (!OutsideReply::readBody(reply, kMaxChangelogBytes, &body, &error)) {
            const int status = OutsideReply::httpStatus(reply);
            failures << I18n::text("changelogSourceFailed").arg(address, QString::number(status));
            qWarning() << "[更新日志] 源加载失败:" << AppLog::safeUrl(url) << status << error;
            fetchChangelogSource(version, sources, index + 1, failures);
            return;
        }
        QString text = QString::fromUtf8(body).trimmed();
        // The API may still answer with its JSON form, in which the file is Base64 text under
        // "content". The decoder skips the line breaks within that text. An object without
        // "content" stays as it is.
        if (restApi && text.startsWith(QLatin1Char('{'))) {
            const QString content = QJsonDocument::fromJson(body).object().value(QLatin1String("content")).toString();
            if (!content.isEmpty())
                text = QString::fromUtf8(QByteArray::fromBase64(content.toLatin1())).trimmed();
        }
        if (text.isEmpty()) {
            failures << I18n::text("changelogSourceEmpty").arg(address);
            qWarning() << "[更新日志] 源内容为空:" << AppLog::safeUrl(url);
            fetchChangelogSource(version, sources, index + 1, failures);
            return;
        }
        qInfo() << "[更新日志] 已加载:" << AppLog::safeUrl(url);
        QString section = extractChangelogSection(text, version);
        // A source that loads but lacks the version counts as failed too: it may be an older copy,
        // and the next source may already have the section.
        if (section.isEmpty()) {
            failures << I18n::text("changelogSourceNoVersion").arg(address, version);
            qWarning() << "[更新日志] 未找到目标版本段落:" << version << AppLog::safeUrl(url);
            fetchChangelogSource(version, sources, index + 1, failures);
            return;
        }
        if (section.size() > kMaxChangelogChars)
            section.truncate(kMaxChangelogChars);
        Q_EMIT changelogReady(version, section);
    });
}

QString UpdateChecker::extractChangelogSection(const QString& markdown, const QString& version)
{
    if (markdown.isEmpty() || version.isEmpty())
        return {};
    // The version is escaped so that its dots match only dots. For "## [1.2] - May" the optional
    // closing bracket is given back during matching, because the word boundary lies between "2"
    // and "]"; the rest of the line then takes in the bracket.
    const QRegularExpression heading(
        QStringLiteral("^##\\s+(?:\\[)?v?%1(?:\\])?\\b.*$").arg(QRegularExpression::escape(version)),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = heading.match(markdown);
    if (!match.hasMatch())
        return {};
    static const QRegularExpression nextHeading(QStringLiteral("^##\\s+.*$"), QRegularExpression::MultilineOption);
    // The section starts after the heading line, so the heading itself is not part of it. It ends
    // at the next heading of exactly two hashes or at the end of the text; "###" headings stay
    // inside, since whitespace must follow the second hash.
    const qsizetype start = match.capturedEnd();
    const QRegularExpressionMatch next = nextHeading.match(markdown, start);
    const qsizetype end = next.hasMatch() ? next.capturedStart() : markdown.size();
    return markdown.mid(start, end - start).trimmed();
}

// ---------------------------------------------------------------------------
// Package download

QString UpdateChecker::packageFileName(const QUrl& url)
{
    // Decoding comes before the cut, so that an encoded slash separates folders too.
    // "/a/..%2F.x%0A.deb" decodes to "/a/../.x", a line feed and ".deb"; the cut, the removal of
    // leading dots and the replacement of the control character leave "x_.deb".
    QString name = SafeFile::withoutBidiControls(url.path(QUrl::FullyDecoded));
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    qsizetype dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    name = name.mid(dots);
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    // A path that ends in a slash or consists of dots after the last one leaves nothing, and the
    // fixed name is used.
    return name.isEmpty() ? kFallbackFileName : name;
}

void UpdateChecker::downloadUpdate(const QString& address)
{
    const QUrl url(address);
    // The user reads what failed and what to do; the details go to the log.
    const auto failLater = [this, url](const QString& shown, const QString& detail) {
        qWarning() << "[更新] 下载失败:" << AppLog::safeUrl(url) << detail;
        // Posted, so a caller that asks for the download and then shows its
        // progress sees the failure after that.
        QMetaObject::invokeMethod(this, [this, shown] { Q_EMIT downloadFailed(shown); }, Qt::QueuedConnection);
    };
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        failLater(I18n::text("updateDownloadNotHttps"), QStringLiteral("not an https address"));
        return;
    }

    const QString folder = QDir::toNativeSeparators(downloadFolder());
    const QString cannotSave = I18n::text("updateSaveFailed").arg(folder);
    QDir().mkpath(folder);
    const QString name = packageFileName(url);
    auto state = std::make_shared<PackageDownload>();
    // Finds the first number whose package and ".part" names are both free: with "app.deb" and
    // "app (1).deb.part" present, the download goes to "app (2).deb". Setting the target ends the
    // loop.
    for (int n = 0; n < 1000 && state->target.isEmpty(); ++n) {
        const QString candidate = QDir(folder).filePath(numberedName(name, n));
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".part")))
            continue;
        state->part.setFileName(candidate + QStringLiteral(".part"));
        // NewOnly makes the open fail if the file has appeared since the test above, so another
        // download's file is never truncated.
        if (!state->part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            failLater(cannotSave, QStringLiteral("cannot open %1 for writing: %2").arg(state->part.fileName(),
                                                                                     state->part.errorString()));
            return;
        }
        state->partOnDisk = true;
        state->target = candidate;
    }
    if (state->target.isEmpty()) {
        failLater(cannotSave, QStringLiteral("no free name for %1").arg(QDir(folder).filePath(name)));
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The bytes as stored, so the body's size can be held against Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    m_hosts.prepare(request);
    QNetworkReply* reply = m_network->get(request);

    const auto fail = [this, state, reply, url](const QString& shown, const QString& detail) {
        if (state->failed)
            return;
        // Set before the abort, which emits finished() while it runs: the finished handler then
        // returns at once and downloadFailed is emitted only once.
        state->failed = true;
        qWarning() << "[更新] 下载失败:" << AppLog::safeUrl(url) << detail;
        state->dropPart();
        // A failure found by the finished handler has no transfer left to stop.
        if (!reply->isFinished())
            reply->abort();
        Q_EMIT downloadFailed(shown);
    };
    const auto drain = [state, reply, fail, cannotSave] {
        if (state->failed)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // A short write, as on a full disk, ends the download instead of leaving a gap in the
        // package.
        if (state->part.write(chunk) != chunk.size()) {
            fail(cannotSave, QStringLiteral("cannot write %1: %2").arg(state->part.fileName(), state->part.errorString()));
            return;
        }
        state->written += chunk.size();
    };
    // The event loop ends before the window and this checker go: a download
    // still running then is abandoned here.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, reply, [state, reply] {
        if (state->failed || reply->isFinished())
            return;
        // As in `fail`, the flag goes first so that the finished handler stays quiet; quitting
        // emits no failure signal.
        state->failed = true;
        state->dropPart();
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, drain);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, state](qint64 received, qint64 total) {
        // Qt passes a total of -1 while the size is unknown, so receivers must cope with that.
        if (!state->failed)
            Q_EMIT downloadProgress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, state, reply, drain, fail, cannotSave] {
        reply->deleteLater();
        if (state->failed)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            // Qt's own error text spells out the whole address: the log takes
            // the status and the error code beside the address made safe.
            const int status = OutsideReply::httpStatus(reply);
            const QString detail = QStringLiteral("HTTP %1, network error %2").arg(status).arg(int(reply->error()));
            // A status from 400 up means the server answered and refused, which the user is told
            // with the number; other errors are shown as network trouble.
            if (status >= 400)
                fail(I18n::text("updateDownloadServerError").arg(status), detail);
            else
                fail(I18n::text("updateDownloadNetworkFailed"), detail);
            return;
        }
        // Bytes may have arrived since the last readyRead, and they must be written before the
        // size is compared.
        drain();
        if (state->failed)
            return;
        bool known = false;
        // Without a usable Content-Length `known` is false and the comparison below is skipped; an
        // empty body is refused either way.
        const qint64 expected = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (state->written == 0) {
            fail(I18n::text("updateDownloadIncomplete"), QStringLiteral("empty body"));
            return;
        }
        if (known && expected != state->written) {
            fail(I18n::text("updateDownloadIncomplete"),
                 QStringLiteral("%1 of %2 bytes").arg(state->written).arg(expected));
            return;
        }
        const bool flushed = state->part.flush();
        state->part.close();
        // Buffered bytes may fail only now, so both the flush result and the error state after
        // closing are checked before the file can pass as a package.
        if (!flushed || state->part.error() != QFileDevice::NoError) {
            fail(cannotSave, QStringLiteral("cannot write %1: %2").arg(state->part.fileName(), state->part.errorString()));
            return;
        }
        // Never over an existing file: a name taken meanwhile gets a number.
        const QFileInfo target(state->target);
        QString finalPath = state->target;
        for (int n = 1; !QFile::rename(state->part.fileName(), finalPath); ++n) {
            // QFile::rename does not overwrite. If it fails although the name is free, the cause
            // is something else and another number would not help.
            if (n >= 1000 || !QFileInfo::exists(finalPath)) {
                fail(cannotSave, QStringLiteral("cannot move the download to %1").arg(finalPath));
                return;
            }
            // Numbers are added to the name already chosen, so "app (1).deb" is followed by "app
            // (1) (1).deb".
            finalPath = target.dir().filePath(numberedName(target.fileName(), n));
        }
        // The ".part" name is given up here. Otherwise the destructor would later remove whatever
        // file has that name, possibly one of a newer download.
        state->partOnDisk = false;
        Q_EMIT downloadFinished(finalPath);
    });
}

/*
 * Checks a server address in a chain of three requests and, if all pass, stores it and makes it
 * the service's base address. start() opens a round, and each reply goes through take() to its
 * handler, which sends the next request or ends the round in applyMusicSource() or fail(). Both
 * endings advance m_verifications, so late replies are dropped. m_background decides how an ending
 * is reported and whether a failure can cost the user the current source. The timers feed the same
 * chain through backgroundStep().
 */
#include "account/MusicSourceVerifier.h"

#include "account/OutsideReply.h"
#include "app/AppLog.h"
#include "app/ApiBase.h"
#include "app/AppSettings.h"
#include "app/UserManager.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

namespace {

const QStringList& licenseFileNames()
{
    static const QStringList names{QStringLiteral("LICENSE"), QStringLiteral("LICENSE.txt"),
                                   QStringLiteral("LICENSE.md"), QStringLiteral("COPYING"),
                                   QStringLiteral("COPYING.txt")};
    return names;
}

struct RequiredFile
{
    QString path;
    qint64 minimum;
};

const QList<RequiredFile>& requiredSourceFiles()
{
    static const QList<RequiredFile> files{
        {QStringLiteral("backend/pom.xml"), 4096},
        {QStringLiteral("backend/src/main/java/com/vesk/music/Main.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/AgplSourceManifestHandler.java"), 1024},
        {QStringLiteral("backend/src/main/java/com/vesk/music/handlers/ServletRegistrar.java"), 4096},
        {QStringLiteral("frontend/package.json"), 256},
        {QStringLiteral("frontend/src/main.js"), 256},
        {QStringLiteral("README.md"), 256},
    };
    return files;
}

// Compared with the licence id in GitHub's repository record, where the AGPL appears as plain
// AGPL-3.0; the manifest check is stricter and takes AGPL-3.0-only alone.
const QStringList& acceptedLicences()
{
    static const QStringList ids{QStringLiteral("AGPL-3.0-only"), QStringLiteral("AGPL-3.0-or-later"),
                                 QStringLiteral("AGPL-3.0")};
    return ids;
}

// Both are lower limits that still pass: 50 files with 100000 bytes are enough, 49 files are not.
constexpr qint64 kMinimumBlobs = 50;
constexpr qint64 kMinimumTotalBytes = 100000;

QStringList pathParts(const QUrl& url)
{
    return url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool validNamePart(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (!(c.isLetter() || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

// A slash is encoded too, which keeps a branch such as feature/x in one path segment, as
// feature%2Fx.
QString encodedPart(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// An empty body, broken JSON and a top-level array all set ok to false and give an empty object.
QJsonObject jsonObject(const QByteArray& body, bool* ok)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

} // namespace

MusicSourceVerifier::MusicSourceVerifier(QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_network(network)
{
    // The first status is written straight to the fields, since nobody can be connected to the
    // signals yet.
    m_status = idleStatus();
    if (m_status == Status::Current)
        m_statusAddress = Theme::apiBase();
}

// The other times are read when a request or the first check is started; the period timer holds
// its own copy and has to be told. If it is running, its period starts over.
void MusicSourceVerifier::setTiming(const Timing& timing)
{
    m_timing = timing;
    if (m_complianceTimer)
        m_complianceTimer->setInterval(timing.periodMs);
}

const char* MusicSourceVerifier::statusKey(Status status)
{
    switch (status) {
    case Status::Default:
        return "musicSourceDefault";
    case Status::Current:
        return "musicSourceCurrent";
    case Status::Verifying:
        return "musicSourceVerifying";
    case Status::Invalid:
        return "musicSourceInvalid";
    case Status::Failed:
        return "musicSourceFailed";
    case Status::CompliancePassed:
        return "musicSourceCompliancePassed";
    }
    return "musicSourceDefault";
}

MusicSourceVerifier::Status MusicSourceVerifier::idleStatus() const
{
    return Theme::apiBase() == Theme::defaultApiBase() ? Status::Default : Status::Current;
}

// Brings an address to a common spelling, because the result is compared as text with the default
// and the current source. Host/base// with blanks around it gets https in front, a lower-case host
// and no closing slash. An empty result means rejected.
QString MusicSourceVerifier::normalizeMusicSourceUrl(const QString& input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    // Without a scheme, QUrl would read host:8080 as the scheme host; with it, 8080 is the port.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    // start() appends the request path to the result, so a query or fragment would end up in the
    // middle of the URL.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().trimmed().toLower();
    if (scheme == QLatin1String("http")) {
        const bool loopback = host == QLatin1String("localhost") || host == QLatin1String("::1")
            || host == QLatin1String("[::1]") || host.startsWith(QLatin1String("127."));
        if (!loopback)
            return {};
    } else if (scheme != QLatin1String("https")) {
        return {};
    }
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QUrl result;
    result.setScheme(scheme);
    result.setHost(url.host().toLower());
    if (url.port() != -1)
        result.setPort(url.port());
    result.setPath(path, QUrl::DecodedMode);
    QString out = result.toString(QUrl::FullyEncoded);
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// ---------------------------------------------------------------------------
// Steps

void MusicSourceVerifier::verifyMusicSource(const QString& text)
{
    start(text, false);
}

void MusicSourceVerifier::backgroundStep()
{
    // A timer that fires during a check does nothing; the next period tries again.
    if (!m_busy && Theme::apiBase() != Theme::defaultApiBase())
        start(Theme::apiBase(), true);
}

void MusicSourceVerifier::start(const QString& text, bool backgroundCheck)
{
    if (m_busy)
        return;
    m_background = backgroundCheck;
    const QString candidate = normalizeMusicSourceUrl(text);
    if (candidate.isEmpty()) {
        // Left set, the flag would make a later reset by the user look like a background result.
        m_background = false;
        setStatus(Status::Invalid);
        return;
    }
    m_candidate = candidate;
    // The new round must begin before send(), which stamps its request with the current one.
    m_verifications.next();
    setBusy(true);
    setStatus(Status::Verifying);

    m_manifestReply = send(QUrl(candidate + QStringLiteral("/api/music/source")), false, m_timing.manifestMs,
                           kMaxManifestBytes, Step::Manifest);
}

QNetworkReply* MusicSourceVerifier::send(const QUrl& url, bool github, int timeoutMs, qint64 maxBytes, Step step)
{
    QNetworkRequest request(url);
    // Redirects are followed except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (github) {
        request.setRawHeader("Accept", "application/vnd.github+json");
        request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
    } else {
        request.setRawHeader("Accept", "application/json");
    }
    m_hosts.prepare(request);
    QNetworkReply* reply = m_network->get(request);
    OutsideReply::guard(reply, timeoutMs, maxBytes);
    // Taken at sending time and compared when the reply finishes, so a reply tells by itself
    // whether its round is still running.
    const ReplyGeneration::Ticket generation = m_verifications.current();
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, github, maxBytes, step] {
        QByteArray body;
        if (!take(reply, generation, github, maxBytes, &body))
            return;
        switch (step) {
        case Step::Manifest:
            onManifest(body);
            break;
        case Step::Repository:
            onRepository(body);
            break;
        case Step::Tree:
            onTree(body);
            break;
        }
    });
    return reply;
}

// Common gate for all three steps. True means that body holds a usable answer; with false the
// round has either been failed here or was over already, and the caller just returns.
bool MusicSourceVerifier::take(QNetworkReply* reply, ReplyGeneration::Ticket generation, bool github,
                               qint64 maxBytes, QByteArray* body)
{
    // Stale replies are released too. The deletion waits for the event loop, so the reply can
    // still be read below.
    reply->deleteLater();
    if (m_manifestReply == reply)
        m_manifestReply = nullptr;
    if (m_repositoryReply == reply)
        m_repositoryReply = nullptr;
    if (!m_verifications.admit(generation) || !m_busy)
        return false;

    QString error;
    if (OutsideReply::readBody(reply, maxBytes, body, &error)) {
        const int status = OutsideReply::httpStatus(reply);
        if (status >= 200 && status <= 399)
            return true;
        fail(QStringLiteral("HTTP %1").arg(status), true);
        return false;
    }
    const QString where = AppLog::safeUrl(reply->url());
    if (OutsideReply::oversized(reply)) {
        fail(QStringLiteral("%1: %2").arg(where, error), true);
        return false;
    }
    // A time-out counts as status 0, whatever the server had sent before. So 404 is definite,
    // while 0, 503 and GitHub's 403 are not; a 403 from the music server itself is definite.
    const int status = OutsideReply::timedOut(reply) ? 0 : OutsideReply::httpStatus(reply);
    // Only an answer counts against the source: no answer, a server error or
    // GitHub's rate limit says nothing about it.
    const bool rateLimited = github && (status == 403 || status == 429);
    const bool definite = status > 0 && status < 500 && !rateLimited;
    // One arg() call for all three values: a %2 inside an encoded URL could otherwise be taken for
    // a placeholder.
    fail(QStringLiteral("%1: HTTP %2 %3").arg(where, QString::number(status), error), definite);
    return false;
}

void MusicSourceVerifier::onManifest(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = jsonObject(body, &ok);
    if (!ok) {
        fail(QStringLiteral("manifest is not a JSON object"), true);
        return;
    }
    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const QJsonValue protocol = data.value(QLatin1String("apiProtocol"));
    // Missing keys read as false or an empty text and fail the same comparisons. The protocol must
    // be a JSON number, as the text 1 in quotes fails isDouble().
    if (root.value(QLatin1String("success")).toBool() != true
        || data.value(QLatin1String("schema")).toString() != QLatin1String("vezorivev-agpl-source/v1")
        || data.value(QLatin1String("project")).toString() != QLatin1String("VezoRivev")
        || data.value(QLatin1String("license")).toString() != QLatin1String("AGPL-3.0-only")
        || !protocol.isDouble() || protocol.toDouble() != 1.0) {
        fail(QStringLiteral("manifest requirements not met"), true);
        return;
    }
    QString owner;
    QString repository;
    if (!parseRepositoryUrl(data.value(QLatin1String("sourceUrl")).toString(), m_hosts.githubWeb, &owner,
                            &repository)) {
        fail(QStringLiteral("manifest sourceUrl is no repository address"), true);
        return;
    }
    // Built from the parsed parts, so a .git ending or extra slashes are gone when onRepository()
    // compares it with GitHub's own address.
    const QString canonical =
        OutsideHosts::at(m_hosts.githubWeb, QStringLiteral("/%1/%2").arg(encodedPart(owner), encodedPart(repository)))
            .toString();
    verifyRepository(canonical);
}

// The outputs are written only on success. /owner/repo.git gives owner and repo, while
// /owner/repo/tree/main has four parts and is refused.
bool MusicSourceVerifier::parseRepositoryUrl(const QString& sourceUrl, const QUrl& web, QString* owner,
                                             QString* repository)
{
    const QUrl url(sourceUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !OutsideHosts::sameOrigin(url, web) || !url.userInfo().isEmpty() || url.hasQuery()
        || url.hasFragment() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QStringList parts = pathParts(url);
    if (parts.size() != 2 || !validNamePart(parts[0]) || !validNamePart(parts[1]))
        return false;
    QString repo = parts[1];
    if (repo.endsWith(QLatin1String(".git")))
        repo.chop(4);
    if (repo.isEmpty())
        return false;
    *owner = parts[0];
    *repository = repo;
    return true;
}

void MusicSourceVerifier::verifyRepository(const QString& repositoryUrl)
{
    // pathParts() decodes, so the names are stored plain and encoded once for each request.
    const QStringList parts = pathParts(QUrl(repositoryUrl));
    if (parts.size() != 2) {
        fail(QStringLiteral("repository address has no owner and name"), true);
        return;
    }
    m_owner = parts[0];
    m_repository = parts[1];
    m_canonical = repositoryUrl;
    const QUrl url = OutsideHosts::at(
        m_hosts.githubApi, QStringLiteral("/repos/%1/%2").arg(encodedPart(m_owner), encodedPart(m_repository)));
    m_repositoryReply = send(url, true, m_timing.repositoryMs, kMaxRepositoryBytes, Step::Repository);
}

void MusicSourceVerifier::onRepository(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = jsonObject(body, &ok);
    if (!ok) {
        fail(QStringLiteral("repository record is not a JSON object"), true);
        return;
    }
    // A record without private or disabled reads them as false, but one without a licence gives an
    // empty id and fails.
    if (root.value(QLatin1String("private")).toBool() || root.value(QLatin1String("disabled")).toBool()
        || !acceptedLicences().contains(
            root.value(QLatin1String("license")).toObject().value(QLatin1String("spdx_id")).toString())) {
        fail(QStringLiteral("repository is private, disabled or not AGPL"), true);
        return;
    }
    // GitHub ignores case in names. For a renamed repository it answers with the new address,
    // which fails here.
    if (root.value(QLatin1String("html_url")).toString().compare(m_canonical, Qt::CaseInsensitive) != 0) {
        fail(QStringLiteral("repository address differs"), true);
        return;
    }
    const QString branch = root.value(QLatin1String("default_branch")).toString().trimmed();
    if (branch.isEmpty()) {
        fail(QStringLiteral("repository has no default branch"), true);
        return;
    }
    verifyTree(branch);
}

void MusicSourceVerifier::verifyTree(const QString& branch)
{
    // The recursive option asks for the whole tree with full paths, which the checks by path rely
    // on.
    const QUrl url = OutsideHosts::at(m_hosts.githubApi, QStringLiteral("/repos/%1/%2/git/trees/%3?recursive=1")
                                                              .arg(encodedPart(m_owner), encodedPart(m_repository),
                                                                   encodedPart(branch)));
    m_repositoryReply = send(url, true, m_timing.treeMs, kMaxTreeBytes, Step::Tree);
}

bool MusicSourceVerifier::treeMeetsRequirements(const QByteArray& body, QString* reason)
{
    const auto no = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    bool ok = false;
    const QJsonObject root = jsonObject(body, &ok);
    if (!ok)
        return no(QStringLiteral("tree is not a JSON object"));
    // GitHub cuts very large trees; a file missing from a cut list proves nothing, so the tree is
    // refused.
    if (root.value(QLatin1String("truncated")).toBool())
        return no(QStringLiteral("tree is truncated"));

    QHash<QString, qint64> blobs;
    qint64 total = 0;
    const QJsonArray tree = root.value(QLatin1String("tree")).toArray();
    blobs.reserve(tree.size());
    for (const QJsonValue& value : tree) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("type")).toString() != QLatin1String("blob"))
            continue;
        const QString path = entry.value(QLatin1String("path")).toString();
        if (path.isEmpty())
            continue;
        const qint64 size = entry.value(QLatin1String("size")).toInteger();
        blobs.insert(path, size);
        total += size;
    }
    if (blobs.isEmpty())
        return no(QStringLiteral("tree has no files"));
    // The keys are full paths, so a bare file name matches at the root alone and docs/LICENSE does
    // not count.
    bool licence = false;
    for (const QString& name : licenseFileNames())
        licence = licence || blobs.contains(name);
    if (!licence)
        return no(QStringLiteral("no licence file at the root"));
    if (blobs.size() < kMinimumBlobs || total < kMinimumTotalBytes)
        return no(QStringLiteral("repository too small: %1 files, %2 bytes").arg(blobs.size()).arg(total));
    for (const RequiredFile& file : requiredSourceFiles()) {
        // An absent file counts as 0 bytes, below every minimum in the list, so one comparison
        // covers missing and short.
        if (blobs.value(file.path, 0) < file.minimum)
            return no(QStringLiteral("missing or short: %1").arg(file.path));
    }
    return true;
}

void MusicSourceVerifier::onTree(const QByteArray& body)
{
    QString reason;
    if (!treeMeetsRequirements(body, &reason)) {
        fail(reason, true);
        return;
    }
    // A passed re-check applies the address in use again: that announces nothing, but renews the
    // status and the period.
    applyMusicSource(m_candidate, !m_background);
}

// ---------------------------------------------------------------------------
// Outcomes

void MusicSourceVerifier::applyMusicSource(const QString& address, bool announce)
{
    const QString normalised = normalizeMusicSourceUrl(address);
    if (normalised.isEmpty()) {
        fail(QStringLiteral("address rejected"), true);
        return;
    }
    // The flag is copied and cleared before any signal goes out, so a receiver that calls back in
    // does not find the old check's flag.
    const bool background = m_background;
    m_background = false;
    const QString old = Theme::apiBase();
    const bool isDefault = normalised == Theme::defaultApiBase();

    AppSettings settings;
    if (isDefault)
        settings.remove(QLatin1String(kSettingsKey));
    else
        settings.setValue(QLatin1String(kSettingsKey), normalised);
    settings.sync();

    Theme::setApiBase(normalised);
    // An unchanged address, as after a passed re-check, keeps the user signed in.
    if (old != normalised)
        UserManager::instance()->logout();
    Q_EMIT addressApplied(normalised, background);
    m_verifications.next();
    setBusy(false);
    if (isDefault)
        setStatus(Status::Default);
    else
        setStatus(background ? Status::CompliancePassed : Status::Current, normalised);
    // Restarts the period from this moment, or stops the timers if the source is now the default.
    scheduleComplianceCheck(false);
    if (announce)
        Q_EMIT switched();
}

// Ends the round. A check by the user just shows Failed; a re-check without a definite answer
// returns to the idle status; a definite failure of one goes back to the default source, and
// complianceFailed() comes after that switch is done.
void MusicSourceVerifier::fail(const QString& reason, bool definite)
{
    const bool background = m_background;
    m_background = false;
    m_verifications.next();
    setBusy(false);
    qWarning() << "[MusicSource] 校验失败:" << reason << (background ? "(后台复核)" : "");
    Q_EMIT verificationFailed(reason);
    if (!background) {
        setStatus(Status::Failed);
        return;
    }
    if (!definite) {
        // No answer about the source: keep it, and the sign-in, until the
        // next period.
        setStatus(idleStatus(), idleStatus() == Status::Current ? Theme::apiBase() : QString());
        Q_EMIT complianceDeferred(reason);
        return;
    }
    // m_background is already false, so this shows the Default status, and because the address
    // changes it also signs the user out.
    if (Theme::apiBase() != Theme::defaultApiBase())
        applyMusicSource(Theme::defaultApiBase(), false);
    Q_EMIT complianceFailed();
}

void MusicSourceVerifier::setBusy(bool busy)
{
    // No signal without a change: a reset while idle passes through here too and must not disturb
    // the field.
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void MusicSourceVerifier::setStatus(Status status, const QString& address)
{
    m_status = status;
    m_statusAddress = address;
    Q_EMIT statusChanged(status, address);
}

void MusicSourceVerifier::scheduleComplianceCheck(bool soon)
{
    // Created once on first use, so repeated calls do not connect the timers twice.
    if (!m_complianceTimer) {
        m_complianceTimer = new QTimer(this);
        m_complianceTimer->setInterval(m_timing.periodMs);
        connect(m_complianceTimer, &QTimer::timeout, this, &MusicSourceVerifier::backgroundStep);
        m_soonTimer = new QTimer(this);
        m_soonTimer->setSingleShot(true);
        m_soonTimer->setTimerType(Qt::CoarseTimer);
        connect(m_soonTimer, &QTimer::timeout, this, &MusicSourceVerifier::backgroundStep);
    }
    if (Theme::apiBase() == Theme::defaultApiBase()) {
        m_complianceTimer->stop();
        m_soonTimer->stop();
        return;
    }
    // Calling start() on a running timer begins again, so a switch or a passed check puts the next
    // one a full period away.
    m_complianceTimer->start(m_timing.periodMs);
    // With soon false, a first check that is still pending keeps its time.
    if (soon)
        m_soonTimer->start(m_timing.firstCheckMs);
}

/*
 * Presents a chain of redirected requests to the caller as a single reply. Signals, headers,
 * attributes and body bytes come from one inner reply at a time, which attach() wires up and
 * detach() drops. While m_guarded holds, onRedirected() decides each redirect: within the first
 * request's origin the inner reply goes on, elsewhere followElsewhere() starts a new request
 * without the Authorization and Cookie headers. From then on Qt follows further redirects by the
 * caller's policy.
 */
#include "service/CrossOriginRedirectReply.h"

#include "app/AppLog.h"
#include "service/VeskNetworkAccessManager.h"

#include <QDebug>

namespace {

const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

// The operation Qt itself uses after a redirect with `status`.
QNetworkAccessManager::Operation redirectedOperation(QNetworkAccessManager::Operation op, int status)
{
    // A POST answered with 302 becomes a GET, while a PUT answered with 302, or a POST with 307,
    // keeps its method and is then refused for another origin by onRedirected().
    if (status == 303 && op != QNetworkAccessManager::HeadOperation)
        return QNetworkAccessManager::GetOperation;
    if ((status == 301 || status == 302) && op == QNetworkAccessManager::PostOperation)
        return QNetworkAccessManager::GetOperation;
    return op;
}

} // namespace

// The first reply has to wait for redirectAllowed before following a redirect; otherwise Qt would
// move on before onRedirected() could decide.
CrossOriginRedirectReply::CrossOriginRedirectReply(QNetworkAccessManager* manager,
                                                   QNetworkAccessManager::Operation op,
                                                   const QNetworkRequest& request, QNetworkReply* first,
                                                   QNetworkRequest::RedirectPolicy callerPolicy)
    : QNetworkReply(manager)
    , m_manager(manager)
    , m_request(request)
    , m_op(op)
    , m_callerPolicy(callerPolicy)
    , m_current(request.url())
    , m_redirectsLeft(request.maximumRedirectsAllowed())
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    // Unbuffered, so reads go straight to readData() and no bytes of an inner reply linger here
    // after it is replaced.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(this, &QNetworkReply::redirectAllowed, this, &CrossOriginRedirectReply::onCallerAllowed);
    attach(first);
}

CrossOriginRedirectReply::~CrossOriginRedirectReply()
{
    // The inner reply has no parent, so nothing else would delete it; a null pointer is harmless
    // here.
    delete m_inner.data();
}

// Accepts http and https targets with a host, but no step down: http to https passes, https to
// http does not.
bool CrossOriginRedirectReply::mayFollow(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (to.host().isEmpty())
        return false;
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http"));
}

void CrossOriginRedirectReply::attach(QNetworkReply* inner)
{
    m_inner = inner;
    // Owned here, but no child: the manager's destructor deletes every reply
    // it finds among its descendants, and must not find this one twice.
    inner->setParent(nullptr);
    // Carries a limit set earlier over to each new inner reply.
    if (readBufferSize() > 0)
        inner->setReadBufferSize(readBufferSize());
    // Copied before the signal goes out, so the caller's slots already see the new headers and
    // status.
    connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
        copyMetaData();
        Q_EMIT metaDataChanged();
    });
    connect(inner, &QIODevice::readyRead, this, &QIODevice::readyRead);
    connect(inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(inner, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
    connect(inner, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
    connect(inner, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
    connect(inner, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        setError(code, m_inner ? m_inner->errorString() : QString());
        Q_EMIT errorOccurred(code);
    });
    connect(inner, &QNetworkReply::redirected, this, &CrossOriginRedirectReply::onRedirected);
    connect(inner, &QNetworkReply::finished, this, &CrossOriginRedirectReply::onInnerFinished);
}

void CrossOriginRedirectReply::detach()
{
    if (!m_inner)
        return;
    QNetworkReply* inner = m_inner;
    // Cleared and disconnected before abort(), whose error and finished signals would otherwise
    // reach the caller as the end of the whole reply.
    m_inner = nullptr;
    inner->disconnect(this);
    inner->abort();
    inner->deleteLater();
    // What the caller saw of the old answer goes with it.
    for (const QByteArray& name : std::as_const(m_copiedHeaders))
        setRawHeader(name, QByteArray());
    m_copiedHeaders.clear();
    for (int code = 0; code < QNetworkRequest::User; ++code)
        setAttribute(QNetworkRequest::Attribute(code), QVariant());
}

void CrossOriginRedirectReply::copyMetaData()
{
    if (!m_inner)
        return;
    // Headers copied earlier but absent from the inner reply now are removed, a null value being
    // what erases one. m_copiedHeaders remembers the names for this and for detach().
    for (const QByteArray& name : std::as_const(m_copiedHeaders)) {
        if (!m_inner->hasRawHeader(name))
            setRawHeader(name, QByteArray());
    }
    m_copiedHeaders.clear();
    for (const RawHeaderPair& pair : m_inner->rawHeaderPairs()) {
        setRawHeader(pair.first, pair.second);
        m_copiedHeaders.append(pair.first);
    }
    for (int code = 0; code < QNetworkRequest::User; ++code) {
        const auto attribute = QNetworkRequest::Attribute(code);
        setAttribute(attribute, m_inner->attribute(attribute));
    }
    setUrl(m_inner->url());
}

void CrossOriginRedirectReply::onRedirected(const QUrl& target)
{
    if (!m_guarded) {
        // A request without credentials: Qt follows it by the caller's policy.
        Q_EMIT redirected(target);
        return;
    }
    const QUrl next = m_current.resolved(target);
    m_pending = QUrl();
    if (VeskNetworkAccessManager::sameOrigin(m_request.url(), next)) {
        m_current = next;
        // Redirects at home use up the same allowance: with 50 allowed, two of them leave 48, and
        // a hop elsewhere then passes 47 on.
        --m_redirectsLeft;
        Q_EMIT redirected(next);
        if (m_callerPolicy != QNetworkRequest::UserVerifiedRedirectPolicy && m_inner)
            Q_EMIT m_inner->redirectAllowed();
        else
            m_pendingHome = true;
        return;
    }
    const int status = m_inner ? m_inner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    const QNetworkAccessManager::Operation op = redirectedOperation(m_op, status);
    // A caller who asked for same-origin redirects gets an error here instead of a hop.
    if (m_callerPolicy == QNetworkRequest::SameOriginRedirectPolicy || !mayFollow(m_current, next)) {
        failRedirect(QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect"));
        return;
    }
    if (op != QNetworkAccessManager::GetOperation && op != QNetworkAccessManager::HeadOperation) {
        // A body is never sent again, and never to another origin.
        failRedirect(QNetworkReply::InsecureRedirectError, QStringLiteral("Redirect of a request body to another origin"));
        return;
    }
    if (m_redirectsLeft <= 0) {
        failRedirect(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
        return;
    }
    // Stored before the signal, because a caller who verifies redirects may approve from inside
    // its slot, and onCallerAllowed() needs m_pending by then.
    m_pendingOp = op;
    m_pending = next;
    Q_EMIT redirected(next);
    if (m_callerPolicy != QNetworkRequest::UserVerifiedRedirectPolicy)
        followElsewhere();
}

// Passes the caller's approval to whatever is waiting: the inner reply for an unguarded or home
// redirect, a new request for one elsewhere. With nothing waiting in the guarded state it has no
// effect.
void CrossOriginRedirectReply::onCallerAllowed()
{
    if (!m_inner || isFinished())
        return;
    if (!m_guarded) {
        Q_EMIT m_inner->redirectAllowed();
    } else if (m_pendingHome) {
        m_pendingHome = false;
        Q_EMIT m_inner->redirectAllowed();
    } else if (m_pending.isValid()) {
        followElsewhere();
    }
}

void CrossOriginRedirectReply::followElsewhere()
{
    // Taken and cleared first, so a repeated approval cannot start the same hop twice.
    const QUrl next = m_pending;
    m_pending = QUrl();
    detach();
    qDebug() << "[Network] 跳转到其他来源，不带凭据:" << AppLog::safeUrl(next);

    // Starts from the first request, so its other headers and attributes travel along. The content
    // headers go too, since the hop sends no body.
    QNetworkRequest hop(m_request);
    hop.setUrl(next);
    hop.setRawHeader(kAuthorization, QByteArray());
    hop.setRawHeader(QByteArrayLiteral("Cookie"), QByteArray());
    hop.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    hop.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
    hop.setAttribute(QNetworkRequest::RedirectPolicyAttribute, m_callerPolicy);
    // This hop itself costs one. onRedirected() has made sure at least one was left, so the result
    // is never negative.
    hop.setMaximumRedirectsAllowed(m_redirectsLeft - 1);
    m_current = next;
    // From here onRedirected() only reports, and Qt applies the policy set on the hop.
    m_guarded = false;
    QNetworkReply* reply =
        m_pendingOp == QNetworkAccessManager::HeadOperation ? m_manager->head(hop) : m_manager->get(hop);
    setOperation(m_pendingOp);
    attach(reply);
}

void CrossOriginRedirectReply::failRedirect(QNetworkReply::NetworkError code, const QString& text)
{
    qWarning() << "[Network] 拒绝跳转:" << AppLog::safeUrl(m_current) << text;
    // Detaching first silences the old inner reply, so the caller gets one error and one finished
    // signal, both from here. The finished state is set before the signals that slots may react
    // to.
    detach();
    setError(code, text);
    Q_EMIT errorOccurred(code);
    setFinished(true);
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void CrossOriginRedirectReply::onInnerFinished()
{
    if (!m_inner)
        return;
    // Picks up metadata that changed after the last signal. The inner reply stays attached, so the
    // caller can still read the rest of the body after finished.
    copyMetaData();
    if (m_inner->error() != QNetworkReply::NoError)
        setError(m_inner->error(), m_inner->errorString());
    setFinished(true);
    Q_EMIT readChannelFinished();
    Q_EMIT finished();
}

void CrossOriginRedirectReply::abort()
{
    if (isFinished())
        return;
    if (m_inner) {
        m_inner->abort(); // its error and end reach the caller through this reply
        return;
    }
    failRedirect(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

void CrossOriginRedirectReply::close()
{
    if (m_inner)
        m_inner->close();
    QNetworkReply::close();
}

qint64 CrossOriginRedirectReply::bytesAvailable() const
{
    // The base part counts bytes QIODevice holds itself, such as ones pushed back by ungetChar().
    return QNetworkReply::bytesAvailable() + (m_inner ? m_inner->bytesAvailable() : 0);
}

void CrossOriginRedirectReply::setReadBufferSize(qint64 size)
{
    // Kept in the base as well, where attach() looks it up for a later inner reply.
    QNetworkReply::setReadBufferSize(size);
    if (m_inner)
        m_inner->setReadBufferSize(size);
}

void CrossOriginRedirectReply::ignoreSslErrors()
{
    if (m_inner)
        m_inner->ignoreSslErrors();
}

qint64 CrossOriginRedirectReply::readData(char* data, qint64 maxSize)
{
    if (!m_inner)
        return -1;
    const qint64 n = m_inner->read(data, maxSize);
    // Nothing to read means "wait" (0) while the transfer runs, but end of data (-1) once it has
    // finished.
    if (n == 0 && isFinished())
        return -1;
    return n;
}

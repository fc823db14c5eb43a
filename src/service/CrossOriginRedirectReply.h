#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

// The reply handed out for a request that carries an "Authorization" header.
// Qt copies every raw header into a redirected request, so the request goes
// out with redirects under this reply's control: within its own origin they
// are followed as Qt does; to another origin (a cover or audio address on a
// content host) the redirect is followed with a new request that carries
// neither the credentials nor a body, and never from https to http. The
// caller sees one reply: its headers, attributes, data and signals are those
// of the request that answers last.
class CrossOriginRedirectReply : public QNetworkReply
{
    Q_OBJECT
public:
    // `first` was sent with the user-verified redirect policy; `callerPolicy`
    // is the policy the caller asked for. The reply becomes a child of `manager`
    // and takes `first` over.
    CrossOriginRedirectReply(QNetworkAccessManager* manager, QNetworkAccessManager::Operation op,
                             const QNetworkRequest& request, QNetworkReply* first,
                             QNetworkRequest::RedirectPolicy callerPolicy);
    ~CrossOriginRedirectReply() override;

    // True when a redirect from `from` to `to` may be followed without the
    // credentials: an http(s) address with a host, never from https to http.
    static bool mayFollow(const QUrl& from, const QUrl& to);

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void attach(QNetworkReply* inner);
    void detach();
    void copyMetaData();
    void onRedirected(const QUrl& target);
    void onCallerAllowed();
    void followElsewhere();
    void failRedirect(QNetworkReply::NetworkError code, const QString& text);
    void onInnerFinished();

    QNetworkAccessManager* m_manager;
    QNetworkRequest m_request; // as the caller gave it, credentials included
    QNetworkAccessManager::Operation m_op;
    QNetworkRequest::RedirectPolicy m_callerPolicy;
    QUrl m_current; // where the request in flight went
    int m_redirectsLeft;
    QPointer<QNetworkReply> m_inner;
    bool m_guarded = true; // the request in flight carries the credentials
    QUrl m_pending;        // another origin, waiting for the caller's consent
    QNetworkAccessManager::Operation m_pendingOp = QNetworkAccessManager::GetOperation;
    bool m_pendingHome = false; // a redirect home, waiting for the caller's consent
    QList<QByteArray> m_copiedHeaders;
};

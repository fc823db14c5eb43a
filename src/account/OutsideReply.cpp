/*
 * Bounds a network reply in time and size, and reads its body once it has ended. guard() attaches
 * a ReplyWatch to the reply and lets a timer or the download progress stop it with a reason text.
 * readBody() then asks that watch first, the reply's own error second and the size last. Whether a
 * reply timed out or grew too large is later read from what these two leave behind: the watch's
 * reason and a property on the reply.
 */
#include "account/OutsideReply.h"

#include "service/ReplyWatch.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
const char kOversized[] = "vzOversized";
}

void OutsideReply::guard(QNetworkReply* reply, int timeoutMs, qint64 maxBytes)
{
    ReplyWatch* watch = ReplyWatch::attach(reply);
    if (timeoutMs > 0) {
        // A child of the watch, so the timer cannot outlive the object its lambda captures.
        auto* timer = new QTimer(watch);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, watch, [watch] { watch->stop(timeoutText()); });
        QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
        timer->start(timeoutMs);
    }
    if (maxBytes >= 0) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, watch,
                         [reply, watch, maxBytes](qint64 received, qint64 total) {
                             // Qt reports an unknown length as a total of -1, which never exceeds
                             // the bound; then only the received count can end the reply. With a
                             // bound of 1000, an announced 5000 stops it at the first progress
                             // signal.
                             if (received > maxBytes || total > maxBytes) {
                                 // Set before the stop, so a handler that runs during it already
                                 // finds the mark.
                                 reply->setProperty(kOversized, true);
                                 watch->stop(oversizedText());
                             }
                         });
    }
}

bool OutsideReply::readBody(QNetworkReply* reply, qint64 maxBytes, QByteArray* body, QString* error)
{
    body->clear();
    // Asked before error(), which would describe a stopped reply only as an aborted one.
    if (const ReplyWatch* watch = ReplyWatch::of(reply); watch && watch->stopped()) {
        *error = watch->reason();
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        *error = reply->errorString();
        return false;
    }
    // Tested before readAll(), so an oversized buffer is not copied out first.
    if (maxBytes >= 0 && reply->bytesAvailable() > maxBytes) {
        reply->setProperty(kOversized, true);
        *error = oversizedText();
        return false;
    }
    *body = reply->readAll();
    if (maxBytes >= 0 && body->size() > maxBytes) {
        body->clear();
        reply->setProperty(kOversized, true);
        *error = oversizedText();
        return false;
    }
    return true;
}

bool OutsideReply::timedOut(const QNetworkReply* reply)
{
    const ReplyWatch* watch = ReplyWatch::of(reply);
    // The reason is compared as text, so the watch must be stopped with exactly timeoutText().
    return watch && watch->stopped() && watch->reason() == timeoutText();
}

bool OutsideReply::oversized(const QNetworkReply* reply)
{
    return reply->property(kOversized).toBool();
}

int OutsideReply::httpStatus(const QNetworkReply* reply)
{
    // 0 when no HTTP status arrived, for instance after a failed connection.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString OutsideReply::timeoutText()
{
    return QStringLiteral("Request timed out");
}

QString OutsideReply::oversizedText()
{
    return QStringLiteral("Response too large");
}

#pragma once

#include "support/FakeMusicService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Comment records and page replies of "/api/comments" as the service sends
// them, for tests and the demo server.
class FakeComments
{
public:
    FakeComments() = delete;

    // One comment record; a userId of 0 leaves "user" out.
    static QJsonObject comment(int id, int userId, const QString& nickname, const QString& content,
                               const QString& createdAt = QString(), bool canDelete = false,
                               const QJsonArray& replies = {});
    // `replyTo` as the comment's "replyToUser".
    static QJsonObject withReplyTo(QJsonObject comment, const QString& nickname);
    // "yyyy-MM-dd HH:mm:ss" of `secondsAgo` before now, local time.
    static QString timeAgo(qint64 secondsAgo);

    // {"success": true, "data": {"comments", "hasMore", "total", "totalComments"}}.
    static FakeResponse page(const QJsonArray& comments, bool hasMore, int totalComments);

    // Page `page` (from 1) of a generated thread: `perPage` top-level comments
    // with `repliesEach` replies each. Ids and user ids are unique per comment
    // and follow from the page, so every page asks for new avatars.
    static QJsonArray generatedPage(int page, int perPage, int repliesEach);
    // Answers GET "/api/comments" with generatedPage() for the asked page, and
    // more pages while page < `pages`.
    static void serveGenerated(FakeMusicService& service, int pages, int perPage, int repliesEach);

    // The demo server's comments: markup, a long Chinese text, empty fields,
    // replies and a deletable one.
    static FakeResponse demoPage();
};

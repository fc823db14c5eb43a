#include "support/LibraryFault.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

bool run(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database());
    return q.exec(sql);
}

} // namespace

namespace LibraryFault {

bool full()
{
    QSqlQuery q(QSqlDatabase::database());
    if (!q.exec(QStringLiteral("PRAGMA page_count")) || !q.next())
        return false;
    const qint64 pages = q.value(0).toLongLong();
    q.finish();
    return run(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
}

bool readOnly()
{
    return run(QStringLiteral("PRAGMA query_only = 1"));
}

bool lift()
{
    return run(QStringLiteral("PRAGMA query_only = 0")) && run(QStringLiteral("PRAGMA max_page_count = 1073741823"));
}

QString pageSizedTitle()
{
    // 8192 one-byte characters outgrow SQLite's default page of 4096 bytes.
    return QString(8192, QLatin1Char('x'));
}

} // namespace LibraryFault

/*
 * Opens the database file again under a separate Qt connection name, runs the statements and drops
 * the connection.
 */
#include "support/SecondConnection.h"

#include "library/PlaylistDatabase.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool SecondConnection::exec(const QStringList& statements)
{
    const QString path = PlaylistDatabase::instance()->databasePath();
    if (path.isEmpty())
        return false;
    const QString name = QStringLiteral("second-connection");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString& statement : statements) {
            // After a failed open or statement the rest are skipped; nothing here rolls back those
            // already run.
            if (ok && !q.exec(statement)) {
                qInfo() << "second connection:" << statement << q.lastError().text();
                ok = false;
            }
        }
        q.finish();
        db.close();
    }
    // The block above has destroyed `q` and `db` by now; Qt warns about a connection removed while
    // still in use.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

#pragma once

#include <QString>
#include <QStringList>

// Runs SQL on the open play database's file through a connection of its
// own, as another process would: to damage the store under the program
// (drop a table) or to set up rows the program's own calls cannot make.
class SecondConnection
{
public:
    SecondConnection() = delete;

    // Runs the statements in order; false (and the failing statement logged)
    // when the file is not open or a statement fails.
    static bool exec(const QStringList& statements);
};

#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <iterator>

// The interface text tables. Each builder returns a new, complete map; I18n
// builds each once and keeps it.
using I18nTable = QMap<QString, QString>;

I18nTable buildZhCNTable();
I18nTable buildEnUSTable();
// The Chinese table with the cat-speak texts of nyaCNOverrides() put over it.
I18nTable buildNyaCNTable();
// The Nya texts in order of assignment (a key may repeat; the last one stands).
QList<QPair<QString, QString>> nyaCNOverrides();

// One row of a table as compiled in: an ASCII key and its UTF-16 text.
struct I18nTextEntry
{
    const char* key;
    const char16_t* text;
};

template <std::size_t N>
I18nTable makeI18nTable(const I18nTextEntry (&entries)[N])
{
    I18nTable table;
    for (const I18nTextEntry& entry : entries)
        table.insert(QString::fromLatin1(entry.key), QString::fromUtf16(entry.text));
    return table;
}

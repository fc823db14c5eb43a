#pragma once

#include "i18n/I18nTables.h"

#include <QString>
#include <QStringList>

// The one text lookup of the interface: key -> text of the current language,
// falling back to Simplified Chinese and then to the key itself. The three
// tables are built once, on first use, and kept for the life of the process.
// GUI thread only.
class I18n
{
public:
    // Fixed type: a stored integer outside 0..2 is still a value of the enum.
    enum Language : int { Nya = 0, ZhCN = 1, EnUS = 2 };

    static I18n* instance();

    // Stores the value as given; values outside 0..2 look texts up as ZhCN.
    void setLanguage(Language language);
    Language language() const;

    QString tr(const QString& key) const;
    // The text of `key` in the current language: instance()->tr(key), for the
    // many places that only look a text up.
    static QString text(const char* key);
    static QString text(const QString& key);
    // The count text of `key` for `n` with `n` in place of "%1":
    // trCount(key, n).arg(n).
    static QString count(const char* key, qint64 n);
    // The text of a key for a number of things: for a count of 1 the key's
    // singular form, the key followed by "One", where the tables have one
    // ("%1 song"; Chinese gives both forms the same text), else tr(key).
    // Placeholders are left to the caller, as with tr().
    QString trCount(const QString& key, qint64 count) const;

    // "enUS:"/"nyaCN:"/"zhCN:" followed by each key that one table has and
    // another lacks, sorted; empty when the tables agree.
    QStringList missingKeys() const;

    QString settingsTitle() const;
    QString version() const;
    QString system() const;
    QString languageLabel() const;
    QString languageNya() const;
    QString languageChinese() const;
    QString languageEnglish() const;
    QString languageZhCN() const;
    QString languageEnUS() const;
    QString showWindow() const;
    QString exitApp() const;

    // The rules behind tr() and missingKeys(), over any tables.
    static QString lookup(const I18nTable& table, const I18nTable& chinese, const QString& key);
    static QStringList missingKeysOf(const I18nTable& chinese, const I18nTable& english, const I18nTable& nya);

private:
    constexpr I18n() = default;

    int m_language = ZhCN;
    static I18n s_instance;
};

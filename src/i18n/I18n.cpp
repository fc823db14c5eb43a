/*
 * Looks interface texts up in three tables, each built by its own accessor, and reports keys on
 * which the tables disagree. The static shortcuts and the named getters all pass through tr(),
 * which picks the table from m_language and leaves the fallback to lookup(). The only state that
 * changes is m_language, so a switch takes effect at the next lookup; texts already handed out
 * stay as they were.
 */
#include "i18n/I18n.h"

#include "i18n/I18nTables.h"


// Initialised at compile time, so it can be used from other static initialisers whatever their
// order.
constinit I18n I18n::s_instance;

namespace {

const I18nTable& zhTable()
{
    static const I18nTable table = buildZhCNTable();
    return table;
}

const I18nTable& enTable()
{
    static const I18nTable table = buildEnUSTable();
    return table;
}

const I18nTable& nyaTable()
{
    static const I18nTable table = buildNyaCNTable();
    return table;
}

} // namespace

I18n* I18n::instance()
{
    return &s_instance;
}

void I18n::setLanguage(Language language)
{
    m_language = static_cast<int>(language);
}

I18n::Language I18n::language() const
{
    return static_cast<Language>(m_language);
}

QString I18n::tr(const QString& key) const
{
    // The Chinese table is also passed as the fallback, so the first lookup builds it in any
    // language.
    const I18nTable& table = m_language == Nya ? nyaTable() : m_language == EnUS ? enTable() : zhTable();
    return lookup(table, zhTable(), key);
}

QString I18n::text(const char* key)
{
    return s_instance.tr(QString::fromLatin1(key));
}

QString I18n::text(const QString& key)
{
    return s_instance.tr(key);
}

QString I18n::count(const char* key, qint64 n)
{
    return s_instance.trCount(QString::fromLatin1(key), n).arg(n);
}

QString I18n::trCount(const QString& key, qint64 count) const
{
    if (count == 1) {
        const QString singular = key + QStringLiteral("One");
        const QString text = tr(singular);
        // tr() gives back the key itself when no table has it, so an unchanged result means there
        // is no singular and the plain key is used.
        if (text != singular)
            return text;
    }
    return tr(key);
}

QString I18n::lookup(const I18nTable& table, const I18nTable& chinese, const QString& key)
{
    auto it = table.constFind(key);
    if (it != table.constEnd())
        return it.value();
    // Compared by address: when Chinese is the current language, a second search would only repeat
    // the first.
    if (&table != &chinese) {
        it = chinese.constFind(key);
        if (it != chinese.constEnd())
            return it.value();
    }
    return key;
}

QStringList I18n::missingKeys() const
{
    return missingKeysOf(zhTable(), enTable(), nyaTable());
}

QStringList I18n::missingKeysOf(const I18nTable& chinese, const I18nTable& english, const I18nTable& nya)
{
    QStringList out;
    for (auto it = chinese.cbegin(); it != chinese.cend(); ++it) {
        if (!english.contains(it.key()))
            out << QStringLiteral("enUS:") + it.key();
        if (!nya.contains(it.key()))
            out << QStringLiteral("nyaCN:") + it.key();
    }
    // The first loop sees only Chinese keys; this one finds those that Chinese lacks.
    for (const I18nTable* other : {&english, &nya}) {
        for (auto it = other->cbegin(); it != other->cend(); ++it) {
            if (!chinese.contains(it.key()))
                out << QStringLiteral("zhCN:") + it.key();
        }
    }
    // A key that English and Nya have but Chinese lacks was added twice as "zhCN:".
    out.removeDuplicates();
    out.sort(Qt::CaseSensitive);
    return out;
}

QString I18n::settingsTitle() const { return tr(QStringLiteral("settings")); }
QString I18n::version() const { return tr(QStringLiteral("appVersion")); }
QString I18n::system() const { return tr(QStringLiteral("system")); }
QString I18n::languageLabel() const { return tr(QStringLiteral("language")); }
QString I18n::languageNya() const { return tr(QStringLiteral("languageNya")); }
QString I18n::languageChinese() const { return tr(QStringLiteral("languageChinese")); }
QString I18n::languageEnglish() const { return tr(QStringLiteral("languageEnglish")); }
QString I18n::languageZhCN() const { return tr(QStringLiteral("languageChinese")); }
QString I18n::languageEnUS() const { return tr(QStringLiteral("languageEnglish")); }
QString I18n::showWindow() const { return tr(QStringLiteral("showWindow")); }
QString I18n::exitApp() const { return tr(QStringLiteral("exitApp")); }

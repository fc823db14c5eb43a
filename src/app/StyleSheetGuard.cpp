/*
 * Rewrites a style sheet in one pass from left to right, so that its rules apply only under one
 * property value. forSubjects() gathers selector text up to an opening brace, looks for the
 * closing one, lets splitSelectors() cut the gathered list and writes each selector back with the
 * condition, followed by the block as it was. Quotes are tracked in selectors and blocks alike, so
 * a brace or comma inside them is plain text.
 */
#include "app/StyleSheetGuard.h"

#include <QStringList>

namespace {

// Index just past the comment that starts at `from` ("/*"), or the end.
qsizetype skipComment(const QString& text, qsizetype from)
{
    const qsizetype end = text.indexOf(QLatin1String("*/"), from + 2);
    return end < 0 ? text.size() : end + 2;
}

bool commentAt(const QString& text, qsizetype at)
{
    return at + 1 < text.size() && text.at(at) == QLatin1Char('/') && text.at(at + 1) == QLatin1Char('*');
}

// The selectors of one rule, split at the commas between them.
QStringList splitSelectors(const QString& list)
{
    QStringList selectors;
    QString current;
    // Only a comma at depth 0 and outside quotes separates: QLabel[text="a,b"], QFrame gives two
    // selectors. The depth never drops below 0, since a stray closing bracket would otherwise keep
    // later commas from splitting.
    int depth = 0;
    QChar quote;
    for (const QChar c : list) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('(')) {
            ++depth;
        } else if ((c == QLatin1Char(']') || c == QLatin1Char(')')) && depth > 0) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            selectors << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    selectors << current.trimmed();
    // A trailing comma leaves an empty piece, which would come out as a bare condition matching
    // any widget with that value.
    selectors.removeAll(QString());
    return selectors;
}

} // namespace

QString StyleSheetGuard::forSubjects(const QString& sheet, const QByteArray& property, const QString& value)
{
    // The value goes between the quotes unescaped, so it must not hold a double quote itself.
    const QString guard = QStringLiteral("[%1=\"%2\"]").arg(QString::fromLatin1(property), value);
    QString out;
    out.reserve(sheet.size() * 3 / 2);
    QString selectorText;
    QChar selectorQuote;
    qsizetype i = 0;
    while (i < sheet.size()) {
        const QChar c = sheet.at(i);
        if (!selectorQuote.isNull()) {
            if (c == selectorQuote)
                selectorQuote = QChar();
            selectorText += c;
            ++i;
            continue;
        }
        if (commentAt(sheet, i)) {
            i = skipComment(sheet, i);
            continue;
        }
        if (c != QLatin1Char('{')) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\''))
                selectorQuote = c;
            selectorText += c;
            ++i;
            continue;
        }
        // The declarations run to the closing brace, quotes and comments aside.
        qsizetype end = i + 1;
        QChar quote;
        // Stops with `end` on the closing brace, or at the end of the text when there is none.
        while (end < sheet.size()) {
            const QChar d = sheet.at(end);
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
            } else if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                quote = d;
            } else if (commentAt(sheet, end)) {
                end = skipComment(sheet, end);
                continue;
            } else if (d == QLatin1Char('}')) {
                break;
            }
            ++end;
        }
        const QStringList selectors = splitSelectors(selectorText);
        if (selectors.isEmpty()) {
            out += selectorText.trimmed();
        } else {
            for (qsizetype k = 0; k < selectors.size(); ++k) {
                if (k > 0)
                    out += QLatin1String(", ");
                out += selectors.at(k) + guard;
            }
        }
        out += QLatin1Char(' ');
        // Copies the block with both braces; the minimum keeps the length within the text when the
        // closing brace is absent.
        out += QStringView(sheet).mid(i, qMin(end + 1, sheet.size()) - i);
        out += QLatin1Char('\n');
        selectorText.clear();
        i = end + 1;
    }
    // Selector text after the last block has no declarations to guard and is not written.
    return out;
}

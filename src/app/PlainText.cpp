/*
 * Builds labels and tool tips that show outside text literally, and reduces marked-up text to its
 * words. Tool tips are made rich text on purpose, with the outside text escaped inside.
 */
#include "app/PlainText.h"

#include <QLabel>
#include <QTextDocument>

QLabel* PlainText::label(const QString& text, QWidget* parent, const QString& objectName, const QString& styleSheet)
{
    auto* label = new QLabel(parent);
    // Set before the text, so the label's automatic format detection never judges it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    if (!styleSheet.isEmpty())
        label->setStyleSheet(styleSheet);
    return label;
}

QString PlainText::toolTip(const QString& text)
{
    return text.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(text.toHtmlEscaped());
}

QString PlainText::toolTipNoWrap(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QString PlainText::fromMarkup(const QString& markup)
{
    QString text;
    text.reserve(markup.size());
    bool inTag = false;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        const QChar c = markup.at(i);
        if (inTag) {
            inTag = c != QLatin1Char('>');
            continue;
        }
        const QChar next = i + 1 < markup.size() ? markup.at(i + 1) : QChar();
        // In "a < b" a space follows the "<", so it stays. The added space keeps the words of
        // "a<br>b" apart.
        if (c == QLatin1Char('<') && (next.isLetter() || next == QLatin1Char('/') || next == QLatin1Char('!'))) {
            inTag = true;
            text += QLatin1Char(' ');
            continue;
        }
        text += c;
    }
    // "&amp;" comes last, so "&amp;lt;" ends as "&lt;" and is not read twice into "<".
    static const struct
    {
        const char* entity;
        char16_t character;
    } kEntities[] = {{"&lt;", u'<'}, {"&gt;", u'>'}, {"&quot;", u'"'}, {"&#39;", u'\''}, {"&nbsp;", u' '}, {"&amp;", u'&'}};
    for (const auto& entry : kEntities)
        text.replace(QLatin1String(entry.entity), QChar(entry.character), Qt::CaseInsensitive);
    return text.simplified();
}

/*
 * Shortens text by UTF-16 units; the string overload leaves the cutting to the view overload.
 */
#include "app/TextCut.h"

QString leftWhole(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    return leftWhole(QStringView(text), maxUnits).toString();
}

QStringView leftWhole(QStringView text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    qsizetype n = qMax<qsizetype>(maxUnits, 0);
    // A limit of 1 on a two-unit emoji leaves nothing.
    if (n > 0 && text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.first(n);
}

/*
 * Supplies the ordered font families and the application font built from them.
 */
#include "app/InterfaceFont.h"

QStringList InterfaceFont::families()
{
    return {QStringLiteral("Segoe UI Variable"), QStringLiteral("Segoe UI"),   QStringLiteral("PingFang SC"),
            QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("sans-serif")};
}

QFont InterfaceFont::applicationFont()
{
    const QStringList list = families();
    QFont font(list.constFirst(), 14);
    // Replaces the single constructor family with the whole list, so that Qt can move on to later
    // families.
    font.setFamilies(list);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

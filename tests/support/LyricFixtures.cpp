/*
 * Builds lyric texts of a requested size.
 */
#include "support/LyricFixtures.h"

QString LyricFixtures::longLineUnderTags(int tags, int chars)
{
    QString text;
    // Each tag takes 10 characters while minutes have two digits: i = 65 gives [01:05.00].
    text.reserve(qsizetype(tags) * 10 + chars);
    for (int i = 0; i < tags; ++i)
        text += QStringLiteral("[%1:%2.00]").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    return text + untimedWords(chars);
}

QString LyricFixtures::untimedWords(int chars)
{
    return QStringLiteral("la ").repeated(chars / 3 + 1).left(chars);
}

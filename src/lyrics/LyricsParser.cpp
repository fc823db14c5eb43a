/*
 * Turns lyrics in either of two shapes, a nested map or LRC text, into one kind of line list, and
 * writes such a list out again as tagged text. parsePayload tries the map first and hands the
 * plain text to parseLrc only when the map yields no line; both end in sortByStart. Numbers that
 * cannot be read become 0 and entries that cannot be used are skipped, so a bad entry costs only
 * itself. The two compiled patterns are the only state kept between calls, so the functions can be
 * called in any order.
 */
#include "lyrics/LyricsParser.h"

#include "app/TextCut.h"

#include <QRegularExpression>
#include <QtNumeric>

#include <algorithm>
#include <cmath>

namespace {

const QRegularExpression& timeTagPattern()
{
    // Compiled once, on the first call. The groups are minutes (any number of digits), seconds
    // (one or two) and an optional fraction of one to five digits, so "[ti:Name]" is no tag while
    // "[1:02]" is one.
    static const QRegularExpression pattern(QStringLiteral(R"(\[(\d+):(\d{1,2})(?:\.(\d{1,5}))?\])"));
    return pattern;
}

const QRegularExpression& translationPattern()
{
    // Anchored, so the whole piece has to be the braces and their content; text after the closing
    // brace means no translation. The greedy group runs to the last quote: {"say "hi""} captures
    // say "hi".
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"(\{["'](.+)["']\})")));
    return pattern;
}

// The start of a matched time tag in milliseconds; false when it does not fit
// in 64 bits, in which case the text is no tag at all.
bool tagStartMs(const QRegularExpressionMatch& m, qint64* startMs)
{
    bool ok = false;
    // The pattern sets no limit on the minute digits, so this conversion can overflow and is
    // checked. Seconds have at most two digits and need no check; 75 seconds simply count as 75000
    // ms.
    const qint64 minutes = m.capturedView(1).toLongLong(&ok);
    if (!ok)
        return false;
    const qint64 seconds = m.capturedView(2).toLongLong();
    qint64 fraction = 0;
    const QStringView digits = m.capturedView(3);
    if (!digits.isEmpty()) {
        qint64 divisor = 1;
        for (qsizetype i = 0; i < digits.size(); ++i)
            divisor *= 10;
        // Scales the fraction to milliseconds, rounding half up: "5" gives (5 * 1000 + 5) / 10 =
        // 500, and "12345" gives 12395000 / 100000 = 123. "99999" gives 1000, which carries into
        // the next second through the sum below.
        fraction = (digits.toLongLong() * 1000 + divisor / 2) / divisor;
    }
    qint64 ms = 0;
    // The addition runs only when the multiplication fitted. The caller's value is written on
    // success alone.
    if (qMulOverflow(minutes, qint64(60000), &ms) || qAddOverflow(ms, seconds * 1000 + fraction, &ms))
        return false;
    *startMs = ms;
    return true;
}

// Times from the service arrive as JSON numbers (doubles); one that does not
// fit in 64 bits reads as 0 like any other unusable value.
qint64 readMs(const QVariant& value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // Converting a double outside the target's range is undefined in C++, so the limit sits a
        // little below 2^63, about 9.22e18. NaN and the infinities fail the first test.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            return 0;
        return qint64(d);
    }
    bool ok = false;
    const qint64 ms = value.toLongLong(&ok);
    return ok ? ms : 0;
}

// The object a value holds, without copying it; null when it holds none.
const QVariantMap* asMap(const QVariant& value)
{
    // The pointer leads into the variant itself, so it holds only while that variant lives and is
    // not changed.
    return value.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(value.constData()) : nullptr;
}

void sortByStart(QList<LyricLine>& lines)
{
    const auto earlier = [](const LyricLine& a, const LyricLine& b) { return a.startMs < b.startMs; };
    // Lines already in order skip the sort, and with it the non-const begin() that would detach a
    // shared list. Equal starts count as in order.
    if (std::is_sorted(lines.cbegin(), lines.cend(), earlier))
        return;
    std::stable_sort(lines.begin(), lines.end(), earlier);
}

} // namespace

namespace LyricsParser {

QList<LyricLine> parsePayload(const QVariantMap& payload)
{
    QList<LyricLine> lines;
    // Held in a named variable because richMap points into it; a temporary would be gone before
    // the loop reads the lines.
    const QVariant rich = payload.value(QStringLiteral("lyricsRich"));
    if (const QVariantMap* richMap = asMap(rich)) {
        const QVariant linesValue = richMap->value(QStringLiteral("lines"));
        const QVariantList items = linesValue.toList();
        lines.reserve(std::min<qsizetype>(items.size(), kMaxLines));
        for (const QVariant& item : items) {
            if (lines.size() >= kMaxLines)
                break;
            const QVariantMap* map = asMap(item);
            if (!map || map->isEmpty())
                continue;
            // One walk over the object's members instead of a lookup per field.
            LyricLine line;
            // Only remembered during the walk and read after it. It points into the entry held by
            // items, which outlives this pass of the loop.
            const QVariant* words = nullptr;
            for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
                const QString& key = it.key();
                if (key == QLatin1String("startMs"))
                    line.startMs = readMs(it.value());
                else if (key == QLatin1String("endMs"))
                    line.endMs = readMs(it.value());
                else if (key == QLatin1String("text"))
                    line.text = capText(it.value().toString());
                else if (key == QLatin1String("translation"))
                    line.translation = capText(it.value().toString());
                else if (key == QLatin1String("romanization"))
                    line.romanization = capText(it.value().toString());
                else if (key == QLatin1String("background"))
                    line.background = it.value().toBool();
                else if (key == QLatin1String("words"))
                    words = &it.value();
            }
            if (words) {
                const QVariantList wordItems = words->toList();
                line.words.reserve(std::min<qsizetype>(wordItems.size(), kMaxWordsPerLine));
                // The words make the shown text of a line without one: together
                // they hold no more characters than a text may.
                qsizetype wordChars = 0;
                for (const QVariant& w : wordItems) {
                    if (line.words.size() >= kMaxWordsPerLine || wordChars >= kMaxLineChars)
                        break;
                    const QVariantMap* wordMap = asMap(w);
                    if (!wordMap)
                        continue;
                    LyricWord word;
                    for (auto it = wordMap->constBegin(); it != wordMap->constEnd(); ++it) {
                        const QString& key = it.key();
                        // Each word gets what the earlier ones left: after 498 characters a
                        // five-character word is cut to at most two. If nothing remains of it, the
                        // check below drops the word.
                        if (key == QLatin1String("text"))
                            word.text = capText(it.value().toString(), kMaxLineChars - wordChars);
                        else if (key == QLatin1String("startMs"))
                            word.startMs = readMs(it.value());
                        else if (key == QLatin1String("endMs"))
                            word.endMs = readMs(it.value());
                    }
                    if (!word.text.isEmpty()) {
                        wordChars += word.text.size();
                        line.words.append(std::move(word));
                    }
                }
            }
            // A line with only a translation or romanization is dropped, since it has neither text
            // nor words to show.
            if (!line.text.isEmpty() || !line.words.isEmpty())
                lines.append(std::move(line));
        }
    }
    if (!lines.isEmpty()) {
        sortByStart(lines);
        return lines;
    }
    return parseLrc(payload.value(QStringLiteral("lyrics")).toString());
}

QList<LyricLine> parseLrc(const QString& text)
{
    QList<LyricLine> lines;
    // The pieces are views into text, so splitting copies nothing. Trimming each piece also
    // removes the carriage return of a CRLF ending.
    const QList<QStringView> pieces = QStringView(text).split(u'\n');
    QList<qint64> starts;
    for (qsizetype i = 0; i < pieces.size() && lines.size() < kMaxLines; ++i) {
        const QString piece = pieces.at(i).trimmed().toString();
        if (piece.isEmpty())
            continue;
        starts.clear();
        QString body;
        qsizetype copiedUpTo = 0;
        QRegularExpressionMatchIterator it = timeTagPattern().globalMatch(piece);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            qint64 startMs = 0;
            if (!tagStartMs(m, &startMs))
                continue;
            starts.append(startMs);
            // The body collects what stands between and after the tags, so
            // "[00:01.00]Hel[00:02.00]lo" gives "Hello" at both 1000 and 2000 ms. A tag that does
            // not fit leaves copiedUpTo alone, and its characters stay in the body.
            body += QStringView(piece).mid(copiedUpTo, m.capturedStart() - copiedUpTo);
            copiedUpTo = m.capturedEnd();
        }
        if (starts.isEmpty())
            continue;
        body += QStringView(piece).mid(copiedUpTo);
        // Every line of the piece shares this one text.
        body = capText(body.trimmed());

        QString translation;
        // Only the very next piece can be the translation; a blank line between breaks the link.
        // The piece is not consumed here: the loop visits it next and skips it when it has no time
        // tag.
        if (i + 1 < pieces.size()) {
            const QRegularExpressionMatch t = translationPattern().match(pieces.at(i + 1).trimmed().toString());
            if (t.hasMatch())
                translation = capText(t.captured(1));
        }
        for (qint64 startMs : std::as_const(starts)) {
            if (lines.size() >= kMaxLines)
                break;
            LyricLine line;
            line.startMs = startMs;
            line.text = body;
            line.translation = translation;
            lines.append(std::move(line));
        }
    }
    // Needed because a repeated line carries all its tags at its first place in the text, which
    // puts later times ahead of earlier ones.
    sortByStart(lines);
    return lines;
}

int wordIndexAt(const LyricLine& line, qint64 positionMs)
{
    const QList<LyricWord>& words = line.words;
    if (words.isEmpty() || positionMs < words.first().startMs)
        return -1;
    // The first word that starts after the position ends the scan, and the one before it is
    // current. With starts 100, 400 and 900, position 650 gives index 1. This relies on the words
    // standing in ascending order of start. End times play no part, so a word stays current
    // through a pause and the last one stays so for good.
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words.at(i).startMs > positionMs)
            return int(i - 1);
    }
    return int(words.size() - 1);
}

QString capText(const QString& text, qsizetype maxChars)
{
    return leftWhole(text, maxChars);
}

QString toDesktopLyricText(const QList<LyricLine>& lines)
{
    QString out;
    const qsizetype count = std::min<qsizetype>(lines.size(), kMaxLines);
    for (qsizetype i = 0; i < count; ++i) {
        const LyricLine& line = lines.at(i);
        // A negative start would give a tag the reader cannot match; it is shown at 0.
        const qint64 ms = std::max<qint64>(0, line.startMs);
        // The hundredths are cut, not rounded: 83456 ms becomes "[1:23.45]", which reads back as
        // 83450. Minutes are not wrapped into hours.
        const QString tag = QStringLiteral("[%1:%2.%3]")
                                .arg(ms / 60000)
                                .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                                .arg((ms % 1000) / 10, 2, 10, QLatin1Char('0'));
        out += tag;
        out += leftWhole(QStringView(line.text), kMaxLineChars);
        out += QLatin1Char('\n');
        const QStringView translation = QStringView(line.translation).trimmed();
        if (!translation.isEmpty()) {
            out += tag;
            out += QLatin1Char('=');
            out += leftWhole(translation, kMaxLineChars);
            out += QLatin1Char('\n');
        }
    }
    return out;
}

} // namespace LyricsParser

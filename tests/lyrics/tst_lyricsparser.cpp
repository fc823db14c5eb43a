/*
 * Checks LyricsParser in both directions: LRC text or a JSON-like payload becomes a sorted list of
 * LyricLine, and such a list becomes desktop lyric text. Most cases are table rows in a compact
 * "start|text|translation" form; describe() turns parsed lines into it, and linesFrom() builds
 * input lines out of it. Fields that this form leaves out, such as end times, words and
 * romanization, have checks of their own. Further cases cover stable sorting, fraction rounding,
 * 64-bit overflow, the fallback from rich lines to plain lyrics, and the caps on lines, words and
 * characters.
 */
#include "lyrics/LyricsParser.h"
#include "support/LyricFixtures.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// "start|text|translation" per line, so tables read like the lines they expect.
QStringList describe(const QList<LyricLine>& lines)
{
    QStringList out;
    // The two-argument arg() fills both texts in one pass, so a lyric that itself contains
    // something like %3 is not replaced by accident.
    for (const LyricLine& l : lines)
        out << QStringLiteral("%1|%2|%3").arg(l.startMs).arg(l.text, l.translation);
    return out;
}

QList<LyricLine> linesFrom(const QStringList& described)
{
    // The reverse of describe() for these three fields. It splits at each bar, so a described text
    // must not contain one; missing parts become an empty string or 0.
    QList<LyricLine> lines;
    for (const QString& d : described) {
        const QStringList parts = d.split(QLatin1Char('|'));
        LyricLine l;
        l.startMs = parts.value(0).toLongLong();
        l.text = parts.value(1);
        l.translation = parts.value(2);
        lines << l;
    }
    return lines;
}

QVariantMap payloadFrom(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    // Malformed JSON in a row is a mistake in the test, so the run aborts here. Otherwise an empty
    // map would go on and could even satisfy a row that expects no lines.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", qPrintable(error.errorString()));
    return doc.toVariant().toMap();
}

// A bilingual LRC whose original and translation share each time, written in
// descending time order so that sorting has to move every pair.
QString bilingualLrc(int pairs)
{
    QString text;
    for (int i = pairs; i > 0; --i) {
        // The number of the pair is its time in seconds, so pair 75 gets "[1:15.00]". Seconds are
        // padded to two digits, minutes are not.
        const QString tag = QStringLiteral("[%1:%2.00]").arg(i / 60).arg(i % 60, 2, 10, QLatin1Char('0'));
        text += tag + QStringLiteral("original %1\n").arg(i) + tag + QStringLiteral("translation %1\n").arg(i);
    }
    return text;
}

QStringList bilingualLines(int pairs)
{
    QStringList out;
    // The original has to come before the translation at each time, as in the source. For i = 2
    // this gives "2000|original 2|" and then "2000|translation 2|".
    for (int i = 1; i <= pairs; ++i)
        out << QStringLiteral("%1|original %2|").arg(i * 1000).arg(i)
            << QStringLiteral("%1|translation %2|").arg(i * 1000).arg(i);
    return out;
}

} // namespace

class TestLyricsParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseLrc_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // Each tag yields a line of its own with the shared text: 12.34 s is 12340 ms, and 1 min
        // 2.50 s is 62500 ms.
        QTest::newRow("two tags, one text") << "[00:12.34][01:02.50]Refrain"
                                            << QStringList{"12340|Refrain|", "62500|Refrain|"};
        QTest::newRow("tag inside the text leaves both spaces") << "Intro [00:05.00] text"
                                                                << QStringList{"5000|Intro  text|"};
        QTest::newRow("bare tag gives an empty line") << "[00:10.00]" << QStringList{"10000||"};
        QTest::newRow("colon before the fraction is no tag") << "[00:12:34]Text" << QStringList{};
        // Only the timed line gives a result. The offset tag is skipped like the other one, so it
        // does not shift the start by 500 ms.
        QTest::newRow("metadata tags are skipped") << "[ar:Someone]\n[offset:+500]\n[00:01.00]A"
                                                   << QStringList{"1000|A|"};
        QTest::newRow("text without tags") << "just words\nno times" << QStringList{};
        QTest::newRow("carriage returns go") << "[00:01.00]A\r\n[00:02.00]B\r\n"
                                             << QStringList{"1000|A|", "2000|B|"};
        QTest::newRow("sorted by start") << "[00:03.00]C\n[00:01.00]A\n[00:02.00]B"
                                         << QStringList{"1000|A|", "2000|B|", "3000|C|"};
        // A line in braces with quotes directly after a timed line is attached to that line and
        // yields none of its own.
        QTest::newRow("translation line in braces") << "[00:01.00]Hello\n{'Bonjour'}"
                                                    << QStringList{"1000|Hello|Bonjour"};
        QTest::newRow("translation quotes may differ") << "[00:01.00]Hello\n  {\"Hallo'}  "
                                                       << QStringList{"1000|Hello|Hallo"};
        QTest::newRow("empty line before the braces: no translation") << "[00:01.00]Hello\n\n{'Bonjour'}"
                                                                       << QStringList{"1000|Hello|"};
        QTest::newRow("translation shared by every tag of the line")
            << "[00:01.00][00:03.00]Hi\n{'Salut'}" << QStringList{"1000|Hi|Salut", "3000|Hi|Salut"};
        QTest::newRow("word stamps stay in the text") << "[00:01.00]<00:01.00>A <00:01.50>B"
                                                      << QStringList{"1000|<00:01.00>A <00:01.50>B|"};
        // Minutes and seconds are simply added up, so 0:75 is 75000 ms and not an error.
        QTest::newRow("seconds are not range-checked") << "[0:75]a" << QStringList{"75000|a|"};
        QTest::newRow("equal starts keep source order") << "[00:05.00]first\n[00:01.00]x\n[00:05.00]second"
                                                        << QStringList{"1000|x|", "5000|first|", "5000|second|"};
        // Two lines with the same start can keep their order by luck in a short list, even under
        // an unstable sort. 200 pairs leave far less room for that.
        QTest::newRow("bilingual LRC, 200 pairs in reverse") << bilingualLrc(200) << bilingualLines(200);
        // 153722867280912 minutes are 9223372036854720000 ms, and 55807 ms more make exactly the
        // largest signed 64-bit number. One millisecond more, as in the next row, no longer fits
        // and the tag is refused.
        QTest::newRow("largest start that fits") << "[153722867280912:55.807]max"
                                                 << QStringList{"9223372036854775807|max|"};
        QTest::newRow("one past it is no tag") << "[153722867280912:55.808]over" << QStringList{};
        QTest::newRow("minutes beyond 64 bits are no tag") << "[99999999999999999999:00]over" << QStringList{};
        // Refusing one tag does not spoil the line: the valid tag still gives the start and is cut
        // out, while the refused one remains as ordinary text.
        QTest::newRow("an overflowing tag stays text beside a real one")
            << "[99999999999999999999:00][00:01.00]x" << QStringList{"1000|[99999999999999999999:00]x|"};
    }

    void parseLrc()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        const QList<LyricLine> parsed = LyricsParser::parseLrc(text);
        QCOMPARE(describe(parsed), lines);
        // LRC carries start times only, so the other fields must keep their empty values even
        // where the text contains word stamps.
        for (const LyricLine& l : parsed) {
            QCOMPARE(l.endMs, 0);
            QVERIFY(l.words.isEmpty());
            QVERIFY(l.romanization.isEmpty());
            QVERIFY(!l.background);
        }
    }

    void fractionRounding_data()
    {
        QTest::addColumn<QString>("tag");
        // -1 marks a tag that must not be recognised, in which case no line is expected at all.
        QTest::addColumn<qint64>("ms");
        QTest::newRow("none") << "[0:01]" << qint64(1000);
        QTest::newRow(".5") << "[0:01.5]" << qint64(1500);
        QTest::newRow(".05") << "[0:01.05]" << qint64(1050);
        QTest::newRow(".123") << "[0:01.123]" << qint64(1123);
        QTest::newRow(".1234 rounds down") << "[0:01.1234]" << qint64(1123);
        // The fraction is rounded to whole milliseconds: .1235 s is 123.5 ms and goes up to 124,
        // while .1234 s is 123.4 ms and goes down to 123.
        QTest::newRow(".1235 rounds half up") << "[0:01.1235]" << qint64(1124);
        QTest::newRow(".12345") << "[0:01.12345]" << qint64(1123);
        // .99999 s is 999.99 ms, which rounds to 1000 and so has to be added to the full second,
        // giving 2000.
        QTest::newRow(".99999 carries into the second") << "[00:01.99999]" << qint64(2000);
        QTest::newRow("minutes") << "[1:02]" << qint64(62000);
        QTest::newRow("six fraction digits are no tag") << "[0:01.123456]" << qint64(-1);
    }

    void fractionRounding()
    {
        QFETCH(QString, tag);
        QFETCH(qint64, ms);
        // The letter gives the line a text, so that the rows depend on the tag alone.
        const QList<LyricLine> lines = LyricsParser::parseLrc(tag + QStringLiteral("a"));
        if (ms < 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().startMs, ms);
    }

    void parsePayload_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("lines");
        // The "lyrics" entry is there to show that it is ignored as soon as the rich lines give a
        // result.
        QTest::newRow("rich lines sorted") << QByteArray(R"({"lyricsRich":{"lines":[
                {"startMs":3000,"text":"C"},{"startMs":1000,"text":"A","translation":"a"}]},
                "lyrics":"[00:09.00]unused"})")
                                           << QStringList{"1000|A|a", "3000|C|"};
        QTest::newRow("texts are not trimmed") << QByteArray(R"({"lyricsRich":{"lines":[
                {"startMs":1,"text":" A ","translation":" a "}]}})")
                                               << QStringList{"1| A | a "};
        // The only rich line is dropped as empty, which leaves no lines, and that counts the same
        // as having no rich lyrics.
        QTest::newRow("a line with neither text nor words falls back to lyrics")
            << QByteArray(R"({"lyricsRich":{"lines":[{"startMs":1000,"text":""}]},"lyrics":"[00:02.00]B"})")
            << QStringList{"2000|B|"};
        // The fallback text gets the full LRC treatment, including a translation in braces.
        QTest::newRow("no lyricsRich") << QByteArray(R"({"lyrics":"[00:02.00]B\n{'b'}"})")
                                       << QStringList{"2000|B|b"};
        QTest::newRow("lyricsRich not an object") << QByteArray(R"({"lyricsRich":"x","lyrics":"[00:02.00]B"})")
                                                  << QStringList{"2000|B|"};
        QTest::newRow("lyricsRich empty") << QByteArray(R"({"lyricsRich":{},"lyrics":"[00:02.00]B"})")
                                          << QStringList{"2000|B|"};
        QTest::newRow("lines not an array") << QByteArray(R"({"lyricsRich":{"lines":{"startMs":1}},
                "lyrics":"[00:02.00]B"})")
                                            << QStringList{"2000|B|"};
        QTest::newRow("nothing at all") << QByteArray("{}") << QStringList{};
        QTest::newRow("elements that are no object or empty are skipped")
            << QByteArray(R"({"lyricsRich":{"lines":[5,"t",{},[],{"startMs":7,"text":"ok"}]}})")
            << QStringList{"7|ok|"};
        // Text and a number too large for 64 bits both become 0, but a negative start is a usable
        // time and is kept. It therefore sorts ahead of the other two, which keep their source
        // order.
        QTest::newRow("unusable times read as 0") << QByteArray(R"({"lyricsRich":{"lines":[
                {"startMs":"soon","text":"a"},{"startMs":1e30,"text":"b"},{"startMs":-5,"text":"c"}]}})")
                                                  << QStringList{"-5|c|", "0|a|", "0|b|"};
        QTest::newRow("equal starts keep source order") << QByteArray(R"({"lyricsRich":{"lines":[
                {"startMs":5,"text":"first"},{"startMs":1,"text":"x"},{"startMs":5,"text":"second"}]}})")
                                                        << QStringList{"1|x|", "5|first|", "5|second|"};
    }

    void parsePayload()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, lines);
        QCOMPARE(describe(LyricsParser::parsePayload(payloadFrom(json.constData()))), lines);
    }

    void payloadEqualStartsStayInOrderAtScale()
    {
        // The same pairs as in the LRC case, passed as variants instead of text, so that both
        // parsers are held to one expected order.
        QVariantList items;
        for (int i = 200; i > 0; --i) {
            items << QVariantMap{{"startMs", i * 1000}, {"text", QStringLiteral("original %1").arg(i)}}
                  << QVariantMap{{"startMs", i * 1000}, {"text", QStringLiteral("translation %1").arg(i)}};
        }
        const QVariantMap payload{{"lyricsRich", QVariantMap{{"lines", items}}}};
        QCOMPARE(describe(LyricsParser::parsePayload(payload)), bilingualLines(200));
    }

    void payloadCarriesEveryField()
    {
        // The line has an empty text but is kept, since it has words. The last word has no end
        // time and starts before the others, which is accepted as it stands.
        const QList<LyricLine> lines = LyricsParser::parsePayload(payloadFrom(R"({"lyricsRich":{"lines":[
            {"startMs":1000,"endMs":2500,"text":"","romanization":"ro","background":true,
             "words":[{"startMs":1000,"endMs":1400,"text":"Hel"},{"startMs":1400,"endMs":1500,"text":""},
                      {"startMs":1500,"endMs":2000,"text":"lo "},{"startMs":900,"text":"x"}]}]}})"));
        QCOMPARE(lines.size(), 1);
        const LyricLine& l = lines.first();
        QCOMPARE(l.startMs, 1000);
        QCOMPARE(l.endMs, 2500);
        QCOMPARE(l.text, QString());
        QCOMPARE(l.romanization, QStringLiteral("ro"));
        QVERIFY(l.background);
        // The word with empty text is dropped; the others keep array order, unchecked.
        const QList<LyricWord> words{{1000, 1400, "Hel"}, {1500, 2000, "lo "}, {900, 0, "x"}};
        QCOMPARE(l.words, words);
    }

    void boundsStopAtTheCaps()
    {
        QString line;
        // Five digits are the longest fraction the parser accepts, which allows 50000 different
        // tags in one line.
        for (int i = 0; i < 50000; ++i)
            line += QStringLiteral("[0:00.%1]").arg(i % 100000, 5, 10, QLatin1Char('0'));
        line += QStringLiteral("la");
        // Lines stop at the cap instead of the whole text being refused. The last tag kept is
        // .09999, which is 99.99 ms and rounds to 100.
        const QList<LyricLine> fromLrc = LyricsParser::parseLrc(line);
        QCOMPARE(fromLrc.size(), LyricsParser::kMaxLines);
        QCOMPARE(fromLrc.last().startMs, 100); // the first 10,000 tags: fractions .00000 to .09999
        QCOMPARE(fromLrc.first().text, QStringLiteral("la"));

        QVariantList manyLines;
        for (int i = 0; i < LyricsParser::kMaxLines + 500; ++i)
            manyLines << QVariantMap{{"startMs", i}, {"text", "t"}};
        QVariantList manyWords;
        // One-character words, so that the cap on the number of words is reached before the one on
        // their total length.
        for (int i = 0; i < 3000; ++i)
            manyWords << QVariantMap{{"startMs", i}, {"text", "w"}};
        // This line is first in the array and, with start -1, also first after sorting, so it is
        // kept and can be found with first(). It has no text and counts only through its words.
        manyLines.prepend(QVariantMap{{"startMs", -1}, {"words", manyWords}});
        const QList<LyricLine> fromPayload =
            LyricsParser::parsePayload({{"lyricsRich", QVariantMap{{"lines", manyLines}}}});
        QCOMPARE(fromPayload.size(), LyricsParser::kMaxLines);
        QCOMPARE(fromPayload.first().words.size(), LyricsParser::kMaxWordsPerLine);
        QCOMPARE(fromPayload.first().words.last().startMs, LyricsParser::kMaxWordsPerLine - 1);
        // The prepended line takes one place, so the starts run from 0 to kMaxLines - 2 for the
        // rest.
        QCOMPARE(fromPayload.last().startMs, LyricsParser::kMaxLines - 2);
    }

    // However long the text of a line, what the parsers hand on holds at most
    // kMaxLineChars characters per text, and its words together as many.
    void lineTextsAreBounded_data()
    {
        QTest::addColumn<QVariantMap>("payload"); // an LRC text goes in as its "lyrics"
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("translation");
        const int cap = LyricsParser::kMaxLineChars;
        const QString x2000(2000, u'x');
        // One long text shared by 300 tags must be cut for each line, or the result would hold it
        // 300 times in full.
        QTest::newRow("one LRC line under 300 tags")
            << QVariantMap{{"lyrics", LyricFixtures::longLineUnderTags(300, 20000)}} << 300
            << LyricFixtures::untimedWords(cap) << QString();
        QTest::newRow("LRC translation in braces")
            << QVariantMap{{"lyrics", QStringLiteral("[00:01.00]a\n{'%1'}").arg(x2000)}} << 1 << "a"
            << QString(cap, u'x');
        // The table has no column for romanization; its length is checked in the loop of the test
        // below.
        QTest::newRow("rich text, translation and romanization")
            << QVariantMap{{"lyricsRich",
                            QVariantMap{{"lines", QVariantList{QVariantMap{
                                                      {"text", x2000}, {"translation", x2000}, {"romanization", x2000}}}}}}}
            << 1 << QString(cap, u'x') << QString(cap, u'x');
        // 100 words of 30 characters are 3000 in total, so the cap is passed although no single
        // word is long.
        QVariantList words;
        for (int i = 0; i < 100; ++i)
            words << QVariantMap{{"startMs", i}, {"text", QString(30, u'w')}};
        QTest::newRow("rich words") << QVariantMap{{"lyricsRich", QVariantMap{{"lines", QVariantList{QVariantMap{
                                                                                   {"words", words}}}}}}}
                                    << 1 << QString() << QString();
        // The emoji takes two UTF-16 units and starts at the last allowed position. Cutting at
        // exactly the cap would keep only its first half, so the text has to end one unit earlier.
        QTest::newRow("no half of a surrogate pair at the cut")
            << QVariantMap{{"lyrics", QStringLiteral("[00:01.00]") + QString(cap - 1, u'a')
                                          + QStringLiteral("\U0001F600").repeated(4)}}
            << 1 << QString(cap - 1, u'a') << QString();
    }

    void lineTextsAreBounded()
    {
        QFETCH(QVariantMap, payload);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, translation);
        const QList<LyricLine> lines = LyricsParser::parsePayload(payload);
        // The exact texts are compared on the first line only; the loop then holds the remaining
        // lines to the limits.
        QCOMPARE(lines.size(), count);
        QCOMPARE(lines.first().text, text);
        QCOMPARE(lines.first().translation, translation);
        for (const LyricLine& line : lines) {
            for (const QString& t : {line.text, line.translation, line.romanization})
                QVERIFY(t.size() <= LyricsParser::kMaxLineChars);
            qsizetype wordChars = 0;
            for (const LyricWord& word : line.words)
                wordChars += word.text.size();
            QVERIFY(wordChars <= LyricsParser::kMaxLineChars);
            // The lower limit shows that words are not dropped too early. If only whole words of
            // 30 characters are kept, the total can end at most 29 below the cap.
            QVERIFY(line.words.isEmpty() || wordChars > LyricsParser::kMaxLineChars - 30);
        }
    }

    void wordIndexAt_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("index");
        QTest::newRow("before the first word") << qint64(99) << -1;
        QTest::newRow("first word reached") << qint64(100) << 0;
        QTest::newRow("between") << qint64(250) << 1;
        QTest::newRow("start counts as reached") << qint64(300) << 2;
        QTest::newRow("long after the end") << qint64(5000) << 2;
    }

    void wordIndexAt()
    {
        QFETCH(qint64, position);
        QFETCH(int, index);
        LyricLine line;
        // The gaps between the words matter for the rows: only starts count, so at 250 the second
        // word is still current although it has just ended, and the last one stays current for
        // good.
        line.words = {{100, 150, "a"}, {200, 250, "b"}, {300, 350, "c"}};
        QCOMPARE(LyricsParser::wordIndexAt(line, position), index);
        // A line without words has no index to give at any position.
        QCOMPARE(LyricsParser::wordIndexAt(LyricLine(), position), -1);
    }

    void desktopText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty list") << QStringList{} << QString();
        // 65432 ms is 1 min, 5 s and 432 ms. The last part is written as 43 hundredths, cut off
        // and not rounded.
        QTest::newRow("minutes, seconds, centiseconds") << QStringList{"65432|Hello|"} << "[1:05.43]Hello\n";
        QTest::newRow("centiseconds truncate") << QStringList{"5|a|"} << "[0:00.00]a\n";
        QTest::newRow("minutes unpadded past the hour") << QStringList{"3723999|a|"} << "[62:03.99]a\n";
        // A translation becomes a second row under the same tag, marked by "=" before the text.
        // Only the translation loses its outer spaces.
        QTest::newRow("translation trimmed, text not") << QStringList{"0| A |  a  ", "600000|B|"}
                                                       << "[0:00.00] A \n[0:00.00]=a\n[10:00.00]B\n";
        QTest::newRow("blank translation is left out") << QStringList{"1000|A|   "} << "[0:01.00]A\n";
        QTest::newRow("equal starts write the same tag twice") << QStringList{"10000|X|", "10000|Y|"}
                                                               << "[0:10.00]X\n[0:10.00]Y\n";
        // The writer does not sort, so callers decide the order by the list they pass in.
        QTest::newRow("list order, not time order") << QStringList{"2000|b|", "1000|a|"}
                                                    << "[0:02.00]b\n[0:01.00]a\n";
        // The tag has no form for times before 0, so -1500 ms is written as the earliest one.
        QTest::newRow("negative start is written at 0") << QStringList{"-1500|early|"} << "[0:00.00]early\n";
    }

    void desktopText()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        // linesFrom() sets only start, text and translation, which are the fields this output
        // uses.
        QCOMPARE(LyricsParser::toDesktopLyricText(linesFrom(lines)), text);
    }

    // The desktop text of lines that share a long text holds each line cut
    // to kMaxLineChars, and no more than kMaxLines lines.
    void desktopTextIsBounded()
    {
        const QString longText = LyricFixtures::untimedWords(10000);
        // The lines keep their default start, which the check further down expects to be written
        // as 0:00.00.
        QList<LyricLine> lines(1000);
        for (LyricLine& line : lines) {
            line.text = longText;
            line.translation = longText;
        }
        const QString text = LyricsParser::toDesktopLyricText(lines);
        // 1000 lines with a translation each make 2000 rows, and each row ends with a newline.
        QCOMPARE(text.count(QLatin1Char('\n')), 2000);
        // The 16 extra characters leave room for what surrounds the text: "[0:00.00]" takes 9, "="
        // and the newline one each.
        QVERIFY2(text.size() <= 2000 * (LyricsParser::kMaxLineChars + 16), qPrintable(QString::number(text.size())));
        QVERIFY(text.startsWith(QStringLiteral("[0:00.00]") + longText.left(LyricsParser::kMaxLineChars) + u'\n'));

        // The cap counts lyric lines, not rows of output, so with translations twice kMaxLines
        // rows may appear. The ten lines beyond it are left out.
        const QList<LyricLine> many(LyricsParser::kMaxLines + 10, lines.first());
        QCOMPARE(LyricsParser::toDesktopLyricText(many).count(QLatin1Char('\n')), 2 * LyricsParser::kMaxLines);
    }

    void desktopTextCarriesOnlyStartTextAndTranslation()
    {
        // Fills the remaining fields as well, so that any of them leaking into the output would
        // change the expected single row.
        LyricLine l;
        l.startMs = 1000;
        l.endMs = 2000;
        l.text = QStringLiteral("a");
        l.romanization = QStringLiteral("r");
        l.background = true;
        l.words = {{1000, 2000, "a"}};
        QCOMPARE(LyricsParser::toDesktopLyricText({l}), QStringLiteral("[0:01.00]a\n"));
    }
};

// Parsing needs no window system, so a QCoreApplication is enough. As the test class lives in this
// .cpp file, its moc output is included below.
QTEST_GUILESS_MAIN(TestLyricsParser)
#include "tst_lyricsparser.moc"

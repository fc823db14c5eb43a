/*
 * Checks the Chinese, English and Nya text tables against each other and against fixed
 * expectations, then checks the lookup that reads them. The table tests build their own tables and
 * compare them key by key, while the lookup tests go through the one shared I18n instance. That
 * instance keeps its language between tests, so the cleanup after each one puts Chinese back, and
 * the check of the starting language has to stay first. Several tests pin exact counts and key
 * lists, so adding, removing or rewording a text can mean updating numbers here too.
 */
#include "i18n/I18n.h"
#include "i18n/I18nTables.h"

#include "support/TestFiles.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {

// Returns the markers in the order they stand in the text, repeats included, so comparing two
// results compares order as well as content: "%2 of %1" gives %2, %1. One digit is read, so "%10"
// would count as %1.
QStringList numberedPlaceholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%[1-9]"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

// True as soon as one character lies in U+4E00 to U+9FFF. Chinese punctuation such as the
// full-width comma (U+FF0C) lies outside and does not count, nor do characters stored as surrogate
// pairs.
bool hasHan(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// Undoes the escapes that let a text with line breaks or tabs sit in one cell of a tab-separated
// line. The character after a backslash is consumed with it, so an escaped backslash followed by n
// gives a backslash and the letter n, not a line break. A lone backslash at the very end is kept.
QString unescapeFixture(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Any tag other than "en" and "nya" selects Chinese, so a mistyped tag in the fixture is compared
// with the Chinese text rather than rejected.
I18n::Language languageOf(const QString& tag)
{
    if (tag == QLatin1String("en"))
        return I18n::EnUS;
    if (tag == QLatin1String("nya"))
        return I18n::Nya;
    return I18n::ZhCN;
}

// Keys that the Nya overrides do set, but to exactly the Chinese text. Keys that are not
// overridden at all do not belong here.
const QStringList kNyaSameAsChinese = {
    QStringLiteral("standard"),        QStringLiteral("nickname"),         QStringLiteral("listColTitle"),
    QStringLiteral("listColAlbum"),    QStringLiteral("listColRank"),      QStringLiteral("listColPlayCount"),
    QStringLiteral("listColUploaded"), QStringLiteral("playCountFmt"),     QStringLiteral("listColActions"),
    QStringLiteral("fuzzySearch"),     QStringLiteral("favoritesSearchEmpty"), QStringLiteral("languageChinese"),
    QStringLiteral("languageEnglish"), QStringLiteral("videoRenderRangeValue"), QStringLiteral("qishuiPlaylistInfo"),
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name without the ending.
class TestI18n : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs first: nothing has set a language yet.
    void startsInChinese()
    {
        QCOMPARE(I18n::instance()->language(), I18n::ZhCN);
        QCOMPARE(I18n::instance()->tr(QStringLiteral("search")), QStringLiteral("搜索"));
    }

    // Runs after each test function and after each data row, also when it failed, so a language
    // set by one cannot leak into the next.
    void cleanup() { I18n::instance()->setLanguage(I18n::ZhCN); }

    void tablesHoldTheSameKeys()
    {
        const I18nTable zh = buildZhCNTable();
        const I18nTable en = buildEnUSTable();
        const I18nTable nya = buildNyaCNTable();
        // The exact size catches a key dropped from all three tables at once, which the
        // comparisons between tables below would miss.
        QCOMPARE(zh.size(), 913);
        QCOMPARE(en.keys(), zh.keys());
        QCOMPARE(nya.keys(), zh.keys());
        QVERIFY(I18n::instance()->missingKeys().isEmpty());

        // An empty text would not show up as a missing key, since the key is there, so it is
        // looked for separately.
        for (const I18nTable* table : {&zh, &en, &nya}) {
            for (auto it = table->cbegin(); it != table->cend(); ++it)
                QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        }
    }

    // A translation must use the same numbered markers in the same order as the Chinese text. A
    // wording that needs %2 before %1 fails here even though filling it in would work.
    void placeholdersAndLineBreaksAgreeAcrossTables()
    {
        const I18nTable zh = buildZhCNTable();
        const I18nTable en = buildEnUSTable();
        const I18nTable nya = buildNyaCNTable();

        int withPlaceholders = 0;
        for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
            const QStringList expected = numberedPlaceholders(it.value());
            if (!expected.isEmpty())
                ++withPlaceholders;
            // removeDuplicates changes the list and returns how many entries it took out, so it
            // works on a copy and leaves the expected list whole. Zero means that no marker is
            // used twice in one text.
            QVERIFY2(QStringList(expected).removeDuplicates() == 0, qPrintable(it.key()));
            QCOMPARE(numberedPlaceholders(en.value(it.key())), expected);
            QCOMPARE(numberedPlaceholders(nya.value(it.key())), expected);
        }
        // Counts texts, not markers: one holding %1 and %2 adds one. It moves when a text gains
        // its first marker or loses its last.
        QCOMPARE(withPlaceholders, 117);

        // Both lists are compared in order with keys gathered while walking a table, so a new
        // entry must go in at its place in key order.
        const QStringList named = {QStringLiteral("deleteConfirmWithPlaylistName"), QStringLiteral("versionDownloaded")};
        const QStringList multiLine = {QStringLiteral("defaultMusicPlayerMessage"),
                                       QStringLiteral("defaultMusicPlayerWinFollowUp"),
                                       QStringLiteral("notificationsEmptyHint"), QStringLiteral("qishuiPlaylistInfo")};
        // Markers filled by name are invisible to the numbered pattern, so the keys that hold them
        // are checked by list instead.
        static const QRegularExpression namedRe(QStringLiteral("\\{(version|name)\\}"));
        for (const I18nTable* table : {&zh, &en, &nya}) {
            QStringList namedKeys;
            QStringList multiLineKeys;
            for (auto it = table->cbegin(); it != table->cend(); ++it) {
                if (it.value().contains(namedRe))
                    namedKeys << it.key();
                if (it.value().contains(QLatin1Char('\n'))) {
                    multiLineKeys << it.key();
                    // A text with a line break has exactly one; a second break fails even for a
                    // key on the list.
                    QCOMPARE(it.value().count(QLatin1Char('\n')), 1);
                }
            }
            QCOMPARE(namedKeys, named);
            QCOMPARE(multiLineKeys, multiLine);
        }
    }

    // Turns the fixture file into one row per line: language tag, key and expected text, separated
    // by tabs.
    void quotedTextsMatch_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");

        const QString path = QStringLiteral(VZ_TEST_DATA_DIR "/i18n/quoted-texts.tsv");
        const QStringList lines = QString::fromUtf8(TestFiles::read(path)).split(QLatin1Char('\n'));
        int rows = 0;
        for (const QString& line : lines) {
            // The file's final line break leaves an empty last piece after the split, which is
            // skipped here along with the comment lines.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList cells = line.split(QLatin1Char('\t'));
            // A raw tab inside a text would make a fourth cell and fail here, so tabs in texts
            // have to be written as escapes.
            QCOMPARE(cells.size(), 3);
            // The row is named after language and key, such as "en/search", so a failure names the
            // text at once.
            QTest::addRow("%s/%s", qPrintable(cells[0]), qPrintable(cells[1]))
                << cells[0] << cells[1] << unescapeFixture(cells[2]);
            ++rows;
        }
        // If the fixture could not be read or were cut short, few or no rows would be left and the
        // comparison would pass without checking much; this lower bound makes that a failure.
        QVERIFY(rows > 500);
    }

    void quotedTextsMatch()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, text);
        I18n::instance()->setLanguage(languageOf(language));
        QCOMPARE(I18n::instance()->tr(key), text);
    }

    // No text sends the user after a desktop component by its package name.
    void noTextNamesThePortalPackage()
    {
        // The tables are held by the list for as long as the loop runs, so the reference and its
        // iterators stay valid.
        for (const I18nTable& table : {buildZhCNTable(), buildEnUSTable(), buildNyaCNTable()}) {
            for (auto it = table.cbegin(); it != table.cend(); ++it)
                QVERIFY2(!it.value().contains(QLatin1String("xdg-desktop-portal")), qPrintable(it.key()));
        }
    }

    // The link targets are fixed words inside translated text, and a translator must keep them
    // letter for letter while the wording around them changes.
    void consentLineLinksBothDocuments()
    {
        for (I18n::Language language : {I18n::ZhCN, I18n::EnUS, I18n::Nya}) {
            I18n::instance()->setLanguage(language);
            const QString text = I18n::instance()->tr(QStringLiteral("consentLoginText"));
            QVERIFY2(text.contains(QStringLiteral("<a href=\"agreement\">")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("<a href=\"privacy\">")), qPrintable(text));
        }
    }

    // Sorts each Chinese key into one of three cases: not overridden, where Nya must show the
    // Chinese text; overridden with the same text; or overridden with a different one, which
    // normally contains 喵. The last two cases have their exceptions listed by key.
    void nyaPutsItsTextsOverTheChineseTable()
    {
        const I18nTable zh = buildZhCNTable();
        const I18nTable nya = buildNyaCNTable();
        // The overrides come as a list of pairs, not a table, so a key assigned twice is still
        // visible as two entries.
        const QList<QPair<QString, QString>> overrides = nyaCNOverrides();

        QCOMPARE(overrides.size(), 623); // "nickname" is assigned twice
        QMap<QString, QString> byKey;
        for (const auto& [key, text] : overrides) {
            // An override for a key the Chinese table lacks, for example after a rename, would add
            // a key to Nya alone.
            QVERIFY2(zh.contains(key), qPrintable(key));
            // Inserting an existing key replaces its text, so the later assignment wins. The
            // comparison with the built table below holds it to the same rule.
            byKey.insert(key, text);
        }
        // 623 entries less the one repeated key.
        QCOMPARE(byKey.size(), 622);

        QStringList same;
        QStringList withoutMeow;
        int changed = 0;
        for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
            if (!byKey.contains(it.key())) {
                QCOMPARE(nya.value(it.key()), it.value());
                continue;
            }
            const QString text = byKey.value(it.key());
            QCOMPARE(nya.value(it.key()), text);
            if (text == it.value()) {
                same << it.key();
                continue;
            }
            ++changed;
            if (!text.contains(QStringLiteral("喵")))
                withoutMeow << it.key();
        }
        // The 622 overridden keys split into these 607 and the 15 that repeat the Chinese text.
        QCOMPARE(changed, 607);
        QStringList expectedSame = kNyaSameAsChinese;
        // The keys in "same" were gathered in table order, while the constant is written in no
        // particular order, so it is sorted before the lists are compared.
        expectedSame.sort();
        QCOMPARE(same, expectedSame);
        QStringList expectedWithoutMeow = {
            QStringLiteral("batchActionsCount"),   QStringLiteral("micSyncEnable"),
            QStringLiteral("next"),                QStringLiteral("previous"),
            QStringLiteral("scrollToCurrentPlay"), QStringLiteral("shareClipboardAlbum"),
            QStringLiteral("shareClipboardArtist"), QStringLiteral("shareClipboardLinkLocal"),
            QStringLiteral("shareClipboardTrack"), QStringLiteral("vipStatusInactive"),
        };
        QCOMPARE(withoutMeow, expectedWithoutMeow);
    }

    // Finds texts left untranslated or put in the wrong table. The exceptions are language names,
    // shown in their own script, and texts that need no translation.
    void englishIsEnglishAndChineseIsChinese()
    {
        const I18nTable zh = buildZhCNTable();
        const I18nTable en = buildEnUSTable();
        QStringList equal;
        QStringList englishWithHan;
        QStringList chineseWithoutHan;
        for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
            const QString english = en.value(it.key());
            if (english == it.value())
                equal << it.key();
            if (hasHan(english))
                englishWithHan << it.key();
            if (!hasHan(it.value()))
                chineseWithoutHan << it.key();
        }
        // Seven keys read the same in both tables. Two of them, the names of Chinese and Nya,
        // contain Han characters, which leaves the five in the last list.
        QCOMPARE(equal, QStringList({QStringLiteral("languageChinese"), QStringLiteral("languageEnglish"),
                                     QStringLiteral("languageNya"), QStringLiteral("required"),
                                     QStringLiteral("settingsTabMcp"), QStringLiteral("videoRenderRangeValue"),
                                     QStringLiteral("vipPriceYuan")}));
        QCOMPARE(englishWithHan, QStringList({QStringLiteral("languageChinese"), QStringLiteral("languageNya")}));
        QCOMPARE(chineseWithoutHan,
                 QStringList({QStringLiteral("languageEnglish"), QStringLiteral("required"),
                              QStringLiteral("settingsTabMcp"), QStringLiteral("videoRenderRangeValue"),
                              QStringLiteral("vipPriceYuan")}));
        // Suffixes that stand right after a keyword or a number begin with a blank.
        for (const char* key : {"searchRelatedSuffix", "vipMonthsSuffix", "vipDaysSuffix"})
            QVERIFY2(en.value(QLatin1String(key)).startsWith(QLatin1Char(' ')), key);
    }

    void lookupFallsBackToChineseThenToTheKey()
    {
        // The English table lacks "b" on purpose, so the three steps show in turn: "a" is found in
        // English, "b" comes from Chinese, and "c" is in neither and comes back as the key.
        const I18nTable chinese = {{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}};
        const I18nTable english = {{QStringLiteral("a"), QStringLiteral("A")}};
        QCOMPARE(I18n::lookup(english, chinese, QStringLiteral("a")), QStringLiteral("A"));
        QCOMPARE(I18n::lookup(english, chinese, QStringLiteral("b")), QStringLiteral("乙"));
        QCOMPARE(I18n::lookup(english, chinese, QStringLiteral("c")), QStringLiteral("c"));
        QCOMPARE(I18n::lookup(english, chinese, QStringLiteral("A")), QStringLiteral("A"));
        // Keys are case-sensitive. A match that ignored case would return 乙 for "B", whereas for
        // "A" above it would return the same "A" as the fallback does.
        QCOMPARE(I18n::lookup(chinese, chinese, QStringLiteral("B")), QStringLiteral("B"));
        QCOMPARE(I18n::lookup(english, chinese, QString()), QString());
    }

    // Gaps in English and Nya are measured against Chinese, and gaps in Chinese against the other
    // two.
    void missingKeysListsEachGapOnceAndSorted()
    {
        const auto table = [](std::initializer_list<const char*> keys) {
            I18nTable t;
            for (const char* key : keys)
                t.insert(QLatin1String(key), QStringLiteral("x"));
            return t;
        };
        const I18nTable zh = table({"b", "a", "shared"});
        const I18nTable en = table({"a", "shared", "onlyOthers", "onlyEn"});
        const I18nTable nya = table({"b", "shared", "onlyOthers"});
        // "onlyOthers" is in both other tables but is reported once. "onlyEn" counts as a gap in
        // Chinese and not in Nya, because Chinese does not have it either.
        QCOMPARE(I18n::missingKeysOf(zh, en, nya),
                 QStringList({QStringLiteral("enUS:b"), QStringLiteral("nyaCN:a"), QStringLiteral("zhCN:onlyEn"),
                              QStringLiteral("zhCN:onlyOthers")}));
        QVERIFY(I18n::missingKeysOf(zh, zh, zh).isEmpty());
    }

    // An edited settings store may hold any integer; the cast into the enum
    // must give a value of it (fixed type int), which then reads as Chinese.
    void storedLanguageOutOfRangeReadsAsChinese()
    {
        // The inner parentheses keep the comma between the template arguments from splitting the
        // macro's argument in two.
        QVERIFY((std::is_same_v<std::underlying_type_t<I18n::Language>, int>));
        QSettings settings(QDir::tempPath() + QStringLiteral("/language.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("language"), 7);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(settings.value(QStringLiteral("language"), 1).toInt()));
        // The instance keeps the number it was given and does not clamp it; falling back to
        // Chinese happens when a text is looked up.
        QCOMPARE(int(I18n::instance()->language()), 7);
        QCOMPARE(I18n::instance()->tr(QStringLiteral("search")), QStringLiteral("搜索"));
    }

    // Besides the three languages, the rows hold one number above the enum's values and one below
    // them; both must read as Chinese.
    void languageSwitchTakesEffectAtTheNextLookup_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("justNow");
        QTest::addColumn<QString>("system");

        const QString zhSystem = QStringLiteral("系统");
        QTest::newRow("zh") << int(I18n::ZhCN) << QStringLiteral("搜索") << QStringLiteral("刚刚") << zhSystem;
        QTest::newRow("en") << int(I18n::EnUS) << QStringLiteral("Search") << QStringLiteral("Just now")
                            << QStringLiteral("System");
        // "justNow" has no Nya override, so the Chinese text shows through next to two overridden
        // ones.
        QTest::newRow("nya") << int(I18n::Nya) << QStringLiteral("搜寻宝藏喵~") << QStringLiteral("刚刚")
                             << QStringLiteral("喵窝系统");
        QTest::newRow("out of range") << 7 << QStringLiteral("搜索") << QStringLiteral("刚刚") << zhSystem;
        QTest::newRow("negative") << -1 << QStringLiteral("搜索") << QStringLiteral("刚刚") << zhSystem;
    }

    void languageSwitchTakesEffectAtTheNextLookup()
    {
        QFETCH(int, language);
        QFETCH(QString, search);
        QFETCH(QString, justNow);
        QFETCH(QString, system);
        I18n* i18n = I18n::instance();
        i18n->setLanguage(static_cast<I18n::Language>(language));
        QCOMPARE(int(i18n->language()), language);
        QCOMPARE(i18n->tr(QStringLiteral("search")), search);
        QCOMPARE(i18n->tr(QStringLiteral("justNow")), justNow);
        // The key is "search" in lower case, so this spelling is found in no table and comes back
        // unchanged in each language.
        QCOMPARE(i18n->tr(QStringLiteral("Search")), QStringLiteral("Search"));
        QCOMPARE(i18n->tr(QString()), QString());
        QCOMPARE(i18n->system(), system);
        QCOMPARE(i18n->languageChinese(), QStringLiteral("简体中文"));
    }

    // Some accessors read a key with another name, such as version() with "appVersion", so the
    // pairs are spelled out here.
    void accessorsReadTheirKeys()
    {
        I18n* i18n = I18n::instance();
        for (I18n::Language language : {I18n::ZhCN, I18n::EnUS, I18n::Nya}) {
            i18n->setLanguage(language);
            QCOMPARE(i18n->settingsTitle(), i18n->tr(QStringLiteral("settings")));
            QCOMPARE(i18n->version(), i18n->tr(QStringLiteral("appVersion")));
            QCOMPARE(i18n->languageLabel(), i18n->tr(QStringLiteral("language")));
            QCOMPARE(i18n->languageNya(), i18n->tr(QStringLiteral("languageNya")));
            QCOMPARE(i18n->languageChinese(), QStringLiteral("简体中文"));
            QCOMPARE(i18n->languageZhCN(), QStringLiteral("简体中文"));
            QCOMPARE(i18n->languageEnglish(), QStringLiteral("English"));
            QCOMPARE(i18n->languageEnUS(), QStringLiteral("English"));
            QCOMPARE(i18n->showWindow(), i18n->tr(QStringLiteral("showWindow")));
            QCOMPARE(i18n->exitApp(), i18n->tr(QStringLiteral("exitApp")));
        }
        // The comparisons above would also hold if a key were missing, since both sides would then
        // return the key itself. Fixed English texts rule that out.
        i18n->setLanguage(I18n::EnUS);
        QCOMPARE(i18n->settingsTitle(), QStringLiteral("Settings"));
        QCOMPARE(i18n->version(), QStringLiteral("Version"));
        QCOMPARE(i18n->showWindow(), QStringLiteral("Show Window"));
    }

    // A count of one takes the singular form where the language has one.
    void countForms_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");

        const int en = I18n::EnUS;
        QTest::newRow("en 0 songs") << en << "playlistSongCount" << qint64(0) << QStringLiteral("0 songs");
        QTest::newRow("en 1 song") << en << "playlistSongCount" << qint64(1) << QStringLiteral("1 song");
        QTest::newRow("en 2 songs") << en << "playlistSongCount" << qint64(2) << QStringLiteral("2 songs");
        // The singular is for a count of exactly one; 21 ends in 1 but stays plural.
        QTest::newRow("en 21 songs") << en << "favoritePageSongCount" << qint64(21) << QStringLiteral("21 songs");
        QTest::newRow("en 1 comment") << en << "commentCount" << qint64(1) << QStringLiteral("1 comment");
        QTest::newRow("en 3 comments") << en << "commentCount" << qint64(3) << QStringLiteral("3 comments");
        QTest::newRow("en 1 play") << en << "playCountFmt" << qint64(1) << QStringLiteral("1 play");
        QTest::newRow("en 1 minute ago") << en << "commentMinutesAgo" << qint64(1) << QStringLiteral("1 minute ago");
        QTest::newRow("en 1 new message") << en << "systemNotifyMissedFmt" << qint64(1)
                                          << QStringLiteral("1 new message arrived while reconnecting");
        // Without a singular form of its own, the ordinary text is used for one as well.
        QTest::newRow("en, no singular form") << en << "batchSelected" << qint64(1) << QStringLiteral("1 selected");
        // An unknown key comes back as it is, and having no %1 in it, it stays unchanged when the
        // number is put in.
        QTest::newRow("en, unknown key") << en << "noSuchCount" << qint64(1) << QStringLiteral("noSuchCount");
        QTest::newRow("zh 1") << int(I18n::ZhCN) << "playlistSongCount" << qint64(1) << QStringLiteral("1 首音乐");
        QTest::newRow("zh 2") << int(I18n::ZhCN) << "playlistSongCount" << qint64(2) << QStringLiteral("2 首音乐");
        QTest::newRow("nya 1") << int(I18n::Nya) << "playlistSongCount" << qint64(1) << QStringLiteral("共 1 首歌喵");
    }

    void countForms()
    {
        QFETCH(int, language);
        QFETCH(QString, key);
        QFETCH(qint64, count);
        QFETCH(QString, text);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        // trCount only picks the form and leaves %1 in the text, so the number is filled in here.
        // For a count of 1 in English, "%1 song" becomes "1 song".
        QCOMPARE(I18n::instance()->trCount(key, count).replace(QStringLiteral("%1"), QString::number(count)), text);
    }

    // Every singular form belongs to a counted text; Chinese has one form.
    void singularFormsBelongToCountedTexts()
    {
        const I18nTable zh = buildZhCNTable();
        const I18nTable en = buildEnUSTable();
        int singulars = 0;
        for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
            // The ending "One" marks a singular form, and cutting those three letters gives the
            // key of the counted text. A new key that happens to end this way for another reason
            // would be held to the same rules.
            if (!it.key().endsWith(QLatin1String("One")))
                continue;
            const QString counted = it.key().chopped(3);
            QVERIFY2(zh.contains(counted), qPrintable(it.key()));
            QCOMPARE(it.value(), zh.value(counted));
            // An English singular equal to its plural would serve no purpose, as the ordinary text
            // is already the fallback.
            QVERIFY2(en.value(it.key()) != en.value(counted), qPrintable(it.key()));
            ++singulars;
        }
        // Keeps the loop from passing without finding any singular forms, for example if their
        // ending were changed.
        QVERIFY(singulars > 20);
    }

    void filledTextsKeepTheirArgumentOrder()
    {
        I18n* i18n = I18n::instance();
        i18n->setLanguage(I18n::EnUS);
        // Each arg() call fills the lowest-numbered marker still left: 8 goes to %1, 10 to %2 and
        // 2 to %3. The meaning of each number is therefore part of the text's contract with its
        // callers, in each language.
        QCOMPARE(i18n->tr(QStringLiteral("importSuccess")).arg(8).arg(10).arg(2),
                 QStringLiteral("Import successful! Added 8 of 10 tracks, 2 not matched"));
        QCOMPARE(i18n->tr(QStringLiteral("batchAddProgress")).arg(3).arg(9), QStringLiteral("Adding 3/9..."));
        i18n->setLanguage(I18n::Nya);
        QCOMPARE(i18n->tr(QStringLiteral("importSuccess")).arg(8).arg(10).arg(2),
                 QStringLiteral("导入成功喵！添加了 8 首，共 10 首，2 首没找到喵~"));
        QCOMPARE(i18n->tr(QStringLiteral("batchAddProgress")).arg(3).arg(9), QStringLiteral("正在放第 3/9 首喵..."));
    }
};

// Starts a core application without a GUI, so these tests need no display. The class is declared
// in a source file, which is why its generated moc code is included after it.
QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"

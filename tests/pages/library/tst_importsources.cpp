/*
 * Checks what text four import dialogs accept as a playlist reference, and the exact string their
 * parseInput gives back for it. Each `_data` slot fills a table of inputs and expected ids, and Qt
 * Test runs the slot without the suffix once for each row. Those slots all go through one
 * template, so a dialog only needs a constructor that takes a null parent and a parseInput that
 * returns text. An empty expected id means that the input is not recognised.
 */
#include "pages/library/KugouImportDialog.h"
#include "pages/library/NeteaseImportDialog.h"
#include "pages/library/QishuiImportDialog.h"
#include "pages/library/QqImportDialog.h"

#include <QtTest>

// What each import dialog recognises in typed, pasted or shared input.
class TestImportSources : public QObject
{
    Q_OBJECT

    static void addColumns()
    {
        // QFETCH in check() looks these columns up by name, and rows stream their values in this
        // order, input first.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("id");
    }

    // A slot cannot be a template, so each dialog has a thin slot that calls this one. The dialog
    // is built anew for each row, so no row sees what an earlier one left behind.
    template <typename Dialog> static void check()
    {
        QFETCH(QString, input);
        QFETCH(QString, id);
        Dialog dialog(nullptr);
        QCOMPARE(dialog.parseInput(input), id);
    }

private Q_SLOTS:
    void netease_data()
    {
        addColumns();
        QTest::newRow("blank") << QStringLiteral("  \t ") << QString();
        QTest::newRow("digits with blanks") << QStringLiteral("  123 \n") << QStringLiteral("123");
        QTest::newRow("zero is recognised") << QStringLiteral("0") << QStringLiteral("0");
        // Twenty nines exceed the largest unsigned 64-bit value, 18446744073709551615, so the id
        // has to be handled as text and not as a number.
        QTest::newRow("beyond 64 bits is recognised")
            << QStringLiteral("99999999999999999999") << QStringLiteral("99999999999999999999");
        QTest::newRow("letters") << QStringLiteral("playlist") << QString();
        // These characters are digits to Unicode, so a test such as QChar::isDigit would let them
        // through. Only 0 to 9 may count.
        QTest::newRow("non-ASCII digits") << QStringLiteral("١٢٣") << QString();
        // The id ends at the first character that is not a digit: `id=456&userid=9` gives 456, and
        // the 9 of userid is not taken.
        QTest::newRow("playlist?id=") << QStringLiteral("https://music.163.com/playlist?id=456&userid=9")
                                      << QStringLiteral("456");
        QTest::newRow("capitals") << QStringLiteral("HTTPS://MUSIC.163.COM/PLAYLIST?ID=456") << QStringLiteral("456");
        QTest::newRow("&id= at the end") << QStringLiteral("https://music.163.com/m/list?from=share&id=789")
                                         << QStringLiteral("789");
        QTest::newRow("path") << QStringLiteral("https://y.music.163.com/m/playlist/321") << QStringLiteral("321");
        // Both ?id=1 and &id=2 could match here, and the answer has to be the 1.
        QTest::newRow("rule order") << QStringLiteral("https://music.163.com/playlist?id=1&x=&id=2")
                                    << QStringLiteral("1");
        QTest::newRow("id without digits") << QStringLiteral("https://music.163.com/playlist?id=abc") << QString();
        QTest::newRow("shared text") << QStringLiteral("分享歌单 https://music.163.com/playlist?id=55 (来自网易云音乐)")
                                     << QStringLiteral("55");
    }
    void netease() { check<NeteaseImportDialog>(); }

    void qq_data()
    {
        addColumns();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("digits") << QStringLiteral(" 777 ") << QStringLiteral("777");
        // Unlike the NetEase dialog, this one takes no id from a path, so the link without an id
        // parameter gives nothing.
        QTest::newRow("id only in the path") << QStringLiteral("https://y.qq.com/n/ryqq/playlist/12345") << QString();
        QTest::newRow("?id=") << QStringLiteral("https://y.qq.com/n/m/detail/taoge/index.html?id=777")
                              << QStringLiteral("777");
        QTest::newRow("&ID= in capitals") << QStringLiteral("https://i.y.qq.com/x?a=1&ID=778") << QStringLiteral("778");
        QTest::newRow("letters") << QStringLiteral("qq") << QString();
    }
    void qq() { check<QqImportDialog>(); }

    void kugou_data()
    {
        addColumns();
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
        QTest::newRow("digits") << QStringLiteral("123") << QStringLiteral("123");
        // The blanks around it go, but the prefix is part of the id and stays in the result.
        QTest::newRow("collection_") << QStringLiteral(" collection_3_1234_5_0 ")
                                     << QStringLiteral("collection_3_1234_5_0");
        QTest::newRow("gcid_") << QStringLiteral("gcid_3z9ab0") << QStringLiteral("gcid_3z9ab0");
        // The prefixes are matched with their case, although the domain further down is not.
        QTest::newRow("COLLECTION_ in capitals") << QStringLiteral("COLLECTION_3_1") << QString();
        QTest::newRow("GCID_ in capitals") << QStringLiteral("GCID_3z9") << QString();
        QTest::newRow("gcid_ with an underscore") << QStringLiteral("gcid_3z_9") << QString();
        QTest::newRow("collection_ with a dash") << QStringLiteral("collection_3-1") << QString();
        // The same capitals pass once the domain is present, and then the whole input comes back
        // instead of an extracted id.
        QTest::newRow("capitals with the domain")
            << QStringLiteral("COLLECTION_3_1 www.kugou.com") << QStringLiteral("COLLECTION_3_1 www.kugou.com");
        QTest::newRow("domain in capitals") << QStringLiteral("分享 https://M.KUGOU.COM/songlist/x")
                                            << QStringLiteral("分享 https://M.KUGOU.COM/songlist/x");
        // An unescaped dot in a pattern would match the x and wrongly accept this host.
        QTest::newRow("the dot is a dot") << QStringLiteral("https://kugouxcom/x") << QString();
        // A collection_ id counts when it is the whole input, not when it sits inside a link to
        // another site.
        QTest::newRow("other site") << QStringLiteral("https://example.com/collection_1") << QString();
    }
    void kugou() { check<KugouImportDialog>(); }

    void qishui_data()
    {
        addColumns();
        const QString digits2048(2048, QLatin1Char('7'));
        QTest::newRow("blank") << QStringLiteral(" ") << QString();
        QTest::newRow("digits") << QStringLiteral("42") << QStringLiteral("42");
        // The parameter is read whatever the host is.
        QTest::newRow("?playlist_id=")
            << QStringLiteral("https://example.org/share/playlist?playlist_id=42&x=1") << QStringLiteral("42");
        QTest::newRow("&PLAYLIST_ID= in capitals") << QStringLiteral("https://example.org/s?a=1&PLAYLIST_ID=43")
                                                   << QStringLiteral("43");
        QTest::newRow("path") << QStringLiteral("https://example.org/app/playlist/44") << QStringLiteral("44");
        // The path rule needs the slash before `playlist`, so a longer word that ends in it does
        // not match.
        QTest::newRow("path without slash before") << QStringLiteral("myplaylist/45") << QString();
        QTest::newRow("share host") << QStringLiteral("https://qishui.douyin.com/s/iAbCdEf/")
                                    << QStringLiteral("https://qishui.douyin.com/s/iAbCdEf/");
        QTest::newRow("music host in capitals") << QStringLiteral("看看 HTTPS://MUSIC.DOUYIN.COM/qishui/x")
                                                << QStringLiteral("看看 HTTPS://MUSIC.DOUYIN.COM/qishui/x");
        QTest::newRow("own domain") << QStringLiteral("https://www.qishui.com/a") << QStringLiteral("https://www.qishui.com/a");
        QTest::newRow("the dots are dots") << QStringLiteral("https://qishuixcom/a") << QString();
        QTest::newRow("other domain") << QStringLiteral("https://douyin.com/a") << QString();
        QTest::newRow("2048 characters") << digits2048 << digits2048;
        // 2 + 2048 + 1 characters come in, but the limit applies to the 2048 that are left after
        // trimming.
        QTest::newRow("2048 after trimming") << (QStringLiteral("  ") + digits2048 + QStringLiteral(" ")) << digits2048;
        QTest::newRow("2049 characters") << (digits2048 + QLatin1Char('7')) << QString();
        // The link start is 19 characters long, so 2030 letters bring it to 2049, one over the
        // limit. Links are held to the same limit as digits.
        QTest::newRow("2049 with a host") << (QStringLiteral("https://qishui.com/") + QString(2049 - 19, QLatin1Char('a')))
                                          << QString();
    }
    void qishui() { check<QishuiImportDialog>(); }
};

QTEST_MAIN(TestImportSources)
#include "tst_importsources.moc"

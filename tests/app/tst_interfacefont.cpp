/*
 * Checks that the interface's font families agree wherever they are stated, and that plain and
 * styled text really end up on one face. One test reads the families out of each style sheet's
 * text and compares them with the list and the font the program itself gives. The other lays the
 * same text out with the bare application font and with a styled label's font and compares the
 * faces used, which needs at least one of the families installed. That second test works on
 * application-wide state, so the font and the sheet are set before the label is made.
 */
#include "app/InterfaceFont.h"
#include "app/ThemeManager.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextLayout>
#include <QtTest>

namespace {

// The families of the `*` rule's font-family in `sheet`, quotes removed.
QStringList sheetFamilies(const QString& sheet)
{
    // The star counts only at the start of the text or of a line, so a selector that merely ends
    // in one is passed over. The capture runs to a semicolon, so the declaration needs one: `* {
    // font-family: "A B", C; }` captures `"A B", C`, which becomes the two names A B and C.
    static const QRegularExpression rule(QStringLiteral("(?:^|\\n)\\*\\s*\\{[^}]*?font-family:\\s*([^;]+);"));
    const QRegularExpressionMatch match = rule.match(sheet);
    if (!match.hasMatch())
        return {};
    QStringList families;
    for (const QString& part : match.captured(1).split(QLatin1Char(','))) {
        QString family = part.trimmed();
        // A lone quote both starts and ends with a quote; the length check leaves it as it is.
        if (family.size() >= 2 && family.startsWith(QLatin1Char('"')) && family.endsWith(QLatin1Char('"')))
            family = family.mid(1, family.size() - 2);
        families << family;
    }
    return families;
}

// The faces (family and style) that lay out `text` in `font`.
QSet<QString> facesFor(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    // Glyph runs exist only for lines that were laid out; without one the result would be empty.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QSet<QString> faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces << run.rawFont().familyName().toLower() + QLatin1Char('/') + run.rawFont().styleName();
    // A character missing from the first face is drawn from a fallback, which adds its own entry
    // here. Lower case keeps two spellings of one family from counting twice.
    return faces;
}

} // namespace

class TestInterfaceFont : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void theSheetsNameTheSameFamilies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("dark") << QStringLiteral(":/style.qss");
        QTest::newRow("light") << QStringLiteral(":/style-light.qss");
    }

    void theSheetsNameTheSameFamilies()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(sheetFamilies(QString::fromUtf8(file.readAll())), InterfaceFont::families());
        const QFont font = InterfaceFont::applicationFont();
        QCOMPARE(font.families(), InterfaceFont::families());
        QCOMPARE(font.pointSize(), 14);
    }

    // Text laid out with the bare application font and text in a widget under
    // the program's sheet use one and the same face, for Latin and Chinese.
    void bareAndStyledTextShareOneFace_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::newRow("regular") << false;
        QTest::newRow("bold") << true;
    }

    void bareAndStyledTextShareOneFace()
    {
        QFETCH(bool, bold);
        const QStringList families = InterfaceFont::families();
        const QStringList installed = QFontDatabase::families();
        // With none of them installed, Qt would substitute some other font and the comparison
        // would say nothing about these families.
        const bool any = std::any_of(families.begin(), families.end(),
                                     [&](const QString& family) { return installed.contains(family); });
        if (!any)
            QSKIP("none of the interface's families is installed here");

        QApplication::setFont(InterfaceFont::applicationFont());
        qApp->setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
        QLabel label;
        // The label is never shown, so it must be polished by hand before its font reflects the
        // sheet.
        label.ensurePolished();
        QFont bare = QApplication::font();
        QFont styled = label.font();
        bare.setBold(bold);
        styled.setBold(bold);

        const QString text = QStringLiteral("Hello 你好 123 播放列表");
        const QSet<QString> bareFaces = facesFor(bare, text);
        QCOMPARE(bareFaces, facesFor(styled, text));
        // Equality alone would also hold if both texts were split over the same two faces.
        QCOMPARE(bareFaces.size(), 1);
        // The sheet belongs to the application and would otherwise outlast this row.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestInterfaceFont)
#include "tst_interfacefont.moc"

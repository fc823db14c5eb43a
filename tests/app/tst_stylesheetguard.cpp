/*
 * The rewriting of style sheets is checked twice: as text, against a table of sheets and their
 * exact results, and in use, by letting Qt apply a rewritten sheet to two labels. The text
 * comparison is strict about white space, so it also fixes the layout of the output: selectors
 * joined by a comma and one space, and a newline after each rule.
 */
#include "app/StyleSheetGuard.h"

#include <QLabel>
#include <QtTest>

// Limiting the rules of one of the program's sheets to widgets with a property
// value: every selector of a list gets the condition on the widget it styles,
// whatever it holds.
class TestStyleSheetGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void guardsEverySelector_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("guarded");
        // The condition that each row expects at the end of every selector.
        const QString g = QStringLiteral("[look=\"dark\"]");
        QTest::newRow("one rule") << "QLabel { color: red; }" << "QLabel" + g + " { color: red; }\n";
        QTest::newRow("a list, ids and descendants")
            << "#a QLabel#b,\n  QPushButton:hover { x: 1; }"
            << "#a QLabel#b" + g + ", QPushButton:hover" + g + " { x: 1; }\n";
        // The condition follows the sub-control and its state, and with a child selector it lands
        // on the child, not on the parent.
        QTest::newRow("sub-controls and children")
            << "QScrollBar::handle:vertical, #stack > QWidget { x: 1; }"
            << "QScrollBar::handle:vertical" + g + ", #stack > QWidget" + g + " { x: 1; }\n";
        // Splitting at each comma would cut these two selectors into four pieces; commas in
        // brackets or quotes do not separate.
        QTest::newRow("commas inside attributes and functions")
            << "QLabel[text=\"a, b\"], QWidget[x='{,}'] { x: 1; }"
            << "QLabel[text=\"a, b\"]" + g + ", QWidget[x='{,}']" + g + " { x: 1; }\n";
        // Neither the brace in the leading comment nor the quoted one may end the rule. Comments
        // outside rules vanish, while one among the declarations is copied.
        QTest::newRow("comments between rules go, braces in values stay")
            << "/* a } comment, */ * { font-family: \"A}B\"; /* kept } */ }\n/* end */"
            << "*" + g + " { font-family: \"A}B\"; /* kept } */ }\n";
        // With no selector there is nothing to carry the condition, so the block passes through.
        QTest::newRow("declarations without a selector") << "{ color: red; }" << " { color: red; }\n";
        // The text is kept up to the end with no brace added, only the newline.
        QTest::newRow("an unclosed rule ends the sheet") << "QLabel { color: red;" << "QLabel" + g + " { color: red;\n";
    }
    void guardsEverySelector()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, guarded);
        QCOMPARE(StyleSheetGuard::forSubjects(sheet, "look", QStringLiteral("dark")), guarded);
    }

    // What Qt makes of it: the rule holds for a widget with the value only.
    void holdsOnlyForTheValue()
    {
        QWidget window;
        window.setStyleSheet(StyleSheetGuard::forSubjects(QStringLiteral("QLabel { color: #ff0000; }"), "look",
                                                          QStringLiteral("dark")));
        auto* dark = new QLabel(&window);
        dark->setProperty("look", QStringLiteral("dark"));
        auto* light = new QLabel(&window);
        light->setProperty("look", QStringLiteral("light"));
        // Rules are matched when a widget is polished, so the property has to be set before this.
        dark->ensurePolished();
        light->ensurePolished();
        QCOMPARE(dark->palette().color(QPalette::WindowText), QColor(0xff0000));
        // Compared only as not red, since the label's own colour depends on the platform's
        // palette.
        QVERIFY(light->palette().color(QPalette::WindowText) != QColor(0xff0000));
    }
};

QTEST_MAIN(TestStyleSheetGuard)
#include "tst_stylesheetguard.moc"

#include "i18n/I18n.h"
#include "pages/library/LineInputDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QLineEdit* editOf(LineInputDialog& dialog)
{
    return dialog.findChild<QLineEdit*>();
}

QPushButton* buttonWithText(LineInputDialog& dialog, const QString& text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QLabel* errorLine(LineInputDialog& dialog)
{
    const QString required = I18n::instance()->tr(QStringLiteral("inputRequired"));
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == required)
            return l;
    }
    return nullptr;
}

} // namespace

class TestLineInputDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void confirm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("value");
        QTest::newRow("text") << QStringLiteral("  my  list ") << false << true << QStringLiteral("my  list");
        QTest::newRow("blank refused") << QStringLiteral("   ") << false << false << QString();
        QTest::newRow("empty refused") << QString() << false << false << QString();
        QTest::newRow("blank allowed") << QStringLiteral("   ") << true << true << QString();
        QTest::newRow("markup stays text") << QStringLiteral("<b>x</b>") << false << true << QStringLiteral("<b>x</b>");
    }

    void confirm()
    {
        QFETCH(QString, typed);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        LineInputDialog dialog(nullptr, QStringLiteral("Title"), QStringLiteral("Prompt"), QString(),
                               QStringLiteral("initial"), QStringLiteral("Save"), allowEmpty);
        QSignalSpy done(&dialog, &QDialog::finished);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The initial text is selected, so typing replaces it.
        QTRY_COMPARE(editOf(dialog)->selectedText(), QStringLiteral("initial"));
        if (typed.isEmpty())
            editOf(dialog)->clear();
        else
            QTest::keyClicks(editOf(dialog), typed);
        QCOMPARE(editOf(dialog)->text(), typed);
        QTest::keyClick(editOf(dialog), Qt::Key_Return);
        if (accepted) {
            QCOMPARE(done.count(), 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.value(), value);
            return;
        }
        QCOMPARE(done.count(), 0);
        QVERIFY(dialog.isVisible());
        QLabel* error = errorLine(dialog);
        QVERIFY(error && error->isVisible());
        // The next edit hides the error line again.
        QTest::keyClicks(editOf(dialog), QStringLiteral("a"));
        QVERIFY(!error->isVisible());
        QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Save")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void cancelAndDefaults()
    {
        LineInputDialog dialog(nullptr, QStringLiteral("T"), QString(QStringLiteral("long prompt ")).repeated(40),
                               QString(), QString(), QString(), false);
        QVERIFY(editOf(dialog)->placeholderText().isEmpty());
        QVERIFY(buttonWithText(dialog, I18n::instance()->tr(QStringLiteral("confirm"))));
        QVERIFY(dialog.height() > 232);
        QCOMPARE(dialog.width(), 400);
        dialog.open();
        QTest::mouseClick(buttonWithText(dialog, I18n::instance()->tr(QStringLiteral("cancel"))), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());

        LineInputDialog shortOne(nullptr, QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("hint"), QString(),
                                 QString(), false);
        QVERIFY(shortOne.height() >= 232);
        QVERIFY(shortOne.height() < dialog.height());
        QCOMPARE(editOf(shortOne)->placeholderText(), QStringLiteral("hint"));
        // Escape rejects like Cancel, whatever was typed.
        shortOne.open();
        QVERIFY(QTest::qWaitForWindowExposed(&shortOne));
        QTest::keyClicks(editOf(shortOne), QStringLiteral("typed"));
        QTest::keyClick(editOf(shortOne), Qt::Key_Escape);
        QCOMPARE(shortOne.result(), int(QDialog::Rejected));
        QVERIFY(!shortOne.isVisible());
    }
};

QTEST_MAIN(TestLineInputDialog)
#include "tst_lineinputdialog.moc"

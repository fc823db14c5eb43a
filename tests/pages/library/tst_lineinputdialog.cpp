/*
 * Drives the one-line input dialog as a user would, with keys and clicks, and checks its result,
 * its size and its colours. The dialog is shown with open(), which returns at once, so the test
 * can act on it while it is up. Small helpers find its parts by type or by visible text. The
 * colour test changes the process-wide theme and compositor probe and puts both back through a
 * scope guard, so the other tests start from the usual state.
 */
#include "app/ThemeManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"
#include "pages/library/LineInputDialog.h"
#include "support/WidgetImage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Finds the field by type alone, which relies on the dialog holding a single QLineEdit.
QLineEdit* editOf(LineInputDialog& dialog)
{
    return dialog.findChild<QLineEdit*>();
}

// Matches the caption exactly, so a built-in button has to be looked up by its translated text.
// The result is null when no button has that caption.
QPushButton* buttonWithText(LineInputDialog& dialog, const QString& text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The label is known only by its text, so it is found even while hidden, and callers have to check
// isVisible() themselves. The result is null while no label carries the message.
QLabel* errorLine(LineInputDialog& dialog)
{
    const QString required = I18n::instance()->tr(QStringLiteral("inputRequired"));
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == required)
            return l;
    }
    return nullptr;
}

// Reads the colour from the palette instead of from pixels, so antialiased glyph edges do not blur
// the result. The scale runs from 0 for black to 255 for white.
int inkLightness(QWidget* widget)
{
    return widget->palette().color(widget->foregroundRole()).lightness();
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
        // The outer blanks are trimmed, but the two blanks inside the text stay.
        QTest::newRow("text") << QStringLiteral("  my  list ") << false << true << QStringLiteral("my  list");
        QTest::newRow("blank refused") << QStringLiteral("   ") << false << false << QString();
        QTest::newRow("empty refused") << QString() << false << false << QString();
        // With allowEmpty set, blanks are accepted, and value() is still trimmed down to nothing.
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
        // The spy is in place before the dialog opens, so it counts every finish, and a refused
        // Return must leave it at 0.
        QSignalSpy done(&dialog, &QDialog::finished);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The initial text is selected, so typing replaces it.
        QTRY_COMPARE(editOf(dialog)->selectedText(), QStringLiteral("initial"));
        // keyClicks with an empty string presses nothing and would leave "initial" in the field,
        // so the empty row clears it instead.
        if (typed.isEmpty())
            editOf(dialog)->clear();
        else
            QTest::keyClicks(editOf(dialog), typed);
        // The field keeps the blanks as typed; the trimming shows only in value().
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
        // The pointer is taken while the message is on show and used again below to see the same
        // label hidden.
        QLabel* error = errorLine(dialog);
        QVERIFY(error && error->isVisible());
        // The next edit hides the error line again.
        QTest::keyClicks(editOf(dialog), QStringLiteral("a"));
        QVERIFY(!error->isVisible());
        // The field now holds the refused text plus "a", for example three blanks and an a, which
        // is no longer blank, so Save goes through.
        QTest::mouseClick(buttonWithText(dialog, QStringLiteral("Save")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void cancelAndDefaults()
    {
        // Forty times 12 characters make a prompt of 480, enough to wrap over several lines and
        // push the dialog past its least height.
        LineInputDialog dialog(nullptr, QStringLiteral("T"), QString(QStringLiteral("long prompt ")).repeated(40),
                               QString(), QString(), QString(), false);
        QVERIFY(editOf(dialog)->placeholderText().isEmpty());
        // An empty caption for the accepting button falls back to the translated "confirm".
        QVERIFY(buttonWithText(dialog, I18n::instance()->tr(QStringLiteral("confirm"))));
        // The height grows with the prompt while the width stays at 400.
        QVERIFY(dialog.height() > 232);
        QCOMPARE(dialog.width(), 400);
        dialog.open();
        QTest::mouseClick(buttonWithText(dialog, I18n::instance()->tr(QStringLiteral("cancel"))), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());

        LineInputDialog shortOne(nullptr, QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("hint"), QString(),
                                 QString(), false);
        // 232 is the least height, which a one-letter prompt does not have to exceed.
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

    void followsTheLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("switchWhileOpen");
        QTest::addColumn<bool>("compositor");
        QTest::newRow("light") << false << false << true;
        QTest::newRow("dark") << true << false << true;
        QTest::newRow("light, then dark while open") << false << true << true;
        QTest::newRow("dark, then light while open") << true << true << true;
        QTest::newRow("light without a compositor") << false << false << false;
        QTest::newRow("dark without a compositor") << true << false << false;
    }

    // The card is a light card with dark ink in the light look and dark
    // glass with light ink in the dark look, like the other dialogs, and it
    // follows a switch while it is open. Where no compositor runs the window
    // stays opaque, and the card is solid.
    void followsTheLook()
    {
        QFETCH(bool, dark);
        QFETCH(bool, switchWhileOpen);
        QFETCH(bool, compositor);
        Theme::ThemeManager* theme = Theme::ThemeManager::instance();
        const auto setDark = [theme](bool on) { theme->setMode(on ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light); };
        WindowTranslucency::setCompositorProbeForTesting([compositor] { return compositor; });
        // A failing QVERIFY returns from the function at once. The guard still runs then, so a
        // failed row does not pass its theme or probe on to the next.
        auto restore = qScopeGuard([theme] {
            theme->setMode(Theme::ThemeMode::System);
            WindowTranslucency::setCompositorProbeForTesting({});
        });
        // Rows that switch start in the opposite look: for dark = true the dialog opens light and
        // turns dark after it is exposed. The `dark` column is therefore the look expected at the
        // end.
        setDark(switchWhileOpen ? !dark : dark);
        LineInputDialog dialog(nullptr, QStringLiteral("Rename"), QStringLiteral("New name"), QString(),
                               QStringLiteral("Mix"), QStringLiteral("Save"), false);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (switchWhileOpen)
            setDark(dark);

        QWidget* box = dialog.findChild<QWidget*>(QStringLiteral("lineInputGlassBox"));
        QVERIFY(box);
        const QImage card = WidgetImage::render(box);
        // One pixel near the left edge at half height stands for the card's surface.
        const QColor surface = card.pixelColor(8, card.height() / 2);
        const QList<QWidget*> inks{dialog.findChild<QLabel*>(QStringLiteral("lineInputTitle")),
                                   dialog.findChild<QLabel*>(QStringLiteral("lineInputPrompt")), editOf(dialog),
                                   dialog.findChild<QPushButton*>(QStringLiteral("lineInputCancel"))};
        // The limits leave a wide gap between surface and ink, below 80 against above 150 here, so
        // small changes of shade pass but ink that kept the other look's colour does not.
        if (dark) {
            QVERIFY2(surface.lightness() < 80, qPrintable(surface.name(QColor::HexArgb)));
            for (QWidget* w : inks)
                QVERIFY2(inkLightness(w) > 150, qPrintable(w->objectName()));
        } else {
            // The light card must also be nearly opaque, whereas the dark one may let more of the
            // background through as long as a compositor runs.
            QVERIFY2(surface.lightness() > 220 && surface.alpha() > 230, qPrintable(surface.name(QColor::HexArgb)));
            for (QWidget* w : inks)
                QVERIFY2(inkLightness(w) < 110, qPrintable(w->objectName()));
        }
        // The window is masked exactly when no compositor runs, and then the card's pixel must
        // have full alpha.
        QCOMPARE(WindowTranslucency::isMasked(&dialog), !compositor);
        if (!compositor)
            QCOMPARE(surface.alpha(), 255);
    }
};

QTEST_MAIN(TestLineInputDialog)
#include "tst_lineinputdialog.moc"

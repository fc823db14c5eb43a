#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "shell/QuestionBox.h"
#include "support/ColourContrast.h"
#include "support/QuestionBoxProbe.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace {

void setDark(bool dark)
{
    Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
}

// The strongest contrast between the card behind a label and the label's
// glyphs, read from what the box paints: the card colour is the colour of the
// label's corner pixel, the text the pixel that differs most from it.
double textContrast(QuestionBox* box, QLabel* label)
{
    const QImage shot = box->card()->grab().toImage();
    const QRect area(label->mapTo(box->card(), QPoint(0, 0)), label->size());
    const QColor background = shot.pixelColor(area.topLeft());
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ColourContrast::ratio(background, shot.pixelColor(x, y)));
    }
    return best;
}

// The box over a shown parent, as a page asks.
struct Asked
{
    QWidget parent;
    QPointer<QuestionBox> box;
    QList<bool> answers;

    explicit Asked(QuestionBox::Answer defaultAnswer = QuestionBox::Answer::No)
    {
        parent.resize(600, 400);
        parent.show();
        box = QuestionBox::ask(&parent, QStringLiteral("Title"), QStringLiteral("Question?"), defaultAnswer, &parent,
                               [this](bool yes) { answers << yes; });
    }
};

} // namespace

// The program's own question box: its words come from the lookup, it is drawn
// in the look of the moment, it answers once from the mouse or the keyboard,
// and it never outlives or calls into what asked.
class TestQuestionBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        I18n::instance()->setLanguage(I18n::ZhCN);
        setDark(false);
    }

    void buttonsSpeakTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::newRow("Chinese") << int(I18n::ZhCN) << QStringLiteral("确定") << QStringLiteral("取消");
        QTest::newRow("English") << int(I18n::EnUS) << QStringLiteral("Confirm") << QStringLiteral("Cancel");
    }
    void buttonsSpeakTheInterfaceLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        Asked asked;
        QVERIFY(asked.box->isVisible());
        QCOMPARE(asked.box->yesButton()->text(), yes);
        QCOMPARE(asked.box->noButton()->text(), no);
        QCOMPARE(asked.box->titleLabel()->text(), QStringLiteral("Title"));
        QCOMPARE(asked.box->textLabel()->text(), QStringLiteral("Question?"));
        QCOMPARE(asked.box->textLabel()->textFormat(), Qt::PlainText);
        QVERIFY(asked.box->isModal());
    }

    // The question and the heading read clearly on the card in both looks,
    // whether the box was built in that look or the look changed while it
    // was open; the card itself is dark in the dark look and light in the
    // light one.
    void readableInTheLookOfTheMoment_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("switchedWhileOpen");
        QTest::newRow("dark") << true << false;
        QTest::newRow("light") << false << false;
        QTest::newRow("built light, then dark") << true << true;
        QTest::newRow("built dark, then light") << false << true;
    }
    void readableInTheLookOfTheMoment()
    {
        QFETCH(bool, dark);
        QFETCH(bool, switchedWhileOpen);
        setDark(switchedWhileOpen ? !dark : dark);
        Asked asked;
        if (switchedWhileOpen)
            setDark(dark);
        QuestionBox* box = asked.box;
        const QImage shot = box->card()->grab().toImage();
        const int cardLightness = shot.pixelColor(shot.width() / 2, shot.height() - 6).lightness();
        QVERIFY2(dark ? cardLightness < 80 : cardLightness > 200, qPrintable(QString::number(cardLightness)));
        for (QLabel* label : {box->textLabel(), box->titleLabel()}) {
            const double ratio = textContrast(box, label);
            QVERIFY2(ratio >= 7.0, qPrintable(label->objectName() + QStringLiteral(": %1").arg(ratio)));
        }
        // The yes button's words on its fill.
        const QImage yes = box->yesButton()->grab().toImage();
        const QColor fill = yes.pixelColor(6, yes.height() / 2);
        double onYes = 1.0;
        for (int y = 4; y < yes.height() - 4; ++y) {
            for (int x = 10; x < yes.width() - 10; ++x)
                onYes = std::max(onYes, ColourContrast::ratio(fill, yes.pixelColor(x, y)));
        }
        QVERIFY2(onYes >= 4.5, qPrintable(QString::number(onYes)));
    }

    // Escape, the no button and closing answer no; the yes button answers
    // yes; each box answers once and then goes.
    void answersOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes button") << "yes" << true;
        QTest::newRow("no button") << "no" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("closed") << "close" << false;
    }
    void answersOnce()
    {
        QFETCH(QString, how);
        QFETCH(bool, yes);
        Asked asked;
        QuestionBox* box = asked.box;
        if (how == QLatin1String("yes"))
            QTest::mouseClick(box->yesButton(), Qt::LeftButton);
        else if (how == QLatin1String("no"))
            QTest::mouseClick(box->noButton(), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();
        QCOMPARE(asked.answers, QList<bool>{yes});
        QTRY_VERIFY(!asked.box);
        QCOMPARE(asked.answers, QList<bool>{yes});
    }

    // The default answer has the focus when the box opens, so Enter gives
    // it; Tab and the arrows reach the other button, and Space or Enter
    // press whichever has the focus.
    void keyboard_data()
    {
        QTest::addColumn<bool>("yesDefault");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Enter, no the default") << false << QList<int>{Qt::Key_Return} << false;
        QTest::newRow("Enter, yes the default") << true << QList<int>{Qt::Key_Return} << true;
        QTest::newRow("Tab, Enter") << false << QList<int>{Qt::Key_Tab, Qt::Key_Return} << true;
        QTest::newRow("Tab, Space") << false << QList<int>{Qt::Key_Tab, Qt::Key_Space} << true;
        QTest::newRow("Right, Enter") << false << QList<int>{Qt::Key_Right, Qt::Key_Return} << true;
        QTest::newRow("Right, Left, Enter") << false << QList<int>{Qt::Key_Right, Qt::Key_Left, Qt::Key_Return}
                                            << false;
        QTest::newRow("Tab, Escape") << false << QList<int>{Qt::Key_Tab, Qt::Key_Escape} << false;
    }
    void keyboard()
    {
        QFETCH(bool, yesDefault);
        QFETCH(QList<int>, keys);
        QFETCH(bool, answer);
        Asked asked(yesDefault ? QuestionBox::Answer::Yes : QuestionBox::Answer::No);
        QuestionBox* box = asked.box;
        QVERIFY(QTest::qWaitForWindowActive(box));
        QPushButton* defaultButton = yesDefault ? box->yesButton() : box->noButton();
        QTRY_COMPARE(QApplication::focusWidget(), defaultButton);
        QVERIFY(defaultButton->isDefault());
        for (int key : std::as_const(keys)) {
            QVERIFY(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        }
        QCOMPARE(asked.answers, QList<bool>{answer});
    }

    // A box whose asker is deleted goes with it and calls nothing.
    void goesWithItsParent()
    {
        auto parent = std::make_unique<QWidget>();
        parent->show();
        bool called = false;
        QPointer<QuestionBox> box = QuestionBox::ask(parent.get(), QString(), QStringLiteral("Question?"),
                                                     QuestionBox::Answer::No, parent.get(),
                                                     [&called](bool) { called = true; });
        QVERIFY(box->isVisible());
        QVERIFY(QuestionBoxProbe::openOver(parent.get()) == box);
        parent.reset();
        QVERIFY(!box);
        QVERIFY(!called);
    }

    // The answer goes to its context only while that exists.
    void answerNeedsItsContext()
    {
        QWidget parent;
        parent.show();
        auto context = std::make_unique<QObject>();
        bool called = false;
        QuestionBox* box = QuestionBox::ask(&parent, QString(), QStringLiteral("Question?"), QuestionBox::Answer::No,
                                            context.get(), [&called](bool) { called = true; });
        context.reset();
        box->yesButton()->click();
        QVERIFY(!called);
    }

    // A long question wraps inside the card, which grows to hold it.
    void longQuestionWraps()
    {
        QWidget parent;
        parent.show();
        const QString question = QStringLiteral("这是一个很长的问题。").repeated(20);
        QuestionBox* box = QuestionBox::ask(&parent, QStringLiteral("标题"), question, QuestionBox::Answer::No,
                                            &parent, {});
        QLabel* text = box->textLabel();
        QVERIFY(text->wordWrap());
        const QRect inCard(text->mapTo(box->card(), QPoint(0, 0)), text->size());
        QVERIFY(box->card()->rect().contains(inCard));
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        const QRect buttons(box->yesButton()->mapTo(box->card(), QPoint(0, 0)), box->yesButton()->size());
        QVERIFY(box->card()->rect().contains(buttons));
        QVERIFY(buttons.top() > inCard.bottom());
        box->noButton()->click();
    }
};

QTEST_MAIN(TestQuestionBox)
#include "tst_questionbox.moc"

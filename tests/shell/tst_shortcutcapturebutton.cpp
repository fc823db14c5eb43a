/*
 * Drives ShortcutCaptureButton with simulated clicks, keys and focus changes, and checks how it
 * moves between idle and capturing. A click starts capture; a second click, a loss of focus or a
 * finished key press ends it. A signal spy in most of the tests separates changes the user makes,
 * which are announced, from sequences set by code, which are not. The key table holds the cases
 * for single key presses, each starting from Ctrl+A.
 */
#include "i18n/I18n.h"
#include "shell/ShortcutCaptureButton.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

class TestShortcutCaptureButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsIdle()
    {
        ShortcutCaptureButton b;
        QCOMPARE(b.objectName(), QStringLiteral("shortcutCaptureBtn"));
        QCOMPARE(b.text(), I18n::instance()->tr(QStringLiteral("shortcutNotSet")));
        QCOMPARE(b.height(), 36);
        QVERIFY(!b.isCapturing());
        // Attached before the setter runs, so a signal sent by setKeySequence itself would be
        // counted.
        QSignalSpy changed(&b, &ShortcutCaptureButton::keySequenceChanged);
        b.setKeySequence(QKeySequence(QStringLiteral("Ctrl+L")));
        QCOMPARE(b.text(), QKeySequence(QStringLiteral("Ctrl+L")).toString(QKeySequence::NativeText));
        QCOMPARE(changed.size(), 0);
    }

    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("stillCapturing");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<QString>("sequence");
        // In the rows below, "emitted" is the number of signals expected and "sequence" what the
        // button holds afterwards; rows that emit nothing therefore keep Ctrl+A.
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        // A modifier pressed alone is only the start of a combination, so capture goes on and
        // nothing is stored.
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << shift << true << 0 << "Ctrl+A";
        QTest::newRow("control alone") << int(Qt::Key_Control) << ctrl << true << 0 << "Ctrl+A";
        QTest::newRow("alt alone") << int(Qt::Key_Alt) << int(Qt::AltModifier) << true << 0 << "Ctrl+A";
        QTest::newRow("meta alone") << int(Qt::Key_Meta) << int(Qt::MetaModifier) << true << 0 << "Ctrl+A";
        // Escape gives up and keeps the old sequence, while Backspace and Delete end capture by
        // clearing it, which counts as a change.
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << false << 0 << "Ctrl+A";
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << false << 1 << "";
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << false << 1 << "";
        QTest::newRow("full sequence") << int(Qt::Key_K) << (ctrl | shift) << false << 1 << "Ctrl+Shift+K";
        QTest::newRow("plain key") << int(Qt::Key_F5) << 0 << false << 1 << "F5";
        // Entering the sequence already set still emits once; the button does not filter out equal
        // values.
        QTest::newRow("same as before") << int(Qt::Key_A) << ctrl << false << 1 << "Ctrl+A";
    }

    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, stillCapturing);
        QFETCH(int, emitted);
        QFETCH(QString, sequence);
        ShortcutCaptureButton b;
        b.setKeySequence(QKeySequence(QStringLiteral("Ctrl+A")));
        b.show();
        QTest::mouseClick(&b, Qt::LeftButton);
        QVERIFY(b.isCapturing());
        QCOMPARE(b.property("capturing").toBool(), true);
        QCOMPARE(b.text(), I18n::instance()->tr(QStringLiteral("shortcutPressKeys")));

        // Created after the setup and the click, so the count covers the key press alone.
        QSignalSpy changed(&b, &ShortcutCaptureButton::keySequenceChanged);
        QTest::keyClick(&b, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(b.isCapturing(), stillCapturing);
        QCOMPARE(b.property("capturing").toBool(), stillCapturing);
        QCOMPARE(changed.size(), emitted);
        const QKeySequence expected(sequence);
        QCOMPARE(b.keySequence(), expected);
        // Rows without a signal leave the spy empty, and first() needs an entry.
        if (emitted)
            QCOMPARE(changed.first().first().value<QKeySequence>(), expected);
        if (!stillCapturing) {
            QCOMPARE(b.text(), expected.isEmpty() ? I18n::instance()->tr(QStringLiteral("shortcutNotSet"))
                                                  : expected.toString(QKeySequence::NativeText));
        }
    }

    void secondClickLeavesCapture()
    {
        ShortcutCaptureButton b;
        b.show();
        QTest::mouseClick(&b, Qt::LeftButton);
        QVERIFY(b.isCapturing());
        QTest::mouseClick(&b, Qt::LeftButton);
        QVERIFY(!b.isCapturing());
    }

    void focusLossLeavesCapture()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* b = new ShortcutCaptureButton;
        auto* other = new QLineEdit;
        layout->addWidget(b);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
        // A widget has keyboard focus only in the active window, so the focus checks below would
        // be unreliable before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isCapturing());
        QTRY_VERIFY(b->hasFocus());
        QSignalSpy changed(b, &ShortcutCaptureButton::keySequenceChanged);
        // The line edit exists to take the focus; leaving this way must drop the capture without
        // announcing a sequence.
        other->setFocus();
        QTRY_VERIFY(!b->isCapturing());
        QCOMPARE(changed.size(), 0);
    }

    void disabledIgnoresInput()
    {
        ShortcutCaptureButton b;
        b.setEnabled(false);
        b.show();
        QTest::mouseClick(&b, Qt::LeftButton);
        QVERIFY(!b.isCapturing());
        QSignalSpy changed(&b, &ShortcutCaptureButton::keySequenceChanged);
        // The key is sent although no capture began, to show that a disabled button stores nothing
        // by either route.
        QTest::keyClick(&b, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(changed.size(), 0);
        QVERIFY(b.keySequence().isEmpty());
    }
};

QTEST_MAIN(TestShortcutCaptureButton)
#include "tst_shortcutcapturebutton.moc"

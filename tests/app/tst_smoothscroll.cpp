/*
 * Synthetic wheel events go to real Qt widgets, and the tests check the animation that the filter
 * sets up on the scroll bar and where the bar comes to rest. One filter is installed on the
 * application before the first test and serves the whole run, while init() builds a fresh 400-row
 * list for each test. sendWheel() delivers through the application, so the filter sees the event
 * before the widget does. The animation then needs a running event loop, so the tests read its end
 * value first and wait for the bar afterwards.
 */
#include "app/VeskSmoothScrollFilter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Sends one wheel event to the middle of the target and returns after it has been handled, as
// sendEvent is synchronous. Angles are in eighths of a degree, so 120 is one notch of a common
// mouse; a positive y scrolls towards smaller values. A null pixel delta stands for a plain wheel.
void sendWheel(QWidget* target, QPoint angle, QPoint pixel = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(pos, target->mapToGlobal(pos), pixel, angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestSmoothScroll : public QObject
{
    Q_OBJECT

private:
    // Parented to the application, which deletes it; the tests share it and whatever it remembers
    // about bars.
    VeskSmoothScrollFilter* m_filter = nullptr;
    std::unique_ptr<QListWidget> m_list;

    // Dereferences m_list, so it can only be called while a list exists.
    QScrollBar* bar() const { return m_list->verticalScrollBar(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_filter = new VeskSmoothScrollFilter(qApp);
        qApp->installEventFilter(m_filter);
        // Fixes the lines per notch, so that expected distances such as 20 x 3 = 60 do not depend
        // on the desktop's settings.
        QApplication::setWheelScrollLines(3);
    }

    void init()
    {
        // The new list is built before the assignment deletes the old one, so two lists in a row
        // never share an address while both exist.
        m_list = std::make_unique<QListWidget>();
        m_list->resize(200, 200);
        for (int i = 0; i < 400; ++i)
            m_list->addItem(QStringLiteral("row %1").arg(i));
        // In per-item mode the bar would count rows and its maximum would stay below 400; the
        // distances here are pixels.
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
        // Leaves room for the tests that put the bar at 2000, which would otherwise be clamped.
        QVERIFY(bar()->maximum() > 2000);
        bar()->setValue(1000);
    }

    void wheelMovesTarget_data()
    {
        QTest::addColumn<int>("singleStep");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<int>("target");
        QTest::newRow("notch, step 20 x 3 lines") << 20 << QPoint(0, 120) << QPoint() << 1000 - 60;
        // 1 x 3 lines is only 3 pixels, so the least distance of 24 applies.
        QTest::newRow("notch, step 1: at least 24") << 1 << QPoint(0, 120) << QPoint() << 1000 - 24;
        QTest::newRow("notch away from the user") << 20 << QPoint(0, -120) << QPoint() << 1000 + 60;
        // 7 x 3 is 21, below the least distance, so a full notch counts as 24 and half of one
        // moves 12. The minimum belongs to a whole notch; applied after the halving it would give
        // 24.
        QTest::newRow("half notch truncates") << 7 << QPoint(0, 60) << QPoint() << 1000 - 12;
        // The pixel delta wins over the angle: 7 pixels, where the angle alone would give 60.
        QTest::newRow("touchpad pixels, whatever the step") << 20 << QPoint(0, 120) << QPoint(0, 7) << 1000 - 7;
    }

    void wheelMovesTarget()
    {
        QFETCH(int, singleStep);
        QFETCH(QPoint, angle);
        QFETCH(QPoint, pixel);
        QFETCH(int, target);
        bar()->setSingleStep(singleStep);
        sendWheel(m_list->viewport(), angle, pixel);
        // Fetched before the event loop runs again, while the bar still stands at its start and
        // only the animation knows the target.
        QPropertyAnimation* animation = m_filter->animationFor(bar());
        QVERIFY(animation);
        QCOMPARE(animation->endValue().toInt(), target);
        QCOMPARE(animation->duration(), VeskSmoothScrollFilter::kDurationMs);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(bar()->value(), 1000); // animated, not jumped
        // Waiting here spins the event loop, which drives the animation to its end.
        QTRY_COMPARE(bar()->value(), target);
    }

    // The three events arrive with no event loop turn between them, so the bar still reads 1000
    // each time. Counting from the bar's value would end at 940; counting from the pending target
    // goes 940, 880, 820.
    void quickNotchesAddUpFromTheTarget()
    {
        bar()->setSingleStep(20);
        for (int i = 0; i < 3; ++i)
            sendWheel(m_list->viewport(), QPoint(0, 120));
        QCOMPARE(m_filter->animationFor(bar())->endValue().toInt(), 1000 - 3 * 60);
        QTRY_COMPARE(bar()->value(), 1000 - 180);
    }

    // A bar moved by other means makes the pending target stale. The second notch has to count
    // from 2000 and end at 1940, not go on from the old target of 940 to 880. The animation
    // pointer is taken before the second notch and read after it, so the filter must keep using
    // the same object for a bar.
    void targetLeftBehindIsDropped()
    {
        bar()->setSingleStep(20);
        sendWheel(m_list->viewport(), QPoint(0, 120));
        QPropertyAnimation* animation = m_filter->animationFor(bar());
        bar()->setValue(2000);
        sendWheel(m_list->viewport(), QPoint(0, 120));
        QCOMPARE(animation->endValue().toInt(), 2000 - 60);
        QTRY_COMPARE(bar()->value(), 1940);
    }

    void wheelAtTheEndIsSwallowed()
    {
        // Owns everything below: setWidget() takes the holder, and the layout makes the inner list
        // the holder's child.
        QScrollArea outer;
        auto* inner = new QListWidget;
        for (int i = 0; i < 100; ++i)
            inner->addItem(QStringLiteral("row %1").arg(i));
        inner->setFixedSize(150, 150);
        auto* holder = new QWidget;
        // Far taller than the 300 pixel area, which gives the outer bar a range that can hold the
        // value 100.
        holder->setMinimumSize(180, 1200);
        auto* layout = new QVBoxLayout(holder);
        layout->addWidget(inner);
        outer.setWidget(holder);
        outer.resize(200, 300);
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        // Away from 0, so that an upward notch passed on to the outer area would visibly move it.
        outer.verticalScrollBar()->setValue(100);
        inner->verticalScrollBar()->setValue(0);

        sendWheel(inner->viewport(), QPoint(0, 120));
        // Gives an animation started by mistake time to move a bar; compared at once, both values
        // would still look unchanged.
        QTest::qWait(50);
        QCOMPARE(inner->verticalScrollBar()->value(), 0);
        QCOMPARE(outer.verticalScrollBar()->value(), 100); // did not fall through
    }

    void notTaken_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("viewport opted out") << QStringLiteral("viewport");
        QTest::newRow("area opted out") << QStringLiteral("area");
        QTest::newRow("shift with no x delta") << QStringLiteral("shift");
        QTest::newRow("over the scroll bar") << QStringLiteral("bar");
    }

    // Calls the filter directly to see its answer: false lets the event go on to its target. The
    // second check makes sure that a declined event leaves no entry behind. init() has just built
    // the list and no wheel has reached it, so an entry could only come from this call.
    void notTaken()
    {
        QFETCH(QString, setup);
        QWidget* target = m_list->viewport();
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        if (setup == QStringLiteral("viewport"))
            m_list->viewport()->setProperty("veskDisableSmoothScroll", true);
        else if (setup == QStringLiteral("area"))
            m_list->setProperty("veskDisableSmoothScroll", true);
        else if (setup == QStringLiteral("shift"))
            mods = Qt::ShiftModifier;
        else
            target = bar();
        const QPointF pos(5, 5);
        QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        QVERIFY(!m_filter->eventFilter(target, &event));
        QVERIFY(!m_filter->hasEntry(bar()));
    }

    // A slider, spin box or combo box inside a scrolled page takes the wheel
    // only while focused; otherwise the page scrolls under the pointer.
    void controlsTakeTheWheelOnlyWhenFocused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        // Three kinds in two focus states make six rows; the expected receiver of the wheel
        // depends on the focus alone.
        for (const char* kind : {"slider", "spin box", "combo box"}) {
            QTest::addRow("%s, unfocused", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, focused", kind) << QString::fromLatin1(kind) << true;
        }
    }

    void controlsTakeTheWheelOnlyWhenFocused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        QScrollArea page;
        auto* content = new QWidget;
        content->setMinimumSize(300, 2000);
        auto* layout = new QVBoxLayout(content);
        auto* field = new QLineEdit; // where the focus is when the control has none
        layout->addWidget(field);
        QWidget* control = nullptr;
        // Reads the control's number whatever its type. The lambdas hold plain pointers, which
        // stay valid because the page owns the control.
        std::function<int()> value;
        if (kind == QStringLiteral("slider")) {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 100);
            // Mid-range, like the spin box's 50 and the combo box's index 1, so that a wheel step
            // in either direction changes the value.
            slider->setValue(50);
            control = slider;
            value = [slider] { return slider->value(); };
        } else if (kind == QStringLiteral("spin box")) {
            auto* spin = new QSpinBox;
            spin->setRange(0, 100);
            spin->setValue(50);
            control = spin;
            value = [spin] { return spin->value(); };
        } else {
            auto* combo = new QComboBox;
            combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
            combo->setCurrentIndex(1);
            control = combo;
            value = [combo] { return combo->currentIndex(); };
        }
        layout->addWidget(control);
        layout->addStretch(1);
        page.setWidget(content);
        page.resize(320, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The wheel alone never hands such a control the focus.
        QVERIFY((control->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
        page.activateWindow();
        (focused ? control : field)->setFocus();
        // A widget has focus only in the active window, and activation may arrive later through
        // the event loop.
        QTRY_VERIFY(control->hasFocus() == focused);
        const int before = value();

        // Downwards, because the page starts at 0 and could not move up.
        sendWheel(control, QPoint(0, -120));
        if (focused) {
            QVERIFY(value() != before);
            QTest::qWait(50);
            QCOMPARE(page.verticalScrollBar()->value(), 0);
        } else {
            QCOMPARE(value(), before);
            // The scroll area's default step of 20 times 3 lines makes 60.
            QTRY_COMPARE(page.verticalScrollBar()->value(), 60);
        }
    }

    void destroyedBarIsForgotten()
    {
        sendWheel(m_list->viewport(), QPoint(0, 120));
        // After the reset this pointer serves only as a key to look up and is never dereferenced.
        QScrollBar* gone = bar();
        QVERIFY(m_filter->hasEntry(gone));
        m_list.reset();
        QVERIFY(!m_filter->hasEntry(gone));

        // The new bar may be given the freed bar's address, so a leftover entry could be mistaken
        // for its own.
        QListWidget other;
        for (int i = 0; i < 200; ++i)
            other.addItem(QStringLiteral("row %1").arg(i));
        other.resize(200, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        // Away from the top, so that the upward notch has a distance to cover.
        other.verticalScrollBar()->setValue(500);
        sendWheel(other.viewport(), QPoint(0, 120));
        QVERIFY(m_filter->hasEntry(other.verticalScrollBar()));
    }
};

// The widgets need a full QApplication, which this macro creates. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSmoothScroll)
#include "tst_smoothscroll.moc"

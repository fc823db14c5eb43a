#include "app/ThemeManager.h"
#include "player/PlayerProgressSlider.h"
#include "support/PaintRecorder.h"
#include "support/WidgetImage.h"

#include <QImage>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QtTest>

namespace {

void sendMouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(x, widget->height() / 2);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Rows of column `x` that are painted at all.
int paintedRows(const QImage& image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        rows += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return rows;
}

} // namespace

class TestPlayerProgressSlider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    void valueFromX_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("value");
        QTest::newRow("middle of 801 px") << 801 << 0 << 1000 << 400 << 500;
        QTest::newRow("last pixel") << 801 << 0 << 1000 << 800 << 1000;
        QTest::newRow("beyond the right end") << 801 << 0 << 1000 << 5000 << 1000;
        QTest::newRow("left of the start") << 801 << 0 << 1000 << -30 << 0;
        QTest::newRow("rounds half up") << 801 << 0 << 1000 << 1 << 1;
        QTest::newRow("offset range") << 101 << 100 << 200 << 50 << 150;
        QTest::newRow("empty range") << 801 << 7 << 7 << 400 << 7;
        QTest::newRow("inverted range") << 801 << 9 << 3 << 400 << 9;
        QTest::newRow("2 px divides by 1") << 2 << 0 << 1000 << 1 << 1000;
        QTest::newRow("0 px divides by 1") << 0 << 0 << 1000 << 0 << 0;
    }

    void valueFromX()
    {
        QFETCH(int, width);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, x);
        QFETCH(int, value);
        PlayerProgressSlider slider;
        slider.setRange(minimum, maximum); // an inverted range is stored as min..min
        slider.setFixedSize(width, 16);
        QCOMPARE(slider.valueFromX(x), value);
    }

    // A press jumps to the pointer after announcing the drag; the release
    // sets the last value before announcing the end, so the owner reads it.
    void pressMoveReleaseOrder()
    {
        PlayerProgressSlider slider;
        slider.setRange(0, 1000);
        slider.setFixedSize(801, 16);
        QStringList events;
        connect(&slider, &QSlider::sliderPressed, &slider, [&] { events << QStringLiteral("pressed"); });
        connect(&slider, &QSlider::valueChanged, &slider,
                [&](int v) { events << QStringLiteral("value %1").arg(v); });
        connect(&slider, &QSlider::sliderReleased, &slider,
                [&] { events << QStringLiteral("released at %1").arg(slider.value()); });

        sendMouse(&slider, QEvent::MouseButtonPress, 800, Qt::LeftButton);
        QVERIFY(slider.isSliderDown());
        sendMouse(&slider, QEvent::MouseMove, 400, Qt::LeftButton, Qt::NoButton);
        sendMouse(&slider, QEvent::MouseMove, 200, Qt::NoButton, Qt::NoButton); // no button held: ignored
        sendMouse(&slider, QEvent::MouseButtonRelease, 600, Qt::NoButton);
        QVERIFY(!slider.isSliderDown());
        QCOMPARE(events, (QStringList{QStringLiteral("pressed"), QStringLiteral("value 1000"),
                                      QStringLiteral("value 500"), QStringLiteral("value 750"),
                                      QStringLiteral("released at 750")}));
    }

    // The handle shows on press; a release outside the slider hides it, one
    // inside keeps it, and leaving during a drag keeps it.
    void handleFollowsPointer()
    {
        QWidget window;
        window.resize(400, 100);
        auto* slider = new PlayerProgressSlider(&window);
        slider->setRange(0, 1000);
        slider->setGeometry(0, 40, 300, 16);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The real pointer stays away; the events below say where it is.
        QCursor::setPos(window.mapToGlobal(QPoint(-200, -200)));
        QCoreApplication::processEvents();
        QPropertyAnimation* reveal = slider->revealAnimation();

        sendMouse(slider, QEvent::MouseButtonPress, 100, Qt::LeftButton);
        QCOMPARE(reveal->endValue().toDouble(), 1.0);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(slider, &leave);
        QCOMPARE(reveal->endValue().toDouble(), 1.0); // dragging
        QTRY_COMPARE(slider->handleReveal(), 1.0);
        // Released inside: kept.
        sendMouse(slider, QEvent::MouseButtonRelease, 150, Qt::NoButton);
        QCOMPARE(reveal->endValue().toDouble(), 1.0);

        sendMouse(slider, QEvent::MouseButtonPress, 100, Qt::LeftButton);
        const QPointF outside(350, 8);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, slider->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &release);
        QCOMPARE(slider->value(), 1000);
        QCOMPARE(reveal->endValue().toDouble(), 0.0);
        QTRY_COMPARE(slider->handleReveal(), 0.0);
    }

    void revealIsClamped_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("above 1") << 1.7 << 1.0;
        QTest::newRow("negative") << -3.0 << 0.0;
        QTest::newRow("inside") << 0.25 << 0.25;
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }

    void revealIsClamped()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        PlayerProgressSlider slider;
        slider.setHandleReveal(0.5);
        slider.setHandleReveal(given);
        QCOMPARE(slider.handleReveal(), stored);
    }

    // How tall the painting is at the handle's place: the 3 px groove alone,
    // or the handle grown with the reveal (14 px at full reveal).
    void handleSizeFollowsReveal_data()
    {
        QTest::addColumn<double>("reveal");
        QTest::addColumn<int>("minRows");
        QTest::addColumn<int>("maxRows");
        QTest::newRow("hidden") << 0.0 << 3 << 3;
        QTest::newRow("0.001 draws nothing") << 0.001 << 3 << 3;
        QTest::newRow("half") << 0.5 << 7 << 9;
        QTest::newRow("full") << 1.0 << 14 << 16;
    }

    void handleSizeFollowsReveal()
    {
        QFETCH(double, reveal);
        QFETCH(int, minRows);
        QFETCH(int, maxRows);
        PlayerProgressSlider slider;
        slider.setRange(0, 1000);
        slider.setValue(500);
        slider.setFixedSize(200, 16);
        slider.setHandleReveal(reveal);
        const int rows = paintedRows(WidgetImage::render(&slider), 100);
        QVERIFY2(rows >= minRows && rows <= maxRows, qPrintable(QString::number(rows)));
    }

    // Value 1 of 1000 on 500 px would be 0 px of played part: it is drawn 3 px wide.
    void tinyPlayedPartIsThreePixels()
    {
        PlayerProgressSlider slider;
        slider.setRange(0, 1000);
        slider.setFixedSize(500, 16);
        slider.setValue(1);
        const QImage image = WidgetImage::render(&slider);
        const QColor played(64, 197, 241);
        auto isPlayed = [&](int x) {
            const QColor c = QColor::fromRgba(image.pixel(x, 7));
            return qAbs(c.red() - played.red()) < 30 && qAbs(c.blue() - played.blue()) < 30 && c.alpha() > 200;
        };
        QVERIFY(isPlayed(1));
        QVERIFY(!isPlayed(4));
    }

    // The owners set the value on every position report: a value that moves
    // no pixel repaints nothing, one that does repaints only the end of the
    // played part (and the handle where it shows), and what shows then is
    // what a whole repaint would show.
    void aValueRepaintsOnlyWhatItMoves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<double>("reveal");
        QTest::addColumn<int>("left");  // the painted columns lie within left..right
        QTest::addColumn<int>("right"); // none for left > right
        // 400 px for 0..1000: 2.5 values a pixel.
        QTest::newRow("same pixel") << 500 << 501 << 0.0 << 1 << 0;
        QTest::newRow("same pixel, handle shown") << 500 << 502 << 1.0 << 1 << 0;
        QTest::newRow("one pixel on") << 500 << 503 << 0.0 << 195 << 206;
        QTest::newRow("one pixel back") << 503 << 500 << 0.0 << 195 << 206;
        QTest::newRow("one pixel on, handle shown") << 500 << 503 << 1.0 << 190 << 212;
        QTest::newRow("from nothing played") << 0 << 1 << 0.0 << -3 << 9;
    }

    void aValueRepaintsOnlyWhatItMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(double, reveal);
        QFETCH(int, left);
        QFETCH(int, right);
        QWidget window;
        window.resize(440, 40);
        auto* slider = new PlayerProgressSlider(&window);
        slider->setRange(0, 1000);
        slider->setGeometry(20, 12, 400, 16);
        slider->setValue(from);
        slider->setHandleReveal(reveal);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintRecorder paints(&window);
        QVERIFY(paints.flush());
        paints.clear();

        slider->setValue(to);
        QVERIFY(paints.flush());
        const QRegion painted = paints.painted().translated(-slider->pos());
        if (left > right) {
            QVERIFY2(painted.isEmpty(), qPrintable(QStringLiteral("%1 paint events").arg(paints.paintEvents())));
            return;
        }
        QVERIFY(!painted.isEmpty());
        const QRect box = painted.boundingRect();
        QVERIFY2(box.left() >= left && box.right() <= right,
                 qPrintable(QStringLiteral("columns %1..%2").arg(box.left()).arg(box.right())));
        const QImage shown = paints.shown();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown, paints.shownWhenRepaintedWhole());
    }
};

QTEST_MAIN(TestPlayerProgressSlider)
#include "tst_playerprogressslider.moc"

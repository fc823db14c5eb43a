// The right-edge drawer mechanics on a plain widget, with real timers: the
// slides of the two drawers that use it, the places against a resized host,
// the drawer without a host and the painted outline. The states and their
// reversals are driven through the play-queue drawer (pages/library).

#include "shell/RightEdgeDrawer.h"

#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct Host
{
    QWidget window;
    QWidget* panel;
    RightEdgeDrawer* drawer;

    explicit Host(int openMs = 250, int closeMs = 250)
        : panel(new QWidget(&window))
        , drawer(new RightEdgeDrawer(panel, 400, openMs, closeMs))
    {
        window.resize(900, 600);
        panel->hide();
        window.show();
        drawer->syncToHost();
    }
};

} // namespace

class TestRightEdgeDrawer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithItsCurveAndDuration_data()
    {
        QTest::addColumn<int>("openMs");
        QTest::addColumn<int>("closeMs");
        QTest::newRow("queue drawer") << 250 << 250;
        QTest::newRow("notification drawer") << 220 << 200;
    }

    void opensWithItsCurveAndDuration()
    {
        QFETCH(int, openMs);
        QFETCH(int, closeMs);
        Host host(openMs, closeMs);
        QCOMPARE(host.panel->geometry(), QRect(900, 0, 400, 600));

        host.drawer->open();
        QVERIFY(host.drawer->isOpen());
        QVERIFY(host.panel->isVisible());
        QPropertyAnimation* in = host.drawer->slide();
        QVERIFY(in);
        QCOMPARE(in->duration(), openMs);
        QCOMPARE(in->easingCurve().type(), QEasingCurve::OutCubic);
        QCOMPARE(in->startValue().toRect(), QRect(900, 0, 400, 600));
        QCOMPARE(in->endValue().toRect(), QRect(500, 0, 400, 600));
        QTRY_COMPARE(host.panel->geometry(), QRect(500, 0, 400, 600));
        QTRY_VERIFY(!host.drawer->slide());
        QCOMPARE(host.drawer->reveal(), 1.0);

        QSignalSpy closed(host.drawer, &RightEdgeDrawer::closed);
        host.drawer->close();
        QVERIFY(!host.drawer->isOpen());
        QPropertyAnimation* out = host.drawer->slide();
        QVERIFY(out);
        QCOMPARE(out->duration(), closeMs);
        QCOMPARE(out->easingCurve().type(), QEasingCurve::InCubic);
        QVERIFY(host.panel->isVisible()); // closing: still visible
        QVERIFY(closed.wait());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!host.panel->isVisible());
        QCOMPARE(host.panel->geometry(), QRect(900, 0, 400, 600));
        QCOMPARE(host.drawer->reveal(), 0.0);
    }

    void followsTheHostAndWorksWithoutOne()
    {
        Host host;
        host.drawer->open();
        QTRY_VERIFY(!host.drawer->slide());
        host.window.resize(1000, 700);
        host.drawer->syncToHost();
        QCOMPARE(host.panel->geometry(), QRect(600, 0, 400, 700));
        QCOMPARE(host.panel->minimumHeight(), 700);

        QWidget lone;
        RightEdgeDrawer loneDrawer(&lone, 400, 250, 250);
        QSignalSpy closed(&loneDrawer, &RightEdgeDrawer::closed);
        loneDrawer.open();
        QVERIFY(!loneDrawer.isOpen());
        QVERIFY(!lone.isVisible());
        loneDrawer.close();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(loneDrawer.reveal(), 1.0);
    }

    // Rounded left corners, square right edge, along the pixel centres.
    void outline()
    {
        const QPainterPath path = RightEdgeDrawer::outline(QSize(400, 600));
        const QRectF box = path.boundingRect();
        QCOMPARE(box, QRectF(0, 0, 399, 599));
        QVERIFY(path.contains(QPointF(398, 1)));   // square top right
        QVERIFY(path.contains(QPointF(398, 598))); // square bottom right
        QVERIFY(!path.contains(QPointF(1, 1)));    // rounded top left
        QVERIFY(!path.contains(QPointF(1, 598)));  // rounded bottom left
        QVERIFY(path.contains(QPointF(1, 300)));
    }
};

QTEST_MAIN(TestRightEdgeDrawer)
#include "tst_rightedgedrawer.moc"

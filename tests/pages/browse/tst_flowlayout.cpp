/*
 * Checks a wrapping layout by giving it items of known size and comparing positions, reported
 * heights and minimum size with values worked out by hand. Items run left to right and move to a
 * new row when the next one would pass the right edge; the gap is 16 unless the constructor is
 * given another. Most tests use bare spacer items, which need no window, and the last one puts
 * real widgets in a host to check that the host passes the layout's height on.
 */
#include "pages/browse/FlowLayout.h"

#include <QSpacerItem>
#include <QtTest>

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Items of the given sizes placed in a rectangle of `width` from (0, 0):
    // where each lands, the height reported for that width, and the
    // layout's minimum size.
    void placement_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("minimum");

        // With the gap of 16, columns start 180 + 16 = 196 apart and rows 236 + 16 = 252 apart, so
        // two rows are 252 + 236 = 488 high. No gap is added after the last row.
        const QSize card(180, 236);
        // An empty layout has height 0, and its minimum is the invalid default QSize, not 0 by 0.
        QTest::newRow("no items") << QList<QSize>{} << 600 << QList<QPoint>{} << 0 << QSize(-1, -1);
        QTest::newRow("five cards in 600")
            << QList<QSize>(5, card) << 600
            << QList<QPoint>{{0, 0}, {196, 0}, {392, 0}, {0, 252}, {196, 252}} << 488 << card;
        // 392 + 180 = 572 still fits a 572-wide row; one pixel less does not.
        QTest::newRow("exact fit") << QList<QSize>(3, card) << 572
                                   << QList<QPoint>{{0, 0}, {196, 0}, {392, 0}} << 236 << card;
        QTest::newRow("one pixel short") << QList<QSize>(3, card) << 571
                                         << QList<QPoint>{{0, 0}, {196, 0}, {0, 252}} << 488 << card;
        // 700 can't fit into 600, so the item takes a row of its own at 50 + 16 = 66 and keeps its
        // full width. The next row starts at 66 + 60 + 16 = 142, and 142 + 40 gives 182.
        QTest::newRow("over-wide item alone on its row")
            << QList<QSize>{{100, 50}, {700, 60}, {100, 40}} << 600
            << QList<QPoint>{{0, 0}, {0, 66}, {0, 142}} << 182 << QSize(700, 60);
        // Breaking before the first item would leave an empty row on top, so it stays at y = 0
        // although it is too wide.
        QTest::newRow("over-wide first item is not preceded by a break")
            << QList<QSize>{{700, 60}, {100, 40}} << 600 << QList<QPoint>{{0, 0}, {0, 76}} << 116 << QSize(700, 60);
        QTest::newRow("narrower than any item: one per row")
            << QList<QSize>{{50, 30}, {40, 20}} << 10 << QList<QPoint>{{0, 0}, {0, 46}} << 66 << QSize(50, 30);
        // The second row starts below the 90-high item, at 90 + 16 = 106, and not below the first
        // item, which is just 20 high.
        QTest::newRow("row height is the tallest item")
            << QList<QSize>{{100, 20}, {100, 90}, {100, 30}} << 250
            << QList<QPoint>{{0, 0}, {116, 0}, {0, 106}} << 136 << QSize(100, 90);
    }

    void placement()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, width);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QFETCH(QSize, minimum);

        FlowLayout layout;
        // A QSpacerItem reports itself as empty, so these cases also require that the layout
        // places such items instead of skipping them.
        for (const QSize& s : sizes)
            layout.addItem(new QSpacerItem(s.width(), s.height()));
        QVERIFY(layout.hasHeightForWidth());
        QCOMPARE(layout.expandingDirections(), Qt::Orientations());
        // Asked before setGeometry, so the height has to be computed from the width alone and not
        // read from an earlier placement.
        QCOMPARE(layout.heightForWidth(width), height);
        QCOMPARE(layout.minimumSize(), minimum);
        // The hint equals the minimum, the size of the largest item, and does not depend on the
        // width.
        QCOMPARE(layout.sizeHint(), minimum);

        layout.setGeometry(QRect(0, 0, width, height));
        QCOMPARE(layout.count(), int(sizes.size()));
        for (int i = 0; i < sizes.size(); ++i)
            QCOMPARE(layout.itemAt(i)->geometry(), QRect(positions.at(i), sizes.at(i)));
    }

    // The rectangle's own origin is kept: rows start at its left edge.
    void placementHonoursTheOrigin()
    {
        FlowLayout layout;
        for (int i = 0; i < 3; ++i)
            layout.addItem(new QSpacerItem(180, 236));
        // The right edge is 24 + 400 = 424. The second item ends at 220 + 180 = 400 and fits; a
        // third would start at 416 and end at 596, so it wraps to y = 12 + 252 = 264.
        layout.setGeometry(QRect(24, 12, 400, 600));
        QCOMPARE(layout.itemAt(0)->geometry().topLeft(), QPoint(24, 12));
        QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(220, 12));
        QCOMPARE(layout.itemAt(2)->geometry().topLeft(), QPoint(24, 264));
    }

    // A gap of its own between items and between rows.
    void ownSpacing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QPoint>("third");
        QTest::addColumn<int>("height");
        // Three items and two gaps take 3 * 100 + 2 * 10 = 320. At 319 the third wraps to y = 40 +
        // 10 = 50, and the height becomes 50 + 40 = 90.
        QTest::newRow("one row") << 320 << QPoint(220, 0) << 40;
        QTest::newRow("one pixel short") << 319 << QPoint(0, 50) << 90;
    }
    void ownSpacing()
    {
        QFETCH(int, width);
        QFETCH(QPoint, third);
        QFETCH(int, height);
        FlowLayout layout(nullptr, 10);
        for (int i = 0; i < 3; ++i)
            layout.addItem(new QSpacerItem(100, 40));
        QCOMPARE(layout.heightForWidth(width), height);
        layout.setGeometry(QRect(0, 0, width, height));
        QCOMPARE(layout.itemAt(1)->geometry().topLeft(), QPoint(110, 0));
        QCOMPARE(layout.itemAt(2)->geometry().topLeft(), third);
    }

    void itemsByIndex()
    {
        FlowLayout layout;
        auto* first = new QSpacerItem(10, 10);
        auto* second = new QSpacerItem(20, 20);
        layout.addItem(first);
        layout.addItem(second);
        // Indexes outside 0 to count - 1 give null and don't fail; QLayout relies on this, since
        // its own loops call itemAt until it returns null.
        QCOMPARE(layout.itemAt(-1), nullptr);
        QCOMPARE(layout.itemAt(2), nullptr);
        QCOMPARE(layout.takeAt(2), nullptr);
        QCOMPARE(layout.takeAt(0), first);
        // takeAt hands the item back to the caller, so it must be deleted here; the remaining item
        // moves down to index 0.
        delete first;
        QCOMPARE(layout.count(), 1);
        QCOMPARE(layout.itemAt(0), second);
    }

    // A widget in the flow: its height follows its width, as a scroll area
    // around it needs.
    void widgetHeightFollowsWidth()
    {
        QWidget host;
        auto* layout = new FlowLayout(&host);
        // The margins have to be zero for the heights below to match, as a style's default margins
        // would take width from the rows.
        QCOMPARE(layout->contentsMargins(), QMargins());
        for (int i = 0; i < 5; ++i) {
            auto* w = new QWidget;
            w->setFixedSize(180, 236);
            // addWidget makes the host the widget's parent, so the host frees the widgets and the
            // layout.
            layout->addWidget(w);
        }
        QVERIFY(host.hasHeightForWidth());
        QCOMPARE(host.heightForWidth(600), 488);
        // Five cards need 5 * 180 + 4 * 16 = 964, which fits into 1000 as a single row; at 600
        // they take two.
        QCOMPARE(host.heightForWidth(1000), 236);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"

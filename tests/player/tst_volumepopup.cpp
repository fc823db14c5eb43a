#include "player/VolumePopup.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {

VolumePopup::Params quickParams()
{
    VolumePopup::Params params;
    params.fadeInMs = 20;
    params.fadeOutMs = 20;
    params.hideDelayMs = 60;
    params.panelName = QStringLiteral("testPanel");
    return params;
}

// A window with a strip at its foot holding a wrapped volume button at `x`.
struct Host
{
    QWidget window;
    QWidget* strip;
    QWidget* wrapper;
    QPushButton* button;
    QPushButton* elsewhere;

    explicit Host(int x, int windowWidth = 600)
    {
        window.resize(windowWidth, 400);
        window.move(40, 40);
        strip = new QWidget(&window);
        strip->setGeometry(0, 308, windowWidth, 92);
        wrapper = new QWidget(strip);
        wrapper->setGeometry(x, 27, 38, 38);
        auto* layout = new QHBoxLayout(wrapper);
        layout->setContentsMargins(0, 0, 0, 0);
        button = new QPushButton(wrapper);
        button->setFixedSize(38, 38);
        layout->addWidget(button);
        elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
        elsewhere->setGeometry(200, 20, 100, 30);
        window.show();
    }
};

void enter(QWidget* widget)
{
    const QPointF local(2, 2);
    QEnterEvent event(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestVolumePopup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The panel floats in the window (not the strip, which would clip it) and
    // rests above the button, kept 8 px inside both window edges.
    void restsAboveTheButtonInsideTheWindow_data()
    {
        QTest::addColumn<int>("buttonX");
        QTest::addColumn<int>("panelX");
        QTest::newRow("left edge") << 0 << 8;
        QTest::newRow("middle") << 300 << 299;
        QTest::newRow("right edge") << 562 << 600 - 40 - 8;
    }

    void restsAboveTheButtonInsideTheWindow()
    {
        QFETCH(int, buttonX);
        QFETCH(int, panelX);
        Host host(buttonX);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup popup(host.button, host.wrapper, quickParams());
        QCOMPARE(popup.panel()->parentWidget(), &host.window);

        enter(host.wrapper);
        QVERIFY(popup.isShown());
        const QPoint buttonTop = host.button->mapTo(&host.window, QPoint(0, 0));
        // It starts overlapping the button's top by 2 px and rises 10 px.
        QCOMPARE(popup.panel()->pos(), QPoint(panelX, buttonTop.y() - 160 + 2));
        QTRY_COMPARE(popup.panel()->pos(), QPoint(panelX, buttonTop.y() - 160 - 8));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(popup.panel()->graphicsEffect());
        QTRY_COMPARE(effect->opacity(), 1.0);
    }

    // A press outside button and panel fades the panel out; the application
    // filter is in only while the panel shows.
    void clickOutsideHidesAndDropsTheFilter()
    {
        Host host(300);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup popup(host.button, host.wrapper, quickParams());
        QVERIFY(!popup.applicationFilterInstalled());

        enter(host.wrapper);
        QVERIFY(popup.applicationFilterInstalled());
        QTest::mouseClick(popup.slider(), Qt::LeftButton); // inside the panel: stays
        QVERIFY(popup.isShown());
        QVERIFY(!popup.isHiding());

        QTest::mouseClick(host.elsewhere, Qt::LeftButton);
        QVERIFY(popup.isHiding());
        QTRY_VERIFY(!popup.isShown());
        QVERIFY(!popup.applicationFilterInstalled());

        // Shown again, then the pop-up goes while shown: the filter goes with it.
        auto* again = new VolumePopup(host.button, host.wrapper, quickParams());
        QPointer<QWidget> panel = again->panel();
        enter(host.wrapper);
        QVERIFY(again->applicationFilterInstalled());
        delete again;
        QVERIFY(panel.isNull());
        QTest::mouseClick(host.elsewhere, Qt::LeftButton); // nothing left to reach a dead filter
    }

    // A click on the slider's groove jumps to the click, as on the progress
    // bar, rather than a page step towards it.
    void aClickJumpsToWhereItLands_data()
    {
        QTest::addColumn<double>("fraction"); // of the slider's height, from its top
        QTest::addColumn<int>("expected");
        QTest::newRow("near the top") << 0.1 << 90;
        QTest::newRow("middle") << 0.5 << 50;
        QTest::newRow("near the bottom") << 0.9 << 10;
    }
    void aClickJumpsToWhereItLands()
    {
        QFETCH(double, fraction);
        QFETCH(int, expected);
        Host host(300);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup popup(host.button, host.wrapper, quickParams());
        enter(host.wrapper);
        QSlider* slider = popup.slider();
        popup.showPercent(expected > 50 ? 10 : 90); // far from where the click lands
        QTRY_VERIFY(slider->height() > 40);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, int(slider->height() * fraction)));
        QVERIFY2(qAbs(slider->value() - expected) <= 8, qPrintable(QString::number(slider->value())));
    }

    // Leaving for somewhere outside starts the hide timer; coming back to the
    // panel stops it; entering the wrapper while it fades out shows it again.
    void hideTimerAndReentry()
    {
        Host host(300);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup::Params params = quickParams();
        params.fadeOutMs = 2000; // long enough to catch it fading
        VolumePopup popup(host.button, host.wrapper, params);
        enter(host.wrapper);
        QTRY_COMPARE(popup.panel()->pos().y(), host.button->mapTo(&host.window, QPoint()).y() - 168);

        QCursor::setPos(host.elsewhere->mapToGlobal(QPoint(5, 5)));
        leave(host.wrapper);
        QVERIFY(popup.hideTimer()->isActive());
        QCursor::setPos(popup.panel()->mapToGlobal(QPoint(5, 5)));
        enter(popup.panel());
        QVERIFY(!popup.hideTimer()->isActive());
        leave(popup.panel()); // the pointer is still over the panel
        QVERIFY(!popup.hideTimer()->isActive());

        QCursor::setPos(host.elsewhere->mapToGlobal(QPoint(5, 5)));
        leave(popup.panel());
        QVERIFY(popup.hideTimer()->isActive());
        QTRY_VERIFY(popup.isHiding());
        enter(host.wrapper);
        QVERIFY(!popup.isHiding());
        QVERIFY(popup.isShown());
        QVERIFY(popup.applicationFilterInstalled());
    }

    // The percentage reads whole in the font the window's sheet gives it:
    // the label holds "100%" inside the panel, which keeps its own width as
    // long as that leaves room for it. The bar's panel and the page's.
    void percentReadsWhole_data()
    {
        QTest::addColumn<QSize>("panelSize");
        QTest::addColumn<int>("sideMargin");
        QTest::addColumn<int>("fontPx");
        QTest::newRow("bar, 11 px") << QSize(40, 160) << 8 << 11;
        QTest::newRow("bar, 14 px") << QSize(40, 160) << 8 << 14;
        QTest::newRow("page, 14 px") << QSize(44, 168) << 10 << 14;
        QTest::newRow("page, 24 px") << QSize(44, 168) << 10 << 24;
    }

    void percentReadsWhole()
    {
        QFETCH(QSize, panelSize);
        QFETCH(int, sideMargin);
        QFETCH(int, fontPx);
        Host host(300);
        host.window.setStyleSheet(QStringLiteral("QLabel#testLabel { font-size: %1px; }").arg(fontPx));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        VolumePopup::Params params = quickParams();
        params.panelSize = panelSize;
        params.margins = QMargins(sideMargin, 12, sideMargin, 12);
        params.labelName = QStringLiteral("testLabel");
        VolumePopup popup(host.button, host.wrapper, params);
        enter(host.wrapper);
        QVERIFY(popup.isShown());
        QWidget* panel = popup.panel();
        QLabel* label = popup.label();
        QCOMPARE(label->font().pixelSize(), fontPx);
        const QFontMetrics metrics(label->font());
        QCOMPARE(panel->height(), panelSize.height());
        if (metrics.horizontalAdvance(QStringLiteral("100%")) + 2 <= panelSize.width())
            QCOMPARE(panel->width(), panelSize.width());
        for (int percent : {0, 8, 80, 100}) {
            popup.showPercent(percent);
            QCoreApplication::processEvents();
            const QString text = QStringLiteral("%1%").arg(percent);
            QVERIFY(panel->rect().contains(label->geometry()));
            QVERIFY2(label->contentsRect().width() >= metrics.horizontalAdvance(text),
                     qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(label->contentsRect().width())));
        }
        // The slider stays centred in the panel.
        QVERIFY(qAbs(popup.slider()->geometry().center().x() - panel->width() / 2) <= 1);
    }

    void percentIsShownWithoutSignals_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("value");
        QTest::newRow("inside") << 25 << 25;
        QTest::newRow("above") << 140 << 100;
        QTest::newRow("below") << -4 << 0;
    }

    void percentIsShownWithoutSignals()
    {
        QFETCH(int, percent);
        QFETCH(int, value);
        QWidget window;
        auto* button = new QPushButton(&window);
        VolumePopup popup(button, button, quickParams());
        QSignalSpy changes(popup.slider(), &QSlider::valueChanged);
        popup.showPercent(percent);
        QCOMPARE(popup.slider()->value(), value);
        QCOMPARE(popup.label()->text(), QStringLiteral("%1%").arg(value));
        QCOMPARE(changes.count(), 0);
    }
};

QTEST_MAIN(TestVolumePopup)
#include "tst_volumepopup.moc"

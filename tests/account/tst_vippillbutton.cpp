#include "account/VipPillButton.h"
#include "support/WidgetImage.h"

#include <QGraphicsDropShadowEffect>
#include <QPropertyAnimation>
#include <QtTest>

class TestVipPillButton : public QObject
{
    Q_OBJECT

private:
    // The pill's own paint at its centre line, away from the text.
    static QColor body(VipPillButton* pill)
    {
        pill->glow()->setEnabled(false);
        const QImage image = WidgetImage::render(pill);
        pill->glow()->setEnabled(true);
        return image.pixelColor(6, image.height() / 2);
    }

private Q_SLOTS:
    void looksAndGlow()
    {
        QWidget window;
        auto* pill = new VipPillButton(&window);
        pill->move(10, 10);
        window.resize(120, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(pill->text(), QStringLiteral("VIP"));
        QCOMPARE(pill->height(), 28);
        QVERIFY(!pill->isVipActive());
        QCOMPARE(pill->glowAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(pill->glow()->color().alpha(), 0);
        const QColor grey = body(pill);
        QVERIFY2(qAbs(grey.red() - grey.blue()) < 20, qPrintable(grey.name()));

        pill->setVipActive(true);
        QCOMPARE(pill->glowAnimation()->state(), QAbstractAnimation::Running);
        QCOMPARE(pill->glow()->color(), QColor(255, 193, 7, 140));
        QCOMPARE(pill->glow()->offset(), QPointF(0, 2));
        const QColor gold = body(pill);
        QVERIFY2(gold.red() > 200 && gold.blue() < 160, qPrintable(gold.name()));
        // The glow grows from 10 towards 18 and is not restarted by a repeat.
        QTRY_VERIFY(pill->glow()->blurRadius() > 10.5);
        const int elapsed = pill->glowAnimation()->currentTime();
        pill->setVipActive(true);
        QVERIFY(pill->glowAnimation()->currentTime() >= elapsed);
        QVERIFY(pill->glow()->blurRadius() >= 10.0 && pill->glow()->blurRadius() <= 18.0);

        pill->setVipActive(false);
        QCOMPARE(pill->glowAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(pill->glow()->blurRadius(), 0.0);
        QCOMPARE(pill->glow()->color().alpha(), 0);
        QCOMPARE(body(pill), grey);
    }
};

QTEST_MAIN(TestVipPillButton)
#include "tst_vippillbutton.moc"

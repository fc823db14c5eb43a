#include "account/VipQrCode.h"
#include "support/QrReader.h"

#include <QImage>
#include <QtTest>

namespace {

const QColor kDark(26, 26, 26);

// The symbol's side in modules, from the picture: the finder pattern in the
// top left corner is 7 modules wide and starts after the 2-module quiet zone.
int modulesOf(const QImage& image, int scale)
{
    return image.width() / scale - 4;
}

} // namespace

class TestVipQrCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The picture reads back as the trimmed text.
    void readsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii link") << QStringLiteral("https://pay.example.org/order?id=42&sign=a%2Fb")
                                    << QStringLiteral("https://pay.example.org/order?id=42&sign=a%2Fb");
        QTest::newRow("chinese") << QStringLiteral("支付宝付款：会员十二个月") << QStringLiteral("支付宝付款：会员十二个月");
        QTest::newRow("blanks around") << QStringLiteral("  \t weixin://wxpay/bizpayurl?pr=abc123 \n ")
                                       << QStringLiteral("weixin://wxpay/bizpayurl?pr=abc123");
    }
    void readsBack()
    {
        if (QrReader::zbarimg().isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QPixmap pixmap = VipQrCode::pixmapFromText(text, 220);
        QVERIFY(!pixmap.isNull());
        QVERIFY(pixmap.width() <= 220 && pixmap.height() == pixmap.width());
        QCOMPARE(QrReader::decode(pixmap.toImage()), expected.toUtf8());
        // Blanks around the text change nothing in the picture.
        QCOMPARE(pixmap.toImage(), VipQrCode::pixmapFromText(expected, 220).toImage());
    }

    // Sizes, scale, quiet zone and colours.
    void geometry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("side"); // 0: null picture
        QTest::addColumn<int>("modules");
        QTest::newRow("below 32") << QStringLiteral("HELLO") << 31 << 0 << 0;
        QTest::newRow("32, 21 modules") << QStringLiteral("HELLO") << 32 << 25 << 21;
        QTest::newRow("220, 21 modules") << QStringLiteral("HELLO") << 220 << 200 << 21;
        QTest::newRow("220, 25 modules") << QStringLiteral("https://pay.example/abc") << 220 << 203 << 25;
        QTest::newRow("blank") << QStringLiteral(" \t\n ") << 220 << 0 << 0;
        QTest::newRow("empty") << QString() << 220 << 0 << 0;
        // Too long for medium (2331 bytes at most), fits low (2953).
        QTest::newRow("low only") << QString(2600, QLatin1Char('x')) << 220 << 173 << 169;
        QTest::newRow("too long for any") << QString(3000, QLatin1Char('x')) << 220 << 0 << 0;
    }
    void geometry()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(int, side);
        QFETCH(int, modules);
        const QPixmap pixmap = VipQrCode::pixmapFromText(text, size);
        if (side == 0) {
            QVERIFY(pixmap.isNull());
            return;
        }
        QCOMPARE(pixmap.size(), QSize(side, side));
        const QImage image = pixmap.toImage();
        const int scale = side / (modules + 4);
        QCOMPARE(modulesOf(image, scale), modules);
        // Module (0, 0) is the dark corner of a finder pattern; the quiet zone
        // before it is white.
        const int first = 2 * scale;
        QCOMPARE(image.pixelColor(first, first), kDark);
        QCOMPARE(image.pixelColor(first + scale - 1, first + scale - 1), kDark);
        QCOMPARE(image.pixelColor(first - 1, first - 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
        QCOMPARE(image.pixelColor(side - 1, side - 1), QColor(Qt::white));
        // Only the two colours appear.
        for (int y = 0; y < side; y += qMax(1, scale / 2)) {
            for (int x = 0; x < side; x += qMax(1, scale / 2)) {
                const QColor c = image.pixelColor(x, y);
                QVERIFY2(c == kDark || c == QColor(Qt::white), qPrintable(c.name()));
            }
        }
    }
};

QTEST_MAIN(TestVipQrCode)
#include "tst_vipqrcode.moc"

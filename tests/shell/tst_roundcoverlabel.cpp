#include "shell/RoundCoverLabel.h"

#include <QPainter>
#include <QtTest>

namespace {

// Red up to column 80, green to 220, blue beyond: tells a cropped cover from a
// stretched one.
QPixmap bands(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::green);
    QPainter painter(&p);
    painter.fillRect(0, 0, w * 80 / 300, h, Qt::red);
    painter.fillRect(w * 220 / 300, 0, w - w * 220 / 300, h, Qt::blue);
    return p;
}

QColor at(const QImage& img, int x, int y)
{
    const QColor c = img.pixelColor(x, y);
    return c;
}

} // namespace

class TestRoundCoverLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A 300 x 200 picture covers the 119 x 119 drawing rectangle as 178 x 119,
    // centred (not stretched), clipped to the rounded shape.
    void coversCentredAndRounded()
    {
        RoundCoverLabel label(12);
        label.resize(120, 120);
        label.setPixmap(bands(300, 200));
        const QImage shot = label.grab().toImage();
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(shot.pixelColor(119, 119).alpha(), 0);
        QCOMPARE(at(shot, 5, 60), QColor(Qt::red));
        QCOMPARE(at(shot, 25, 60), QColor(Qt::green)); // stretched, this would still be red
        QCOMPARE(at(shot, 60, 60), QColor(Qt::green));
        QCOMPARE(at(shot, 94, 60), QColor(Qt::green)); // stretched, this would be blue
        QCOMPARE(at(shot, 114, 60), QColor(Qt::blue));
    }

    void withoutPictureShowsTheWindowColour()
    {
        RoundCoverLabel label(20);
        QPalette pal = label.palette();
        pal.setColor(QPalette::Window, QColor(10, 200, 30));
        label.setPalette(pal);
        label.resize(80, 80);
        const QImage shot = label.grab().toImage();
        QCOMPARE(at(shot, 40, 40), QColor(10, 200, 30));
        QCOMPARE(shot.pixelColor(1, 1).alpha(), 0);
    }

    // A very long picture shows its middle without scaling it to an enormous size.
    void extremeAspectStaysBounded()
    {
        RoundCoverLabel label(8);
        label.resize(120, 120);
        QPixmap strip(6000, 1);
        strip.fill(Qt::red);
        {
            QPainter p(&strip);
            p.fillRect(2900, 0, 200, 1, Qt::blue);
        }
        label.setPixmap(strip);
        const QImage shot = label.grab().toImage();
        QCOMPARE(at(shot, 60, 60), QColor(Qt::blue));
    }

    // A picture prepared at the label's size is drawn pixel for pixel: a one
    // pixel line stays sharp and in place (scaled to the 49 px drawing
    // rectangle it would blur and move).
    void pictureOfTheLabelSizeIsNotScaled()
    {
        RoundCoverLabel label(8);
        label.resize(50, 50);
        QPixmap picture(50, 50);
        picture.fill(Qt::green);
        {
            QPainter p(&picture);
            p.fillRect(30, 0, 1, 50, Qt::red);
        }
        label.setPixmap(picture);
        const QImage shot = label.grab().toImage();
        QCOMPARE(at(shot, 30, 25), QColor(Qt::red));
        QCOMPARE(at(shot, 29, 25), QColor(Qt::green));
        QCOMPARE(at(shot, 31, 25), QColor(Qt::green));
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(TestRoundCoverLabel)
#include "tst_roundcoverlabel.moc"

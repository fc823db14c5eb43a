#include "service/CappedPicture.h"
#include "support/TestPictures.h"

#include <QImage>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

class TestCappedPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodesAtTheShownSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("decoded");
        const QByteArray wide = TestPictures::png(400, 200, Qt::red);
        QTest::newRow("fits inside") << wide << QSize(28, 28) << int(Qt::KeepAspectRatio) << QSize(28, 14);
        QTest::newRow("covers") << wide << QSize(72, 72) << int(Qt::KeepAspectRatioByExpanding) << QSize(144, 72);
        QTest::newRow("stretched") << wide << QSize(34, 34) << int(Qt::IgnoreAspectRatio) << QSize(34, 34);
        QTest::newRow("never enlarged") << TestPictures::png(10, 10, Qt::red) << QSize(220, 220)
                                        << int(Qt::KeepAspectRatio) << QSize(10, 10);
        QTest::newRow("not a picture") << QByteArray("<html>no</html>") << QSize(28, 28) << int(Qt::KeepAspectRatio)
                                       << QSize();
        QTest::newRow("empty") << QByteArray() << QSize(28, 28) << int(Qt::KeepAspectRatio) << QSize();
        // Small as a body, but a PNG is decoded whole before it is scaled.
        QTest::newRow("too many pixels to hold") << TestPictures::png(4200, 4200, Qt::red) << QSize(28, 28)
                                                 << int(Qt::KeepAspectRatio) << QSize();
    }

    void decodesAtTheShownSize()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, shown);
        QFETCH(int, mode);
        QFETCH(QSize, decoded);
        const QImage image = CappedPicture::decode(bytes, shown, Qt::AspectRatioMode(mode));
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    // A picture far larger than it is shown is never held whole.
    void largePictureIsNeverHeldWhole()
    {
        const QByteArray jpeg = TestPictures::largeJpeg(Qt::blue);
        const TestPictures::DecodeLimit limit;
        QVERIFY(QImage::fromData(jpeg).isNull()); // held whole, it is refused
        const QImage image = CappedPicture::decode(jpeg, QSize(220, 220), Qt::KeepAspectRatio);
        QCOMPARE(image.size(), QSize(220, 220));
        QVERIFY(qAbs(image.pixelColor(110, 110).blue() - 255) < 8);
    }

    // A small picture is handed over at once; a large one from a worker, on
    // the context's thread, and not at all once the context is gone.
    void largePicturesAreDecodedOffTheCallingThread()
    {
        QObject context;
        QImage small;
        CappedPicture::decodeThen(TestPictures::png(64, 64, Qt::red), QSize(28, 28), Qt::KeepAspectRatio, &context,
                                  [&small](const QImage& image) { small = image; });
        QCOMPARE(small.size(), QSize(28, 28));

        const QByteArray large = TestPictures::png(1200, 1200, Qt::red);
        QVERIFY(CappedPicture::isLarge(large));
        QImage got;
        QThread* deliveredOn = nullptr;
        CappedPicture::decodeThen(large, QSize(28, 28), Qt::KeepAspectRatio, &context, [&](const QImage& image) {
            got = image;
            deliveredOn = QThread::currentThread();
        });
        QVERIFY(got.isNull());
        QTRY_COMPARE(got.size(), QSize(28, 28));
        QCOMPARE(deliveredOn, QThread::currentThread());

        bool called = false;
        auto gone = std::make_unique<QObject>();
        CappedPicture::decodeThen(large, QSize(28, 28), Qt::KeepAspectRatio, gone.get(),
                                  [&called](const QImage&) { called = true; });
        gone.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestCappedPicture)
#include "tst_cappedpicture.moc"

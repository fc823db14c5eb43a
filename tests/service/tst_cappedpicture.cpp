/*
 * Feeds tiny forged pictures, ordinary ones and oversized ones to the code that decodes pictures
 * from outside, and checks both the result and how much memory was asked for on the way. The
 * forged rows go through one helper that drives each reader as the program would: over a fake HTTP
 * service, from a buffer, through a player page, or by a direct call. The remaining tests call the
 * decoder itself, for its output size, its memory use and the thread that receives its answer. The
 * fake service must be listening before any test runs.
 */
#include "app/ApiBase.h"
#include "library/CoverCache.h"
#include "player/PlayerPage.h"
#include "player/PlayerPageTogether.h"
#include "service/CappedPicture.h"
#include "support/FakeMusicService.h"
#include "support/TestPictures.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {

enum Reader { Cover, CoverFile, RoomAvatar, Picture, WholePicture };

// Whether the cover cache said it could not decode a cover.
std::atomic<bool> g_coverRefused{false};
QtMessageHandler g_nextHandler = nullptr;
// The handler stays installed only while a cover is being fetched and passes each line on, so the
// test log loses nothing. The flag is atomic because Qt runs a message handler on whichever thread
// logs.
void watchCoverLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A refused cover is recognised by this log text. If the wording changes, the refused rows
    // still end as "not shown", but only after the full five-second wait.
    if (message.contains(QLatin1String("[CoverCache] failed to decode cover")))
        g_coverRefused = true;
    if (g_nextHandler)
        g_nextHandler(type, context, message);
}

} // namespace

class TestCappedPicture : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;

    // Hands `bytes` to one of the program's readers of outside pictures as it
    // meets them; true when that reader showed (or would show) a picture.
    bool readThrough(Reader reader, const QByteArray& bytes)
    {
        switch (reader) {
        case Cover: {
            m_service.on("GET", QStringLiteral("/api/music/cover/77"), FakeResponse::bytes(bytes, "image/png"));
            CoverCache covers;
            // Rows reuse id 77, so a cover kept from an earlier row must not answer for this one.
            covers.clear();
            QSignalSpy loaded(&covers, &CoverCache::coverLoaded);
            // The flag is cleared and the handler installed before the fetch, so a line from an
            // earlier row cannot end the wait and an early refusal is not missed.
            g_coverRefused = false;
            g_nextHandler = qInstallMessageHandler(watchCoverLines);
            covers.fetchCover(QStringLiteral("77"), m_service.baseUrl().toString() + QStringLiteral("/api/music/cover/77"));
            // Ends on either outcome; a timeout leaves the spy empty and counts as not shown.
            QTest::qWaitFor([&] { return !loaded.isEmpty() || g_coverRefused; }, 5000);
            qInstallMessageHandler(g_nextHandler);
            return !loaded.isEmpty();
        }
        case CoverFile: {
            // QBuffer works on a non-const array that has to outlive it, hence a copy declared
            // before the buffer.
            QByteArray copy = bytes;
            QBuffer file(&copy);
            file.open(QIODevice::ReadOnly);
            return !CoverCache::decodeImage(&file).isNull();
        }
        case RoomAvatar: {
            m_service.on("GET", QStringLiteral("/api/user/avatar/:id"), FakeResponse::bytes(bytes, "image/png"));
            QWidget window;
            window.resize(1280, 800);
            // The window owns the page and deletes it when this case ends.
            auto* page = new PlayerPage(nullptr, nullptr, &window);
            page->setGeometry(window.rect());
            page->setTogetherState(true,
                                   {QVariantMap{{QStringLiteral("userId"), 9},
                                                {QStringLiteral("online"), true},
                                                {QStringLiteral("nickname"), QStringLiteral("Nine")}}},
                                   true);
            // No reply objects left under the page means the avatar download is over. A timeout
            // returns true, which fails the rows that expect a refusal.
            if (!QTest::qWaitFor([&] { return page->together()->findChildren<QNetworkReply*>().isEmpty(); }, 5000))
                return true;
            // A large picture is decoded on a worker; its answer comes back here.
            QThreadPool::globalInstance()->waitForDone();
            // The wait above only ends the decoding; the worker's answer is still queued for this
            // thread and must be delivered before the cache is asked.
            QCoreApplication::sendPostedEvents();
            return page->together()->hasCachedAvatar(9);
        }
        case Picture:
            return !CappedPicture::decode(bytes, QSize(220, 220), Qt::KeepAspectRatio).isNull();
        case WholePicture:
            return !CappedPicture::decodeWhole(bytes, 4096).isNull();
        }
        // Reached only by a value outside the enum; true makes a row that expects a refusal fail.
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    // A file of a few hundred bytes that declares 20,000 x 20,000 pixels, in
    // its header or (an icon) behind a header that says 256 x 256, reaches
    // every reader of outside pictures: each refuses it before any decoder
    // asks for the memory of the whole picture. A small picture still shows.
    void aPictureDeclaringHugeSizesIsRefusedBeforeItIsDecoded_data()
    {
        // The reader travels through the table as an int, so the enum needs no metatype of its
        // own.
        QTest::addColumn<int>("reader");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        // 20,000 x 20,000 is 400 million pixels, about 1.6 GB at four bytes each.
        const QByteArray declared = TestPictures::declaredPng(20000);
        const QByteArray icon = TestPictures::iconHolding(declared);
        const QByteArray small = TestPictures::png(40, 40, Qt::red);
        const struct
        {
            const char* name;
            Reader reader;
        } readers[] = {{"cover from the service", Cover},
                       {"cover from the cache folder", CoverFile},
                       {"room member's avatar", RoomAvatar},
                       {"picture shown small", Picture},
                       {"picture shown whole", WholePicture}};
        // Five readers with four pictures each give twenty rows.
        for (const auto& r : readers) {
            QTest::addRow("%s, declared in its header", r.name) << int(r.reader) << declared << false;
            QTest::addRow("%s, an icon that tells no true size", r.name) << int(r.reader) << icon << false;
            // Even an icon around a 40 x 40 picture is refused: the container decides, not the
            // size of what it holds.
            QTest::addRow("%s, an icon of a small picture", r.name) << int(r.reader)
                                                                    << TestPictures::iconHolding(small) << false;
            QTest::addRow("%s, a small picture", r.name) << int(r.reader) << small << true;
        }
    }

    void aPictureDeclaringHugeSizesIsRefusedBeforeItIsDecoded()
    {
        QFETCH(int, reader);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        // With bodies this short, a limit on the number of bytes could not explain a refusal; it
        // has to come from the declared pixels or the format.
        QVERIFY(bytes.size() < 1024);
        const TestPictures::LargeAllocationWatch watch;
        QCOMPARE(readThrough(Reader(reader), bytes), shown);
        // A null picture alone proves little, since a decoder that asked for the memory and was
        // denied it gives one too. Zero denied requests shows that nobody asked.
        QCOMPARE(watch.refused(), 0);
    }

    void decodesAtTheShownSize_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("decoded");
        const QByteArray wide = TestPictures::png(400, 200, Qt::red);
        // The wide picture is 400 x 200. Fitting scales by 28/400, so the height becomes 14;
        // covering 72 x 72 scales by 72/200, so the width becomes 144.
        QTest::newRow("fits inside") << wide << QSize(28, 28) << int(Qt::KeepAspectRatio) << QSize(28, 14);
        QTest::newRow("covers") << wide << QSize(72, 72) << int(Qt::KeepAspectRatioByExpanding) << QSize(144, 72);
        QTest::newRow("stretched") << wide << QSize(34, 34) << int(Qt::IgnoreAspectRatio) << QSize(34, 34);
        // Fitting alone would stretch this one to 220 x 220; it has to keep its 10 x 10.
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
        // A null QImage reports 0 x 0 while QSize() is -1 x -1, so null is mapped to the value the
        // table uses for a refusal.
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    // A picture far larger than it is shown is never held whole.
    void largePictureIsNeverHeldWhole()
    {
        const QByteArray jpeg = TestPictures::largeJpeg(Qt::blue);
        const TestPictures::DecodeLimit limit;
        // Shows that the limit really bites on this JPEG. Without this check, the success below
        // would not prove that the picture was scaled down during decoding.
        QVERIFY(QImage::fromData(jpeg).isNull()); // held whole, it is refused
        const QImage image = CappedPicture::decode(jpeg, QSize(220, 220), Qt::KeepAspectRatio);
        QCOMPARE(image.size(), QSize(220, 220));
        // JPEG is lossy, so the centre pixel may be a few steps away from pure blue.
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
        // No event loop has run since the call, so the callback must have been made inside
        // decodeThen.
        QCOMPARE(small.size(), QSize(28, 28));

        const QByteArray large = TestPictures::png(1200, 1200, Qt::red);
        // Confirms that this picture takes the worker's path, on which the rest of the test
        // depends.
        QVERIFY(CappedPicture::isLarge(large));
        QImage got;
        QThread* deliveredOn = nullptr;
        CappedPicture::decodeThen(large, QSize(28, 28), Qt::KeepAspectRatio, &context, [&](const QImage& image) {
            got = image;
            deliveredOn = QThread::currentThread();
        });
        // The answer has to come through the event loop, which starts turning only in the wait
        // below.
        QVERIFY(got.isNull());
        QTRY_COMPARE(got.size(), QSize(28, 28));
        QCOMPARE(deliveredOn, QThread::currentThread());

        bool called = false;
        auto gone = std::make_unique<QObject>();
        CappedPicture::decodeThen(large, QSize(28, 28), Qt::KeepAspectRatio, gone.get(),
                                  [&called](const QImage&) { called = true; });
        // At this point the worker may be waiting, decoding or already done with its answer
        // queued; the callback must be dropped in each case.
        gone.reset();
        // Finishing the worker and then delivering posted events gives a wrong callback its chance
        // to run; otherwise "not called" could just mean "not yet".
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestCappedPicture)
#include "tst_cappedpicture.moc"

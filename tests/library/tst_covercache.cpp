/*
 * Checks how cover addresses become loadable addresses and cache keys, and how covers are fetched,
 * shrunk, stored as JPEG and announced through coverLoaded. Fetches run against a fake HTTP
 * service, whose queued answers and request log show when the network was used. Each test that
 * fetches builds its own cache object, so memory starts empty, while the folder on disk is shared
 * by the whole run; tests that store covers therefore use different keys. Waiting on the signal
 * spy runs the event loop that lets a reply arrive.
 */
#include "library/CoverCache.h"

#include "app/ApiBase.h"
#include "library/MusicDownloader.h"
#include "support/FakeMusicService.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds the expected key without calling the cache: "url-" followed by the 40 lowercase hex
// digits of the SHA-1 of the UTF-8 text. A change to the cache's key format thus fails the tests,
// and would also orphan covers already stored under old names.
QString sha1Key(const QString& text)
{
    return QStringLiteral("url-")
        + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bytes that come as from a socket: no size known ahead.
class SequentialBytes : public QIODevice
{
public:
    explicit SequentialBytes(const QByteArray& bytes)
        : m_bytes(bytes)
    {
        // QIODevice refuses reads on a device that isn't open, so the object is made ready to read
        // here.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // The base class counts bytes it has already pulled into its own read buffer, which m_at has
    // passed. With 700 bytes all buffered and 100 of them read by the caller, this gives 0 + 600;
    // without the base part it would report 0 too early.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Never runs past the end: asked for 16384 bytes with 700 left, it gives 700, and 0 on the
        // next call. As m_at never exceeds the size, the result isn't negative and the cast to
        // size_t below holds.
        const qint64 n = qMin(maxSize, qint64(m_bytes.size()) - m_at);
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

} // namespace

// The cover cache against the fake service, with its real private folder.
class TestCoverCache : public QObject
{
    Q_OBJECT

    FakeMusicService m_service;
    QString m_base;

    // Mirrors the cache's layout on disk. The ending is .jpg whatever format the source had, and
    // the key must already be in its final, name-safe form.
    QString coverFile(const QString& key) const
    {
        return MusicDownloader::cacheDirectory() + QStringLiteral("/covers/") + key + QStringLiteral(".jpg");
    }

    // A cache of its own per test, so that nothing is remembered in memory between tests.
    struct Fixture
    {
        CoverCache cache;
        // Declared after the cache because members are built in order: the spy connects to an
        // object that must already exist.
        QSignalSpy loaded{&cache, &CoverCache::coverLoaded};
    };

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        // The base address is read only after the service listens, then given to the application,
        // so relative addresses in the tests resolve to the fake service.
        QVERIFY(m_service.listen());
        m_base = m_service.baseUrl().toString();
        Theme::setApiBase(m_base);
    }

    // QtTest calls this before each data row as well as each plain test, and the exact request
    // counts checked below rely on it.
    void init()
    {
        m_service.reset();
    }

    void resolveCoverUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("resolved"); // "@" stands for the base address

        QTest::newRow("empty") << "  " << "";
        QTest::newRow("https as given") << " https://img.example.com/a.jpg " << "https://img.example.com/a.jpg";
        // The scheme is recognised in any case, yet the address comes back with its letters
        // unchanged.
        QTest::newRow("http any case") << "HTTP://img.example.com/a.jpg" << "HTTP://img.example.com/a.jpg";
        QTest::newRow("scheme-relative") << "//img.example.com/a.jpg" << "https://img.example.com/a.jpg";
        QTest::newRow("relative") << "covers/a.png" << "@/covers/a.png";
        QTest::newRow("rooted") << "/api/music/cover/7" << "@/api/music/cover/7";
        QTest::newRow("resource") << "qrc:/icons/a.svg" << "qrc:/icons/a.svg";
        QTest::newRow("resource path") << ":/icons/a.svg" << ":/icons/a.svg";
        // An absolute path outside the cache is read as a path on the service, whether or not such
        // a file exists; a file: address outside the cache resolves to nothing instead.
        QTest::newRow("missing absolute path") << "/no/such/cover.png" << "@/no/such/cover.png";
        // Addresses from replies and tags never reach files outside the cache.
        QTest::newRow("existing file elsewhere") << "/etc/hostname" << "@/etc/hostname";
        QTest::newRow("file address elsewhere") << "file:///etc/hostname" << "";
        // This address begins with the cache folder but climbs out of it through "..", so
        // comparing the start of the path isn't enough.
        QTest::newRow("file address escaping the cache")
            << "file://" + MusicDownloader::cacheDirectory() + "/../../../../etc/hostname" << "";
    }

    void resolveCoverUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, resolved);
        QCOMPARE(CoverCache::resolveCoverUrl(url), resolved.replace(QLatin1Char('@'), m_base));
    }

    void ownCacheFilesResolveToFileAddresses()
    {
        const QString file = MusicDownloader::cacheDirectory() + QStringLiteral("/embedded-covers/abc.png");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(TestFiles::write(file, png(4, 4)));
        const QString address = QUrl::fromLocalFile(file).toString();
        QCOMPARE(CoverCache::resolveCoverUrl(file), address);
        QCOMPARE(CoverCache::resolveCoverUrl(address), address);
        QCOMPARE(CoverCache::musicIdFromCoverUrl(address), sha1Key(file));
    }

    void musicIdFromCoverUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        const QString foreign = QStringLiteral("https://img.example.com/pics/5678");
        QTest::newRow("service cover with a query") << "@/api/music/cover/1234?size=300" << "1234";
        QTest::newRow("service cover with a trailing slash") << "@/api/music/cover/1234/" << "1234";
        QTest::newRow("relative service cover") << "/api/music/cover/1234" << "1234";
        // The path decides, not the host: an address with the service's cover path yields the bare
        // id, here 55 once "#x" is dropped. Trailing digits on some other path, as in the next
        // row, don't count as an id.
        QTest::newRow("other host, service cover path") << "https://cdn.example.com/api/music/cover/55#x" << "55";
        QTest::newRow("foreign address ending in digits") << foreign << sha1Key(foreign);
        QTest::newRow("foreign with a query shares the key") << foreign + "?w=100" << sha1Key(foreign);
        QTest::newRow("foreign with a fragment shares the key") << foreign + "#top" << sha1Key(foreign);
        // The qrc: form is turned into the ":/" form before hashing.
        QTest::newRow("resource") << "qrc:/icons/a.svg" << sha1Key(":/icons/a.svg");
        QTest::newRow("empty") << "" << "";
    }

    void musicIdFromCoverUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QCOMPARE(CoverCache::musicIdFromCoverUrl(url.replace(QLatin1Char('@'), m_base)), key);
    }

    void oneRequestServesTwoCallers()
    {
        // The 100 ms delay keeps the first request in flight while the second call is made, so the
        // second has to join it rather than find a finished cover.
        m_service.on("GET", QStringLiteral("/api/music/cover/:id"),
                     FakeResponse::bytes(png(500, 500), "image/png").delay(100));
        Fixture f;
        const QString url = m_base + QStringLiteral("/api/music/cover/41");
        f.cache.fetchCover(QStringLiteral("41"), url);
        f.cache.fetchCover(QStringLiteral("41"), url);
        QVERIFY(f.loaded.wait());
        // One signal answers both callers, so a receiver must match on the key and not count on
        // one signal per call.
        QCOMPARE(f.loaded.count(), 1);
        QCOMPARE(f.loaded.at(0).at(0).toString(), QStringLiteral("41"));
        QCOMPARE(f.loaded.at(0).at(1).value<QPixmap>().size(), QSize(500, 500));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/api/music/cover/41")).size(), 1);
        const FakeRequest request = m_service.requestsTo(QStringLiteral("/api/music/cover/41")).first();
        QVERIFY(request.header("Accept").startsWith("image/png,"));

        // Later callers are served at once from the cache, without a request;
        // a fresh instance (empty memory) reads the JPEG file.
        f.cache.fetchCover(QString(), url);
        QCOMPARE(f.loaded.count(), 2);
        QCOMPARE(f.loaded.at(1).at(0).toString(), QStringLiteral("41"));
        Fixture cold;
        QCOMPARE(cold.cache.get(QStringLiteral("41")).size(), QSize(500, 500));
        QCOMPARE(m_service.requestCount(), 1);
        QCOMPARE(TestFiles::mode(MusicDownloader::cacheDirectory() + QStringLiteral("/covers")), 0700);
    }

    void largeCoversAreStoredReduced_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("stored");
        // The longer side is brought down to 960 and the ratio kept: 3000 to 960 is a factor of
        // 0.32, and 1500 × 0.32 = 480. Smaller covers aren't enlarged.
        QTest::newRow("3000x1500") << QSize(3000, 1500) << QSize(960, 480);
        QTest::newRow("1500x3000") << QSize(1500, 3000) << QSize(480, 960);
        QTest::newRow("500x500") << QSize(500, 500) << QSize(500, 500);
    }

    void largeCoversAreStoredReduced()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, stored);
        // A key for each size, so that no row is served the file another row stored.
        const QString key = QStringLiteral("big-%1x%2").arg(source.width()).arg(source.height());
        // The declared type isn't an image type, yet the cover is accepted: the bytes decide.
        m_service.on("GET", QStringLiteral("/img/") + key, FakeResponse::bytes(png(source.width(), source.height()),
                                                                              "application/octet-stream"));
        Fixture f;
        f.cache.fetchCover(key, m_base + QStringLiteral("/img/") + key);
        QVERIFY(f.loaded.wait());
        QCOMPARE(f.loaded.at(0).at(1).value<QPixmap>().size(), stored);
        QImage onDisk;
        // Naming the format makes the load fail if the PNG bytes had been stored as they came.
        QVERIFY(onDisk.load(coverFile(key), "JPEG"));
        QCOMPARE(onDisk.size(), stored);
    }

    void failuresEmitNothingAndAllowARetry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0;
        QTest::newRow("not an image") << 1;
        QTest::newRow("timeout") << 2;
    }

    void failuresEmitNothingAndAllowARetry()
    {
        QFETCH(int, kind);
        const QString path = QStringLiteral("/bad/%1").arg(kind);
        // Indexed by kind. The second answer has status 200 and an image type, so it can only fail
        // when decoded.
        const QList<FakeResponse> answers = {FakeResponse::fail(404, QStringLiteral("no")),
                                             FakeResponse::text("<html>not a cover</html>", 200, "image/png"),
                                             FakeResponse::never()};
        // The first request gets the failure and the second a valid picture, which makes the retry
        // visible as a second request.
        m_service.onSequence("GET", path, {answers.at(kind), FakeResponse::bytes(png(20, 10), "image/png")});
        Fixture f;
        // Set before the fetch so that the unanswered row fails after 300 ms, well within the 10
        // seconds allowed for the retry.
        f.cache.setTransferTimeoutMs(300);
        // Must come before the call that warns; QtTest fails the test if the expected message
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[CoverCache\\] ")));
        f.cache.fetchCover(QString(), m_base + path);
        QTRY_COMPARE(m_service.requestsTo(path).size(), 1);
        // The key leaves the requests in flight when the failure is known: the next call asks again.
        // (No call once the cover has been announced: later calls would be served from the cache.)
        QTRY_VERIFY_WITH_TIMEOUT((f.loaded.isEmpty() ? f.cache.fetchCover(QString(), m_base + path) : void(),
                                  m_service.requestsTo(path).size() == 2),
                                 10000);
        // One signal after two requests: the failed one announced nothing.
        QTRY_COMPARE(f.loaded.count(), 1);
        QCOMPARE(f.loaded.at(0).at(0).toString(), sha1Key(m_base + path));
    }

    // A picture's bytes are held in a buffer of their own size, not of the
    // cap's; more than the cap is nothing.
    void readCappedHoldsWhatArrived_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("taken");
        QTest::newRow("700 B from a socket") << true << 700 << CoverCache::kMaxCoverBytes << true;
        QTest::newRow("300 KiB from a socket") << true << 300 * 1024 << CoverCache::kMaxCoverBytes << true;
        QTest::newRow("700 B from a file") << false << 700 << CoverCache::kMaxCoverBytes << true;
        // The cap is inclusive: 1000 bytes pass, while 1001 give an empty result rather than the
        // first 1000 bytes.
        QTest::newRow("at the cap") << true << 1000 << qint64(1000) << true;
        QTest::newRow("over the cap from a socket") << true << 1001 << qint64(1000) << false;
        QTest::newRow("over the cap from a file") << false << 1001 << qint64(1000) << false;
    }

    void readCappedHoldsWhatArrived()
    {
        QFETCH(bool, sequential);
        QFETCH(int, size);
        QFETCH(qint64, cap);
        QFETCH(bool, taken);
        QByteArray content(size, Qt::Uninitialized);
        // Fills every byte, which the uninitialised array needs. Values wrap at 256, so i = 37
        // gives 259, stored as 3.
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7);
        SequentialBytes socket(content);
        QBuffer file(&content);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The cast gives both branches a common pointer type; the two device classes have none the
        // compiler would pick by itself.
        const QByteArray bytes = CoverCache::readCapped(sequential ? static_cast<QIODevice*>(&socket) : &file, cap);
        if (!taken) {
            QVERIFY(bytes.isEmpty());
            return;
        }
        QCOMPARE(bytes, content);
        // Equal capacity and size mean no spare room is kept: 700 bytes received occupy 700,
        // however large the cap.
        QCOMPARE(bytes.capacity(), bytes.size());
    }

    void damagedFileIsDeletedAndFetchedAgain()
    {
        const QString key = QStringLiteral("damaged-1");
        QVERIFY(QDir().mkpath(QFileInfo(coverFile(key)).absolutePath()));
        QVERIFY(TestFiles::write(coverFile(key), "not a jpeg"));
        m_service.on("GET", QStringLiteral("/img/damaged"), FakeResponse::bytes(png(8, 8), "image/png"));
        Fixture f;
        // A file that doesn't decode gives a null pixmap and is removed on the spot, so the check
        // at the end can only be met by a newly stored file.
        QVERIFY(f.cache.get(key).isNull());
        QVERIFY(!QFile::exists(coverFile(key)));
        f.cache.fetchCover(key, m_base + QStringLiteral("/img/damaged"));
        QVERIFY(f.loaded.wait());
        QVERIFY(QFile::exists(coverFile(key)));
    }

    void resourceAndLocalCoversAreStoredUnderTheirKeys()
    {
        const QString local = MusicDownloader::cacheDirectory() + QStringLiteral("/embedded-covers/local.png");
        QVERIFY(QDir().mkpath(QFileInfo(local).absolutePath()));
        QVERIFY(TestFiles::write(local, png(30, 20)));
        const QString localUrl = QUrl::fromLocalFile(local).toString();

        Fixture f;
        f.cache.fetchCover(QString(), localUrl);
        QCOMPARE(f.loaded.count(), 1); // before fetchCover returns
        const QString localKey = f.loaded.at(0).at(0).toString();
        QCOMPARE(localKey, CoverCache::musicIdFromCoverUrl(localUrl));
        QVERIFY(QFile::exists(coverFile(localKey)));

        // A name-safe key stays as given; a full address given as the key is
        // announced in its "url-" form.
        QCOMPARE(CoverCache::cacheKey(QStringLiteral(" playlist-7?x#y ")), QStringLiteral("playlist-7"));
        // The key and the picture's source are independent: the image comes from the local file,
        // but is stored and announced under the hash of the first argument.
        f.cache.fetchCover(QStringLiteral("https://x.example/a b.png"), localUrl);
        QCOMPARE(f.loaded.at(1).at(0).toString(), sha1Key(QStringLiteral("https://x.example/a b.png")));

        // Takes whichever icon comes first; value(0) yields an empty string if there are none,
        // which the next check reports.
        const QString icon = QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}).value(0);
        QVERIFY(!icon.isEmpty());
        f.cache.fetchCover(QStringLiteral("icon-cover"), QStringLiteral("qrc:/icons/") + icon);
        QCOMPARE(f.loaded.count(), 3);
        QVERIFY(QFile::exists(coverFile(QStringLiteral("icon-cover"))));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[CoverCache\\] failed to load local")));
        // The source is damaged after its first use, and the new key below has no stored copy, so
        // the cache has to read the file again. The failure then leaves the signal count at 3 and
        // writes no cover.
        QVERIFY(TestFiles::write(local, "damaged"));
        f.cache.fetchCover(QStringLiteral("damaged-local"), localUrl);
        QCOMPARE(f.loaded.count(), 3);
        QVERIFY(!QFile::exists(coverFile(QStringLiteral("damaged-local"))));
        QCOMPARE(m_service.requestCount(), 0);
    }
};

// The covers are QPixmaps, which need a QGuiApplication; this macro creates one when Qt GUI is in
// use, unlike QTEST_GUILESS_MAIN.
QTEST_MAIN(TestCoverCache)
#include "tst_covercache.moc"

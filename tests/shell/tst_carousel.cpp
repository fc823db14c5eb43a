/*
 * Drives a Carousel through its public calls, its named child widgets and the running event loop,
 * and checks which item it shows. Each test builds its own Carousel, fills it with setItems and
 * reads back the index, the texts, the dots or the background picture. A transition takes time, so
 * tests wait for isAnimating to turn false before they read the new texts or ask for another step.
 * The cover tests share the process-wide CoverCache: they fill it or emit its coverLoaded by hand,
 * so no picture has to come over the network.
 */
#include "library/CoverCache.h"
#include "shell/Carousel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

CarouselItem item(int id, const QString& title, const QString& coverUrl = QString())
{
    CarouselItem i;
    i.id = id;
    i.title = title;
    i.description = title + QStringLiteral(" description");
    i.coverUrl = coverUrl;
    return i;
}

// The ids 11, 22 and 33 are never equal to an index from 0 to 2, so a check on an id cannot pass
// with an index by accident.
QList<CarouselItem> three()
{
    return {item(11, QStringLiteral("one")), item(22, QStringLiteral("two")), item(33, QStringLiteral("three"))};
}

// An address on a closed local port: the cover request fails quietly.
QString coverUrl(int id)
{
    return QStringLiteral("http://127.0.0.1:9/api/music/cover/%1").arg(id);
}

// One flat colour, so scaling or cropping the cover leaves the colour of its centre as it was.
QPixmap solid(const QColor& c)
{
    QPixmap p(64, 64);
    p.fill(c);
    return p;
}

} // namespace

class TestCarousel : public QObject
{
    Q_OBJECT

    static QLabel* label(Carousel& c, const char* name) { return c.findChild<QLabel*>(QLatin1String(name)); }
    static QPushButton* button(Carousel& c, const char* name)
    {
        return c.findChild<QPushButton*>(QLatin1String(name));
    }
    // Reads the label's own pixmap, not the screen, so it also works on a carousel that was never
    // shown. A picture of 600 by 300 is read at (300, 150).
    static QColor backgroundCentre(Carousel& c)
    {
        const QImage img = label(c, "carouselBg")->pixmap().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2);
    }
    // One entry per dot in child order, taken from the dynamic property "active"; the tests
    // compare the position in the list with the item's index.
    static QList<bool> activeDots(Carousel& c)
    {
        QList<bool> active;
        for (QLabel* dot : c.findChildren<QLabel*>(QStringLiteral("carouselDot")))
            active << dot->property("active").toBool();
        return active;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt derives the default places for settings and cached files from these two names, so
        // they are set before a test touches the cover cache.
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
    }

    void showsTheFirstItemAsPlainText()
    {
        Carousel c;
        c.resize(600, 300);
        QList<CarouselItem> items = three();
        // A label left to detect the format itself would render this title as rich text. text()
        // returns the raw string either way, which is why the format is compared as well.
        items[0].title = QStringLiteral("<b>Bold</b> & <i>more</i>");
        c.setItems(items);
        QCOMPARE(c.currentIndex(), 0);
        QCOMPARE(label(c, "carouselTitle")->textFormat(), Qt::PlainText);
        QCOMPARE(label(c, "carouselDesc")->textFormat(), Qt::PlainText);
        QCOMPARE(label(c, "carouselTitle")->text(), items[0].title);
        QCOMPARE(label(c, "carouselDesc")->text(), items[0].description);
        QCOMPARE(activeDots(c), QList<bool>({true, false, false}));
        // None of the three items has a cover address, so a picture must be there without one.
        QVERIFY(!label(c, "carouselBg")->pixmap().isNull());

        QSignalSpy clicked(&c, &Carousel::itemClicked);
        QTest::mouseClick(button(c, "carouselPlayBtn"), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        // The signal carries the item's id, 11, not its index, 0.
        QCOMPARE(clicked.first().first().toInt(), 11);
    }

    // Next wraps from the last to the first, previous from the first to the
    // last; a step during a transition is ignored.
    void paging()
    {
        Carousel c;
        c.resize(600, 300);
        c.setItems(three());
        c.show();
        QPushButton* next = button(c, "carouselNext");
        QPushButton* previous = button(c, "carouselPrev");

        QTest::mouseClick(previous, Qt::LeftButton);
        // The index moves with the click itself; the texts follow during the fade and are compared
        // only after it has ended.
        QCOMPARE(c.currentIndex(), 2);
        QVERIFY(c.isAnimating());
        QTest::mouseClick(next, Qt::LeftButton); // ignored: still fading
        QCOMPARE(c.currentIndex(), 2);
        QTRY_VERIFY(!c.isAnimating());
        QCOMPARE(label(c, "carouselTitle")->text(), QStringLiteral("three"));
        QCOMPARE(activeDots(c), QList<bool>({false, false, true}));

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(c.currentIndex(), 0);
        QTRY_VERIFY(!c.isAnimating());
        QCOMPARE(label(c, "carouselTitle")->text(), QStringLiteral("one"));

        c.goToIndex(1);
        QTRY_VERIFY(!c.isAnimating());
        QCOMPARE(label(c, "carouselTitle")->text(), QStringLiteral("two"));
        c.goToIndex(7); // outside the items: ignored
        c.goToIndex(-1);
        QCOMPARE(c.currentIndex(), 1);
        QVERIFY(!c.isAnimating());
    }

    // The texts change while the carousel is faded out, and it fades back in.
    void transitionFades()
    {
        Carousel c;
        c.setItems(three());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(c.graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 1.0);
        QList<QPair<double, QString>> seen;
        // The lambda runs inside each opacity change, so every opacity is stored with the title
        // shown at that very moment.
        connect(effect, &QGraphicsOpacityEffect::opacityChanged, this,
                [&](qreal o) { seen << qMakePair(double(o), label(c, "carouselTitle")->text()); });
        c.goToIndex(1);
        QTRY_VERIFY(!c.isAnimating());
        QCOMPARE(effect->opacity(), 1.0);
        // Every frame before the bottom shows the old item, after it the new one.
        bool reachedZero = false;
        // For the opacities 0.5, 0.0, 0.5 the titles must be one, one, two. The flag is set after
        // the comparison, so the frame at zero still has to carry the old title.
        for (const auto& [opacity, title] : seen) {
            QCOMPARE(title, reachedZero ? QStringLiteral("two") : QStringLiteral("one"));
            reachedZero = reachedZero || opacity == 0.0;
        }
        // Without this check a fade that never got down to zero would pass the loop above.
        QVERIFY(reachedZero);
    }

    void timerAdvances()
    {
        Carousel c;
        c.setAdvanceIntervalMs(60);
        c.setItems(three());
        QTRY_COMPARE(c.currentIndex(), 1);
        QTRY_COMPARE(c.currentIndex(), 2);
        QTRY_COMPARE(c.currentIndex(), 0);
    }

    void singleItemDoesNotMove()
    {
        Carousel c;
        c.setAdvanceIntervalMs(20);
        c.setItems({item(5, QStringLiteral("only"))});
        c.show();
        QTest::mouseClick(button(c, "carouselNext"), Qt::LeftButton);
        QTest::mouseClick(button(c, "carouselPrev"), Qt::LeftButton);
        QVERIFY(!c.isAnimating());
        // The advance timer is picked out of the child timers by its interval, the 20 ms set
        // above. It has to be running, or the quiet carousel below would prove nothing.
        QTimer* advance = nullptr;
        for (QTimer* t : c.findChildren<QTimer*>())
            if (t->interval() == 20)
                advance = t;
        QVERIFY(advance && advance->isActive());
        QSignalSpy ticks(advance, &QTimer::timeout);
        QTRY_VERIFY(ticks.size() >= 3);
        QVERIFY(!c.isAnimating());
        QCOMPARE(c.currentIndex(), 0);
        QSignalSpy clicked(&c, &Carousel::itemClicked);
        QTest::mouseClick(button(c, "carouselPlayBtn"), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().toInt(), 5);
    }

    void emptyListKeepsWhatIsShown()
    {
        Carousel c;
        c.resize(600, 300);
        c.setItems(three());
        // The cache key identifies the pixmap's content; a picture built anew would have another
        // key even if it looked the same.
        const qint64 picture = label(c, "carouselBg")->pixmap().cacheKey();
        c.setItems({});
        QCOMPARE(c.findChildren<QLabel*>(QStringLiteral("carouselDot")).size(), 0);
        QCOMPARE(label(c, "carouselTitle")->text(), QStringLiteral("one"));
        QCOMPARE(label(c, "carouselBg")->pixmap().cacheKey(), picture);
        QSignalSpy clicked(&c, &Carousel::itemClicked);
        QTest::mouseClick(button(c, "carouselPlayBtn"), Qt::LeftButton);
        QCOMPARE(clicked.size(), 0);
    }

    void cachedCoverShowsAtOnce()
    {
        const QString url = coverUrl(901);
        // The cache is filled before setItems, and no event runs between that call and the check,
        // so the cover has to be taken from the cache on the spot.
        CoverCache::instance()->set(CoverCache::musicIdFromCoverUrl(url), solid(Qt::red));
        Carousel c;
        c.resize(600, 300);
        c.setItems({item(1, QStringLiteral("cached"), url)});
        QCOMPARE(backgroundCentre(c), QColor(Qt::red));
    }

    // A cover that arrives late shows only while its item is still current.
    void lateCover()
    {
        // An id of its own: the cache outlives a single test and may already hold a cover for 901.
        const QString url = coverUrl(902);
        const QString key = CoverCache::musicIdFromCoverUrl(url);
        Carousel c;
        c.resize(600, 300);
        c.setItems({item(1, QStringLiteral("waits"), url), item(2, QStringLiteral("plain"))});
        QVERIFY(backgroundCentre(c) != QColor(Qt::blue));
        // Emitting the signal by hand plays the part of a finished load. A key that belongs to no
        // shown item must change nothing.
        Q_EMIT CoverCache::instance()->coverLoaded(QStringLiteral("some other"), solid(Qt::green));
        QVERIFY(backgroundCentre(c) != QColor(Qt::green));
        Q_EMIT CoverCache::instance()->coverLoaded(key, solid(Qt::blue));
        QCOMPARE(backgroundCentre(c), QColor(Qt::blue));

        c.goToIndex(1);
        QTRY_VERIFY(!c.isAnimating());
        c.goToIndex(0); // asks again; the answer comes after the user moved on
        QTRY_VERIFY(!c.isAnimating());
        c.goToIndex(1);
        QTRY_VERIFY(!c.isAnimating());
        // A new colour, so that the blue picture from before cannot be mistaken for this answer.
        Q_EMIT CoverCache::instance()->coverLoaded(key, solid(Qt::magenta));
        QVERIFY(backgroundCentre(c) != QColor(Qt::magenta));
    }

    void resizeRebuildsThePicture()
    {
        Carousel c;
        c.resize(600, 300);
        c.show();
        c.setItems(three());
        QCOMPARE(label(c, "carouselBg")->pixmap().size(), QSize(600, 300));
        c.resize(800, 320);
        // The new size need not be there when resize returns, so this check polls.
        QTRY_COMPARE(label(c, "carouselBg")->pixmap().size(), QSize(800, 320));
    }
};

QTEST_MAIN(TestCarousel)
#include "tst_carousel.moc"

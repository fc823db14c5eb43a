/*
 * Exercises ShellBackdropSettings, which chooses between a built-in picture, a custom image file
 * and a plain colour, and keeps that choice in QSettings. The store is cleared before each case
 * and each case builds its own settings object, so neither stored values nor a held picture carry
 * over. Cases drive the setters or write the store directly, then look at the source pixmap, its
 * cache key and the stored values.
 */
#include "app/ShellBackdropSettings.h"

#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns the full path, or an empty string when saving fails, so callers check isEmpty(). The
// format is passed explicitly and does not depend on the suffix of the name.
QString writeImage(const QTemporaryDir& dir, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    // A new QImage holds uninitialised memory, so it needs a fill before it is saved.
    image.fill(90);
    const QString path = dir.filePath(name);
    return image.save(path, "PNG") ? path : QString();
}
} // namespace

class TestShellBackdropSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A default-constructed QSettings finds its store through these two names, so they must be set
    // before init() first clears it.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        QVERIFY(m_dir.isValid());
    }

    // Runs before every test function and every data row.
    void init() { QSettings().clear(); }

    void defaults()
    {
        ShellBackdropSettings settings;
        QCOMPARE(settings.kind(), ShellBackdropSettings::DefaultImage);
        QCOMPARE(settings.customImagePath(), QString());
        QCOMPARE(settings.solidColor(), QColor(26, 26, 34));
        QVERIFY(settings.usesImageBackdrop());
        QCOMPARE(settings.sourceCacheKey(), QStringLiteral("default"));
    }

    void builtInImage()
    {
        // Reads the dimensions without building a pixmap. The file is 3840 wide and the pixmap
        // below must be halved to 1920x1080.
        QCOMPARE(QImageReader(QStringLiteral(":/background-pages.jpg")).size(), QSize(3840, 2160));
        ShellBackdropSettings settings;
        const QPixmap pixmap = settings.cachedSourcePixmap();
        QCOMPARE(pixmap.size(), QSize(1920, 1080));
        // Held, not decoded again.
        QCOMPARE(settings.cachedSourcePixmap().cacheKey(), pixmap.cacheKey());
        settings.invalidateSourceCache();
        // The first pixmap is still alive here, so a different key proves a second decode.
        QVERIFY(settings.cachedSourcePixmap().cacheKey() != pixmap.cacheKey());
    }

    // The longer side is limited to 1920 with the proportions kept, and smaller images are not
    // enlarged. 4000x3000 is scaled by 0.48 to 1920x1440; 1200x2400 by 0.8 to 960x1920.
    void customImagesAreBounded_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("held");
        QTest::newRow("4000x3000") << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("portrait 1200x2400") << QSize(1200, 2400) << QSize(960, 1920);
        QTest::newRow("exactly 1920") << QSize(1920, 700) << QSize(1920, 700);
        QTest::newRow("1000x800") << QSize(1000, 800) << QSize(1000, 800);
    }

    void customImagesAreBounded()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, held);
        // Each row overwrites the same file; the new settings object below keeps the previous
        // row's picture out of the result.
        const QString path = writeImage(m_dir, QStringLiteral("custom.png"), source);
        QVERIFY(!path.isEmpty());
        ShellBackdropSettings settings;
        settings.setKind(ShellBackdropSettings::CustomImage);
        settings.setCustomImagePath(path);
        QCOMPARE(settings.sourceCacheKey(), QStringLiteral("custom:") + path);
        QCOMPARE(settings.cachedSourcePixmap().size(), held);
        QCOMPARE(settings.loadSourcePixmapUncached().size(), held);
    }

    void customWithoutPathShowsTheBuiltInImage()
    {
        ShellBackdropSettings settings;
        settings.setKind(ShellBackdropSettings::CustomImage);
        // The key follows the kind and the path, so it stays "custom:" although the built-in
        // picture is what gets loaded.
        QCOMPARE(settings.sourceCacheKey(), QStringLiteral("custom:"));
        QCOMPARE(settings.cachedSourcePixmap().size(), QSize(1920, 1080));
    }

    void unreadableCustomImageIsNullAndRetried()
    {
        ShellBackdropSettings settings;
        const QString path = m_dir.filePath(QStringLiteral("later.png"));
        settings.setKind(ShellBackdropSettings::CustomImage);
        settings.setCustomImagePath(path);
        QVERIFY(settings.cachedSourcePixmap().isNull()); // no fall-back to the built-in image
        QVERIFY(!writeImage(m_dir, QStringLiteral("later.png"), QSize(64, 48)).isEmpty());
        // Same object, same path: a failed load must not be remembered, or the file written just
        // now would never show.
        QCOMPARE(settings.cachedSourcePixmap().size(), QSize(64, 48));

        QFile garbage(m_dir.filePath(QStringLiteral("garbage.jpg")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not an image at all");
        garbage.close();
        // Changing the path also has to drop the held 64x48 picture, otherwise the null check
        // below would see it.
        settings.setCustomImagePath(garbage.fileName());
        QVERIFY(settings.cachedSourcePixmap().isNull());
    }

    void solidColourHasNoImage()
    {
        ShellBackdropSettings settings;
        settings.setKind(ShellBackdropSettings::SolidColor);
        QVERIFY(!settings.usesImageBackdrop());
        QCOMPARE(settings.sourceCacheKey(), QString());
        QVERIFY(settings.cachedSourcePixmap().isNull());
    }

    void settersSaveThenSignalOnlyOnChange()
    {
        ShellBackdropSettings settings;
        QSignalSpy changed(&settings, &ShellBackdropSettings::changed);
        // Every emission finds the three settings already written.
        connect(&settings, &ShellBackdropSettings::changed, this, [&settings] {
            QSettings stored;
            // A failing QCOMPARE leaves only this lambda but still fails the test. Even the first
            // signal needs all three keys written: an unwritten colour would read as an empty
            // string, not "#1a1a22".
            QCOMPARE(stored.value(QStringLiteral("shellBackdrop/kind")).toInt(), int(settings.kind()));
            QCOMPARE(stored.value(QStringLiteral("shellBackdrop/customPath")).toString(), settings.customImagePath());
            QCOMPARE(stored.value(QStringLiteral("shellBackdrop/solidColor")).toString(), settings.solidColor().name());
        });

        // Four calls that change nothing: the current kind, the current path, the current colour,
        // and an invalid colour, which is ignored. They must neither signal nor write.
        settings.setKind(ShellBackdropSettings::DefaultImage);
        settings.setCustomImagePath(QString());
        settings.setSolidColor(QColor(26, 26, 34));
        settings.setSolidColor(QColor());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("shellBackdrop/kind")));

        settings.setKind(ShellBackdropSettings::SolidColor);
        QCOMPARE(changed.count(), 1);
        // A new path is announced even while a colour is shown; the kind stays.
        settings.setCustomImagePath(QStringLiteral("/pictures/a.jpg"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(settings.kind(), ShellBackdropSettings::SolidColor);
        settings.setCustomImagePath(QStringLiteral("/pictures/a.jpg"));
        QCOMPARE(changed.count(), 2);
        settings.setSolidColor(QColor(10, 200, 30));
        QCOMPARE(changed.count(), 3);

        // A reset signals once per call, even when there is nothing left to reset, so the count
        // goes from 3 to 5. It clears kind and path together and leaves the colour alone.
        settings.resetToDefaultImage();
        settings.resetToDefaultImage();
        QCOMPARE(changed.count(), 5);
        QCOMPARE(settings.kind(), ShellBackdropSettings::DefaultImage);
        QCOMPARE(settings.customImagePath(), QString());
        QCOMPARE(settings.solidColor(), QColor(10, 200, 30));
    }

    void colourAlphaIsKeptButNotStored()
    {
        ShellBackdropSettings settings;
        const QColor translucent(200, 100, 50, 120);
        settings.setSolidColor(translucent);
        QCOMPARE(settings.solidColor(), translucent);
        // The stored form is #rrggbb: 200, 100, 50 become c8, 64, 32 and the alpha of 120 is lost.
        // A reloaded colour is therefore opaque.
        QCOMPARE(QSettings().value(QStringLiteral("shellBackdrop/solidColor")).toString(), QStringLiteral("#c86432"));
        ShellBackdropSettings reloaded;
        QCOMPARE(reloaded.solidColor(), QColor(200, 100, 50));
    }

    // The kind is not limited to known values: 7 and -1 come back unchanged and count as having no
    // image. Text that is no number reads as 0, the default image, and a malformed colour falls
    // back to the default one.
    void storedValuesAsRead_data()
    {
        QTest::addColumn<QVariant>("kind");
        QTest::addColumn<QString>("color");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QColor>("expectedColor");
        QTest::addColumn<bool>("image");
        QTest::newRow("custom, named colour") << QVariant(1) << QStringLiteral("teal") << 1 << QColor(0, 128, 128)
                                              << true;
        QTest::newRow("kind 7 acts as colour") << QVariant(7) << QStringLiteral("#102030") << 7 << QColor(16, 32, 48)
                                               << false;
        QTest::newRow("kind -1") << QVariant(-1) << QStringLiteral("#102030") << -1 << QColor(16, 32, 48) << false;
        QTest::newRow("bad colour") << QVariant(2) << QStringLiteral("#12345") << 2 << QColor(26, 26, 34) << false;
        QTest::newRow("kind text") << QVariant(QStringLiteral("x")) << QStringLiteral("") << 0 << QColor(26, 26, 34)
                                   << true;
    }

    void storedValuesAsRead()
    {
        QFETCH(QVariant, kind);
        QFETCH(QString, color);
        QFETCH(int, expectedKind);
        QFETCH(QColor, expectedColor);
        QFETCH(bool, image);
        {
            // The inner scope destroys this writer before the settings object reads the store.
            QSettings stored;
            stored.setValue(QStringLiteral("shellBackdrop/kind"), kind);
            stored.setValue(QStringLiteral("shellBackdrop/solidColor"), color);
        }
        ShellBackdropSettings settings;
        QCOMPARE(int(settings.kind()), expectedKind);
        QCOMPARE(settings.solidColor(), expectedColor);
        QCOMPARE(settings.usesImageBackdrop(), image);
        // In the custom row no path is stored, so the pixmap is the built-in picture and not null.
        QCOMPARE(settings.cachedSourcePixmap().isNull(), !image);
    }

    void loadDropsTheHeldImage()
    {
        ShellBackdropSettings settings;
        const qint64 first = settings.cachedSourcePixmap().cacheKey();
        // Nothing stored has changed, yet load() must still force a new decode.
        settings.load();
        QVERIFY(settings.cachedSourcePixmap().cacheKey() != first);
    }

private:
    // Created with the test object and deleted, files included, when that object is destroyed.
    QTemporaryDir m_dir;
};

// QPixmap needs a GUI application, which this macro creates. The moc include is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestShellBackdropSettings)
#include "tst_shellbackdropsettings.moc"

/*
 * Checks the icon functions by rendering and then counting pixels. SVG text, from a resource, a
 * file or bare path data, is recoloured, drawn at twice the logical size, cached, and for some
 * callers wrapped in a QIcon. inkOf() is the common measure: it tells how many pixels are fully
 * opaque, how many of those miss the colour, and how strong the strongest pixel is. Small SVG
 * files written to a temporary folder cover fill rules and broken input that the built-in set does
 * not contain. The rendered pixmaps carry a device pixel ratio of 2, so physical sizes here are
 * double the requested ones.
 */
#include "app/Icons.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "support/TestFiles.h"

namespace {

// The whole named set, as widgets ask for it.
const char* const kIconNames[] = {
    "Add", "AddList", "Album", "Artist", "AutoFix", "AutoTheme", "Batch", "Bell", "Calendar-Empty", "Chat",
    "Check", "Close", "Cloud", "CloudLockOpen", "Code", "Collapse", "Controls", "Copy", "DarkTheme", "Delete",
    "DeleteSweep", "DesktopLyric", "DesktopLyric2", "Disconnect", "Discover", "Dolby", "Down", "Download",
    "DownloadDone", "DropDown", "Earth", "Edit", "EditNote", "Eq", "ExitToApp", "Expand", "Extension", "Eye",
    "EyeLock", "Favorite", "FavoriteBorder", "Fire", "Folder", "FolderCog", "FolderMusic", "FolderPlus",
    "FormatList", "Forward5", "Fullscreen", "FullscreenExit", "Github", "Group", "HQ", "HeartBit",
    "HeartBroken", "Help", "HiRes", "History", "Home", "IP", "Info", "Keyboard", "LQ", "LightTheme", "Link",
    "List", "ListLockOpen", "Location", "Lock", "LockOpen", "Lyrics", "MQ", "Menu", "Message", "More", "Music",
    "MusicList", "NavigateBefore", "NavigateNext", "Palette", "Password", "Paste", "Pause", "PauseCircle",
    "Person", "Phone", "Play", "PlayCircle", "PlayFilled", "PlayList", "PlayNext", "PlayRate", "PlaylistAdd",
    "PlaylistAddCheck", "Podcast", "Power", "QQ", "Radio", "Record", "Refresh", "Repeat", "RepeatSong",
    "Replay5", "Restart", "Right", "RssFeed", "SQ", "Search", "SearchOff", "Settings", "SettingsLine",
    "SettingsOther", "Share", "Shuffle", "SkipNext", "SkipPrev", "SnippetFolder", "Sort", "SortAZ",
    "SortClockDown", "SortClockUp", "SortDateDown", "SortDateUp", "SortDown", "SortUp", "SortZA", "Star",
    "Storage", "Stream", "Tag", "TextPlay", "TextSizeAdd", "TextSizeReduce", "ThumbDown", "ThumbUp",
    "ThumbUpOff", "Time", "TimeAuto", "Up", "Update", "Video", "VolumeDown", "VolumeMute", "VolumeOff",
    "VolumeUp", "WindowClose", "WindowHide", "WindowMaximize", "WindowMinimize", "WindowRestore", "Zoom",
    "ZoomIn",
};

// An opaque count above zero with no mismatch means drawn in the right colour. Check both, since
// an empty picture has no mismatches either.
struct Ink
{
    int opaque = 0;          // pixels at alpha 255
    int opaqueMismatch = 0;  // of those, pixels not in the asked colour
    // Zero means that nothing was drawn. For a translucent colour this is close to the colour's
    // own alpha, because no pixel reaches 255.
    int maxAlpha = 0;
};

// The alpha of the given colour is ignored; only red, green and blue are compared.
Ink inkOf(const QPixmap& pixmap, const QColor& color)
{
    Ink ink;
    // This format holds colours not multiplied by alpha, so channels can be compared directly with
    // those of a QColor.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            ink.maxAlpha = qMax(ink.maxAlpha, a);
            // Edge pixels are only partly covered and lose precision in their colour, so they
            // count for the strongest alpha but not for the colour check.
            if (a == 255) {
                ++ink.opaque;
                // Where antialiased edges overlap, rounding may move a channel by one or two.
                if (qAbs(qRed(line[x]) - color.red()) > 2 || qAbs(qGreen(line[x]) - color.green()) > 2
                    || qAbs(qBlue(line[x]) - color.blue()) > 2)
                    ++ink.opaqueMismatch;
            }
        }
    }
    return ink;
}

// The file lives as long as the caller's temporary folder, so keep that object until the last
// render from this path.
QString writeSvg(const QTemporaryDir& dir, const QString& name, const QByteArray& svg)
{
    const QString path = dir.filePath(name);
    TestFiles::write(path, svg);
    return path;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Compares in both directions: an icon missing from the resources fails, and so does one that
    // is present but not in the list. Adding an icon means extending kIconNames and the count
    // below.
    void setIsExactlyTheNamedIcons()
    {
        QStringList expected;
        for (const char* name : kIconNames)
            expected << QString::fromUtf8(name) + QStringLiteral(".svg");
        expected << QStringLiteral("app.png");
        // Both lists get the same sort because entryList() may order upper and lower case
        // differently.
        expected.sort();
        QStringList present = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
        present.sort();
        QCOMPARE(present, expected);
        QCOMPARE(std::size(kIconNames), size_t(152));

        const QImage app(QStringLiteral(":/icons/app.png"));
        QCOMPARE(app.size(), QSize(138, 138));
    }

    // One row per icon, so that a failure names the icon concerned.
    void everyNameRenders_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : kIconNames)
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    void everyNameRenders()
    {
        QFETCH(QString, name);
        const QByteArray svg = TestFiles::read(QStringLiteral(":/icons/%1.svg").arg(name));
        // Each icon file has to name its colour as currentColor and carry a fill attribute. Only
        // Discover has the exact text fill-opacity="1", which is the place where a colour's alpha
        // is put in.
        QVERIFY(svg.contains("currentColor"));
        QVERIFY(svg.contains("fill=\""));
        QCOMPARE(svg.contains("fill-opacity=\"1\""), name == QStringLiteral("Discover"));

        // Turns each warning during this row, such as one from the SVG parser, into a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // Three clearly different channels, so that swapped red, green or blue would show as
        // mismatches.
        const QColor color(0x12, 0xa4, 0x5c);
        const QPixmap pixmap = Icons::renderNamed(name.toUtf8().constData(), 32, color);
        QCOMPARE(pixmap.size(), QSize(64, 64));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const Ink ink = inkOf(pixmap, color);
        QVERIFY2(ink.opaque > 20, qPrintable(QString::number(ink.opaque)));
        QCOMPARE(ink.opaqueMismatch, 0);
    }

    void recolouredByThePixel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("maxAlpha"); // -1: fully opaque pixels in the colour's rgb
        QTest::newRow("Play orange") << QStringLiteral("Play") << QColor(255, 128, 0) << -1;
        QTest::newRow("Play blue") << QStringLiteral("Play") << QColor(0, 128, 255) << -1;
        QTest::newRow("filled heart") << QStringLiteral("Favorite") << QColor(200, 20, 60) << -1;
        // Only paints with fill-opacity="1" take the alpha.
        QTest::newRow("Play translucent stays opaque") << QStringLiteral("Play") << QColor(255, 0, 0, 128) << -1;
        // With alpha at 128 the picture has no fully opaque pixel, so its strongest pixel is
        // checked instead.
        QTest::newRow("Discover translucent") << QStringLiteral("Discover") << QColor(255, 0, 0, 128) << 128;
        QTest::newRow("Discover opaque") << QStringLiteral("Discover") << QColor(255, 0, 0) << -1;
    }

    void recolouredByThePixel()
    {
        QFETCH(QString, name);
        QFETCH(QColor, color);
        QFETCH(int, maxAlpha);
        const Ink ink = inkOf(Icons::renderNamed(name.toUtf8().constData(), 24, color), color);
        if (maxAlpha < 0) {
            QVERIFY(ink.opaque > 0);
            QCOMPARE(ink.opaqueMismatch, 0);
        } else {
            QCOMPARE(ink.opaque, 0);
            // One step of tolerance for the rounding done while blending.
            QVERIFY(qAbs(ink.maxAlpha - maxAlpha) <= 1);
        }
    }

    void fillsInsertedOnlyWhereNoneIsGiven()
    {
        QTemporaryDir dir;
        // Two rectangles that share the view box half and half, without a fill on either. Both
        // must receive one.
        const QString bare = writeSvg(dir, QStringLiteral("bare.svg"),
                                      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                                      "<path d=\"M0 0h12v24H0z\"/><path d=\"M12 0h12v24H12z\"/></svg>");
        // A single fill attribute anywhere, even 'none' in single quotes on another element, stops
        // the insertion for the whole document.
        const QString partly = writeSvg(dir, QStringLiteral("partly.svg"),
                                        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                                        "<rect width=\"1\" height=\"1\" fill='none'/>"
                                        "<path d=\"M0 0h24v24H0z\"/></svg>");
        const QColor blue(0, 0, 255);
        QCOMPARE(Icons::recoloredSvg(bare, blue).count(QStringLiteral("<path fill=\"#0000ff\" ")), 2);
        const Ink bareInk = inkOf(Icons::renderResource(bare, 12, blue), blue);
        // Size 12 gives 24 by 24 pixels for a view box of 24, so the seam at x = 12 falls on a
        // pixel edge and each of the 576 pixels is fully covered.
        QCOMPARE(bareInk.opaque, 24 * 24);
        QCOMPARE(bareInk.opaqueMismatch, 0);

        QVERIFY(!Icons::recoloredSvg(partly, blue).contains(QStringLiteral("#0000ff")));
        // SVG's own default fill (black) then shows.
        const Ink partlyInk = inkOf(Icons::renderResource(partly, 12, blue), blue);
        // Black differs from the asked blue by 255 in one channel, so each opaque pixel has to
        // count as a mismatch.
        QCOMPARE(partlyInk.opaqueMismatch, partlyInk.opaque);
    }

    // The width follows from the picture's proportions but does not drop below 24. A square at
    // height 10 would be 10 wide and is raised to 24, while at height 40 it stays 40 wide.
    void badgeWidths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("logical"); // empty: null pixmap
        QTest::newRow("HQ 16") << QStringLiteral(":/icons/HQ.svg") << 16 << QSize(41, 16);
        QTest::newRow("HiRes 28") << QStringLiteral(":/icons/HiRes.svg") << 28 << QSize(72, 28);
        QTest::newRow("Dolby 7, raised to 24") << QStringLiteral(":/icons/Dolby.svg") << 7 << QSize(24, 7);
        QTest::newRow("square 32 at 10") << QStringLiteral(":/icons/Play.svg") << 10 << QSize(24, 10);
        QTest::newRow("square 32 at 40") << QStringLiteral(":/icons/Play.svg") << 40 << QSize(40, 40);
        QTest::newRow("height 0") << QStringLiteral(":/icons/HQ.svg") << 0 << QSize();
        QTest::newRow("height -3") << QStringLiteral(":/icons/HQ.svg") << -3 << QSize();
    }

    void badgeWidths()
    {
        QFETCH(QString, path);
        QFETCH(int, height);
        QFETCH(QSize, logical);
        const QPixmap pixmap = Icons::renderResourceHeight(path, height, Qt::white);
        // A height of zero or less gives a null pixmap here, unlike renderNamed(), which raises
        // such sizes to 1.
        if (logical.isEmpty()) {
            QVERIFY(pixmap.isNull());
            return;
        }
        QCOMPARE(pixmap.size(), logical * 2);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QVERIFY(inkOf(pixmap, Qt::white).maxAlpha > 0);
    }

    // Sizes below 1 are raised to one logical pixel, which is 2 by 2 physical ones. No warning may
    // appear, as it would if a painter were opened on an empty pixmap.
    void tinySizesGiveOneLogicalPixel()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        for (int size : {0, -5}) {
            const QPixmap named = Icons::renderNamed("Play", size, Qt::red);
            const QPixmap fromPath = Icons::render("M0 0h9v9z", size, Qt::red);
            for (const QPixmap& pixmap : {named, fromPath}) {
                QCOMPARE(pixmap.size(), QSize(2, 2));
                QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            }
        }
    }

    void cachedByNameSizeAndWholeColour()
    {
        const QPixmap a = Icons::renderNamed("Home", 20, QColor(10, 20, 30));
        // Equal cache keys mean that both pixmaps share the same data, so the second call did not
        // render again.
        QCOMPARE(Icons::renderNamed("Home", 20, QColor(10, 20, 30)).cacheKey(), a.cacheKey());
        // Home has no fill-opacity to replace, so both colours look alike when drawn. The entries
        // are still separate because the key holds the alpha too.
        QVERIFY(Icons::renderNamed("Home", 20, QColor(10, 20, 30, 200)).cacheKey() != a.cacheKey());
        QVERIFY(Icons::renderNamed("Home", 21, QColor(10, 20, 30)).cacheKey() != a.cacheKey());
        // The badge path has its own key space.
        QVERIFY(Icons::renderResourceHeight(QStringLiteral(":/icons/Home.svg"), 20, QColor(10, 20, 30)).cacheKey()
                != a.cacheKey());
    }

    void failuresWarnAndAreNotCached()
    {
        // The second round has to warn again. A cached failure would return silently, and the
        // announced message would then be missing.
        for (int i = 0; i < 2; ++i) {
            QTest::ignoreMessage(QtWarningMsg, "Icons::renderResource: cannot open :/icons/NoSuchIcon.svg");
            QVERIFY(Icons::renderNamed("NoSuchIcon", 24, Qt::red).isNull());
        }
        QTest::ignoreMessage(QtWarningMsg, "Icons::renderResource: cannot open :/icons/NoSuchIcon.svg");
        QVERIFY(Icons::iconNamed("NoSuchIcon", 24, Qt::red).pixmap(QSize(24, 24)).isNull());

        QTemporaryDir dir;
        const QString broken = writeSvg(dir, QStringLiteral("broken.svg"), "<svg><path d=");
        for (int i = 0; i < 2; ++i) {
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Icons::renderResource: invalid SVG ") + broken));
            const QPixmap pixmap = Icons::renderResource(broken, 16, Qt::red);
            // Broken markup still gives a pixmap of the full size, just fully transparent, whereas
            // a file that cannot be opened gives a null one.
            QCOMPARE(pixmap.size(), QSize(32, 32));
            QCOMPARE(inkOf(pixmap, Qt::red).maxAlpha, 0);
        }
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Icons::renderResourceHeight: invalid SVG ") + broken));
        // The height variant answers the same broken file with a null pixmap.
        QVERIFY(Icons::renderResourceHeight(broken, 16, Qt::red).isNull());
        // A file without content is reported like one that cannot be opened, not as invalid SVG.
        const QString empty = writeSvg(dir, QStringLiteral("empty.svg"), QByteArray());
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Icons::renderResource: cannot open ") + empty));
        QVERIFY(Icons::renderResource(empty, 16, Qt::red).isNull());
    }

    // The hover colour belongs to the Active mode alone; the other modes keep the normal colour in
    // both states.
    void iconModes()
    {
        const QColor normal(0, 200, 0);
        const QColor hover(200, 0, 200);
        const QIcon both = Icons::iconNamed("Search", 24, normal, hover);
        // A mask icon could be tinted by the platform, which would override the colours chosen
        // here.
        QVERIFY(!both.isMask());
        for (QIcon::State state : {QIcon::On, QIcon::Off}) {
            // Disabled is the telling case: without a pixmap of its own, Qt would derive a greyed
            // one from the normal look.
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
                // Asking for a ratio of 2 matches the rendered pixmaps, so they come back without
                // being scaled.
                const Ink ink = inkOf(both.pixmap(QSize(24, 24), 2.0, mode, state), normal);
                QVERIFY(ink.opaque > 0);
                QCOMPARE(ink.opaqueMismatch, 0);
            }
            const Ink active = inkOf(both.pixmap(QSize(24, 24), 2.0, QIcon::Active, state), hover);
            QVERIFY(active.opaque > 0);
            QCOMPARE(active.opaqueMismatch, 0);
        }
        // No hover colour: the normal look under the mouse too.
        const QIcon single = Icons::iconNamed("Search", 24, normal, QColor());
        // An invalid QColor stands for "no hover colour".
        const Ink active = inkOf(single.pixmap(QSize(24, 24), 2.0, QIcon::Active, QIcon::Off), normal);
        QVERIFY(active.opaque > 0);
        QCOMPARE(active.opaqueMismatch, 0);
    }

    void pathDataIcons()
    {
        const char* square = "M0 0h24v24H0z";
        const QColor teal(0, 128, 128);
        const QPixmap pixmap = Icons::render(square, 16, teal);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        const Ink ink = inkOf(pixmap, teal);
        // The square fills the default view box of 24, so all 1,024 pixels are covered.
        QCOMPARE(ink.opaque, 32 * 32);
        QCOMPARE(ink.opaqueMismatch, 0);
        QCOMPARE(Icons::render(square, 16, teal).cacheKey(), pixmap.cacheKey());
        // Here the fill-opacity is written by us, so the alpha always applies.
        const Ink translucent = inkOf(Icons::render(square, 16, QColor(0, 128, 128, 64)), teal);
        QCOMPARE(translucent.opaque, 0);
        QVERIFY(qAbs(translucent.maxAlpha - 64) <= 1);
        // A view box of 48 puts the 24-unit square into the top-left quarter.
        const QImage quarter = Icons::render(square, 16, teal, 48).toImage();
        // Here 48 units map to 32 pixels, so the square's 24 units end at pixel 16. Pixel 4 lies
        // inside and pixel 28 outside.
        QCOMPARE(qAlpha(quarter.pixel(4, 4)), 255);
        QCOMPARE(qAlpha(quarter.pixel(28, 28)), 0);

        const QIcon icon = Icons::icon(square, 16, teal, Qt::yellow);
        QCOMPARE(inkOf(icon.pixmap(QSize(16, 16), 2.0, QIcon::Active), QColor(Qt::yellow)).opaqueMismatch, 0);
        // Markup in the path data cannot break out of the attribute: no black circle.
        QTest::ignoreMessage(QtWarningMsg, "Invalid path data; path truncated.");
        const Ink injected = inkOf(Icons::render("M0 0h24v24H0z\"/><circle r=\"99", 16, teal), teal);
        // The quote has to stay part of the path data. The parser then stops at it, warns and
        // keeps the square read so far, whereas a second element would have painted over it in
        // SVG's default black.
        QCOMPARE(injected.opaque, 32 * 32);
        QCOMPARE(injected.opaqueMismatch, 0);
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"

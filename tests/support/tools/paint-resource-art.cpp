// Paints the program's raster art: the application icon (icons/app.png) and
// the default window backdrop (background-pages.jpg). Run once after changing
// the drawing and commit the output:
//   build/test/bin/paint-resource-art src/resources
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// Paints from back to front: the gradient tile, the glow, the ring and the bars. The order matters
// because each layer covers the one before; outside the rounded tile the image stays transparent.
QImage appIcon()
{
    const int side = 138;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // A margin of 5 on each side leaves a 128-pixel tile with its centre at 69.
    const QRectF tile(5, 5, side - 10, side - 10);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0.0, QColor(0x8A, 0xDF, 0xF5));
    fill.setColorAt(0.55, QColor(0x36, 0xA9, 0xD2));
    fill.setColorAt(1.0, QColor(0x16, 0x4E, 0x8C));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(tile, 30, 30);

    // Soft light from the top left.
    QRadialGradient glow(tile.topLeft() + QPointF(30, 24), 90);
    glow.setColorAt(0.0, QColor(255, 255, 255, 90));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    // Filling the same rounded shape again keeps the light inside the tile's corners.
    p.setBrush(glow);
    p.drawRoundedRect(tile, 30, 30);

    // A sound wave passing through a ring: listening, in one stroke each.
    const QPointF c = tile.center();
    // The stroke lies evenly on both sides of the radius of 38, so the ring covers about 34.5 to
    // 41.5 from the centre.
    QPen ring(QColor(255, 255, 255, 235), 7);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 38, 38);

    QPainterPath wave;
    const double left = c.x() - 27, width = 54;
    const double heights[] = {0.25, 0.6, 1.0, 0.7, 0.4, 0.85, 0.3};
    const int bars = int(std::size(heights));
    QPen bar(QColor(255, 255, 255), 7, Qt::SolidLine, Qt::RoundCap);
    p.setPen(bar);
    for (int i = 0; i < bars; ++i) {
        // Dividing by one less than the number of bars puts the outer two on the ends: x runs 42,
        // 51 and so on to 96. A step of 9 leaves 2 pixels between strokes 7 wide.
        const double x = left + width * i / (bars - 1);
        // The round caps add 3.5 at each end, so the tallest bar is 32 + 7 = 39 pixels high.
        const double h = 32 * heights[i];
        p.drawLine(QPointF(x, c.y() - h / 2), QPointF(x, c.y() + h / 2));
    }
    return image;
}

// Lays translucent colour over an opaque diagonal gradient, then adds noise to the finished
// pixels.
QImage backdrop()
{
    const int w = 3840, h = 2160;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0.0, QColor(0x10, 0x1A, 0x2C));
    base.setColorAt(0.5, QColor(0x14, 0x22, 0x38));
    base.setColorAt(1.0, QColor(0x0C, 0x12, 0x20));
    p.fillRect(image.rect(), base);

    struct Blob
    {
        // The centre is a fraction of the width and height, the radius is in pixels: the first
        // blob sits at about (691, 475).
        double x, y, r;
        QColor color;
    };
    const Blob blobs[] = {
        {0.18, 0.22, 1500, QColor(0x36, 0xA9, 0xD2, 120)},
        {0.82, 0.18, 1300, QColor(0x6A, 0x5A, 0xCD, 90)},
        {0.62, 0.82, 1600, QColor(0x1B, 0x8F, 0xA8, 100)},
        {0.08, 0.92, 1100, QColor(0x8A, 0xDF, 0xF5, 55)},
        {0.45, 0.45, 900, QColor(0xD9, 0x8E, 0x9F, 40)},
    };
    p.setPen(Qt::NoPen);
    for (const Blob& b : blobs) {
        QRadialGradient g(QPointF(b.x * w, b.y * h), b.r);
        g.setColorAt(0.0, b.color);
        // The rim keeps the blob's colour and loses only its alpha. The gradient stays at that
        // last stop beyond the radius, so filling the whole image changes nothing outside the
        // circle.
        QColor edge = b.color;
        edge.setAlpha(0);
        g.setColorAt(1.0, edge);
        p.setBrush(g);
        p.drawRect(image.rect());
    }

    // A few long, faint ribbons.
    for (int i = 0; i < 4; ++i) {
        QPainterPath ribbon;
        const double y0 = h * (0.3 + 0.12 * i);
        // Both ends lie 100 pixels outside the image, so the round caps, at most 30 in radius,
        // never show.
        ribbon.moveTo(-100, y0);
        ribbon.cubicTo(w * 0.3, y0 - 420 + 120 * i, w * 0.6, y0 + 380 - 90 * i, w + 100, y0 - 160);
        // From the first ribbon to the last the alpha rises from 18 to 36 while the width falls
        // from 60 to 30.
        p.setPen(QPen(QColor(0xB0, 0xE8, 0xF5, 18 + 6 * i), 60 - 10 * i, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ribbon);
    }
    // The grain writes to the pixels directly, so the painter has to be finished with the image
    // first.
    p.end();

    // Fine grain so the gradients do not band.
    QRandomGenerator rng(20261124);
    // The generator has a fixed seed and runs in a fixed pixel order, so each run gives the same
    // grain.
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 holds one 32-bit QRgb per pixel, which this cast relies on.
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // bounded(5) gives 0 to 4, so the shift is -2 to 2. All three channels get the same
            // shift, which changes the brightness and hardly the tint.
            const int n = int(rng.bounded(5)) - 2;
            const QRgb v = line[x];
            // The bounds keep a channel from spilling over: 254 + 2 stays at 255.
            line[x] = qRgb(qBound(0, qRed(v) + n, 255), qBound(0, qGreen(v) + n, 255), qBound(0, qBlue(v) + n, 255));
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString iconPath = dir + QStringLiteral("/icons/app.png");
    const QString backdropPath = dir + QStringLiteral("/background-pages.jpg");
    // Saving does not create folders, so "icons" must already exist in the target. When the icon
    // fails the backdrop is not painted at all, and the message names both paths because it cannot
    // tell which one failed.
    if (!appIcon().save(iconPath, "PNG") || !backdrop().save(backdropPath, "JPEG", 86)) {
        std::fprintf(stderr, "cannot write %s or %s\n", qPrintable(iconPath), qPrintable(backdropPath));
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(iconPath), qPrintable(backdropPath));
    return 0;
}

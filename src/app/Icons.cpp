/*
 * Turns SVG text into pixmaps and icons of one colour. A render call first asks the cache; on a
 * miss it recolours the file's SVG, or builds one around the path data, paints it on a transparent
 * pixmap and stores the result. SVGs that cannot be read or parsed are not stored, so the next
 * call tries and logs again. The icon functions render the normal colour, render again for a valid
 * hover colour, and spread the two over the icon modes.
 */
#include "app/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace Icons {

namespace {

constexpr int kCacheLimit = 256;
constexpr qreal kPixelRatio = 2.0;

QHash<QString, QPixmap>& cache()
{
    static QHash<QString, QPixmap> c;
    return c;
}

// The kind keeps apart the three functions that draw differently from the same source and size.
// The colour enters as hexadecimal ARGB, so alpha counts too: pure red at alpha 128 ends the key
// in 80ff0000, opaque red in ffff0000.
QString cacheKey(const char* kind, const QString& source, int width, int height, int extra, const QColor& color)
{
    return QStringLiteral("%1|%2|%3x%4|%5|%6")
        .arg(QLatin1String(kind), source)
        .arg(width)
        .arg(height)
        .arg(extra)
        .arg(color.rgba(), 0, 16);
}

bool lookup(const QString& key, QPixmap* out)
{
    const auto it = cache().constFind(key);
    if (it == cache().constEnd())
        return false;
    *out = it.value();
    return true;
}

void store(const QString& key, const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return;
    // The test runs before the insert: with 256 entries the new one becomes the 257th, and the
    // next store empties the cache and leaves one. Pixmaps already handed out stay valid, because
    // QPixmap shares its data by reference count.
    if (cache().size() > kCacheLimit)
        cache().clear();
    cache().insert(key, pixmap);
}

QString alphaFraction(const QColor& color)
{
    // Alpha 128 gives "0.50196". QString::number writes a dot in every locale, as SVG requires.
    return QString::number(color.alpha() / 255.0, 'f', 5);
}

QPixmap transparentPixmap(int width, int height)
{
    // A width of 24 gives 48 device pixels. The ratio is set before any painter opens, so callers
    // draw in logical units, and the fill is needed because a new pixmap's contents are undefined.
    QPixmap pixmap(qRound(width * kPixelRatio), qRound(height * kPixelRatio));
    pixmap.setDevicePixelRatio(kPixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void paintSvg(QSvgRenderer& renderer, QPixmap& pixmap, const QRectF& target)
{
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    renderer.render(&painter, target);
}

QIcon buildIcon(const QPixmap& normal, const QPixmap& hover)
{
    QIcon icon;
    // Disabled gets its own pixmap because QIcon would otherwise let the style derive a greyed
    // one.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        const QPixmap& pixmap = mode == QIcon::Active ? hover : normal;
        icon.addPixmap(pixmap, mode, QIcon::On);
        icon.addPixmap(pixmap, mode, QIcon::Off);
    }
    icon.setIsMask(false);
    return icon;
}

} // namespace

QString recoloredSvg(const QString& path, const QColor& color)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    if (svg.isEmpty())
        return {};
    // name() yields #rrggbb without alpha; transparency enters only through fill-opacity further
    // down.
    const QString name = color.name();
    svg.replace(QLatin1String("currentColor"), name);
    // Looks at the whole text after the replacement, not at each path: a single fill attribute
    // anywhere, even fill="none", leaves all paths untouched. Without any, paths would draw in
    // SVG's default black, so each gets the colour.
    const bool hasFill = svg.contains(QLatin1String("fill=\"")) || svg.contains(QLatin1String("fill='"));
    if (!hasFill && svg.contains(QLatin1String("<path")))
        svg.replace(QLatin1String("<path "), QStringLiteral("<path fill=\"%1\" ").arg(name));
    if (color.alpha() < 255)
        svg.replace(QLatin1String("fill-opacity=\"1\""),
                    QStringLiteral("fill-opacity=\"%1\"").arg(alphaFraction(color)));
    return svg;
}

// Returns a null pixmap when the file gives no text, but a transparent one of the requested size
// when the text is not valid SVG.
QPixmap renderResource(const QString& path, int size, const QColor& color)
{
    const QString key = cacheKey("resource", path, size, size, 0, color);
    QPixmap pixmap;
    if (lookup(key, &pixmap))
        return pixmap;

    const QString svg = recoloredSvg(path, color);
    if (svg.isEmpty()) {
        qWarning().noquote() << "Icons::renderResource: cannot open" << path;
        return {};
    }
    // A size of 0 or less would make a null pixmap, which cannot be painted on.
    const int side = qMax(size, 1);
    pixmap = transparentPixmap(side, side);
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) {
        qWarning().noquote() << "Icons::renderResource: invalid SVG" << path;
        return pixmap;
    }
    paintSvg(renderer, pixmap, QRectF(0, 0, size, size));
    store(key, pixmap);
    return pixmap;
}

QPixmap renderNamed(const char* name, int size, const QColor& color)
{
    return renderResource(QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(name)), size, color);
}

QPixmap renderResourceHeight(const QString& path, int height, const QColor& color)
{
    if (height <= 0)
        return {};
    // The width is 0 in the key because it is known only after the SVG has been parsed.
    const QString key = cacheKey("resourceHeight", path, 0, height, 0, color);
    QPixmap pixmap;
    if (lookup(key, &pixmap))
        return pixmap;

    const QString svg = recoloredSvg(path, color);
    if (svg.isEmpty()) {
        qWarning().noquote() << "Icons::renderResource: cannot open" << path;
        return {};
    }
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) {
        qWarning().noquote() << "Icons::renderResourceHeight: invalid SVG" << path;
        return {};
    }
    const QSize natural = renderer.defaultSize();
    // A natural size of 96 by 32 at height 16 gives 96 * 16 / 32 = 48. The 64-bit product cannot
    // overflow. Without a natural height the ratio 3.2 stands in, giving 51 for height 16.
    int width = natural.height() > 0 ? int(qint64(natural.width()) * height / natural.height()) : int(3.2 * height);
    width = qMax(width, 24);
    pixmap = transparentPixmap(width, height);
    paintSvg(renderer, pixmap, QRectF(0, 0, width, height));
    store(key, pixmap);
    return pixmap;
}

QIcon iconNamed(const char* name, int size, const QColor& color, const QColor& hover)
{
    const QPixmap normal = renderNamed(name, size, color);
    return buildIcon(normal, hover.isValid() ? renderNamed(name, size, hover) : normal);
}

QPixmap render(const char* pathData, int size, const QColor& color, int viewBox)
{
    const QString data = QString::fromUtf8(pathData);
    const QString key = cacheKey("path", data, size, size, viewBox, color);
    QPixmap pixmap;
    if (lookup(key, &pixmap))
        return pixmap;

    QString fill = QStringLiteral("fill=\"%1\"").arg(color.name());
    if (color.alpha() < 255)
        fill += QStringLiteral(" fill-opacity=\"%1\"").arg(alphaFraction(color));
    // The last two strings go in with one arg() call, which replaces in a single pass, so a
    // percent sign in the path data is not taken for a placeholder. Escaping keeps quotes in the
    // data from ending the attribute.
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %1\" "
                                       "width=\"%2\" height=\"%2\"><path %3 d=\"%4\"/></svg>")
                            .arg(viewBox)
                            .arg(size)
                            .arg(fill, data.toHtmlEscaped());
    const int side = qMax(size, 1);
    pixmap = transparentPixmap(side, side);
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) {
        // A visible placeholder instead of an empty button; not cached, so the
        // next call tries again.
        qWarning().noquote() << QStringLiteral("Icons::render: invalid SVG (size %1)").arg(size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(252, 248, 255));
        painter.drawEllipse(QRectF(0, 0, side, side));
        return pixmap;
    }
    paintSvg(renderer, pixmap, QRectF(0, 0, size, size));
    store(key, pixmap);
    return pixmap;
}

QIcon icon(const char* pathData, int size, const QColor& color, const QColor& hover, int viewBox)
{
    const QPixmap normal = render(pathData, size, color, viewBox);
    return buildIcon(normal, hover.isValid() ? render(pathData, size, hover, viewBox) : normal);
}

} // namespace Icons

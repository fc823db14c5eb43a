/*
 * Keeps the backdrop choice in memory, mirrors it to the settings and hands out the decoded source
 * image. The constructor loads the stored values. A setter that finds a real change updates its
 * member, saves and only then emits changed(), so a listener reads the new state. Decoding waits
 * until cachedSourcePixmap() is called, which keeps the pixmap together with the key it was made
 * for.
 */
#include "app/ShellBackdropSettings.h"

#include "app/AppSettings.h"

#include <QImageReader>
#include <QSettings>

#include <memory>

namespace {
const QString kKindKey = QStringLiteral("shellBackdrop/kind");
const QString kPathKey = QStringLiteral("shellBackdrop/customPath");
const QString kColorKey = QStringLiteral("shellBackdrop/solidColor");
const QString kDefaultColorName = QStringLiteral("#1a1a22");
const QString kDefaultImage = QStringLiteral(":/background-pages.jpg");
} // namespace

ShellBackdropSettings* ShellBackdropSettings::instance()
{
    static std::unique_ptr<ShellBackdropSettings> s(new ShellBackdropSettings);
    return s.get();
}

ShellBackdropSettings::ShellBackdropSettings(QObject* parent)
    : QObject(parent)
    , m_solidColor(QColor::fromString(kDefaultColorName))
{
    load();
}

void ShellBackdropSettings::load()
{
    QSettings settings;
    m_kind = static_cast<Kind>(settings.value(kKindKey, int(DefaultImage)).toInt());
    m_customPath = settings.value(kPathKey, QString()).toString();
    const QColor color = QColor::fromString(settings.value(kColorKey, kDefaultColorName).toString());
    // Text that does not parse as a colour falls back to the default, so m_solidColor is valid
    // from here on; setSolidColor() keeps it so by refusing invalid colours.
    m_solidColor = color.isValid() ? color : QColor::fromString(kDefaultColorName);
    invalidateSourceCache();
}

void ShellBackdropSettings::save() const
{
    AppSettings settings;
    settings.setValue(kKindKey, int(m_kind));
    settings.setValue(kPathKey, m_customPath);
    settings.setValue(kColorKey, m_solidColor.name());
}

void ShellBackdropSettings::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateSourceCache();
    save();
    Q_EMIT changed();
}

void ShellBackdropSettings::setCustomImagePath(const QString& path)
{
    if (path == m_customPath)
        return;
    m_customPath = path;
    invalidateSourceCache();
    save();
    Q_EMIT changed();
}

void ShellBackdropSettings::setSolidColor(const QColor& color)
{
    if (!color.isValid() || color == m_solidColor)
        return;
    // The cached pixmap stays: the colour has no part in the source image or its key.
    m_solidColor = color;
    save();
    Q_EMIT changed();
}

void ShellBackdropSettings::resetToDefaultImage()
{
    // Sets the members directly: going through the two setters could save and emit twice, the
    // first time with a half-reset state.
    m_customPath.clear();
    m_kind = DefaultImage;
    invalidateSourceCache();
    save();
    Q_EMIT changed();
}

bool ShellBackdropSettings::usesImageBackdrop() const
{
    return m_kind == DefaultImage || m_kind == CustomImage;
}

QString ShellBackdropSettings::sourceCacheKey() const
{
    switch (m_kind) {
    case DefaultImage:
        return QStringLiteral("default");
    case CustomImage:
        return QStringLiteral("custom:") + m_customPath;
    default:
        return {};
    }
}

void ShellBackdropSettings::invalidateSourceCache()
{
    m_cachedPixmap = QPixmap();
    m_cachedKey.clear();
}

QPixmap ShellBackdropSettings::cachedSourcePixmap()
{
    if (!usesImageBackdrop())
        return {};
    const QString key = sourceCacheKey();
    // A failed decode leaves a null pixmap, which never counts as cached, so the next call tries
    // the file again.
    if (key != m_cachedKey || m_cachedPixmap.isNull()) {
        m_cachedPixmap = loadSourcePixmapUncached();
        m_cachedKey = key;
    }
    return m_cachedPixmap;
}

QPixmap ShellBackdropSettings::loadSourcePixmapUncached() const
{
    // A custom kind without a path yet shows the built-in image.
    const QString path = (m_kind == CustomImage && !m_customPath.isEmpty()) ? m_customPath : kDefaultImage;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Asked before decoding so that the reader can deliver the reduced picture itself: 4000 x 3000
    // is read as 1920 x 1440, while 800 x 600 is left alone.
    QSize size = reader.size();
    if (size.isValid()) {
        // The size before orientation; a turn by 90 degrees swaps the sides,
        // which does not change the longer one.
        if (qMax(size.width(), size.height()) > kMaxSourceSide)
            reader.setScaledSize(size.scaled(kMaxSourceSide, kMaxSourceSide, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image);
}

#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QString>

// What the main window paints behind everything: the built-in image, an image
// file of the user's or a solid colour, with the decoded source image kept
// until the choice changes.
class ShellBackdropSettings : public QObject
{
    Q_OBJECT
public:
    enum Kind : int { DefaultImage = 0, CustomImage = 1, SolidColor = 2 };
    Q_ENUM(Kind)

    static ShellBackdropSettings* instance();

    explicit ShellBackdropSettings(QObject* parent = nullptr);

    // The stored kind as read; values other than 0 and 1 act as a solid colour.
    Kind kind() const { return m_kind; }
    QString customImagePath() const { return m_customPath; }
    QColor solidColor() const { return m_solidColor; }

    void setKind(Kind kind);
    void setCustomImagePath(const QString& path);
    // An invalid colour is ignored. The alpha is kept until the program ends
    // but is not stored.
    void setSolidColor(const QColor& color);
    // Always saves and emits changed(), even when nothing changed.
    void resetToDefaultImage();

    bool usesImageBackdrop() const;
    // The source image of the current choice, decoded once: at most 1920
    // pixels on its longer side. Null for a solid colour or an unreadable file.
    QPixmap cachedSourcePixmap();
    QPixmap loadSourcePixmapUncached() const;
    // "default", "custom:<path>", or empty for a solid colour.
    QString sourceCacheKey() const;
    void invalidateSourceCache();

    void load();
    void save() const;

    static constexpr int kMaxSourceSide = 1920;

Q_SIGNALS:
    void changed();

private:
    Kind m_kind = DefaultImage;
    QString m_customPath;
    QColor m_solidColor;
    QPixmap m_cachedPixmap;
    QString m_cachedKey;
};

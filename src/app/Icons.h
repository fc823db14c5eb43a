#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's SVG icons, recoloured to one colour and rendered at a
// device-pixel ratio of 2. Every rendered pixmap is kept in one process-wide
// cache (at most 257 entries; it is emptied when it grows past that), so
// widgets may call these from paint and theme code freely. GUI thread only.
//
// The files say "currentColor" for their paints; the colour asked for replaces
// it. A colour with alpha makes translucent only the paints that declare
// fill-opacity="1"; the others take its red, green and blue at full opacity.
namespace Icons {

// ":/icons/<name>.svg" in `color`, `size` logical pixels square.
QPixmap renderNamed(const char* name, int size, const QColor& color);
// Any SVG resource or file, square.
QPixmap renderResource(const QString& path, int size, const QColor& color);
// An SVG at `height` with the width its own aspect ratio gives (at least 24):
// the audio-quality badges.
QPixmap renderResourceHeight(const QString& path, int height, const QColor& color);
// Normal pixmap for the Normal, Disabled and Selected modes, `hover` (or the
// normal colour when invalid) for Active.
QIcon iconNamed(const char* name, int size, const QColor& color, const QColor& hover = QColor());

// The same for a single SVG path given as path data on a `viewBox` square grid.
QPixmap render(const char* pathData, int size, const QColor& color, int viewBox = 24);
QIcon icon(const char* pathData, int size, const QColor& color, const QColor& hover = QColor(),
           int viewBox = 24);

// The file at `path` recoloured as described above; empty when it cannot be
// read or is empty.
QString recoloredSvg(const QString& path, const QColor& color);

} // namespace Icons

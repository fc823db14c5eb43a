// Renders every named icon in the dark and the light look, side by side, to
// one PNG for a visual review of the set:
//   build/test/bin/icon-contact-sheet [out.png]    (default icon-contact-sheet.png)
#include "app/Icons.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

// These sizes are logical pixels; the sheet itself has two device pixels for each.
constexpr int kColumns = 10;
constexpr int kCellWidth = 104;
constexpr int kCellHeight = 78;
constexpr int kIconSize = 28;
constexpr int kMargin = 20;
constexpr int kTitleHeight = 34;

struct Look
{
    const char* title;
    QColor background;
    QColor ink;
    QColor label;
};

// Picks the names that are drawn to a height of 20 instead of at the icon size. The match is
// case-sensitive, so "hires" would not count.
bool isBadge(const QString& name)
{
    static const QStringList badges = {QStringLiteral("LQ"), QStringLiteral("MQ"), QStringLiteral("HQ"),
                                       QStringLiteral("SQ"), QStringLiteral("HiRes"), QStringLiteral("Dolby")};
    return badges.contains(name);
}

// Fills one look's half of the sheet: background, title, then the names row by row. It changes the
// painter's font and pen and does not restore them, so each call sets what it needs.
void paintPanel(QPainter& p, const QRect& area, const Look& look, const QStringList& names)
{
    p.fillRect(area, look.background);
    QFont title = p.font();
    title.setPixelSize(15);
    title.setBold(true);
    p.setFont(title);
    p.setPen(look.ink);
    p.drawText(QRect(area.left() + kMargin, area.top() + 8, area.width(), kTitleHeight - 8),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(look.title));

    QFont small = p.font();
    small.setPixelSize(10);
    small.setBold(false);
    p.setFont(small);
    for (int i = 0; i < names.size(); ++i) {
        // Column and row come from the remainder and the quotient: icon 23 is in column 3 of row
        // 2, at x = 20 + 3 * 104 = 332 and y = 34 + 2 * 78 = 190 inside the panel.
        const QRect cell(area.left() + kMargin + (i % kColumns) * kCellWidth,
                         area.top() + kTitleHeight + (i / kColumns) * kCellHeight, kCellWidth, kCellHeight);
        const QString path = QStringLiteral(":/icons/%1.svg").arg(names.at(i));
        const QPixmap pixmap = isBadge(names.at(i)) ? Icons::renderResourceHeight(path, 20, look.ink)
                                                    : Icons::renderResource(path, kIconSize, look.ink);
        // The size in logical pixels, so the centring holds whatever pixel ratio the pixmap has.
        const QSizeF logical = pixmap.deviceIndependentSize();
        // Centres tall and short pictures on one line: a 28-high icon starts 10 below the cell's
        // top and a 20-high badge 14 below, so both have their middle at 24.
        const QPointF topLeft(cell.center().x() - logical.width() / 2,
                              cell.top() + 10 + (kIconSize - logical.height()) / 2);
        p.drawPixmap(topLeft, pixmap);
        p.setPen(look.label);
        p.drawText(QRect(cell.left(), cell.top() + 14 + kIconSize, cell.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                   names.at(i));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Lets the tool run without a display. The platform is chosen when the application object is
    // built, so this must come first; a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("icon-contact-sheet.png");

    QStringList names;
    // Cuts the four characters of ".svg", as the bare name serves both as the label and to build
    // the path again.
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files,
                                                                         QDir::Name | QDir::IgnoreCase))
        names << file.chopped(4);

    const Look looks[] = {
        {"Dark", QColor(0x19, 0x24, 0x3A), QColor(0xEA, 0xF0, 0xFA), QColor(0xA7, 0xB8, 0xCD)},
        {"Light", QColor(0xF7, 0xFA, 0xFF), QColor(0x18, 0x2B, 0x45), QColor(0x52, 0x67, 0x80)},
    };
    // Rounds up: 23 names need 3 rows, 20 need 2 and none need 0.
    const int rows = (int(names.size()) + kColumns - 1) / kColumns;
    const int panelWidth = 2 * kMargin + kColumns * kCellWidth;
    const int height = kTitleHeight + rows * kCellHeight + kMargin;

    // Two panels of 1080 logical pixels at a ratio of 2 make the image 4320 pixels wide. With the
    // ratio set before painting starts, the drawing code keeps to logical coordinates.
    QImage sheet(2 * panelWidth * 2, height * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2.0);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // This 2 and the first one in the sheet's width both stand for the number of looks, so a third
    // look changes both.
    for (int i = 0; i < 2; ++i)
        paintPanel(p, QRect(i * panelWidth, 0, panelWidth, height), looks[i], names);
    p.end();

    if (!sheet.save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s: %lld icons\n", qPrintable(out), static_cast<long long>(names.size()));
    return 0;
}

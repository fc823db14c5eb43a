/*
 * Draws and drives one song row: a number or playing note, an optional local badge, title and
 * artist, and buttons for more actions and delete. The constructor builds the child widgets once,
 * and setSong then rebinds the same card to another song, so a row can be reused instead of
 * rebuilt. Input leaves through hooks that the owner sets: a left press plays, while in batch mode
 * a press and release selects and the two side buttons are disabled. restyle derives the child
 * widgets' look from the theme and the current song, and paintEvent draws the card's own fill,
 * outline and focus ring.
 */
#include "pages/library/PlaylistItemCard.h"

#include "app/Icons.h"
#include "app/ReadableColour.h"
#include "app/StyleSheetChange.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "pages/browse/SongCardWidget.h"
#include "shell/FocusRing.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kAccent(22, 119, 184);
// The accent's opacity on the playing row's card (and a chosen one in batch mode).
constexpr int kCurrentFillAlpha = 74;

const QString kButtonStyle = QStringLiteral(
    "QPushButton { background: transparent; border: none; border-radius: 8px; }"
    "QPushButton:hover { background: rgba(255,255,255,0.08); }");

// Buttons take no keyboard focus, so clicking one leaves the focus where it was. The name becomes
// the object name, by which style sheets and lookups can find the button.
QPushButton* makeFlatButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

PlaylistItemCard::PlaylistItemCard(const MusicInfo& songIn, int indexIn, bool currentIn, QWidget* parent)
    : QWidget(parent)
    , song(songIn)
    , musicId(songIn.id)
    , index(indexIn)
    , current(currentIn)
{
    setObjectName(QStringLiteral("PlaylistItemCard"));
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    // The background comes from paintEvent, so a style sheet's background is kept from being drawn
    // for this widget.
    setAttribute(Qt::WA_StyledBackground, false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);

    m_indexCell = new QWidget(this);
    m_indexCell->setFixedWidth(kIndexCellWidth);
    m_indexLabel = new QLabel(m_indexCell);
    m_indexLabel->setObjectName(QStringLiteral("ppIndex"));
    m_indexLabel->setGeometry(0, 0, kIndexCellWidth, 48);
    m_indexLabel->setAlignment(Qt::AlignCenter);
    m_indexLabel->setTextFormat(Qt::PlainText);
    // Mouse events pass through the number, so a press on it ends up at the card and plays the
    // song like a press elsewhere on the row.
    m_indexLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_checkButton = makeFlatButton(m_indexCell, "ppCheck");
    m_checkButton->setGeometry(0, 0, kIndexCellWidth, 48);
    m_checkButton->hide();
    // The button takes its own left clicks, so mousePressEvent and mouseReleaseEvent of the card
    // don't see them and one click calls selectHook once. The button is the connection's context,
    // which ends the connection when the button is destroyed.
    QObject::connect(m_checkButton, &QPushButton::clicked, m_checkButton, [this] {
        // A hook may rebind or pool this card: call a copy.
        if (const auto hook = selectHook)
            hook(song);
    });
    row->addWidget(m_indexCell);

    auto* textColumn = new QWidget(this);
    textColumn->setAttribute(Qt::WA_TranslucentBackground, true);
    auto* column = new QVBoxLayout(textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    m_localBadge = new QLabel(textColumn);
    m_localBadge->setTextFormat(Qt::PlainText);
    m_localBadge->hide();
    titleRow->addWidget(m_localBadge, 0, Qt::AlignVCenter);
    m_titleLabel = new QLabel(textColumn);
    m_titleLabel->setObjectName(QStringLiteral("ppTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setMinimumWidth(0);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titleRow->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
    column->addLayout(titleRow);
    m_artistLabel = new QLabel(textColumn);
    m_artistLabel->setObjectName(QStringLiteral("ppArtist"));
    m_artistLabel->setTextFormat(Qt::PlainText);
    m_artistLabel->setMinimumWidth(0);
    column->addWidget(m_artistLabel);
    row->addWidget(textColumn, 1);

    m_moreButton = makeFlatButton(this, "ppMore");
    m_moreButton->setFixedSize(kButtonSide, kButtonSide);
    QObject::connect(m_moreButton, &QPushButton::clicked, m_moreButton, [this] {
        if (batchMode || !menuHook)
            return;
        const auto hook = menuHook;
        // The menu position is the button's lower left corner in screen coordinates, ready for a
        // popup.
        hook(song, m_moreButton->mapToGlobal(m_moreButton->rect().bottomLeft()));
    });
    row->addWidget(m_moreButton);

    m_deleteButton = makeFlatButton(this, "ppDelete");
    m_deleteButton->setFixedSize(kButtonSide, kButtonSide);
    QObject::connect(m_deleteButton, &QPushButton::clicked, m_deleteButton, [this] {
        if (batchMode)
            return;
        // An entry id takes precedence and is removed through removeEntryHook. Without an id, or
        // without that hook, removal falls back to the music id. The constructor takes no entry
        // id; setSong supplies it.
        if (!entryId.isEmpty() && removeEntryHook) {
            const auto hook = removeEntryHook;
            hook(entryId);
        } else if (removeHook) {
            const auto hook = removeHook;
            hook(musicId);
        }
    });
    row->addWidget(m_deleteButton);

    restyle();
    updateElidedTexts();
    m_moreButton->setEnabled(true);
    m_deleteButton->setEnabled(true);
    m_moreButton->setVisible(true);
    m_deleteButton->setVisible(true);
    m_moreButton->setCursor(Qt::PointingHandCursor);
    m_deleteButton->setCursor(Qt::PointingHandCursor);
}

// A dark backdrop forces the dark colours even under the light theme. The answer is worked out on
// each call, but labels and icons keep their colours until restyle runs again.
bool PlaylistItemCard::isDark() const
{
    return m_onDarkBackdrop || Theme::ThemeManager::instance()->isDarkMode();
}

// restyle recolours the child widgets; the extra update repaints the card itself, whose focus ring
// also depends on isDark.
void PlaylistItemCard::setOnDarkBackdrop(bool on)
{
    if (on == m_onDarkBackdrop)
        return;
    m_onDarkBackdrop = on;
    restyle();
    update();
}

void PlaylistItemCard::setSong(const MusicInfo& songIn, int indexIn, bool currentIn, const QString& entryIdIn)
{
    song = songIn;
    musicId = songIn.id;
    entryId = entryIdIn;
    index = indexIn;
    current = currentIn;
    // The order matters here and in the constructor: restyle sets the fonts and the badge, and
    // updateElidedTexts measures with both. Swapped, the texts would be cut to fit the previous
    // song's badge.
    restyle();
    updateElidedTexts();
}

void PlaylistItemCard::restyle()
{
    const bool dark = isDark();
    // The number is quiet and the playing row's note keeps the accent's hue,
    // both made to read on the accent-tinted card over the drawer's own fill.
    const QColor drawer = dark ? QColor(22, 32, 50) : QColor(246, 250, 255);
    // Alpha 20 is the fill paintEvent gives an ordinary row. The two must stay equal, or the
    // number's colour is fitted to a background that isn't the one drawn.
    const QColor card = ReadableColour::over(QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 20), drawer);
    const QColor number = ReadableColour::on(dark ? QColor(244, 246, 255, 168) : QColor(33, 37, 41, 158), card);
    setStyleSheetIfChanged(m_indexLabel, QStringLiteral("QLabel { color: %1; font-size: 12px; }")
                                             .arg(ReadableColour::sheetText(number)));
    if (current) {
        // The playing row has the stronger fill, so the note is fitted to that: 74 of 255 is an
        // accent opacity of about 0.29.
        const QColor note = ReadableColour::on(kAccent, drawer, ReadableColour::kText, kCurrentFillAlpha / 255.0);
        m_indexLabel->setText(QString());
        m_indexLabel->setPixmap(Icons::renderNamed("Music", kIconSide, note));
    } else {
        m_indexLabel->setPixmap(QPixmap());
        // The index counts from zero and the display from one, so index 0 shows as 1.
        m_indexLabel->setText(QString::number(index + 1));
    }
    setStyleSheetIfChanged(
        m_titleLabel,
        QStringLiteral("QLabel { font-size: 14px; font-weight: 500; color: %1; }").arg(ThemePalette::pageText(dark)));
    setStyleSheetIfChanged(m_artistLabel,
                           QStringLiteral("QLabel { font-size: 12px; color: %1; }").arg(ThemePalette::rowDetail(dark)));
    applyButtonState();
    m_checkButton->setIconSize(QSize(kIconSide, kIconSide));
    setStyleSheetIfChanged(m_checkButton, QStringLiteral("QPushButton { background: transparent; border: none; }"));
    m_checkButton->setToolTip(I18n::text("batchRowHint"));
    updateCheckBox();
    updateLocalMusicBadge(m_localBadge, !song.localPath.isEmpty(), dark);
}

// Icon colours are baked into the rendered pictures, so they must be rendered again whenever the
// theme or batch mode changes; restyle and setBatchMode both call this. Batch mode lowers the
// alpha, for instance from 165 to 80 for the more button in the dark, to show that the buttons are
// off.
void PlaylistItemCard::applyButtonState()
{
    const bool dark = isDark();
    const bool enabled = !batchMode;
    const QColor ink = dark ? QColor(244, 246, 255) : QColor(33, 37, 41);
    QColor moreInk = ink;
    moreInk.setAlpha(batchMode ? 80 : (dark ? 165 : 140));
    QColor deleteInk = ink;
    deleteInk.setAlpha(batchMode ? 70 : 140);
    const struct
    {
        QPushButton* button;
        const char* icon;
        QColor colour;
    } buttons[] = {{m_moreButton, "More", moreInk}, {m_deleteButton, "Delete", deleteInk}};
    for (const auto& b : buttons) {
        b.button->setEnabled(enabled);
        b.button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        b.button->setIcon(QIcon(Icons::renderNamed(b.icon, kIconSide, b.colour)));
        b.button->setIconSize(QSize(kIconSide, kIconSide));
        setStyleSheetIfChanged(b.button, kButtonStyle);
    }
}

// Draws at twice the logical size so the box stays sharp on dense screens: 20 units become 40
// pixels, and the device pixel ratio lets the painting below keep using the 20-unit coordinates.
QPixmap PlaylistItemCard::checkBoxPixmap(bool checked, bool dark)
{
    constexpr qreal dpr = 2.0;
    QPixmap box(int(20 * dpr), int(20 * dpr));
    box.setDevicePixelRatio(dpr);
    box.fill(Qt::transparent);
    QPainter p(&box);
    p.setRenderHint(QPainter::Antialiasing);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 5, 5);
        QPixmap mark(int(16 * dpr), int(16 * dpr));
        mark.setDevicePixelRatio(dpr);
        mark.fill(Qt::transparent);
        {
            // This painter lives in its own block so that it has finished with the tick's pixmap
            // before that pixmap is drawn into the box.
            QPainter m(&mark);
            m.setRenderHint(QPainter::Antialiasing);
            m.setPen(QPen(Qt::white, 16.0 / 7.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF points[] = {{3.52, 8.32}, {6.72, 11.52}, {12.48, 4.8}};
            m.drawPolyline(points, 3);
        }
        // The 16-unit tick is centred in the 20-unit box by an offset of 2 on each side.
        p.drawPixmap(QPointF(2, 2), mark);
    } else {
        p.setPen(QPen(dark ? QColor(244, 246, 255, 150) : QColor(33, 37, 41, 130), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(0.8, 0.8, 18.4, 18.4), 5, 5);
    }
    return box;
}

void PlaylistItemCard::updateCheckBox()
{
    // Four pictures in all: drawn once each.
    static QPixmap kept[2][2];
    const bool dark = isDark();
    // The cache is static and shared by all cards, indexed by the two flags as 0 or 1. The
    // button's icon changes only when this method runs, so a new value of selected needs another
    // call.
    QPixmap& box = kept[selected][dark];
    if (box.isNull())
        box = checkBoxPixmap(selected, dark);
    m_checkButton->setIcon(QIcon(box));
}

void PlaylistItemCard::setBatchMode(bool on)
{
    if (on == batchMode)
        return;
    batchMode = on;
    // Forgets a press left over from before the switch, so that its release can't select a song in
    // a batch mode entered later.
    pressedInBatch = false;
    // The check button and the number occupy the same cell, so exactly one of them is shown.
    m_checkButton->setVisible(on);
    m_indexLabel->setVisible(!on);
    applyButtonState();
    setCursor(on ? Qt::ArrowCursor : Qt::PointingHandCursor);
    updateCheckBox();
    update();
}

int PlaylistItemCard::textWidthFor(int cardWidth, int badgeWidth)
{
    // Holds back 140 pixels of the card for everything but the text, and never returns less than
    // 40. A negative badge width means no badge. A card 300 wide gives 160; with a badge 30 wide
    // it gives 160 - 30 - 6 = 124, the 6 being the title row's spacing. A card 200 wide with a
    // badge of 20 has 60 - 20 = 40 left, which is below 47, so the minimum of 40 applies.
    int available = std::max(40, cardWidth - 140);
    if (badgeWidth >= 0)
        available = available - badgeWidth < 47 ? 40 : available - badgeWidth - 6;
    return available;
}

void PlaylistItemCard::updateElidedTexts()
{
    // isVisibleTo asks whether the badge would show once the card does, so the answer is also
    // right while the card is still hidden, as in the constructor.
    const bool badge = m_localBadge->isVisibleTo(this);
    const int available = textWidthFor(width(), badge ? m_localBadge->sizeHint().width() : -1);
    // Elides from the song's full title, not from the label's current text, so a title that was
    // cut short comes back when the card grows.
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(song.title, Qt::ElideRight, available));
    m_artistLabel->setText(m_artistLabel->fontMetrics().elidedText(song.artist, Qt::ElideRight, available));
}

void PlaylistItemCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // In batch mode the press is only remembered and accepted, and the selection waits for the
        // release. Outside it, playing starts on the press itself.
        if (batchMode) {
            pressedInBatch = true;
            event->accept();
            return;
        }
        if (const auto hook = playHook)
            hook(musicId);
    }
    QWidget::mousePressEvent(event);
}

void PlaylistItemCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && batchMode && pressedInBatch) {
        // Cleared before the hook runs, because the hook may rebind the card or change its mode.
        pressedInBatch = false;
        if (const auto hook = selectHook)
            hook(song);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void PlaylistItemCard::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QWidget::enterEvent(event);
}

void PlaylistItemCard::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void PlaylistItemCard::paintEvent(QPaintEvent*)
{
    int fillAlpha = 20;
    bool outline = false;
    // Three looks: a playing row, or a selected one in batch mode, gets the strong fill and an
    // outline; a hovered row outside batch mode keeps the faint fill but gains the outline; the
    // rest have the faint fill alone. A selected flag left set outside batch mode has no effect
    // here.
    if ((batchMode && selected) || current) {
        fillAlpha = kCurrentFillAlpha;
        outline = true;
    } else if (batchMode || !hovered) {
        fillAlpha = 20;
    } else {
        outline = true;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel outline on the edge pixels, so it isn't clipped
    // by the widget's border.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QColor fill = kAccent;
    fill.setAlpha(fillAlpha);
    p.fillPath(path, fill);
    if (outline) {
        p.setPen(QPen(kAccent, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    // Painted last so that the ring lies over the fill and outline.
    if (keyboardCurrent)
        FocusRing::paint(p, QRectF(rect()), 8, isDark());
}

void PlaylistItemCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The room for text depends on the card's width, so both lines are cut anew at each resize.
    updateElidedTexts();
}

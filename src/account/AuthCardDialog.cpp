/*
 * Builds the frameless modal window around an empty card and supplies the parts that dialogs put
 * on it. The constructor leaves the card without a layout; a derived dialog adds one, for instance
 * with makeCardLayoutWithCloseRow(), and colours the card through styleCard(). Whether a message
 * line is visible depends on its text, which both message functions go by.
 */
#include "account/AuthCardDialog.h"

#include "app/AuthCardStyle.h"
#include "app/Icons.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "app/WindowTranslucency.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AuthCardDialog::AuthCardDialog(QWidget* parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 80));
    setGraphicsEffect(shadow);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(kRootMargin, kRootMargin, kRootMargin, kRootMargin);
    root->setSpacing(0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("authDialogCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    root->addWidget(m_card);
    WindowTranslucency::apply(this, m_card, kCardRadius);
}

int AuthCardDialog::contentHeightForWidth(int width)
{
    // The layouts are brought up to date from the inside out, so that texts changed since the last
    // pass count in the height. The card may still have no layout at this point.
    if (QLayout* cardLayout = m_card->layout())
        cardLayout->activate();
    layout()->activate();
    // Word-wrapped labels make the height depend on the width. Without such an item
    // heightForWidth() would return -1, so the size hint's height is used, whatever `width` is.
    return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
}

void AuthCardDialog::styleCard(const AuthDialogPalette& palette)
{
    m_card->setStyleSheet(AuthCardStyle::cardStyleSheet(palette));
}

QPushButton* AuthCardDialog::makeCloseButton(int side, bool pointingHand)
{
    auto* button = new QPushButton(m_card);
    button->setObjectName(QStringLiteral("dialogCloseBtn"));
    button->setFixedSize(side, side);
    // The program's own close mark in the dialog's colours: the style's
    // title-bar icon is a tiny framed glyph on this platform.
    const AuthDialogPalette palette = AuthDialogPalette::current();
    button->setIcon(Icons::iconNamed("Close", kCloseIconSize, QColor(palette.secondaryText), QColor(palette.accent)));
    button->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    button->setToolTip(I18n::text("close"));
    if (pointingHand)
        button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
    return button;
}

// Call this at most once per dialog and only while the card has no layout, since a widget takes
// just one. The caller appends its contents below the header row.
QVBoxLayout* AuthCardDialog::makeCardLayoutWithCloseRow()
{
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(42, 24, 42, 24);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addStretch();
    header->addWidget(makeCloseButton(34, true));
    layout->addLayout(header);
    return layout;
}

QLabel* AuthCardDialog::makeMessageLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    // By default QLabel guesses the format and would render a message that looks like rich text as
    // markup.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->hide();
    return line;
}

void AuthCardDialog::showOnMessageLine(QLabel* line, const QString& text, const QColor& colour)
{
    // The text is replaced even when the line is about to be hidden, because styleMessageLine()
    // decides by the text whether to show it again.
    line->setText(text);
    if (text.isEmpty()) {
        line->hide();
        return;
    }
    line->setStyleSheet(AuthCardStyle::messageStyle(colour));
    line->show();
}

void AuthCardDialog::styleMessageLine(QLabel* line, const AuthDialogPalette& palette)
{
    // The colour given to showOnMessageLine() is kept only in the label's style sheet, so
    // restyling a line that holds text would lose it.
    if (!line->text().isEmpty()) {
        line->show();
        return;
    }
    line->hide();
    line->setStyleSheet(AuthCardStyle::messageStyle(palette.error));
}

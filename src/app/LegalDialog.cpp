/*
 * Shows one legal document in a frameless modal card with a scrolling text body, and provides the
 * card, button style and text conversion that the consent window reuses. A LegalDocument goes
 * through documentHtml(), which escapes its plain text before adding any markup, and the result
 * fills a rich text label inside the scroll area. The window's height comes from the screen's
 * usable height and is then limited by the window it opens over. The static helpers keep no state,
 * so each call depends only on its arguments and the palette constants.
 */
#include "app/LegalDialog.h"

#include "app/Legal.h"
#include "app/ThemePalette.h"
#include "i18n/I18n.h"
#include "app/WindowTranslucency.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// The ampersand has to be replaced first: done last, it would turn the "&lt;" made from "<" into
// "&amp;lt;", and the reader would see the entity instead of the sign.
QString escapeLegalHtml(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

// Turns plain text with ** markers, line breaks and web addresses into rich text. The order
// matters: escaping comes before any tag is added, or the tags themselves would be shown as text,
// and links come last, when a "<br>" or "</b>" right after an address already ends it. Markers are
// expected in pairs, as no closing tag is added for an odd one.
QString legalTextToHtml(const QString& text, const QString& linkColor)
{
    QString html = escapeLegalHtml(text);

    const QLatin1String mark("**");
    bool open = false;
    qsizetype from = 0;
    // Markers alternate between opening and closing. For "**a**" the first hit at 0 gives "<b>a**"
    // and moves from to 3, the second at 4 gives "<b>a</b>" and moves it to 8, the end, where the
    // search finds nothing more. Stepping by the tag's length keeps the search behind what was
    // just inserted.
    while ((from = html.indexOf(mark, from)) >= 0) {
        const QLatin1String tag = open ? QLatin1String("</b>") : QLatin1String("<b>");
        html.replace(from, mark.size(), tag);
        from += tag.size();
        open = !open;
    }

    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));

    // The text is escaped by now: "&amp;" is an address's own "&" and stays in
    // it, while "&lt;" and "&gt;" were "<" and ">" and end it, as does ";".
    static const QRegularExpression link(
        QStringLiteral("(https?://(?:&amp;|[^\\s<>()\\[\\]（）【】「」,，。；;、&])+)"));
    // %1 is filled in now, while \1 stays for the replacement below, where it becomes the matched
    // address, both as target and as visible text. An "&amp;" inside the target is read back as
    // "&" by the rich text engine.
    const QString anchor =
        QStringLiteral("<a href=\"\\1\" style=\"color:%1; text-decoration:none;\">\\1</a>").arg(linkColor);
    html.replace(link, anchor);
    return html;
}

// Works with or without a parent; without one, the primary screen alone decides the height.
LegalDialog::LegalDialog(const LegalDocument& document, QWidget* parent)
    : QDialog(parent)
{
    const AuthDialogPalette palette = AuthDialogPalette::current();
    QWidget* card = setUpCardWindow(this, palette);
    I18n* i18n = I18n::instance();

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(8);

    auto* title = new QLabel(card);
    title->setTextFormat(Qt::PlainText);
    title->setText(document.title);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 21px; font-weight: 700; }").arg(palette.text));
    layout->addWidget(title);

    auto* versionLine = new QLabel(card);
    versionLine->setTextFormat(Qt::PlainText);
    versionLine->setText(QStringLiteral("%1 %2  ·  %3 %4")
                             .arg(i18n->tr(QStringLiteral("legalVersionLabel")), document.version,
                                  i18n->tr(QStringLiteral("legalUpdatedLabel")), document.lastUpdated));
    versionLine->setWordWrap(false);
    versionLine->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(palette.secondaryText));
    layout->addWidget(versionLine);

    layout->addSpacing(4);

    auto* scroll = new QScrollArea(card);
    // The label follows the width of the viewport and wraps there, which is why the horizontal bar
    // can stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral(
            "QScrollArea { background: transparent; border: none; }"
            "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
            "QScrollBar::handle:vertical:hover { background: %2; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(scrollHandleColour(palette), palette.accent));
    // Area and viewport both give up their own fill so that the card's background shows behind the
    // text.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setAttribute(Qt::WA_NoSystemBackground);

    auto* body = new QLabel(scroll);
    body->setObjectName(QStringLiteral("legalBody"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Selectable for copying, with links that react to the mouse; setOpenExternalLinks() then
    // hands a clicked address to the system instead of emitting linkActivated().
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    body->setOpenExternalLinks(true);
    body->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-size: %2px; background: transparent; }")
            .arg(palette.secondaryText)
            .arg(kTextPx));
    body->setText(documentHtml(document, palette));
    // The text keeps clear of the scroll bar beside it and of its area's
    // edges.
    body->setContentsMargins(kTextInsetPx, kTextInsetPx / 2, kTextToScrollBarPx, kTextInsetPx / 2);
    scroll->setWidget(body);
    // The only stretch in this column: the text takes the spare height, while title, version line
    // and button row keep theirs.
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(i18n->tr(QStringLiteral("close")), card);
    close->setObjectName(QStringLiteral("legalCloseButton"));
    close->setFixedHeight(40);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(gradientButtonStyleSheet());
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    int height = heightForScreen(screen);
    // Within the window the dialog opens over (the outermost one, when it
    // opens over another dialog).
    if (parent) {
        // window() stops at the nearest top-level window, which may itself be a dialog with a
        // parent, so the loop climbs on until a window has none. Opened from the consent window
        // over a main window, the viewer is measured against the main window. A hidden owner is
        // passed over. This limit comes after the bounds of heightForScreen(), so a low owner can
        // bring the height under kMinHeight.
        QWidget* owner = parent->window();
        while (owner->parentWidget())
            owner = owner->parentWidget()->window();
        if (owner->isVisible())
            height = std::min(height, owner->height());
    }
    setFixedSize(kWidth, height);
}

// Blocks until the dialog is closed, so a local object is enough. The result is dropped, because
// reading a document is not consent.
void LegalDialog::showUserAgreement(QWidget* parent)
{
    LegalDialog dialog(Legal::userAgreement(), parent);
    dialog.exec();
}

void LegalDialog::showPrivacyPolicy(QWidget* parent)
{
    LegalDialog dialog(Legal::privacyPolicy(), parent);
    dialog.exec();
}

// 85 % of the given height, held between kMinHeight and kMaxHeight. Before the bounds, 1000 gives
// 850 and 999 gives 84915 / 100 = 849. The product is formed in 64 bits, so a large height cannot
// overflow, and the bounded result fits an int again.
int LegalDialog::heightForAvailableHeight(int availableHeight)
{
    // Whole-number arithmetic: 85 % cut toward zero without floating-point drift.
    const qint64 height = qint64(availableHeight) * 85 / 100;
    return int(qBound(qint64(kMinHeight), height, qint64(kMaxHeight)));
}

// Uses the available geometry, which leaves out areas such as a task bar. A null screen is allowed
// and yields the fixed fallback height.
int LegalDialog::heightForScreen(const QScreen* screen)
{
    if (!screen)
        return kHeightWithoutScreen;
    return heightForAvailableHeight(screen->availableGeometry().height());
}

// Joins intro, sections and footer into one HTML string, each piece a block with its own inline
// style. An empty intro or footer adds no block, and so no stray margin.
QString LegalDialog::documentHtml(const LegalDocument& document, const AuthDialogPalette& palette)
{
    // The rich-text engine gives a block only its own line height (the outer
    // block's reaches no more than the first piece), and reads a bare factor
    // as a share of the font's full line: every piece carries the height in
    // pixels, 1.7 times the text size.
    const QString lineHeight = QStringLiteral(" line-height:%1px; -qt-line-height-type:fixed;").arg(kLineHeightPx);
    QString html = QStringLiteral("<div>");
    if (!document.intro.isEmpty()) {
        html += QStringLiteral("<div style=\"%1\">%2</div>")
                    .arg(lineHeight.trimmed(), legalTextToHtml(document.intro, palette.accent));
    }
    // first is the heading and is only escaped, so ** or an address in it stays literal; second is
    // the text and gets the full conversion. The values go into one arg() call, which fills all
    // places in a single pass: a "%1" or "%2" inside the document's own text is left alone,
    // whereas chained calls could replace it.
    for (const auto& section : document.sections) {
        html += QStringLiteral("<div style=\"margin-top:16px; font-weight:700; color:%1;%2\">%3</div>")
                    .arg(palette.text, lineHeight, escapeLegalHtml(section.first));
        html += QStringLiteral("<div style=\"margin-top:4px;%1\">%2</div>")
                    .arg(lineHeight, legalTextToHtml(section.second, palette.accent));
    }
    if (!document.footer.isEmpty()) {
        html += QStringLiteral("<div style=\"margin-top:18px; font-size:12px; color:%1;%2\">%3</div>")
                    .arg(palette.secondaryText, lineHeight, legalTextToHtml(document.footer, palette.accent));
    }
    html += QStringLiteral("</div>");
    return html;
}

// Makes the dialog a frameless modal window and returns the card, which the dialog owns and the
// caller fills. Call it once per dialog and before it is shown, since it installs the dialog's
// layout and changes its window flags.
QWidget* LegalDialog::setUpCardWindow(QDialog* dialog, const AuthDialogPalette& palette)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    dialog->setModal(true);
    auto* shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 110));
    dialog->setGraphicsEffect(shadow);

    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(0);
    auto* card = new QWidget(dialog);
    // The style sheet selects the card by this name. Without it the rule would not match, and a
    // bare QWidget rule would draw the border round each child as well.
    card->setObjectName(QStringLiteral("legalCard"));
    card->setStyleSheet(cardStyleSheet(palette));
    outer->addWidget(card);
    WindowTranslucency::apply(dialog, card, kCardRadius);
    return card;
}

// Tells the look by comparing card backgrounds, so the dark palette's background must differ from
// the light one's.
QString LegalDialog::scrollHandleColour(const AuthDialogPalette& palette)
{
    // The handle stands out from the card at rest, in either look; under the
    // pointer it takes the accent.
    const bool dark = palette.cardBackground == AuthDialogPalette::dark().cardBackground;
    return dark ? QStringLiteral("rgba(180, 210, 255, 110)") : QStringLiteral("rgba(22, 119, 184, 120)");
}

// The corner radius is written out here, while setUpCardWindow() passes kCardRadius for the same
// corners; change them together.
QString LegalDialog::cardStyleSheet(const AuthDialogPalette& palette)
{
    return QStringLiteral("QWidget#legalCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
        .arg(palette.cardBackground, palette.border);
}

// Takes no palette: the colours are fixed ThemePalette constants, so the button looks the same in
// either look. Places 1 and 2 are the gradient at rest, 3 the text, 4 and 5 the gradient under the
// pointer.
QString LegalDialog::gradientButtonStyleSheet()
{
    return QStringLiteral("QPushButton {  background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 %1, stop:1 %2);  "
                          "color: %3; border: none; border-radius: 10px;  font-size: 14px; font-weight: 700; "
                          "padding: 0 22px; outline: none; }"
                          "QPushButton:hover { background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 %4, "
                          "stop:1 %5); }")
        .arg(ThemePalette::kPaleHighlight, ThemePalette::kButton, ThemePalette::kGradientButtonText,
             ThemePalette::kGradientButtonHoverStart, ThemePalette::kGradientButtonHoverEnd);
}

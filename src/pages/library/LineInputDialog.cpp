/*
 * Asks the user for one line of text in a frameless modal dialog. The constructor stores the
 * texts, builds the widgets once in setupUi and colours them in applyLook, which runs again on
 * each theme change. Both the confirm button and Enter lead to confirm(), which accepts the dialog
 * or shows an error and keeps it open. After acceptance the caller reads the trimmed text from
 * value() while the dialog still exists.
 */
#include "pages/library/LineInputDialog.h"

#include "app/AuthDialogPalette.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Follows from the fixed dialog width: 400 less two dialog margins of 20 and two box margins of 24
// leaves 312. Change these numbers together.
constexpr int kContentWidth = 312;
constexpr int kBoxRadius = 14;
} // namespace

// An empty confirmText falls back to the general confirm text. With allowEmpty false, confirm()
// refuses input that is blank after trimming.
LineInputDialog::LineInputDialog(QWidget* parent, const QString& title, const QString& label,
                                 const QString& placeholder, const QString& text, const QString& confirmText,
                                 bool allowEmpty)
    : QDialog(parent)
    , m_title(title)
    , m_prompt(label)
    , m_placeholder(placeholder)
    , m_initialText(text)
    , m_confirmText(confirmText.isEmpty() ? I18n::text("confirm") : confirmText)
    , m_allowEmpty(allowEmpty)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setModal(true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(26);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 100));
    setGraphicsEffect(shadow);
    setFixedWidth(400);
    // Builds the widgets that applyLook then styles; applyLook uses them without null checks, so
    // the order matters.
    setupUi();
    applyLook();
    // The dialog takes the look of the moment, also when it changes while
    // the dialog is open.
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &LineInputDialog::applyLook);
    adjustSize();
    // Measured after the styles are set, because their font sizes and padding affect the size
    // hint. The height is at least 232: a hint of 210 gives 232, one of 260 stays 260.
    setFixedHeight(qMax(232, sizeHint().height()));
    // Waits for the event loop, so the focus is set after construction is over. The selected text
    // lets the first keystroke replace the initial value. With this as the context, the call is
    // dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_edit)
            return;
        m_edit->setFocus(Qt::OtherFocusReason);
        m_edit->selectAll();
    });
}

void LineInputDialog::setupUi()
{
    auto* dialogLayout = new QVBoxLayout(this);
    dialogLayout->setContentsMargins(20, 20, 20, 20);
    dialogLayout->setSpacing(0);

    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("lineInputGlassBox"));
    m_box = box;
    dialogLayout->addWidget(box);
    // Called before applyLook, which asks isMasked() about this window to choose the box surface.
    WindowTranslucency::apply(this, box, kBoxRadius);

    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(24, 22, 24, 20);
    boxLayout->setSpacing(14);

    m_heading = new QLabel(m_title, box);
    m_heading->setObjectName(QStringLiteral("lineInputTitle"));
    // The texts come from the caller; as plain text, a name such as "<b>x</b>" is shown as typed
    // and not read as markup. The other labels do the same.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFixedWidth(kContentWidth);
    m_heading->setWordWrap(true);
    boxLayout->addWidget(m_heading);

    m_promptLabel = new QLabel(m_prompt, box);
    m_promptLabel->setObjectName(QStringLiteral("lineInputPrompt"));
    m_promptLabel->setTextFormat(Qt::PlainText);
    m_promptLabel->setFixedWidth(kContentWidth);
    m_promptLabel->setWordWrap(true);
    boxLayout->addWidget(m_promptLabel);

    m_edit = new QLineEdit(m_initialText, box);
    if (!m_placeholder.isEmpty())
        m_edit->setPlaceholderText(m_placeholder);
    m_edit->setClearButtonEnabled(true);
    m_edit->setFixedSize(kContentWidth, 40);
    boxLayout->addWidget(m_edit);

    m_errorLabel = new QLabel(box);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setFixedWidth(kContentWidth);
    m_errorLabel->setWordWrap(true);
    // Stays hidden until confirm() refuses the input.
    m_errorLabel->hide();
    boxLayout->addWidget(m_errorLabel);

    boxLayout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(I18n::text("cancel"), box);
    cancel->setObjectName(QStringLiteral("lineInputCancel"));
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedHeight(40);
    m_cancelButton = cancel;
    buttons->addWidget(cancel, 1);
    auto* ok = new QPushButton(m_confirmText, box);
    ok->setObjectName(QStringLiteral("lineInputConfirm"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setFixedHeight(40);
    // QDialog lets Enter press a default button, and push buttons in a dialog are candidates by
    // themselves. Turning this off for both buttons leaves the returnPressed connection below as
    // the one way Enter confirms, so it neither cancels nor confirms twice.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // The gradient uses the same colours in dark and light mode, so it is set once here and
    // applyLook leaves this button alone.
    ok->setStyleSheet(
        QStringLiteral(
            "QPushButton {  background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 %1, stop:1 %2);  color: "
            "%3;  border: none;  border-radius: 8px;  font-size: 14px;  font-weight: 700;}QPushButton:hover { "
            "background: qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 %4, stop:1 %5); }")
            .arg(ThemePalette::kPaleHighlight, ThemePalette::kButton, ThemePalette::kGradientButtonText,
                 ThemePalette::kGradientButtonHoverStart, ThemePalette::kGradientButtonHoverEnd));
    buttons->addWidget(ok, 1);
    boxLayout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &LineInputDialog::confirm);
    // Enter goes through the button's click, so keyboard and mouse share one path to confirm().
    connect(m_edit, &QLineEdit::returnPressed, ok, &QPushButton::click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The first edit after a refusal takes the error away; the text is not checked again until the
    // next confirm.
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (m_errorLabel->isVisible())
            m_errorLabel->hide();
    });
}

// Sets complete style sheets that replace the earlier ones, so it can run any number of times. It
// reads the mode from the theme manager and changes neither the text typed nor the layout's
// structure.
void LineInputDialog::applyLook()
{
    const bool dark = Theme::ThemeManager::instance()->isDarkMode();
    const AuthDialogPalette palette = AuthDialogPalette::forDarkMode(dark);
    // Dark glass where the desktop composites it; where the window stays
    // opaque (no compositor) the glass would only darken the window's own
    // background, so the box takes the card dialogs' solid surface instead.
    // The light look is the card dialogs' light card in either case.
    QString surface = palette.cardBackground;
    QString border = palette.border;
    if (dark) {
        // The dark border is used with or without a compositor; only the surface depends on
        // whether the window is masked.
        border = QStringLiteral("rgba(180, 210, 255, 32)");
        if (!WindowTranslucency::isMasked(this))
            surface = QStringLiteral("rgba(24, 35, 55, 168)");
    }
    // The selector names the box by its object name, so the background and border do not spread to
    // the labels and other widgets inside it. A new object name in setupUi has to be repeated
    // here. The first arg call fills %1 and %2 together, the second puts the radius, 14, into %3.
    m_box->setStyleSheet(
        QStringLiteral("QWidget#lineInputGlassBox {  background: %1;  border: 1px solid %2;  border-radius: %3px;}")
            .arg(surface, border)
            .arg(kBoxRadius));
    m_heading->setStyleSheet(
        QStringLiteral("QLabel { font-size: 18px; font-weight: 700; color: %1; }").arg(ThemePalette::pageText(dark)));
    m_promptLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(dark ? ThemePalette::subtitle(true) : palette.secondaryText));
    if (dark) {
        m_edit->setStyleSheet(
            QStringLiteral("QLineEdit {  background: rgba(36, 31, 49, 200);  border: 1px solid %1;  border-radius: "
                           "8px;  padding: 0 12px;  color: %2;  font-size: 14px;}QLineEdit:focus { border: 1px "
                           "solid %3; }")
                .arg(QStringLiteral("rgba(180, 210, 255, 32)"), ThemePalette::pageText(true),
                     ThemePalette::kHighlight));
    } else {
        m_edit->setStyleSheet(
            QStringLiteral("QLineEdit {  background: rgba(255, 255, 255, 0.94);  border: 1px solid rgba(64, 197, "
                           "241, 0.35);  border-radius: 8px;  padding: 0 12px;  color: %1;  font-size: "
                           "14px;}QLineEdit:focus { border: 1px solid %2; }")
                .arg(ThemePalette::pageText(false), ThemePalette::kHighlight));
    }
    // The dark look takes its message colour from ThemePalette, the light one from the dialog
    // palette's error colour.
    m_errorLabel->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: %1; min-height: 18px; }")
                                    .arg(dark ? QString(ThemePalette::kDialogMessage) : palette.error));
    if (dark) {
        m_cancelButton->setStyleSheet(
            QStringLiteral("QPushButton {  background: rgba(255, 255, 255, 0.06);  color: %1;  border: 1px solid %2;  "
                           "border-radius: 8px;  font-size: 14px;}QPushButton:hover { background: rgba(255, 255, "
                           "255, 0.1); }")
                .arg(ThemePalette::pageText(true), QStringLiteral("rgba(180, 210, 255, 32)")));
    } else {
        m_cancelButton->setStyleSheet(
            QStringLiteral("QPushButton {  background: rgba(22, 119, 184, 0.06);  color: %1;  border: 1px solid %2;  "
                           "border-radius: 8px;  font-size: 14px;}QPushButton:hover { background: rgba(22, 119, "
                           "184, 0.12); }")
                .arg(palette.text, palette.border));
    }
}

// Trims before testing, so three spaces count as empty. Refused input leaves the dialog open,
// shows the error and returns the focus to the edit, as a click may have moved it to the button.
void LineInputDialog::confirm()
{
    const QString text = m_edit->text().trimmed();
    if (m_allowEmpty || !text.isEmpty()) {
        accept();
        return;
    }
    m_errorLabel->setText(I18n::text("inputRequired"));
    m_errorLabel->show();
    m_edit->setFocus(Qt::OtherFocusReason);
}

// Returns the text as it stands now, trimmed as in confirm(). It does not tell whether the dialog
// was accepted: after a cancel it still gives what was typed, so callers must check the dialog's
// result first. With allowEmpty an empty string is a valid answer.
QString LineInputDialog::value() const
{
    return m_edit ? m_edit->text().trimmed() : QString();
}

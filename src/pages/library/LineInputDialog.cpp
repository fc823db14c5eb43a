#include "pages/library/LineInputDialog.h"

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
constexpr int kContentWidth = 312;
} // namespace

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
    setupUi();
    adjustSize();
    setFixedHeight(qMax(232, sizeHint().height()));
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
    box->setStyleSheet(QStringLiteral("QWidget#lineInputGlassBox {  background: %1;  border: 1px solid %2;  "
                                      "border-radius: %3px;}")
                           .arg(QStringLiteral("rgba(24, 35, 55, 168)"), QStringLiteral("rgba(180, 210, 255, 32)"))
                           .arg(14));
    dialogLayout->addWidget(box);
    WindowTranslucency::apply(this, box, 14);

    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(24, 22, 24, 20);
    boxLayout->setSpacing(14);

    auto* heading = new QLabel(m_title, box);
    heading->setTextFormat(Qt::PlainText);
    heading->setFixedWidth(kContentWidth);
    heading->setWordWrap(true);
    heading->setStyleSheet(
        QStringLiteral("QLabel { font-size: 18px; font-weight: 700; color: %1; }").arg(ThemePalette::pageText(true)));
    boxLayout->addWidget(heading);

    auto* prompt = new QLabel(m_prompt, box);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setFixedWidth(kContentWidth);
    prompt->setWordWrap(true);
    prompt->setStyleSheet(QStringLiteral("QLabel { font-size: 13px; color: %1; }").arg(ThemePalette::subtitle(true)));
    boxLayout->addWidget(prompt);

    m_edit = new QLineEdit(m_initialText, box);
    if (!m_placeholder.isEmpty())
        m_edit->setPlaceholderText(m_placeholder);
    m_edit->setClearButtonEnabled(true);
    m_edit->setFixedSize(kContentWidth, 40);
    if (Theme::ThemeManager::instance()->isDarkMode()) {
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
    boxLayout->addWidget(m_edit);

    m_errorLabel = new QLabel(box);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setFixedWidth(kContentWidth);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(
        QStringLiteral("QLabel { font-size: 12px; color: %1; min-height: 18px; }").arg(ThemePalette::kDialogMessage));
    m_errorLabel->hide();
    boxLayout->addWidget(m_errorLabel);

    boxLayout->addSpacing(4);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(I18n::text("cancel"), box);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFixedHeight(40);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton {  background: rgba(255, 255, 255, 0.06);  color: %1;  border: 1px solid %2;  "
                       "border-radius: 8px;  font-size: 14px;}QPushButton:hover { background: rgba(255, 255, "
                       "255, 0.1); }")
            .arg(ThemePalette::pageText(true), QStringLiteral("rgba(180, 210, 255, 32)")));
    buttons->addWidget(cancel, 1);
    auto* ok = new QPushButton(m_confirmText, box);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setFixedHeight(40);
    ok->setDefault(false);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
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
    connect(m_edit, &QLineEdit::returnPressed, ok, &QPushButton::click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_edit, &QLineEdit::textChanged, this, [this] {
        if (m_errorLabel->isVisible())
            m_errorLabel->hide();
    });
}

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

QString LineInputDialog::value() const
{
    return m_edit ? m_edit->text().trimmed() : QString();
}

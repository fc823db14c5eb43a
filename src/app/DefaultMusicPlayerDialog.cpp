/*
 * Builds two frameless modal dialogs: the offer to become the default player and a follow-up
 * notice. Both are put together the same way: setUpWindow() sets flags and shadow, an outer layout
 * keeps a margin around one styled panel, and labels and buttons go inside that panel. The buttons
 * end the dialog through accept() or reject(), so the caller reads the choice from the dialog's
 * result and the check box from dontAskAgain().
 */
#include "app/DefaultMusicPlayerDialog.h"

#include "app/ThemePalette.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Passed to WindowTranslucency for the panel's corners. It has to match the border-radius written
// out in kPanelStyle, so change both together.
constexpr int kPanelRadius = 14;

// %1 takes the panel's object name. The id selector keeps the background and border on the panel
// itself; a plain QWidget rule would also reach the labels and buttons inside it.
const QString kPanelStyle = QStringLiteral(
    "QWidget#%1 { background: rgba(24, 35, 55, 168); border: 1px solid rgba(180, 210, 255, 32); "
    "border-radius: 14px; }");

// The arguments fill the placeholders in order: %1 and %2 are the ends of the gradient, %3 the
// text colour and %4 the hover background.
QString acceptStyle()
{
    return QStringLiteral("QPushButton { background: qlineargradient(x1:0,y1:0,x2:0.28,y2:1,stop:0 %1, stop:1 %2); "
                          "color: %3; border: none; border-radius: 8px; font-size: 14px; font-weight: 600; }"
                          "QPushButton:hover { background: %4; }")
        .arg(ThemePalette::kPaleHighlight, ThemePalette::kHighlight, ThemePalette::pageText(true),
             ThemePalette::kButton);
}

// Shared by both dialogs and called before either is shown, as window flags and modality should be
// settled by then. The dialog takes ownership of the shadow effect.
void setUpWindow(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    dialog->setModal(true);
    auto* shadow = new QGraphicsDropShadowEffect(dialog);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 100));
    dialog->setGraphicsEffect(shadow);
}

// Plain text format shows markup characters in a translation as they are. The fixed width together
// with word wrap lets the height follow from the text, so a longer translation makes the dialog
// taller, not wider.
QLabel* makeLabel(const QString& content, int width, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setStyleSheet(style);
    return label;
}

} // namespace

DefaultMusicPlayerDialog::DefaultMusicPlayerDialog(QWidget* parent)
    : QDialog(parent)
{
    setUpWindow(this);
    setFixedWidth(540);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("defaultMusicPlayerBox"));
    // Reads the object name back, so the name must be set before this line for the selector to
    // match.
    panel->setStyleSheet(kPanelStyle.arg(panel->objectName()));
    outer->addWidget(panel);
    WindowTranslucency::apply(this, panel, kPanelRadius);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(16);

    // 444 is the width left for content: 540 for the dialog, less 2 x 20 outer margin and 2 x 28
    // panel margin. Changing one of these means changing the label widths too.
    layout->addWidget(makeLabel(I18n::text("defaultMusicPlayerTitle"), 444,
                                QStringLiteral("QLabel { color: %1; font-size: 18px; font-weight: 700; }")
                                    .arg(ThemePalette::pageText(true)),
                                panel));
    layout->addWidget(makeLabel(I18n::text("defaultMusicPlayerMessage"), 444,
                                QStringLiteral("QLabel { color: %1; font-size: 14px; line-height: 1.45; }")
                                    .arg(ThemePalette::subtitle(true)),
                                panel));

    m_dontAskAgain = new QCheckBox(I18n::text("defaultMusicPlayerDontAskAgain"), panel);
    m_dontAskAgain->setObjectName(QStringLiteral("defaultMusicPlayerDontAskAgain"));
    m_dontAskAgain->setCursor(Qt::PointingHandCursor);
    // %2 is used twice, so the checked box gets a border in the same colour as its fill.
    m_dontAskAgain->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; font-size: 13px; spacing: 8px; }"
                       "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px; "
                       "border: 1px solid rgba(180, 210, 255, 32); background: rgba(36, 31, 49, 120); }"
                       "QCheckBox::indicator:checked { background: %2; border: 1px solid %2; }")
            .arg(ThemePalette::subtitle(true), ThemePalette::kHighlight));
    layout->addWidget(m_dontAskAgain);

    layout->addSpacing(4);

    // Created without a parent; addLayout() below hands it to the panel's layout. The buttons are
    // given the panel as parent directly.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* decline = new QPushButton(I18n::text("defaultMusicPlayerNo"), panel);
    decline->setObjectName(QStringLiteral("defaultMusicPlayerNo"));
    decline->setFixedHeight(40);
    decline->setCursor(Qt::PointingHandCursor);
    decline->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255, 255, 255, 0.06); color: %1; "
                       "border: 1px solid rgba(180, 210, 255, 32); border-radius: 8px; font-size: 14px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 0.1); }")
            .arg(ThemePalette::pageText(true)));
    // Ends with the same result as Escape, so the caller cannot tell declining from dismissing.
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    // Both buttons have stretch 1 and share the row evenly: (444 - 10) / 2 = 217 pixels each.
    row->addWidget(decline, 1);

    auto* accept = new QPushButton(I18n::text("defaultMusicPlayerYes"), panel);
    accept->setObjectName(QStringLiteral("defaultMusicPlayerYes"));
    accept->setFixedHeight(40);
    accept->setCursor(Qt::PointingHandCursor);
    accept->setStyleSheet(acceptStyle());
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(accept, 1);
    layout->addLayout(row);

    // The width is fixed, so this settles the height once the wrapped texts are in place.
    adjustSize();
}

// Reports the box as it stands, whichever button closed the dialog. A caller can therefore honour
// it after a refusal too, as long as the dialog object still exists.
bool DefaultMusicPlayerDialog::dontAskAgain() const
{
    return m_dontAskAgain->isChecked();
}

void DefaultMusicPlayerDialog::showWindowsDefaultAppsFollowUp(QWidget* parent)
{
    // Lives on the stack: exec() below blocks until the notice closes, and its child widgets go
    // with it on return.
    QDialog notice(parent);
    setUpWindow(&notice);
    notice.setFixedWidth(500);

    auto* outer = new QVBoxLayout(&notice);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);

    auto* panel = new QWidget(&notice);
    panel->setObjectName(QStringLiteral("defaultMusicPlayerWinBox"));
    panel->setStyleSheet(kPanelStyle.arg(panel->objectName()));
    outer->addWidget(panel);
    WindowTranslucency::apply(&notice, panel, kPanelRadius);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(26, 22, 26, 20);
    layout->setSpacing(18);
    // 408 is again the content width: 500, less 2 x 20 outer margin and 2 x 26 panel margin.
    layout->addWidget(makeLabel(I18n::text("defaultMusicPlayerTitle"), 408,
                                QStringLiteral("QLabel { color: %1; font-size: 17px; font-weight: 700; }")
                                    .arg(ThemePalette::pageText(true)),
                                panel));
    layout->addWidget(makeLabel(I18n::text("defaultMusicPlayerWinFollowUp"), 408,
                                QStringLiteral("QLabel { color: %1; font-size: 14px; }")
                                    .arg(ThemePalette::subtitle(true)),
                                panel));

    auto* ok = new QPushButton(I18n::text("ok"), panel);
    ok->setObjectName(QStringLiteral("defaultMusicPlayerOk"));
    ok->setFixedHeight(40);
    ok->setCursor(Qt::PointingHandCursor);
    ok->setStyleSheet(acceptStyle());
    QObject::connect(ok, &QPushButton::clicked, &notice, &QDialog::accept);
    layout->addWidget(ok);

    notice.adjustSize();
    // Runs a nested event loop, so timers and posted requests are still served while the caller
    // waits. The result is dropped, as the notice offers no choice.
    notice.exec();
}

/*
 * Asks a yes-or-no question on a styled card and reports the answer as a signal instead of a
 * return value. The constructor builds the widgets, ask() sets the default answer and connects the
 * listener before open() measures and shows the box. Both buttons, Escape and closing the window
 * end in done(), which lets only the first result out and schedules the deletion. m_default links
 * the steps: it decides which button Enter presses by default and which one open() focuses.
 */
#include "shell/QuestionBox.h"

#include "app/AuthDialogPalette.h"
#include "app/ThemeManager.h"
#include "app/WindowTranslucency.h"
#include "i18n/I18n.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 440;
// Room left around the card for the shadow, taken from the box's fixed width: the card is 440 - 2
// * 16 = 408 wide, and its side margins of 26 leave 356 for the text.
constexpr int kShadowMargin = 16;
constexpr int kCardRadius = 16;
constexpr int kButtonHeight = 38;
constexpr int kButtonMinWidth = 96;

} // namespace

QuestionBox::QuestionBox(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setWindowTitle(title);
    setObjectName(QStringLiteral("questionBox"));

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kShadowMargin, kShadowMargin, kShadowMargin, kShadowMargin);
    outer->setSpacing(0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("questionBoxCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_card);
    WindowTranslucency::apply(this, m_card, kCardRadius);

    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(26, 22, 26, 20);
    layout->setSpacing(10);

    m_title = new QLabel(title, m_card);
    m_title->setObjectName(QStringLiteral("questionBoxTitle"));
    // QLabel guesses the format by default and would render a text that looks like HTML; plain
    // text shows it as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    // A hidden label takes no room in the layout, so a box without a title starts with the
    // question.
    m_title->setVisible(!title.isEmpty());
    layout->addWidget(m_title);

    m_text = new QLabel(text, m_card);
    m_text->setObjectName(QStringLiteral("questionBoxText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_text);
    layout->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_no = new QPushButton(I18n::text("cancel"), m_card);
    m_no->setObjectName(QStringLiteral("questionBoxNo"));
    m_yes = new QPushButton(I18n::text("confirm"), m_card);
    m_yes->setObjectName(QStringLiteral("questionBoxYes"));
    for (QPushButton* button : {m_no, m_yes}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setFixedHeight(kButtonHeight);
        button->setMinimumWidth(kButtonMinWidth);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    setTabOrder(m_no, m_yes);

    // accept() and reject() both lead to done(), the one place where the answer is sent.
    connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &QuestionBox::applyLook);

    setFixedWidth(kWidth);
    applyLook();
    updateDefaultButton();
}

// The box is allocated here and deletes itself after its answer, so the returned pointer must not
// be kept beyond that. With a null `context` the box itself is the context; otherwise the callback
// is dropped when `context` is destroyed, though the box stays open.
QuestionBox* QuestionBox::ask(QWidget* parent, const QString& title, const QString& text, Answer defaultAnswer,
                              const QObject* context, std::function<void(bool yes)> answered)
{
    auto* box = new QuestionBox(title, text, parent);
    box->setDefaultAnswer(defaultAnswer);
    if (answered) {
        connect(box, &QuestionBox::answered, context ? context : box,
                [answered = std::move(answered)](bool yes) { answered(yes); });
    }
    box->open();
    return box;
}

void QuestionBox::setButtonTexts(const QString& yes, const QString& no)
{
    m_yes->setText(yes);
    m_no->setText(no);
}

void QuestionBox::setDefaultAnswer(Answer answer)
{
    m_default = answer;
    updateDefaultButton();
}

// Takes the default mark from one button before giving it to the other, so that one button at most
// carries it. It does not move the focus; open() does that.
void QuestionBox::updateDefaultButton()
{
    QPushButton* chosen = m_default == Answer::Yes ? m_yes : m_no;
    QPushButton* other = chosen == m_yes ? m_no : m_yes;
    other->setDefault(false);
    chosen->setDefault(true);
}

void QuestionBox::applyLook()
{
    // The eight-string arg() replaces %1 to %8 in one pass and leaves %9 for the radius, so the
    // numbers must stay in step with the argument order. The focus rule stands last because hover
    // and focus rules weigh the same and the later one wins: a focused button keeps its ring under
    // the mouse.
    const AuthDialogPalette palette = AuthDialogPalette::current();
    // The keyboard focus is a ring in the text colour, which stands out from
    // the card, the filled button and the outlined one alike.
    m_card->setStyleSheet(
        QStringLiteral("QWidget#questionBoxCard { background: %1; border: 1px solid %2; border-radius: %9px; }"
                       "QLabel#questionBoxTitle { color: %3; font-size: 17px; font-weight: 700; background: transparent; }"
                       "QLabel#questionBoxText { color: %3; font-size: 14px; background: transparent; }"
                       "QPushButton { border-radius: 10px; font-size: 14px; padding: 0 18px; }"
                       "QPushButton#questionBoxYes { background: %4; color: %5; border: 2px solid %4; font-weight: 700; }"
                       "QPushButton#questionBoxYes:hover { background: %6; border-color: %6; }"
                       "QPushButton#questionBoxNo { background: transparent; color: %3; border: 1px solid %7; }"
                       "QPushButton#questionBoxNo:hover { border-color: %4; color: %4; }"
                       "QPushButton#questionBoxYes:focus, QPushButton#questionBoxNo:focus { border: 2px solid %8; }")
            .arg(palette.cardBackground, palette.border, palette.text, palette.accent, palette.onAccent,
                 palette.accentHover, palette.secondaryText, palette.text)
            .arg(kCardRadius));
}

void QuestionBox::open()
{
    // The height the wrapped question needs at the box's width, in the fonts
    // the style sheet gives.
    m_card->ensurePolished();
    // Widgets are otherwise polished when first shown, which is too late: the height would be
    // measured with fonts other than the style sheet's, and the fixed height could cut the text
    // off.
    for (QWidget* child : m_card->findChildren<QWidget*>())
        child->ensurePolished();
    layout()->activate();
    // Wrapped labels make the height depend on the width, so the layout is asked for the height at
    // kWidth; the size hint serves only when no such dependence exists.
    setFixedHeight(hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height());
    QDialog::open();
    (m_default == Answer::Yes ? m_yes : m_no)->setFocus(Qt::ActiveWindowFocusReason);
}

void QuestionBox::done(int result)
{
    const bool first = !m_answered;
    // Set before QDialog::done(), whose own signals may lead back here; a second call then counts
    // as a repeat and sends no answer.
    m_answered = true;
    QDialog::done(result);
    if (!first)
        return;
    // The deletion waits for the event loop, so the box still exists while `answered` is
    // delivered. Any result other than Accepted counts as no.
    deleteLater();
    Q_EMIT answered(result == QDialog::Accepted);
}

// Gets the keys the focused child leaves unhandled. With neither button focused an arrow goes to
// yes; other keys go to QDialog, which rejects on Escape.
void QuestionBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Two buttons: any arrow goes to the other one.
        (m_yes->hasFocus() ? m_no : m_yes)->setFocus(Qt::TabFocusReason);
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

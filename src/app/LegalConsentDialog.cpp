/*
 * Builds the modal window that puts the two legal documents to the user and turns the answer into
 * a dialog result. The constructor does all the work: it borrows the frameless card from
 * LegalDialog, stacks title, intro, two document links and the two answer buttons on it, then
 * fixes the size and centres the window. The links open a LegalDialog on top and leave the
 * question pending. Nothing here stores the answer, so the caller has to read the result of exec()
 * and record the consent.
 */
#include "app/LegalConsentDialog.h"

#include "app/AuthDialogPalette.h"
#include "app/Legal.h"
#include "app/LegalDialog.h"
#include "i18n/I18n.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

LegalConsentDialog::LegalConsentDialog(QWidget* parent)
    : QDialog(parent)
{
    const AuthDialogPalette palette = AuthDialogPalette::current();
    // The dialog already has its outer layout after this call, so the content layout goes on the
    // returned card; Qt refuses a second layout on the same widget.
    QWidget* card = LegalDialog::setUpCardWindow(this, palette);
    I18n* i18n = I18n::instance();

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 22, 28, 22);
    layout->setSpacing(12);

    auto* title = new QLabel(card);
    title->setTextFormat(Qt::PlainText);
    title->setText(i18n->tr(QStringLiteral("legalConsentTitle")));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 20px; font-weight: 700; }").arg(palette.text));
    layout->addWidget(title);

    auto* intro = new QLabel(card);
    intro->setObjectName(QStringLiteral("legalConsentIntro"));
    intro->setTextFormat(Qt::RichText);
    // The translated text may carry ** for bold and plain web addresses, which legalTextToHtml()
    // turns into markup; hence the rich text format here, unlike the title.
    intro->setText(legalTextToHtml(i18n->tr(QStringLiteral("legalConsentIntro")), palette.accent));
    intro->setWordWrap(true);
    intro->setOpenExternalLinks(false);
    intro->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 13px; }").arg(palette.secondaryText));
    layout->addWidget(intro);

    const QString documentButtonStyle =
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1;  font-size: 13.5px; "
                       "font-weight: 700; text-align: left; padding: 2px 6px; outline: none; }"
                       "QPushButton:hover { color: %2; }")
            .arg(palette.accent, palette.accentHover);

    auto* viewAgreement = new QPushButton(i18n->tr(QStringLiteral("legalViewAgreement")), card);
    viewAgreement->setObjectName(QStringLiteral("legalViewAgreement"));
    viewAgreement->setCursor(Qt::PointingHandCursor);
    viewAgreement->setStyleSheet(documentButtonStyle);
    // The viewer runs its own event loop on the stack and its result is ignored, so closing it
    // returns to this question without answering it. Passing this as parent lets the viewer limit
    // its height by the outermost window.
    connect(viewAgreement, &QPushButton::clicked, this, [this] {
        LegalDialog dialog(Legal::userAgreement(), this);
        dialog.exec();
    });
    // As wide as their text: the keyboard's ring goes round the link.
    layout->addWidget(viewAgreement, 0, Qt::AlignLeft);

    auto* viewPrivacy = new QPushButton(i18n->tr(QStringLiteral("legalViewPrivacy")), card);
    viewPrivacy->setObjectName(QStringLiteral("legalViewPrivacy"));
    viewPrivacy->setCursor(Qt::PointingHandCursor);
    viewPrivacy->setStyleSheet(documentButtonStyle);
    connect(viewPrivacy, &QPushButton::clicked, this, [this] {
        LegalDialog dialog(Legal::privacyPolicy(), this);
        dialog.exec();
    });
    layout->addWidget(viewPrivacy, 0, Qt::AlignLeft);

    layout->addSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* decline = new QPushButton(i18n->tr(QStringLiteral("legalDecline")), card);
    decline->setObjectName(QStringLiteral("legalDecline"));
    decline->setFixedHeight(42);
    decline->setCursor(Qt::PointingHandCursor);
    // Same value as the border-radius in the style sheet below; change the two together.
    decline->setProperty("veskFocusRadius", 10);
    decline->setStyleSheet(QStringLiteral("QPushButton {  background: rgba(255, 255, 255, 0.06); color: %1;  "
                                          "border: 1px solid %2; border-radius: 10px;  font-size: 14px; "
                                          "padding: 0 22px; outline: none; }"
                                          "QPushButton:hover { background: rgba(255, 255, 255, 0.1); }")
                               .arg(palette.text, palette.border));
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    // Both buttons get stretch 1, so neither answer is given more of the row's spare width.
    row->addWidget(decline, 1);

    auto* agree = new QPushButton(i18n->tr(QStringLiteral("legalAgree")), card);
    agree->setObjectName(QStringLiteral("legalAgree"));
    agree->setFixedHeight(42);
    agree->setCursor(Qt::PointingHandCursor);
    agree->setProperty("veskFocusRadius", 10);
    agree->setStyleSheet(LegalDialog::gradientButtonStyleSheet());
    connect(agree, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(agree, 1);
    layout->addLayout(row);

    // Width first, then height, then position: the centring below reads width() and height(), so
    // both must be final by then.
    setFixedWidth(kWidth);
    adjustSize();
    setFixedHeight(sizeHint().height());

    QScreen* screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // QRect::right() and bottom() are the last pixel inside, hence the -1 on the dialog's own
        // size. On an area from 0 to 1919, a 520 wide dialog lands at 959 - 259 = 700, which
        // leaves 700 pixels on either side. With no screen at all the position is left to the
        // window system.
        move((area.left() + area.right()) / 2 - (width() - 1) / 2,
             (area.top() + area.bottom()) / 2 - (height() - 1) / 2);
    }
}

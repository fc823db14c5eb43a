#pragma once

#include "app/AuthDialogPalette.h"
#include "app/LegalDocument.h"

#include <QDialog>
#include <QString>

class QScreen;

// Replaces "&", "<" and ">" by their entities, "&" first.
QString escapeLegalHtml(const QString& text);
// Turns the legal mark-up into a rich-text fragment: escaped text, "**" pairs
// as bold (an unpaired last mark stays open), line feeds as <br> and bare
// http(s) addresses as links in `linkColor`.
QString legalTextToHtml(const QString& text, const QString& linkColor);

// One legal document in a frameless rounded card with a close button.
class LegalDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LegalDialog(const LegalDocument& document, QWidget* parent = nullptr);

    // Run a dialog over the current user agreement / privacy policy modally.
    static void showUserAgreement(QWidget* parent);
    static void showPrivacyPolicy(QWidget* parent);

    // 85 % of the available screen height, kept between 440 and 780. Opened
    // over a window, the dialog is no taller than that window.
    static int heightForAvailableHeight(int availableHeight);
    // The dialog's height on `screen`, or 680 without one.
    static int heightForScreen(const QScreen* screen);
    // The rich text of the scrolling part: intro, sections and footer.
    static QString documentHtml(const LegalDocument& document, const AuthDialogPalette& palette);

    // The look both legal dialogs share: a frameless modal window with a drop
    // shadow, translucent where a compositor runs, holding one rounded card
    // "legalCard" inside 16 px margins (returned); the card's and the
    // gradient button's style sheets.
    static QWidget* setUpCardWindow(QDialog* dialog, const AuthDialogPalette& palette);
    static QString cardStyleSheet(const AuthDialogPalette& palette);
    // The scroll bar's handle at rest.
    static QString scrollHandleColour(const AuthDialogPalette& palette);
    static QString gradientButtonStyleSheet();

    static constexpr int kWidth = 660;
    static constexpr int kMinHeight = 440;
    static constexpr int kMaxHeight = 780;
    static constexpr int kHeightWithoutScreen = 680;
    static constexpr int kCardRadius = 16;
    // The document text's size, and the one line height of the whole
    // document: 1.7 times that size.
    static constexpr int kTextPx = 13;
    static constexpr int kLineHeightPx = 22;
    // Room between the document text and the scroll bar, and between the
    // text and the other edges of its area (where its focus ring is drawn).
    static constexpr int kTextToScrollBarPx = 14;
    static constexpr int kTextInsetPx = 12;
};

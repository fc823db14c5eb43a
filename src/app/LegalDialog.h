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

    // 85 % of the available screen height, kept between 440 and 780.
    static int heightForAvailableHeight(int availableHeight);
    // The dialog's height on `screen`, or 680 without one.
    static int heightForScreen(const QScreen* screen);
    // The rich text of the scrolling part: intro, sections and footer.
    static QString documentHtml(const LegalDocument& document, const AuthDialogPalette& palette);

    // The look both legal dialogs share: frameless translucent modal window
    // with a drop shadow, the card's and the gradient button's style sheets.
    static void setUpCardWindow(QDialog* dialog);
    static QString cardStyleSheet(const AuthDialogPalette& palette);
    static QString gradientButtonStyleSheet();

    static constexpr int kWidth = 660;
    static constexpr int kMinHeight = 440;
    static constexpr int kMaxHeight = 780;
    static constexpr int kHeightWithoutScreen = 680;
};

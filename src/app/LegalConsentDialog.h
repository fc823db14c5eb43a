#pragma once

#include <QDialog>

// Asks for consent to the user agreement and the privacy policy before first
// use. exec() is Accepted only for the agree button; decline, Escape and any
// other close request reject it.
class LegalConsentDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LegalConsentDialog(QWidget* parent = nullptr);

    static constexpr int kWidth = 520;
};

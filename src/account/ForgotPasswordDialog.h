#pragma once

#include "account/AuthCardDialog.h"

class ApiClient;
class QLabel;
class QPushButton;

// Sends the user to the account system's password reset page: asks the
// service for its address and opens it in the browser. Stays open until the
// user closes it or goes back (both reject).
class ForgotPasswordDialog : public AuthCardDialog
{
    Q_OBJECT
public:
    explicit ForgotPasswordDialog(QWidget* parent = nullptr);

    static constexpr int kWidth = 420;

    void openVeskAuthReset();

private:
    void setupUi();
    void applyDialogTheme();
    void updateDialogSize();
    void setMsg(const QString& text, const QColor& colour);

    ApiClient* m_api = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_resetButton = nullptr;
};

#pragma once

#include "account/AuthCardDialog.h"
#include "app/ReplyGeneration.h"
#include "service/ApiClient.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QNetworkReply;
class QPushButton;

// The sign-in dialog: a QR code that the phone app scans on the left, the
// browser sign-on with the account system on the right, and its two portal
// pages (registration, account centre). It ends with accept once a session
// is stored (by the QR claim here, or by the main window when the browser
// sign-on comes back), with reject when closed.
class LoginDialog : public AuthCardDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // The one sign-in dialog of the program, shown modal without a nested
    // event loop: while one is open, a further request brings that one to
    // the front instead of stacking another. It deletes itself once closed;
    // callers follow its `finished` or `accepted` signal.
    static LoginDialog* present(QWidget* parent);

    static constexpr int kWidth = 820;
    // The most the dialog is high; when shown it takes the height its
    // contents need, within the window it opens over.
    static constexpr int kHeight = 502;
    static constexpr int kQrBoxSide = 204;
    static constexpr int kStreamRetryMs = 1500;

    // How long a dropped status stream waits before a new QR session.
    void setStreamRetryMs(int ms) { m_streamRetryMs = ms; }

    void done(int result) override;
    void setVisible(bool visible) override;

    void refreshQrSession();
    void stopQrSession();
    void doSsoLogin();
    void doOpenRegister();
    void doOpenAccountCenter();

private:
    void setupUi();
    void applyDialogTheme();
    void fitToContents();
    void updateDialogSize();
    void startQrWatch(const QString& sessionId, const QString& deliveryKey, ReplyGeneration::Ticket generation);
    void refreshSubmitEnabled();
    bool ensureConsent();
    void setMsg(const QString& text, const QColor& colour);

    void onQrSessionCreated(ReplyGeneration::Ticket generation, bool ok, const ApiClient::QrLoginSession& session);
    void onQrStatus(ReplyGeneration::Ticket generation, const QString& sessionId, const QString& deliveryKey,
                    const ApiClient::QrLoginStatus& status);
    void onQrStreamError(ReplyGeneration::Ticket generation);
    void claimQrSession(ReplyGeneration::Ticket generation, const QString& sessionId, const QString& deliveryKey);
    void onQrClaimed(ReplyGeneration::Ticket generation, const ApiClient::QrLoginStatus& status);
    void openPortal(const QString& target, const QString& openedKey);
    void dropStatusReply();

    ApiClient* m_api = nullptr;
    QPointer<QNetworkReply> m_statusReply;
    // One round per QR session: a refresh, a stop or the dialog closing
    // starts a new one, and every answer of an older session is dropped.
    ReplyGeneration m_qrSessions;
    bool m_ssoBusy = false;
    int m_streamRetryMs = kStreamRetryMs;
    // The height the contents need, taken when the dialog is first shown.
    int m_fittedHeight = 0;

    QLabel* m_qrTitle = nullptr;
    QLabel* m_qrBox = nullptr;
    QLabel* m_qrHint = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_ssoButton = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_registerButton = nullptr;
    QPushButton* m_accountButton = nullptr;
    QCheckBox* m_consentBox = nullptr;
    QLabel* m_consentLabel = nullptr;
};

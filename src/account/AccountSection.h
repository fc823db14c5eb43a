#pragma once

#include "app/ReplyGeneration.h"
#include "service/CappedPicture.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ApiClient;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPixmap;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The first block of the General card: who is signed in. Signed in, it shows
// the round avatar, the nickname with a link to the account centre, the e-mail
// address, the membership line and the registration date; signed out, a
// prompt with a button that opens the sign-in dialog. It only reads the
// session, and follows its sign-ins, sign-outs, user and membership changes.
//
// Everything the service sends is shown as plain text. A sign-out ends the
// avatar request in flight and empties the hidden texts, so nothing of the
// previous account stays behind.
class AccountSection : public QObject
{
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 72;
    static constexpr qint64 kMaxAvatarBytes = CappedPicture::kMaxBytes;
    static constexpr int kAvatarTimeoutMs = 5000;
    static constexpr int kToastMs = 3000;

    // `network` sends the avatar requests and `api` asks for the account
    // centre's address (may be null); neither is owned. Toasts and the
    // sign-in dialog go to `page`'s window.
    AccountSection(QVBoxLayout* layout, QWidget* parent, QNetworkAccessManager* network, ApiClient* api,
                   QWidget* page, QObject* owner = nullptr);

    // A date of the account as "yyyy-MM-dd" in the zone the text states; "-"
    // for an empty text, a text that is no date unchanged.
    static QString formatAccountDate(const QString& text);
    // The membership line of the session.
    static QString membershipLine(bool member, const QString& expiry);

    void refreshAccountSection();
    void loadAccountAvatar(int userId);
    void setAccountAvatar(const QPixmap& picture);
    void updateAccountCaptionWidth();
    void openVeskAuthAccountCenter();
    // Captions, prompt, buttons and the membership line in the current
    // language. Only words change: what is shown stays what it was.
    void retranslate();

    void setAvatarTimeoutMs(int ms) { m_avatarTimeoutMs = ms; }

    QLabel* title() const { return m_title; }
    QWidget* signedInRow() const { return m_signedIn; }
    QWidget* signedOutRow() const { return m_signedOut; }
    QLabel* avatar() const { return m_avatar; }
    QLabel* nickname() const { return m_nickname; }
    QLabel* email() const { return m_email; }
    QLabel* membership() const { return m_membership; }
    QLabel* registered() const { return m_registered; }
    QList<QLabel*> captions() const { return {m_nicknameCaption, m_emailCaption, m_membershipCaption, m_registeredCaption}; }
    QPushButton* accountCenterButton() const { return m_accountCenter; }
    QLabel* signInPrompt() const { return m_prompt; }
    QPushButton* signInButton() const { return m_signIn; }
    bool avatarLoading() const { return m_avatarReply != nullptr || m_avatarDecoding; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The membership line of the session now.
    void refreshMembershipLine();
    void askMembershipExpiry();
    void dropAvatarReply();
    void showPlaceholder();
    void openSignIn();

    QNetworkAccessManager* m_network;
    QPointer<ApiClient> m_api;
    QWidget* m_page;
    int m_avatarTimeoutMs = kAvatarTimeoutMs;
    QPointer<QNetworkReply> m_avatarReply;
    int m_avatarUserId = 0; // whose picture is shown; 0 for the placeholder
    // One round per avatar load and sign-out: a picture still being decoded
    // for an earlier one is dropped.
    ReplyGeneration m_avatarLoads;
    bool m_avatarDecoding = false;
    // The membership the line shows, so a change of language words the same.
    bool m_shownMember = false;
    QString m_shownExpiry;
    // The session whose membership was asked of the service for its expiry.
    QString m_membershipAskedFor;

    QLabel* m_title = nullptr;
    QWidget* m_signedIn = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_nicknameCaption = nullptr;
    QLabel* m_nickname = nullptr;
    QPushButton* m_accountCenter = nullptr;
    QLabel* m_emailCaption = nullptr;
    QLabel* m_email = nullptr;
    QLabel* m_membershipCaption = nullptr;
    QLabel* m_membership = nullptr;
    QLabel* m_registeredCaption = nullptr;
    QLabel* m_registered = nullptr;
    QWidget* m_signedOut = nullptr;
    QLabel* m_prompt = nullptr;
    QPushButton* m_signIn = nullptr;
};

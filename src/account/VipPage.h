#pragma once

#include "app/ReplyGeneration.h"
#include "service/CappedPicture.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <initializer_list>

class ApiClient;
class FlowLayout;
class QLabel;
class QNetworkAccessManager;
class QBoxLayout;
class QNetworkReply;
class QPushButton;
class QScrollArea;
class QUrl;

// The membership page: the session's membership state, the plans the service
// offers and the checkout with the payment QR code of an order.
//
// Pricing and order answers carry a generation: an older pricing answer never
// replaces a newer one, and an order answer is dropped once the plan or pay
// type changed, the QR closed or the account changed. A sign-out or account
// change closes a shown QR. The user pays to what a QR picture shows, so it
// comes only over https (or, for the demo service, from this machine itself)
// with a bounded body; the payment link opens only when it is http(s).
//
// The plans wrap inside their column, which never scrolls sideways, and the
// checkout panel scrolls on its own when the window is too low for it. The
// page follows a change of the look.
class VipPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kQrSize = 220;
    static constexpr int kQrImageTimeoutMs = 15000;
    static constexpr qint64 kMaxQrImageBytes = CappedPicture::kMaxBytes;

    VipPage(ApiClient* apiClient, QWidget* parent);

    void refresh();
    void retranslate();
    void loadPricing();
    void syncVipStatus();
    void selectPlan(int id);

    int selectedPlanId() const { return m_selectedPlanId; }
    QString paymentLink() const { return m_payUrl; }

    static QString formatPlanLabel(const QVariantMap& plan);
    static QString priceText(const QVariantMap& plan);
    static QString firstNonEmpty(const QVariantMap& map, std::initializer_list<const char*> keys);
    // Whether a payment picture may be fetched from `url`: https, or http from
    // a loopback address.
    static bool isPictureAddress(const QUrl& url);

Q_SIGNALS:
    void loginRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrangeQrActions();
    void setupUi();
    void applyLook();
    void updateHero();
    void updateCheckoutPanel();
    void rebuildPlanStrip(const QList<QVariantMap>& plans);
    QVariantMap selectedPlan() const;
    void startPay(const QString& payType);
    void showCheckoutQr(const QVariantMap& order, const QString& payName);
    void loadQrImageFromUrl(const QString& url, const QString& fallbackText);
    void showFallbackQr(const QString& fallbackText);
    void clearPayQr();
    void dropPendingImage();
    void onLoginStateChanged();
    void openPaymentLink();

    QPointer<ApiClient> m_api;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_qrReply;
    // One round per QR picture load and closing: a picture still being
    // decoded for an earlier one is dropped.
    ReplyGeneration m_qrImageLoads;
    QList<QVariantMap> m_plans;
    int m_selectedPlanId = -1;
    int m_orderPlanId = -1;
    bool m_pricingInFlight = false;
    QString m_payUrl;
    // One round per pricing request: only the newest answer counts.
    ReplyGeneration m_pricingLoads;
    // One round per order; closing the QR (a change of plan or of account
    // does too) starts another, so an older order's answer is dropped.
    ReplyGeneration m_orders;
    QString m_sessionToken;

    QLabel* m_titleLabel = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QWidget* m_heroCard = nullptr;
    QLabel* m_heroTitle = nullptr;
    QLabel* m_heroSubtitle = nullptr;
    QWidget* m_planStrip = nullptr;
    FlowLayout* m_planLayout = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_checkout = nullptr;
    QLabel* m_planNameLabel = nullptr;
    QLabel* m_priceLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QWidget* m_payBox = nullptr;
    QPushButton* m_alipayButton = nullptr;
    QPushButton* m_wechatButton = nullptr;
    QWidget* m_qrBox = nullptr;
    QLabel* m_qrTitle = nullptr;
    QLabel* m_scanTip = nullptr;
    QLabel* m_qrFrame = nullptr;
    QPushButton* m_browserButton = nullptr;
    QPushButton* m_paidButton = nullptr;
    QPushButton* m_changeButton = nullptr;
    QBoxLayout* m_qrActions = nullptr;
    QScrollArea* m_checkoutScroll = nullptr;
    // Texts of fixed keys, set again on a language change.
    QList<QPair<QLabel*, const char*>> m_fixedTexts;
    QList<QPair<QPushButton*, const char*>> m_fixedButtons;
    // The pay method the shown QR is for, as its text key; null without one.
    const char* m_qrPayKey = nullptr;
    // Secondary texts, styled by the look: their size and their colour in
    // the dark look.
    struct MutedText
    {
        QLabel* label;
        int fontPx;
        const char* darkColour;
    };
    QList<MutedText> m_mutedTexts;
};

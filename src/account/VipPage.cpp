/*
 * Builds the membership page: a scrolling column with the status card and the plans on the left,
 * and a fixed-width checkout panel on the right. Plans arrive through loadPricing(), are kept in
 * m_plans and drawn by rebuildPlanStrip(), while updateCheckoutPanel() derives the panel from the
 * selected plan and from whether the QR box is hidden. startPay() asks for an order,
 * showCheckoutQr() turns the answer into a QR code, and clearPayQr() brings the panel back to the
 * pay buttons. Answers come late and out of order, so pricing, orders and pictures each have a
 * ticket counter, and an answer whose ticket is outdated is dropped. The owner has to call
 * refresh() to fill the page, since construction fetches nothing.
 */
#include "account/VipPage.h"

#include "account/ExternalBrowser.h"
#include "account/VipQrCode.h"
#include "app/AppLog.h"
#include "app/PlainText.h"
#include "app/ReadableColour.h"
#include "app/ThemeManager.h"
#include "app/ThemePalette.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "pages/browse/FlowLayout.h"
#include "service/ApiClient.h"
#include "service/VeskNetworkAccessManager.h"
#include "shell/Toast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QImage>
#include <QLabel>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Read anew on each call, so a style string built from it is fixed to the look of that moment.
// Styles that depend on it have to be set again in applyLook() or updateHero().
bool dark()
{
    return Theme::ThemeManager::instance()->isDarkMode();
}

// The ink and the hover colour are fixed and do not follow the look, so applyLook() leaves these
// buttons alone. The ink is dark, so a background passed in has to be light enough to read it on.
QString payButtonStyle(QLatin1String background)
{
    return QStringLiteral("QPushButton { background: %1; border: none; border-radius: 18px;color: %2; font-size: 13px; "
                          "font-weight: 600; padding: 10px 16px; }QPushButton:hover { background: %3; "
                          "}QPushButton:disabled { background: rgba(128,128,128,0.35); color: rgba(255,255,255,0.5); }")
        .arg(background, QStringLiteral("#111A2C"), QStringLiteral("#9FB5BC"));
}

// Secondary texts: the pale ink of the dark look would vanish on the light
// look's pale cards, so the light look takes the program's secondary ink.
QString mutedStyle(int fontPx, const char* darkColour)
{
    // darkColour is used in the dark look only; the light look has one shared ink for all these
    // texts, whatever colour the caller gives.
    return QStringLiteral("font-size: %1px; color: %2;")
        .arg(fontPx)
        .arg(dark() ? QLatin1String(darkColour) : QLatin1String("rgba(33,37,41,0.68)"));
}

// The rules select by object name, so the names set in setupUi() must stay the same as here.
// Without the ids the card's border and background would also fall on the widgets inside it.
QString checkoutStyle()
{
    // The panel's own scroll area lets its background show through.
    const QString inner = QStringLiteral("QScrollArea#vipCheckoutScroll, QScrollArea#vipCheckoutScroll > QWidget, "
                                         "QWidget#vipCheckoutContent { background: transparent; border: none; }");
    return (dark() ? QStringLiteral("QWidget#vipCheckout { background: rgba(255,255,255,0.05);border: 1px solid "
                                    "rgba(255,255,255,0.10); border-radius: 16px; }")
                   : QStringLiteral("QWidget#vipCheckout { background: rgba(255,255,255,0.82);border: 1px solid "
                                    "rgba(0,0,0,0.07); border-radius: 16px; }"))
        + inner;
}

// The price in the highlight's hue, deepened where the light panel would
// wash it out.
QString priceStyle()
{
    // The panel itself is painted with a translucent white, which has no fixed colour to measure
    // against. These opaque colours take its place when the price colour is worked out.
    const QColor panel = dark() ? QColor(30, 34, 38) : QColor(Qt::white);
    const QColor price = ReadableColour::on(QColor(ThemePalette::kHighlight), panel);
    return QStringLiteral("font-size: 28px; font-weight: 800; color: %1;").arg(price.name());
}

// Only the border follows the look; the background behind the code is the same in both. Border and
// padding take 1 + 8 pixels on each side, so the 236 pixel frame leaves 236 - 18 = 218 pixels for
// the picture.
QString qrFrameStyle()
{
    return (dark() ? QStringLiteral("QLabel#vipQrFrame { background: %1; border-radius: 12px;border: 1px solid "
                                    "rgba(255,255,255,0.15); padding: 8px; }")
                   : QStringLiteral("QLabel#vipQrFrame { background: %1; border-radius: 12px;border: 1px solid "
                                    "rgba(0,0,0,0.08); padding: 8px; }"))
        .arg(ThemePalette::kQrBackground);
}

QString planButtonStyle(bool selected)
{
    // The selected style is shared by both looks, so the look matters only for the plans that are
    // not selected.
    if (selected)
        return QStringLiteral("QPushButton { text-align: left; padding: 14px 16px; border-radius: 12px;border: 2px solid "
                              "%1; background: rgba(255,107,139,0.12); }QPushButton:hover { background: "
                              "rgba(255,107,139,0.18); }")
            .arg(ThemePalette::kHighlight);
    return dark() ? QStringLiteral("QPushButton { text-align: left; padding: 14px 16px; border-radius: 12px;border: 1px "
                                   "solid rgba(255,255,255,0.10); background: rgba(255,255,255,0.04); }QPushButton:hover "
                                   "{ background: rgba(255,255,255,0.08); }")
                  : QStringLiteral("QPushButton { text-align: left; padding: 14px 16px; border-radius: 12px;border: 1px "
                                   "solid rgba(0,0,0,0.08); background: rgba(255,255,255,0.65); }QPushButton:hover { "
                                   "background: rgba(255,255,255,0.92); }");
}

QPushButton* button(const QString& text, const QString& style, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

void info(QWidget* page, const QString& text)
{
    Toast::show(page, text, Toast::Info, 3000);
}

} // namespace

// Keeps the token of the current session, so that onLoginStateChanged() can tell a real change of
// account from a mere repeat of the signal.
VipPage::VipPage(ApiClient* apiClient, QWidget* parent)
    : QWidget(parent)
    , m_api(apiClient)
    , m_sessionToken(UserManager::instance()->token())
{
    setObjectName(QStringLiteral("vipPage"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    m_network = new VeskNetworkAccessManager(this);
    // Has to come before the connections below, because their slots use the widgets and the plan
    // layout that are created here.
    setupUi();
    connect(UserManager::instance(), &UserManager::vipStatusChanged, this, &VipPage::updateHero);
    connect(Theme::ThemeManager::instance(), &Theme::ThemeManager::themeChanged, this, &VipPage::applyLook);
    connect(UserManager::instance(), &UserManager::loginStateChanged, this, &VipPage::onLoginStateChanged);

    // The page fades in through an opacity effect. Once the animation is over the effect is
    // removed, which also deletes it, so the page is no longer painted by way of an offscreen
    // picture.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.0);
    setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(600);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Creates the widgets and enters them in lists for later passes: m_fixedTexts and m_fixedButtons
// pair a widget with its text key for retranslate(), m_mutedTexts holds size and dark colour for
// applyLook(). A new label with a constant text belongs in the first list, and one in the pale ink
// also in the last, or it keeps its old words or colours after a change.
void VipPage::setupUi()
{
    auto* pageLayout = new QHBoxLayout(this);
    // The player bar lies below the page, not over it: no room is kept for
    // it, so the open QR's buttons fit the panel of a 1200 x 800 window.
    pageLayout->setContentsMargins(20, 20, 20, 20);
    pageLayout->setSpacing(20);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vipScroll"));
    // The content follows the width of the viewport, and with no horizontal bar the plans have to
    // wrap instead of running out to the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("vipContainer"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 12, 4);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = PlainText::label(I18n::text("vipCenterTitle"), content, QString(),
                                    QStringLiteral("font-size: 20px; font-weight: 700;"));
    header->addWidget(m_titleLabel);
    header->addStretch(1);
    m_refreshButton = new QPushButton(I18n::text("vipRefresh"), content);
    m_refreshButton->setObjectName(QStringLiteral("vipRefreshBtn"));
    m_refreshButton->setFixedHeight(34);
    m_refreshButton->setMinimumWidth(96);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->setDefault(false);
    m_refreshButton->setAutoDefault(false);
    m_refreshButton->setFocusPolicy(Qt::NoFocus);
    // The page sheet's pill has no padding of its own: the words would run
    // into its round ends.
    m_refreshButton->setStyleSheet(QStringLiteral("QPushButton#vipRefreshBtn { padding: 0 18px; }"));
    header->addWidget(m_refreshButton);
    column->addLayout(header);

    m_heroCard = new QWidget(content);
    m_heroCard->setObjectName(QStringLiteral("vipHeroCard"));
    m_heroCard->setAttribute(Qt::WA_StyledBackground, true);
    auto* hero = new QVBoxLayout(m_heroCard);
    hero->setContentsMargins(20, 18, 20, 18);
    hero->setSpacing(6);
    m_heroTitle = PlainText::label(QString(), m_heroCard, QString(),
                                   QStringLiteral("font-size: 18px; font-weight: 700;"));
    m_heroTitle->setObjectName(QStringLiteral("vipHeroTitle"));
    m_heroTitle->setWordWrap(true);
    m_heroSubtitle = PlainText::label(QString(), m_heroCard);
    // The label gets no style of its own here. Its entry in the list is what gives it one, when
    // applyLook() runs at the end of setupUi().
    m_mutedTexts.append({m_heroSubtitle, 13, "rgba(200,200,220,0.9)"});
    m_heroSubtitle->setObjectName(QStringLiteral("vipHeroSubtitle"));
    m_heroSubtitle->setWordWrap(true);
    hero->addWidget(m_heroTitle);
    hero->addWidget(m_heroSubtitle);
    column->addWidget(m_heroCard);

    auto* tagline = PlainText::label(I18n::text("vipTagline"), content);
    m_fixedTexts.append({tagline, "vipTagline"});
    m_mutedTexts.append({tagline, 14, "rgba(200,200,220,0.85)"});
    tagline->setWordWrap(true);
    column->addWidget(tagline);
    auto* choosePlan = PlainText::label(I18n::text("vipChoosePlan"), content, QString(),
                                        QStringLiteral("font-size: 15px; font-weight: 600;"));
    m_fixedTexts.append({choosePlan, "vipChoosePlan"});
    column->addWidget(choosePlan);

    m_planStrip = new QWidget(content);
    m_planStrip->setObjectName(QStringLiteral("vipPlanStrip"));
    // The plans wrap to further rows rather than widen the column.
    m_planLayout = new FlowLayout(m_planStrip, 10);
    column->addWidget(m_planStrip);

    m_statusLabel = PlainText::label(QString(), content);
    m_statusLabel->setObjectName(QStringLiteral("vipStatus"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    // Shown by loadPricing() while it waits and after a failure; hidden again once plans have
    // arrived.
    m_statusLabel->hide();
    column->addWidget(m_statusLabel);

    auto* terms = PlainText::label(I18n::text("vipTerms"), content);
    m_fixedTexts.append({terms, "vipTerms"});
    m_mutedTexts.append({terms, 12, "rgba(180,180,200,0.75)"});
    terms->setWordWrap(true);
    column->addWidget(terms);
    column->addStretch(1);
    scroll->setWidget(content);
    pageLayout->addWidget(scroll, 1);

    m_checkout = new QWidget(this);
    m_checkout->setObjectName(QStringLiteral("vipCheckout"));
    m_checkout->setAttribute(Qt::WA_StyledBackground, true);
    // With the content margins of 20 on both sides, a viewport of the full 300 pixels leaves 260,
    // enough for the 236 pixel QR frame.
    m_checkout->setFixedWidth(300);
    auto* checkoutFrame = new QVBoxLayout(m_checkout);
    checkoutFrame->setContentsMargins(0, 0, 0, 0);
    // A window too low for the open QR scrolls the panel, not the page.
    auto* checkoutScroll = new QScrollArea(m_checkout);
    checkoutScroll->setObjectName(QStringLiteral("vipCheckoutScroll"));
    checkoutScroll->setWidgetResizable(true);
    checkoutScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checkoutScroll->setFrameShape(QFrame::NoFrame);
    checkoutScroll->viewport()->setAutoFillBackground(false);
    checkoutFrame->addWidget(checkoutScroll);
    auto* checkoutContent = new QWidget;
    checkoutContent->setObjectName(QStringLiteral("vipCheckoutContent"));
    // A little tighter than the plan column: with the QR open the panel holds
    // the plan, the code and both its buttons in a 1200 x 800 window.
    auto* panel = new QVBoxLayout(checkoutContent);
    panel->setContentsMargins(20, 18, 20, 18);
    panel->setSpacing(10);
    auto* caption = PlainText::label(I18n::text("vipCheckoutCurrentPlan"), checkoutContent);
    m_fixedTexts.append({caption, "vipCheckoutCurrentPlan"});
    m_mutedTexts.append({caption, 12, "rgba(180,180,200,0.8)"});
    panel->addWidget(caption);
    m_planNameLabel = PlainText::label(QString(), checkoutContent, QString(),
                                       QStringLiteral("font-size: 16px; font-weight: 600;"));
    m_planNameLabel->setObjectName(QStringLiteral("vipPlanName"));
    m_planNameLabel->setWordWrap(true);
    panel->addWidget(m_planNameLabel);
    m_priceLabel = PlainText::label(QString(), checkoutContent, QString(), priceStyle());
    m_priceLabel->setObjectName(QStringLiteral("vipPrice"));
    panel->addWidget(m_priceLabel);
    m_hintLabel = PlainText::label(I18n::text("vipCheckoutSelectPlan"), checkoutContent);
    m_hintLabel->setObjectName(QStringLiteral("vipHint"));
    // The hint is in the list of fixed texts although it comes and goes: its words stay the same,
    // and only updateCheckoutPanel() and showCheckoutQr() change whether it is seen.
    m_fixedTexts.append({m_hintLabel, "vipCheckoutSelectPlan"});
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_hintLabel);

    m_payBox = new QWidget(checkoutContent);
    m_payBox->setObjectName(QStringLiteral("vipPayBox"));
    auto* pay = new QVBoxLayout(m_payBox);
    pay->setContentsMargins(0, 0, 0, 0);
    pay->setSpacing(10);
    auto* payHint = PlainText::label(I18n::text("vipCheckoutPayHint"), m_payBox, QString(),
                                     QStringLiteral("font-size: 13px;"));
    payHint->setWordWrap(true);
    m_fixedTexts.append({payHint, "vipCheckoutPayHint"});
    pay->addWidget(payHint);
    auto* payRow = new QHBoxLayout;
    payRow->setSpacing(10);
    m_alipayButton = button(I18n::text("vipPayAlipay"), payButtonStyle(ThemePalette::kHighlight), m_payBox);
    m_alipayButton->setObjectName(QStringLiteral("vipPayAlipay"));
    m_wechatButton = button(I18n::text("vipPayWechat"), payButtonStyle(ThemePalette::kQuietAccent), m_payBox);
    m_wechatButton->setObjectName(QStringLiteral("vipPayWechat"));
    m_fixedButtons.append({m_alipayButton, "vipPayAlipay"});
    m_fixedButtons.append({m_wechatButton, "vipPayWechat"});
    payRow->addWidget(m_alipayButton);
    payRow->addWidget(m_wechatButton);
    pay->addLayout(payRow);
    // The pay box and the QR box take turns in the same place. Both start hidden, and
    // updateCheckoutPanel() shows this one once a plan is selected and no QR is open.
    m_payBox->hide();
    panel->addWidget(m_payBox);

    m_qrBox = new QWidget(checkoutContent);
    m_qrBox->setObjectName(QStringLiteral("vipQrBox"));
    auto* qr = new QVBoxLayout(m_qrBox);
    qr->setContentsMargins(0, 0, 0, 0);
    qr->setSpacing(8);
    qr->setAlignment(Qt::AlignHCenter);
    m_qrTitle = PlainText::label(QString(), m_qrBox, QString(), QStringLiteral("font-size: 15px; font-weight: 600;"));
    m_qrTitle->setObjectName(QStringLiteral("vipQrTitle"));
    m_qrTitle->setAlignment(Qt::AlignCenter);
    m_qrTitle->setWordWrap(true);
    qr->addWidget(m_qrTitle);
    m_scanTip = PlainText::label(I18n::text("vipQrScanTip"), m_qrBox);
    m_mutedTexts.append({m_scanTip, 12, "rgba(180,180,200,0.85)"});
    m_scanTip->setAlignment(Qt::AlignCenter);
    m_scanTip->setWordWrap(true);
    qr->addWidget(m_scanTip);
    m_qrFrame = new QLabel(m_qrBox);
    m_qrFrame->setObjectName(QStringLiteral("vipQrFrame"));
    // The frame also shows the loading text, which is taken as plain text and not searched for
    // markup.
    m_qrFrame->setTextFormat(Qt::PlainText);
    m_qrFrame->setFixedSize(236, 236);
    m_qrFrame->setAlignment(Qt::AlignCenter);
    // A pixmap is scaled to the inside of the frame, so the size it was made in affects its
    // sharpness and not the layout.
    m_qrFrame->setScaledContents(true);
    qr->addWidget(m_qrFrame, 0, Qt::AlignHCenter);
    m_browserButton = button(I18n::text("vipOpenInBrowser"),
                             QStringLiteral("QPushButton { color: %1; background: transparent; border: none;font-size: 12px; "
                                            "text-decoration: underline; }QPushButton:hover { color: %2; }")
                                 .arg(ThemePalette::kHighlight, ThemePalette::kPaleHighlight),
                             m_qrBox);
    m_browserButton->setObjectName(QStringLiteral("vipOpenInBrowser"));
    m_fixedButtons.append({m_browserButton, "vipOpenInBrowser"});
    // Appears only when the order brought something to put into m_payUrl; see showCheckoutQr().
    m_browserButton->hide();
    qr->addWidget(m_browserButton, 0, Qt::AlignHCenter);
    // Side by side where both fit the panel, else one above the other.
    m_qrActions = new QBoxLayout(QBoxLayout::LeftToRight);
    QBoxLayout* actions = m_qrActions;
    actions->setSpacing(8);
    m_paidButton = button(I18n::text("vipPaidDone"), payButtonStyle(ThemePalette::kQuietAccent), m_qrBox);
    m_paidButton->setObjectName(QStringLiteral("vipPaidDone"));
    m_changeButton = button(I18n::text("vipChangePayMethod"), payButtonStyle(ThemePalette::kHighlight), m_qrBox);
    m_changeButton->setObjectName(QStringLiteral("vipChangePayMethod"));
    m_fixedButtons.append({m_paidButton, "vipPaidDone"});
    m_fixedButtons.append({m_changeButton, "vipChangePayMethod"});
    actions->addWidget(m_paidButton);
    actions->addWidget(m_changeButton);
    qr->addLayout(actions);
    m_qrBox->hide();
    panel->addWidget(m_qrBox);
    panel->addStretch(1);
    checkoutScroll->setWidget(checkoutContent);
    // The content has to be set in the scroll area before this point is used: arrangeQrActions()
    // reads the margins from the content's layout, and both the resize filter and the call at the
    // end of setupUi() lead there.
    m_checkoutScroll = checkoutScroll;
    checkoutScroll->viewport()->installEventFilter(this);
    pageLayout->addWidget(m_checkout, 0);

    connect(m_refreshButton, &QPushButton::clicked, this, &VipPage::refresh);
    connect(m_alipayButton, &QPushButton::clicked, this, [this] { startPay(QStringLiteral("alipay")); });
    connect(m_wechatButton, &QPushButton::clicked, this, [this] { startPay(QStringLiteral("wxpay")); });
    connect(m_browserButton, &QPushButton::clicked, this, &VipPage::openPaymentLink);
    // The click does not count as proof of payment. It asks the service for the status, and the
    // status card changes only when that answer or a signal from UserManager leads to
    // updateHero(). The QR is closed without waiting for it.
    connect(m_paidButton, &QPushButton::clicked, this, [this] {
        syncVipStatus();
        clearPayQr();
        info(this, I18n::text("vipPaidDoneHint"));
    });
    connect(m_changeButton, &QPushButton::clicked, this, &VipPage::clearPayQr);

    // These need the finished widget tree. applyLook() gives the labels and cards their first
    // styles, updateCheckoutPanel() shows the hint as there are no plans yet, and
    // arrangeQrActions() picks the first direction for the two buttons.
    applyLook();
    updateCheckoutPanel();
    arrangeQrActions();
}

// Sets again the styles that depend on the look, at the end of setupUi() and on each theme change.
// It only restyles, so an open QR, the selection and the loaded plans are left as they are.
void VipPage::applyLook()
{
    m_checkout->setStyleSheet(checkoutStyle());
    m_qrFrame->setStyleSheet(qrFrameStyle());
    m_priceLabel->setStyleSheet(priceStyle());
    for (const MutedText& text : std::as_const(m_mutedTexts))
        text.label->setStyleSheet(mutedStyle(text.fontPx, text.darkColour));
    for (int i = 0; i < m_planLayout->count(); ++i) {
        // The planId property put on the button by rebuildPlanStrip() tells which one is selected,
        // so the buttons can be restyled without being made anew.
        if (QWidget* plan = m_planLayout->itemAt(i)->widget())
            plan->setStyleSheet(planButtonStyle(plan->property("planId").toInt() == m_selectedPlanId));
    }
    updateHero();
}

// Watches the checkout viewport, whose width also changes when a vertical scroll bar comes or
// goes, and not just with the window. The event is only observed and still goes on to the
// viewport.
bool VipPage::eventFilter(QObject* watched, QEvent* event)
{
    if (m_checkoutScroll && watched == m_checkoutScroll->viewport() && event->type() == QEvent::Resize)
        arrangeQrActions();
    return QWidget::eventFilter(watched, event);
}

void VipPage::arrangeQrActions()
{
    // Measured against the panel's viewport, not the content: a content
    // widened by a row too wide for it must not decide that the row fits.
    const QMargins margins = m_checkoutScroll->widget()->layout()->contentsMargins();
    const int available = m_checkoutScroll->viewport()->width() - margins.left() - margins.right();
    // Example with 260 pixels available and a spacing of 8: two buttons of 120 need 248 and stay
    // side by side, while two of 130 need 268 and are stacked.
    const int needed = m_paidButton->sizeHint().width() + m_qrActions->spacing() + m_changeButton->sizeHint().width();
    m_qrActions->setDirection(needed <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Shows the status already known, then asks for a fresh one and for the plans. Loading the plans
// closes an open QR and drops an order on its way.
void VipPage::refresh()
{
    updateHero();
    syncVipStatus();
    loadPricing();
}

// Puts the current language into the widgets that exist, without building the page again. Labels
// outside the lists, such as the title and the scan tip, are set by hand, and a new one of that
// kind has to be added here.
void VipPage::retranslate()
{
    m_titleLabel->setText(I18n::text("vipCenterTitle"));
    m_refreshButton->setText(I18n::text("vipRefresh"));
    m_scanTip->setText(I18n::text("vipQrScanTip"));
    for (const auto& [label, key] : std::as_const(m_fixedTexts))
        label->setText(I18n::text(key));
    for (const auto& [button, key] : std::as_const(m_fixedButtons))
        button->setText(I18n::text(key));
    // The new words change the width the buttons ask for, so this has to follow the loop that sets
    // them.
    arrangeQrActions();
    // The key is null while no QR is shown. The key is kept instead of the finished name, so that
    // the name of the pay method can be translated again as well.
    if (m_qrPayKey)
        m_qrTitle->setText(I18n::text("vipQrPayTitle").arg(I18n::text(m_qrPayKey)));
    // The plans shown take the new words now, not only once reloaded.
    rebuildPlanStrip(m_plans);
    updateHero();
    updateCheckoutPanel();
    // A load already on its way is left to finish instead of being started over. A new load closes
    // an open QR through clearPayQr().
    if (!m_pricingInFlight)
        loadPricing();
}

// Draws the status card from what UserManager holds at this moment and asks the service for
// nothing. It can be called as often as needed, and it has to be called after a change of look,
// language or membership.
void VipPage::updateHero()
{
    UserManager* session = UserManager::instance();
    const bool member = session->isVip();
    QString card;
    if (member) {
        card = dark() ? QStringLiteral("QWidget#vipHeroCard { background: qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 "
                                       "rgba(255,248,225,0.18), stop:1 rgba(255,183,77,0.12));border: 1px solid rgba(255, 179, "
                                       "0, 0.35); border-radius: 16px; }")
                      : QStringLiteral("QWidget#vipHeroCard { background: qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 "
                                       "rgba(255,248,225,0.92), stop:1 rgba(255,236,179,0.88));border: 1px solid rgba(255, 179, "
                                       "0, 0.28); border-radius: 16px; }");
    } else {
        card = dark() ? QStringLiteral("QWidget#vipHeroCard { background: rgba(255,255,255,0.06);border: 1px solid "
                                       "rgba(255,255,255,0.10); border-radius: 16px; }")
                      : QStringLiteral("QWidget#vipHeroCard { background: rgba(255,255,255,0.55);border: 1px solid "
                                       "rgba(0,0,0,0.08); border-radius: 16px; }");
    }
    // The sheet is replaced as a whole, so the rule for the labels is added each time. It keeps
    // them from drawing a box of their own on the card.
    m_heroCard->setStyleSheet(card + QStringLiteral("QWidget#vipHeroCard QLabel { border: none; background: transparent; }"));
    if (member) {
        m_heroTitle->setText(I18n::text("vipStatusActive"));
        const QString expiry = session->vipExpiresAt();
        // The first ten characters are the date part of an ISO timestamp, so the time of day is
        // cut off. A shorter text, the empty one included, is not taken for a date and gives way
        // to the line about the benefits.
        m_heroSubtitle->setText(expiry.size() >= 10 ? I18n::text("vipStatusExpires").arg(expiry.left(10))
                                                    : I18n::text("vipMemberBenefits"));
    } else {
        m_heroTitle->setText(I18n::text("vipOpenMembership"));
        m_heroSubtitle->setText(I18n::text("vipNonMemberBenefits"));
    }
}

// Joins the parts that are above zero: 1 month and 7 days give both with a dot between them, 0
// months and 7 days give the days alone. A missing field reads as 0, and with neither part left
// the default name is used.
QString VipPage::formatPlanLabel(const QVariantMap& plan)
{
    const int months = plan.value(QStringLiteral("months")).toInt();
    const int days = plan.value(QStringLiteral("days")).toInt();
    QStringList parts;
    if (months > 0)
        parts << QString::number(months) + I18n::instance()->trCount(QStringLiteral("vipMonthsSuffix"), months);
    if (days > 0)
        parts << QString::number(days) + I18n::instance()->trCount(QStringLiteral("vipDaysSuffix"), days);
    return parts.isEmpty() ? I18n::text("vipPlanDefault") : parts.join(QStringLiteral(" \u00B7 "));
}

QString VipPage::priceText(const QVariantMap& plan)
{
    // Two decimals are shown whatever the number, so 9.9 becomes 9.90. A missing or unreadable
    // price turns into 0.00.
    return I18n::text("vipPriceYuan").arg(QString::number(plan.value(QStringLiteral("priceYuan")).toDouble(), 'f', 2));
}

// The order of the keys is their priority. A value of nothing but spaces counts as empty and the
// next key is tried; the value returned is trimmed.
QString VipPage::firstNonEmpty(const QVariantMap& map, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = map.value(QString::fromLatin1(key)).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Looks the plan up by id each time instead of keeping a copy, so it cannot hold on to a plan that
// a reload has removed. An empty map means that nothing is selected, and the callers test for
// that.
QVariantMap VipPage::selectedPlan() const
{
    for (const QVariantMap& plan : m_plans) {
        if (plan.value(QStringLiteral("id")).toInt() == m_selectedPlanId)
            return plan;
    }
    return {};
}

// Replaces the plan buttons and settles the selection. It may change m_selectedPlanId, so the
// callers run updateCheckoutPanel() afterwards to keep the panel in step.
void VipPage::rebuildPlanStrip(const QList<QVariantMap>& plans)
{
    while (QLayoutItem* item = m_planLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A click on a plan leads here through selectPlan(), so the button being removed may
            // still be sending its signal and must not be deleted at once. Until the event loop
            // deletes it, it remains a child of the strip, hence the hide().
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting the item does not delete its
        // widget. Both have to be released.
        delete item;
    }
    // Sorting works on a copy, so m_plans keeps the order in which the plans were received.
    QList<QVariantMap> sorted = plans;
    std::sort(sorted.begin(), sorted.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("sortOrder")).toInt() < b.value(QStringLiteral("sortOrder")).toInt();
    });
    if (sorted.isEmpty()) {
        // -1 stands for no selection. It also keeps an id from an earlier list from being taken up
        // again when plans return.
        m_selectedPlanId = -1;
        return;
    }
    // A selection that is still on offer survives a reload or a change of language. Otherwise the
    // first plan in display order is taken: with 3 selected and plans 5 and 7 arriving with sort
    // orders 2 and 1, plan 7 becomes the selected one.
    const bool found = m_selectedPlanId >= 0 && std::any_of(sorted.cbegin(), sorted.cend(), [this](const QVariantMap& p) {
        return p.value(QStringLiteral("id")).toInt() == m_selectedPlanId;
    });
    if (!found)
        m_selectedPlanId = sorted.first().value(QStringLiteral("id")).toInt();
    for (const QVariantMap& plan : std::as_const(sorted)) {
        const int id = plan.value(QStringLiteral("id")).toInt();
        auto* b = new QPushButton(QStringLiteral("%1\n%2").arg(formatPlanLabel(plan), priceText(plan)), m_planStrip);
        b->setObjectName(QStringLiteral("vipPlanButton"));
        b->setProperty("planId", id);
        b->setMinimumWidth(120);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(planButtonStyle(id == m_selectedPlanId));
        // The id is captured by value, so the click does not depend on a plan map or a list
        // position that a later reload replaces.
        connect(b, &QPushButton::clicked, this, [this, id] { selectPlan(id); });
        m_planLayout->addWidget(b);
    }
}

// Works out what the panel shows from the state alone, so it can be called after any change to the
// plans, the selection or the QR box. It does not open or close the QR box itself.
void VipPage::updateCheckoutPanel()
{
    const QVariantMap plan = selectedPlan();
    const bool shown = !plan.isEmpty() && !m_plans.isEmpty();
    m_planNameLabel->setVisible(shown);
    m_priceLabel->setVisible(shown);
    m_hintLabel->setVisible(!shown);
    if (!shown) {
        m_payBox->hide();
        m_planNameLabel->clear();
        m_priceLabel->clear();
        return;
    }
    // isHidden() tells whether the box itself was hidden, even while the whole page is not on
    // screen. isVisible() would be false in that case and could bring up the pay buttons beside an
    // open QR.
    m_payBox->setVisible(m_qrBox->isHidden());
    m_planNameLabel->setText(formatPlanLabel(plan));
    m_priceLabel->setText(priceText(plan));
}

// Asks for the plans and replaces the list when the answer comes. An open QR is closed first,
// since the new list may no longer contain the plan it was made for.
void VipPage::loadPricing()
{
    if (!m_api)
        return;
    m_pricingInFlight = true;
    clearPayQr();
    m_statusLabel->setText(I18n::text("loading"));
    m_statusLabel->show();
    const ReplyGeneration::Ticket generation = m_pricingLoads.next();
    // The answer may come after the page has been deleted. The guarded pointer is then null, and
    // the callback checks it before it touches a member.
    QPointer<VipPage> self(this);
    m_api->fetchVipPricing([self, generation](bool ok, const QString& message, const QList<QVariantMap>& plans) {
        // Only the newest request's answer counts.
        if (!self || !self->m_pricingLoads.admit(generation))
            return;
        // Cleared only after the ticket check: an outdated answer must not report the loading as
        // done while a newer request is still on its way.
        self->m_pricingInFlight = false;
        if (ok) {
            self->m_statusLabel->hide();
            self->m_plans = plans;
            self->rebuildPlanStrip(self->m_plans);
        } else {
            // After a failure the old plans are dropped too, so a plan whose price could not be
            // confirmed cannot be paid for. The panel falls back to the hint.
            self->m_plans.clear();
            self->m_selectedPlanId = -1;
            self->rebuildPlanStrip({});
            self->m_statusLabel->setText(message.isEmpty() ? I18n::text("vipPricingLoadFailed") : message);
            self->m_statusLabel->show();
        }
        self->updateCheckoutPanel();
    });
}

// Does nothing without a login. The second flag of the answer is not used, because updateHero()
// reads the membership from UserManager; a failed request leaves the card as it was and shows no
// message.
void VipPage::syncVipStatus()
{
    if (!m_api || !UserManager::instance()->isLoggedIn())
        return;
    QPointer<VipPage> self(this);
    m_api->syncSessionVipStatus([self](bool ok, bool) {
        if (self && ok)
            self->updateHero();
    });
}

void VipPage::selectPlan(int id)
{
    // A click on the plan already selected must not close its open QR or drop its order.
    if (id == m_selectedPlanId)
        return;
    m_selectedPlanId = id;
    // The QR and any order on its way belong to the plan selected before, so they go before the
    // new plan is shown.
    clearPayQr();
    rebuildPlanStrip(m_plans);
    updateCheckoutPanel();
}

// Starts an order for the selected plan; payType is sent on as it is. The panel stays on the pay
// buttons until the answer arrives and showCheckoutQr() takes over.
void VipPage::startPay(const QString& payType)
{
    if (!UserManager::instance()->isLoggedIn()) {
        info(this, I18n::text("vipLoginRequired"));
        emit loginRequested();
        return;
    }
    const QVariantMap plan = selectedPlan();
    // m_orderPlanId is 0 or higher while an order is on its way, so a second click, on either pay
    // button, does not create a second order.
    if (plan.isEmpty() || !m_api || m_orderPlanId >= 0)
        return;
    m_orderPlanId = plan.value(QStringLiteral("id")).toInt();
    const ReplyGeneration::Ticket generation = m_orders.next();
    // Both keys are string literals and outlive the callback, so the bare pointer can be captured
    // and later kept in m_qrPayKey.
    const char* payKey = payType == QStringLiteral("wxpay") ? "vipPayWechat" : "vipPayAlipay";
    QPointer<VipPage> self(this);
    m_api->createVipPayOrder(m_orderPlanId, payType,
                             [self, generation, payKey](bool ok, const QString& message, const QVariantMap& order) {
        // Dropped once the plan changed, the QR closed or the account changed
        // since the order was asked for.
        if (!self || !self->m_orders.admit(generation))
            return;
        // Must stay behind the ticket check. If order A is dropped by a change of plan and order B
        // is then started, the late answer to A would otherwise clear the mark of B and let a
        // further order through.
        self->m_orderPlanId = -1;
        if (ok) {
            self->m_qrPayKey = payKey;
            self->showCheckoutQr(order, I18n::text(payKey));
        }
        else
            info(self, message.isEmpty() ? I18n::text("vipPayCreateFailed") : message);
    });
}

// Tries three sources in turn: the picture the order points to, a QR made here from the order's
// text, and, with neither, a message and the way back to the pay buttons.
void VipPage::showCheckoutQr(const QVariantMap& order, const QString& payName)
{
    const QString image = firstNonEmpty(order, {"img"});
    // The two lists run in opposite directions. The code prefers the text meant for scanning, the
    // browser button the payment link: with qrcode and payurl both given, the first is drawn and
    // the second is opened. With only one of them, both use it.
    const QString qrText = firstNonEmpty(order, {"qrcode", "payurl", "payurl2"});
    m_payUrl = firstNonEmpty(order, {"payurl2", "payurl", "qrcode"});
    m_qrTitle->setText(I18n::text("vipQrPayTitle").arg(payName));
    m_payBox->hide();
    m_qrBox->show();
    m_hintLabel->hide();
    if (!image.isEmpty()) {
        loadQrImageFromUrl(image, qrText);
        // Does not wait for the picture. The link stays usable even when the picture cannot be
        // loaded.
        m_browserButton->setVisible(!m_payUrl.isEmpty());
        return;
    }
    if (!qrText.isEmpty()) {
        const QPixmap pixmap = VipQrCode::pixmapFromText(qrText, kQrSize);
        if (pixmap.isNull()) {
            info(this, I18n::text("vipQrGenerateFailed"));
            // The QR box was opened above, so a failure has to close it again. clearPayQr() also
            // forgets the link and brings back the pay buttons.
            clearPayQr();
            return;
        }
        m_qrFrame->setPixmap(pixmap);
        m_browserButton->setVisible(!m_payUrl.isEmpty());
        return;
    }
    info(this, I18n::text("vipPayNoUrl"));
    clearPayQr();
}

// Used when the picture cannot be had. If the text yields no code either, the frame is emptied but
// the QR box stays open, so the browser button and the way back remain within reach.
void VipPage::showFallbackQr(const QString& fallbackText)
{
    const QPixmap pixmap = fallbackText.isEmpty() ? QPixmap() : VipQrCode::pixmapFromText(fallbackText, kQrSize);
    if (!pixmap.isNull()) {
        m_qrFrame->setPixmap(pixmap);
        return;
    }
    info(this, I18n::text("vipQrImageLoadFailed"));
    m_qrFrame->clear();
}

void VipPage::dropPendingImage()
{
    // Makes the earlier tickets invalid. This also covers a picture that has been downloaded and
    // is still being decoded, when there is no reply left to abort.
    m_qrImageLoads.next();
    if (QNetworkReply* reply = m_qrReply.data()) {
        // abort() emits finished() before it returns. With the pointer cleared and the connections
        // cut first, the handler in loadQrImageFromUrl() does not run for a picture that is no
        // longer wanted.
        m_qrReply = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

// Loads the picture in three steps: check the address, download, decode. A failure in one of them
// leads to showFallbackQr() with the order's text, while a load that has been replaced ends
// without touching the frame.
void VipPage::loadQrImageFromUrl(const QString& url, const QString& fallbackText)
{
    m_qrFrame->setText(I18n::text("loading"));
    dropPendingImage();
    const QUrl address = QUrl(url, QUrl::TolerantMode);
    // Anything else (plain http over a network, a file, a custom scheme)
    // falls back to the order's QR text.
    if (!isPictureAddress(address)) {
        qWarning("[VIP] 付款二维码图片地址不是 https，改用订单文本: %s", qUtf8Printable(AppLog::safeUrl(address)));
        showFallbackQr(fallbackText);
        return;
    }
    QNetworkRequest request(address);
    // A stalled transfer is aborted, so finished() still arrives and the frame does not stay on
    // the loading text.
    request.setTransferTimeout(kQrImageTimeoutMs);
    // With this policy Qt holds a redirect back until redirectAllowed() is emitted, which gives
    // the handler below the chance to check the target. An abort there ends the reply and leads to
    // the finished handler.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_qrReply = reply;
    CappedPicture::bound(reply);
    // A redirect is followed only to an address the picture may come from.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
        if (isPictureAddress(to))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    // Takes the current ticket and not a new one, because dropPendingImage() above has already
    // moved the counter on for this load.
    const ReplyGeneration::Ticket generation = m_qrImageLoads.current();
    connect(reply, &QNetworkReply::finished, this, [this, reply, fallbackText, generation] {
        // Only the reply still on record may change the frame.
        if (reply != m_qrReply.data())
            return;
        m_qrReply = nullptr;
        reply->deleteLater();
        const QByteArray body = CappedPicture::body(reply);
        if (body.isEmpty()) {
            showFallbackQr(fallbackText);
            return;
        }
        const QSize shown(kQrSize, kQrSize);
        CappedPicture::decodeThen(body, shown, Qt::KeepAspectRatio, this,
                                  [this, fallbackText, generation, shown](const QImage& image) {
                                      // The QR may have been closed or replaced during decoding.
                                      // Without this check an old picture could appear in the
                                      // frame of a newer order.
                                      if (!m_qrImageLoads.admit(generation))
                                          return;
                                      if (image.isNull()) {
                                          showFallbackQr(fallbackText);
                                          return;
                                      }
                                      m_qrFrame->setPixmap(QPixmap::fromImage(
                                          image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
                                  });
    });
}

// Decides both for the first address and for each redirect. Addresses without a host, such as
// local files, are refused.
bool VipPage::isPictureAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Nothing lies between this machine and itself to swap the picture on the way.
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// The single way back from a QR or a pending order to the pay buttons. It may be called when
// neither exists; it then just refreshes the panel.
void VipPage::clearPayQr()
{
    dropPendingImage();
    // Outdates the ticket of an order on its way, so its answer can no longer open a QR. That
    // answer is dropped before it resets m_orderPlanId, which is why the reset is done here.
    m_orders.next();
    m_payUrl.clear();
    m_qrPayKey = nullptr;
    m_qrBox->hide();
    m_qrFrame->clear();
    m_browserButton->hide();
    m_orderPlanId = -1;
    // Comes last, because it reads whether the QR box is hidden to decide if the pay buttons are
    // shown.
    updateCheckoutPanel();
}

// The token decides, not the signal: if it is the same as before, an open QR stays. The plans are
// kept in either case, only the payment state is dropped.
void VipPage::onLoginStateChanged()
{
    const QString token = UserManager::instance()->token();
    if (token == m_sessionToken)
        return;
    // Another account or none: a shown QR or an order on its way belongs to
    // the previous one.
    m_sessionToken = token;
    clearPayQr();
}

// m_payUrl may come from the order's QR text when there is no payment link, and that text need not
// be a web address. Such a value is only logged and not handed to the system.
void VipPage::openPaymentLink()
{
    if (m_payUrl.isEmpty())
        return;
    const QUrl link(m_payUrl, QUrl::TolerantMode);
    if (!ExternalBrowser::isWebUrl(link)) {
        qInfo("[Vip] payment link is not a web address, not opened: %s", qPrintable(AppLog::safeUrl(link)));
        return;
    }
    qInfo("[Vip] opening payment link %s", qPrintable(AppLog::safeUrl(link)));
    ExternalBrowser::openWebUrl(link);
}

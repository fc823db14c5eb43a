/*
 * Runs VipPage against a fake HTTP service on this machine and checks plans, orders, payment
 * codes, layout and colours. Before each test init() signs in, clears the service and registers
 * two plans; a test then adds its own answers, builds a Host and calls refresh(). From there a
 * click on a pay type posts an order, and the answer decides which picture or code the frame
 * shows. Answers arrive through the event loop, so results are polled with QTRY macros, while the
 * absence of a result is checked only after the service has nothing in flight.
 */
#include "account/VipPage.h"
#include "account/VipQrCode.h"
#include "app/ApiBase.h"
#include "app/ThemeManager.h"
#include "app/UserManager.h"
#include "i18n/I18n.h"
#include "service/ApiClient.h"
#include "support/ColourContrast.h"
#include "support/FakeMusicService.h"
#include "support/LayoutSettle.h"
#include "support/TestPictures.h"
#include "support/TestSession.h"
#include "support/ToastRecorder.h"

#include <QBuffer>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// Looked up at call time, so expected texts have to be taken in the language the page was built
// in.
QString text(const char* key)
{
    return I18n::instance()->tr(QString::fromLatin1(key));
}

// One entry of the pricing answer. The arguments are easily swapped: plan(7, 2, 12, 0, 158) is id
// 7 at sort position 2, 12 months, no extra days, 158 yuan.
QJsonObject plan(int id, int sortOrder, int months, int days, double price)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("sortOrder"), sortOrder}, {QStringLiteral("months"), months},
            {QStringLiteral("days"), days}, {QStringLiteral("priceYuan"), price}};
}

// The variant form that formatPlanLabel() and priceText() take. Id and sort position are fixed, as
// the tests using it look only at duration and price.
QVariantMap planMap(int months, int days, double price)
{
    return plan(1, 0, months, days, price).toVariantMap();
}

// QBuffer writes straight into `bytes`, so the data is complete when save() returns. PNG loses
// nothing, which allows exact colour comparisons on the receiving side.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The picture now in the QR frame. A null image means the frame is empty, and several tests check
// for exactly that.
QImage shown(VipPage* page)
{
    return page->findChild<QLabel*>(QStringLiteral("vipQrFrame"))->pixmap().toImage();
}

// The picture expected for a text, drawn by the same VipQrCode function at the page's size.
// Comparing it with shown() proves which text was encoded, not that a phone can read the code.
QImage codeOf(const QString& payload)
{
    return VipQrCode::pixmapFromText(payload, VipPage::kQrSize).toImage();
}

// The six plans of the demo service.
QJsonArray sixPlans()
{
    // Together they cover each label form: months only, months with days (id 2), days only (id 5)
    // and neither (id 6). Sort position equals id, so the last button is plan 6.
    return {plan(1, 1, 1, 0, 15), plan(2, 2, 3, 7, 45), plan(3, 3, 6, 0, 88),
            plan(4, 4, 12, 0, 158), plan(5, 5, 0, 7, 6), plan(6, 6, 0, 0, 30)};
}

// `widget`'s rectangle in `ancestor`'s coordinates.
QRect rectIn(const QWidget* widget, const QWidget* ancestor)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

// Brings `control` into view in each scroll area it lies in, then checks
// that all of it shows: inside the area's viewport (so not under its scroll
// bar) and not cut by anything above it up to `page`.
void checkReachableWithItsText(QWidget* control, QWidget* page)
{
    // Measured only once the layouts have placed what just appeared.
    QVERIFY(LayoutSettle::wait(page));
    const QString name = control->objectName();
    // Walks from the control up to the page, so nested scroll areas are each scrolled and checked
    // in turn. The order matters: the control is brought into view first and measured afterwards.
    for (QWidget* p = control->parentWidget(); p && p != page; p = p->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(p);
        if (!area)
            continue;
        area->ensureWidgetVisible(control, 0, 0);
        const QRect inViewport = rectIn(control, area->viewport());
        QVERIFY2(area->viewport()->rect().contains(inViewport),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a viewport of %6x%7")
                                .arg(name)
                                .arg(inViewport.x())
                                .arg(inViewport.y())
                                .arg(inViewport.width())
                                .arg(inViewport.height())
                                .arg(area->viewport()->width())
                                .arg(area->viewport()->height())));
        // An invisible bar takes no room, so only a visible one is compared. Both positions are in
        // the coordinates of the scroll area, as the bar lies outside the viewport.
        if (QScrollBar* bar = area->verticalScrollBar(); bar->isVisible()) {
            const int barLeft = bar->mapTo(area, QPoint(0, 0)).x();
            QVERIFY2(rectIn(control, area).right() < barLeft,
                     qPrintable(QStringLiteral("%1 to x %2, scroll bar from x %3")
                                    .arg(name)
                                    .arg(rectIn(control, area).right())
                                    .arg(barLeft)));
        }
        // A maximum of 0 means there is nothing to scroll sideways.
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    }
    // visibleRegion() leaves out whatever an ancestor clips away, so a bounding box smaller than
    // the control's own rectangle means that an edge is cut.
    QVERIFY2(control->visibleRegion().boundingRect() == control->rect(), qPrintable(name + " is cut"));
}

// The same, and each line of the button's text fits the room its style
// leaves for it; a framed button has room to spare at both ends (a pill's
// round ends), a link has no frame to keep clear of.
void checkReachableWithItsText(QPushButton* button, QWidget* page, bool framed = true)
{
    // The cast selects the QWidget overload. Without it this function would be the better match
    // and would call itself without end.
    checkReachableWithItsText(static_cast<QWidget*>(button), page);
    QStyleOptionButton option;
    // Filled from the button and its text, so that the style works out the room for this button's
    // state, font and frame.
    option.initFrom(button);
    option.text = button->text();
    const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    // Captions may hold several lines, and the widest one decides, so each is measured alone.
    for (const QString& line : button->text().split(QLatin1Char('\n'))) {
        const int width = metrics.horizontalAdvance(line);
        QVERIFY2(width <= room.width(), qPrintable(QStringLiteral("\"%1\": %2 px of text in %3 px")
                                                       .arg(line)
                                                       .arg(width)
                                                       .arg(room.width())));
        // The room left over on each side of a centred line. A 100 px button with 70 px of text
        // has 15 px; with a font 18 px high at least 9 px are needed.
        const int spare = (button->width() - width) / 2;
        QVERIFY2(!framed || spare >= metrics.height() / 2,
                 qPrintable(QStringLiteral("\"%1\": %2 px to spare at each end").arg(line).arg(spare)));
    }
    // Room for every line, with one pixel of tolerance. Two lines in a font 17 px high need 17 * 1
    // + 17 - 1 = 33 px.
    QVERIFY2(room.height() >= metrics.height() * button->text().count(QLatin1Char('\n')) + metrics.height() - 1,
             qPrintable(button->text()));
}

// The mode belongs to the whole process, so a test that uses this has to set it back for the ones
// after it.
void setDark(bool dark)
{
    Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
}

// The page sizes of 960 x 640, 1200 x 800 and 1600 x 1000 windows, each in
// Chinese and in English.
void pageSizesAndLanguages()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("language");
    // The page is the window less 224 px of width and 200 px of height: 960 - 736 = 224 and 640 -
    // 440 = 200, and the same for the other two. If the window's surroundings change size, these
    // numbers must follow, here and in pageSizes().
    const QList<QPair<const char*, QSize>> sizes{{"960x640 window", QSize(736, 440)},
                                                 {"1200x800 window", QSize(976, 600)},
                                                 {"1600x1000 window", QSize(1376, 800)}};
    for (const auto& [name, size] : sizes) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Chinese").arg(QLatin1String(name)))) << size << int(I18n::ZhCN);
        QTest::newRow(qPrintable(QStringLiteral("%1, English").arg(QLatin1String(name)))) << size << int(I18n::EnUS);
    }
}

// The page areas of the window at its smallest, default (1200 x 800) and a
// large size.
void pageSizes()
{
    // The same three page areas without the language column, for a test that leaves the language
    // as it is.
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest window") << QSize(736, 440);
    QTest::newRow("default window") << QSize(976, 600);
    QTest::newRow("large window") << QSize(1376, 800);
}

} // namespace

class TestVipPage : public QObject
{
    Q_OBJECT

private:
    // One server for all tests of the class. It starts listening once in initTestCase(), while its
    // answers are replaced in init(), so no test depends on what another registered.
    FakeMusicService m_service;

    // The page in a frame of a fixed size, as the window's page stack holds
    // it, over a plain backdrop of the look.
    struct Host
    {
        // The order of these members matters. The page takes the addresses of the client and the
        // frame, so both come first; on destruction the page goes first and leaves its parent, so
        // the frame never tries to delete a child that is itself a member.
        ApiClient client;
        QWidget frame;
        VipPage page;
        // `windowSheet`: under the window's style sheet of the look, as the
        // page is shown in the program.
        explicit Host(QSize size = QSize(1000, 700), bool windowSheet = false)
            : page(&client, &frame)
        {
            if (windowSheet)
                frame.setStyleSheet(Theme::ThemeManager::instance()->currentStyleSheet());
            frame.setFixedSize(size);
            frame.setAutoFillBackground(true);
            QPalette backdrop = frame.palette();
            // Chosen for the look at construction only. A test that changes the look afterwards
            // has to change this colour itself.
            backdrop.setColor(QPalette::Window, Theme::ThemeManager::instance()->isDarkMode() ? QColor(16, 20, 24)
                                                                                              : QColor(238, 243, 248));
            frame.setPalette(backdrop);
            // No layout manages the page, so its size is set by hand to fill the frame. Showing
            // the frame makes the layouts run and gives the widgets real rectangles.
            page.setGeometry(frame.rect());
            frame.show();
        }
        QList<QPushButton*> planButtons() const
        {
            QList<QPushButton*> out;
            for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("vipPlanButton"))) {
                // Buttons that are hidden are left out, so the count is what the user sees.
                if (b->isVisibleTo(&page))
                    out << b;
            }
            // In reading order: rows top to bottom, each left to right.
            std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) {
                // Pairs compare the first value and then the second: a button at y 0, x 200 comes
                // before one at y 40, x 0. Positions are relative to the parent, so this is
                // reading order among buttons of one parent.
                return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
            });
            return out;
        }
        // Finds hidden buttons too; whether one is on screen has to be checked separately. Null
        // when the name is unknown.
        QPushButton* button(const char* name) const
        {
            return page.findChild<QPushButton*>(QString::fromLatin1(name));
        }
        // Asks whether the box would show if the page does, so the answer does not depend on the
        // state of the window around it.
        bool qrShown() const { return page.findChild<QWidget*>(QStringLiteral("vipQrBox"))->isVisibleTo(&page); }
    };

    // Only changes what the service will answer. The page sees the new plans at its next refresh()
    // or loadPricing().
    void pricing(const QJsonArray& plans) { m_service.on("GET", QStringLiteral("/api/vip/pricing"), FakeResponse::ok(plans)); }

    // Counts the order requests that reached the service, which is how the tests prove that a
    // click sent none or no more than one.
    int orders() const { return int(m_service.requestsTo(QStringLiteral("/api/vip/pay/create")).size()); }

private Q_SLOTS:
    void initTestCase()
    {
        // The service has to listen first, since the base address handed to the client contains
        // its port.
        QVERIFY(m_service.listen());
        Theme::setApiBase(m_service.baseUrl().toString());
    }

    void init()
    {
        TestSession::signIn(QStringLiteral("tk"));
        // Clears the answers of the test before, so everything a test needs is registered after
        // this call.
        m_service.reset();
        m_service.on("GET", QStringLiteral("/api/user/playlists"), FakeResponse::ok(QJsonArray()));
        // Sent in the opposite order to "sortOrder": plan 9 has position 1 and plan 7 position 2.
        // The page must sort them, and plan 9 becomes the one selected at first.
        pricing({plan(7, 2, 12, 0, 158), plan(9, 1, 1, 0, 15)});
    }

    void planLabels_data()
    {
        QTest::addColumn<QVariantMap>("plan");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("price");
        // Three months and seven days are joined by a middle dot, and 45.5 is written with two
        // decimals as 45.50.
        QTest::newRow("months and days") << planMap(3, 7, 45.5)
                                         << QString("3" + text("vipMonthsSuffix") + " \u00B7 7" + text("vipDaysSuffix"))
                                         << text("vipPriceYuan").arg("45.50");
        // With no duration at all the label falls back to a fixed name instead of staying empty.
        QTest::newRow("neither") << planMap(0, 0, 30) << text("vipPlanDefault") << text("vipPriceYuan").arg("30.00");
        // The months part is dropped when it is 0, but a price of 0 is still written out as 0.00.
        QTest::newRow("days only") << planMap(0, 30, 0) << QString("30" + text("vipDaysSuffix"))
                                   << text("vipPriceYuan").arg("0.00");
    }
    void planLabels()
    {
        QFETCH(QVariantMap, plan);
        QFETCH(QString, label);
        QFETCH(QString, price);
        QCOMPARE(VipPage::formatPlanLabel(plan), label);
        QCOMPARE(VipPage::priceText(plan), price);
    }

    void hero_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Only the first ten characters of the timestamp are shown: "2027-03-04T10:00:00Z" becomes
        // 2027-03-04.
        QTest::newRow("date and time") << true << "2027-03-04T10:00:00Z" << text("vipStatusActive")
                                       << text("vipStatusExpires").arg("2027-03-04");
        // One character short of a full date. Such a value counts like a missing one, and the
        // member sees the benefits line instead of a broken date.
        QTest::newRow("nine characters") << true << "2027-03-0" << text("vipStatusActive") << text("vipMemberBenefits");
        QTest::newRow("no expiry") << true << "" << text("vipStatusActive") << text("vipMemberBenefits");
        QTest::newRow("not a member") << false << "" << text("vipOpenMembership") << text("vipNonMemberBenefits");
    }
    void hero()
    {
        QFETCH(bool, member);
        QFETCH(QString, expiry);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Host host;
        // Sent after the page exists, so the texts must follow the change and not just the state
        // found at construction.
        UserManager::instance()->updateVipStatus(member, expiry);
        QTRY_COMPARE(host.page.findChild<QLabel*>(QStringLiteral("vipHeroTitle"))->text(), title);
        QCOMPARE(host.page.findChild<QLabel*>(QStringLiteral("vipHeroSubtitle"))->text(), subtitle);
    }

    // The strip follows "sortOrder"; a missing selection falls to the first.
    void sortAndSelection()
    {
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QCOMPARE(host.planButtons().at(0)->property("planId").toInt(), 9);
        QCOMPARE(host.page.selectedPlanId(), 9);
        QCOMPARE(host.page.findChild<QLabel*>(QStringLiteral("vipPlanName"))->text(),
                 VipPage::formatPlanLabel(planMap(1, 0, 15)));
        QTest::mouseClick(host.planButtons().at(1), Qt::LeftButton);
        QCOMPARE(host.page.selectedPlanId(), 7);
        // Plan 7, chosen just before, is gone from this answer. Plan 4 has position 0 and plan 3
        // position 5, so the selection must fall to 4, although 3 is listed first.
        pricing({plan(3, 5, 1, 0, 9), plan(4, 0, 6, 0, 60)});
        host.page.loadPricing();
        QTRY_COMPARE(host.page.selectedPlanId(), 4);
        // A failure with no message: empty strip, the failure text, the hint.
        m_service.on("GET", QStringLiteral("/api/vip/pricing"), FakeResponse::json({{"success", false}}));
        host.page.loadPricing();
        // -1 is the id for "no plan selected"; the old selection must not outlive the plans it
        // came from.
        QTRY_COMPARE(host.page.selectedPlanId(), -1);
        QTRY_COMPARE(host.planButtons().size(), 0);
        QCOMPARE(host.page.findChild<QLabel*>(QStringLiteral("vipStatus"))->text(), text("vipPricingLoadFailed"));
        QVERIFY(host.page.findChild<QLabel*>(QStringLiteral("vipHint"))->isVisibleTo(&host.page));
    }

    // Which text the QR carries and which link the browser button opens.
    void orderKeys_data()
    {
        QTest::addColumn<QJsonObject>("order");
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("link");
        // Blanks around a value are cut off, and a "qrcode" made only of blanks counts as missing,
        // so the link serves as the code's text as well.
        QTest::newRow("payurl only") << QJsonObject{{"payurl", " https://pay.example.org/a "}, {"qrcode", "  "}}
                                     << "https://pay.example.org/a" << "https://pay.example.org/a";
        // With both present the picture carries the payment code, while the browser button opens
        // the web link.
        QTest::newRow("qrcode and payurl2") << QJsonObject{{"qrcode", "weixin://wxpay/x1"}, {"payurl2", "https://pay.example.org/b"}}
                                            << "weixin://wxpay/x1" << "https://pay.example.org/b";
        // Without any link the code's text is also what paymentLink() returns.
        QTest::newRow("qrcode only") << QJsonObject{{"qrcode", "alipay-code-42"}} << "alipay-code-42" << "alipay-code-42";
        // Nothing to encode and nothing to open: the test expects a message and no QR box.
        QTest::newRow("nothing") << QJsonObject{{"qrcode", ""}} << QString() << QString();
    }
    void orderKeys()
    {
        QFETCH(QJsonObject, order);
        QFETCH(QString, encoded);
        QFETCH(QString, link);
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"), FakeResponse::ok(order));
        ToastRecorder toasts;
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QTest::mouseClick(host.button("vipPayWechat"), Qt::LeftButton);
        QTRY_COMPARE(orders(), 1);
        const QJsonObject sent = m_service.requestsTo(QStringLiteral("/api/vip/pay/create")).first().json();
        // Plan 9 was never clicked. It is the first in sort order, and the order must name the
        // plan the page selected by itself.
        QCOMPARE(sent.value("pricingId").toInt(), 9);
        QCOMPARE(sent.value("payType").toString(), QStringLiteral("wxpay"));
        // The toast is awaited first, because it proves the answer has been handled; only then
        // does a missing QR box mean anything.
        if (encoded.isEmpty()) {
            QTRY_COMPARE(toasts.texts(), QStringList{text("vipPayNoUrl")});
            QVERIFY(!host.qrShown());
            return;
        }
        QTRY_VERIFY(host.qrShown());
        // Compares whole images, so a difference in a single module of the code fails.
        QCOMPARE(shown(&host.page), codeOf(encoded));
        QCOMPARE(host.page.paymentLink(), link);
        QVERIFY(host.button("vipOpenInBrowser")->isVisibleTo(&host.page));
        QCOMPARE(host.page.findChild<QLabel*>(QStringLiteral("vipQrTitle"))->text(),
                 text("vipQrPayTitle").arg(text("vipPayWechat")));
        // Going back closes the box and brings the pay types up again, which qrImages() uses to
        // place one order after another.
        QTest::mouseClick(host.button("vipChangePayMethod"), Qt::LeftButton);
        QVERIFY(!host.qrShown());
        QVERIFY(host.page.findChild<QWidget*>(QStringLiteral("vipPayBox"))->isVisibleTo(&host.page));
    }

    void twoClicksOneOrder()
    {
        // The delay of 300 ms keeps the first order unanswered while the other clicks come in. An
        // immediate answer could hide the pay buttons before the second click was tried.
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"),
                     FakeResponse::ok(QJsonObject{{"qrcode", "code-1"}}).delay(300));
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        // The other pay type counts as well: while one order is on its way, no pay button may
        // start another.
        QTest::mouseClick(host.button("vipPayWechat"), Qt::LeftButton);
        QTRY_VERIFY(host.qrShown());
        QCOMPARE(orders(), 1);
    }

    // An order answer that arrives after the plan changed or the account went
    // away never shows.
    void staleOrderDropped_data()
    {
        QTest::addColumn<int>("change");
        // The numbers select the change made while the order is on its way: 0 picks plan 7, 1
        // signs out with an empty token, 2 signs in with a different token.
        QTest::newRow("plan changed") << 0;
        QTest::newRow("signed out") << 1;
        QTest::newRow("other account") << 2;
    }
    void staleOrderDropped()
    {
        QFETCH(int, change);
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"),
                     FakeResponse::ok(QJsonObject{{"qrcode", "code-for-plan-9"}}).delay(300));
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        // The change must come after the order has reached the service. Any earlier, and the
        // answer would not be a stale one.
        QTRY_COMPARE(orders(), 1);
        if (change == 0)
            host.page.selectPlan(7);
        else
            TestSession::signIn(change == 1 ? QString() : QStringLiteral("tk-2"));
        // Once the stale answer has left the service, a short stretch for
        // the page to take it in.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(100);
        QVERIFY(!host.qrShown());
        // Looks at the frame as well as at the box, so a code drawn into a hidden box is caught
        // too.
        QVERIFY(shown(&host.page).isNull());
    }

    // A QR shown for one account closes when the account changes.
    void signOutClosesQr()
    {
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"), FakeResponse::ok(QJsonObject{{"qrcode", "c"}}));
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        QTRY_VERIFY(host.qrShown());
        TestSession::signIn(QString());
        // Checked without polling: the box must be closed by the time the sign-out call returns,
        // so the next account never sees the old code.
        QVERIFY(!host.qrShown());
        QVERIFY(host.page.paymentLink().isEmpty());
    }

    // Ready images, a broken or non-web image falling back to the text, and a
    // superseded slow download.
    void qrImages()
    {
        QImage picture(60, 60, QImage::Format_RGB32);
        picture.fill(Qt::red);
        m_service.on("GET", QStringLiteral("/qr/good.png"), FakeResponse::bytes(pngOf(picture), "image/png"));
        m_service.on("GET", QStringLiteral("/qr/broken.png"), FakeResponse::bytes("not an image", "image/png"));
        m_service.on("GET", QStringLiteral("/qr/slow.png"),
                     FakeResponse::bytes(pngOf(QImage(60, 60, QImage::Format_RGB32)), "image/png").delay(400));
        // 4096 bytes above the page's limit. The download must be given up and the order's text
        // drawn instead.
        m_service.on("GET", QStringLiteral("/qr/huge.png"),
                     FakeResponse::bytes(QByteArray(VipPage::kMaxQrImageBytes + 4096, 'x'), "image/png"));
        const QString base = m_service.baseUrl().toString();
        // One answer for each call of pay() below, in this order. Adding or moving a call shifts
        // all the later ones.
        m_service.onSequence("POST", QStringLiteral("/api/vip/pay/create"),
                             {FakeResponse::ok(QJsonObject{{"img", base + "/qr/good.png"}, {"qrcode", "t1"}}),
                              FakeResponse::ok(QJsonObject{{"img", base + "/qr/broken.png"}, {"qrcode", "t2"}}),
                              FakeResponse::ok(QJsonObject{{"img", "file:///etc/hostname"}, {"qrcode", "t3"}}),
                              FakeResponse::ok(QJsonObject{{"img", base + "/qr/huge.png"}, {"payurl", "t4"}}),
                              FakeResponse::ok(QJsonObject{{"img", base + "/qr/broken.png"}}),
                              FakeResponse::ok(QJsonObject{{"img", base + "/qr/slow.png"}, {"qrcode", "t6"}}),
                              FakeResponse::ok(QJsonObject{{"qrcode", "t7"}})});
        ToastRecorder toasts;
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        // Returns to the pay types first, since an open QR box stands in the way of another order.
        const auto pay = [&] {
            QTest::mouseClick(host.button("vipChangePayMethod"), Qt::LeftButton);
            QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        };
        pay();
        // While the frame is still empty the pixel has no valid colour and does not equal red, so
        // the check keeps polling until the picture is there.
        QTRY_COMPARE(shown(&host.page).pixelColor(30, 30), QColor(Qt::red));
        pay();
        QTRY_COMPARE(shown(&host.page), codeOf("t2"));
        pay();
        // A file address is not loaded at all; the page goes straight to the order's text.
        QTRY_COMPARE(shown(&host.page), codeOf("t3"));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/etc/hostname")).size(), 0);
        pay();
        QTRY_COMPARE(shown(&host.page), codeOf("t4"));
        // No fallback text: the toast, an empty frame, the box stays open.
        pay();
        // value(0) gives an empty string while there is no toast yet, so polling does not reach
        // into an empty list.
        QTRY_COMPARE(toasts.texts().value(0), text("vipQrImageLoadFailed"));
        QVERIFY(host.qrShown());
        QVERIFY(shown(&host.page).isNull());
        // The slow image's order is replaced by another before it arrives.
        pay();
        // Waits until the slow download has started. Otherwise the next order could replace this
        // one before there was anything to supersede.
        QTRY_COMPARE(m_service.requestsTo(QStringLiteral("/qr/slow.png")).size(), 1);
        pay();
        QTRY_COMPARE(shown(&host.page), codeOf("t7"));
        // Once the slow picture has left the service, a short stretch for the
        // page to take it in.
        QTRY_COMPARE(m_service.inFlight(), 0);
        QTest::qWait(100);
        QCOMPARE(shown(&host.page), codeOf("t7"));
    }

    // The user pays to what the picture shows: it comes over https only (or
    // from this machine itself), within 1 MiB, read at the size it is shown.
    void qrPictureRules_data()
    {
        QTest::addColumn<QString>("img"); // %1: the fake service's port
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("showsPicture"); // else the code of the order's text
        const QByteArray small = pngOf(QImage(60, 60, QImage::Format_RGB32));
        QTest::newRow("far larger than shown") << "http://127.0.0.1:%1/qr/pic" << TestPictures::largeJpeg(Qt::red) << true;
        // A valid small picture followed by 1048576 zero bytes, so the body is over the limit by
        // the size of the picture. The start of it would still decode, which leaves the length as
        // the only reason to refuse it.
        QTest::newRow("body over 1 MiB") << "http://127.0.0.1:%1/qr/pic" << small + QByteArray(1024 * 1024, '\0')
                                         << false;
        QTest::newRow("plain http by name") << "http://localhost:%1/qr/pic" << small << false;
        // The first address is an accepted one and its target is not, so the rule has to be
        // applied again after the redirect.
        QTest::newRow("redirect to plain http by name") << "http://127.0.0.1:%1/qr/hop" << small << false;
    }

    void qrPictureRules()
    {
        QFETCH(QString, img);
        QFETCH(QByteArray, picture);
        QFETCH(bool, showsPicture);
        // Held in a local, so it stays in force until the test has finished loading the picture.
        const TestPictures::DecodeLimit limit;
        const QString port = QString::number(m_service.port());
        m_service.on("GET", QStringLiteral("/qr/pic"), FakeResponse::bytes(picture, "image/jpeg"));
        m_service.on("GET", QStringLiteral("/qr/hop"),
                     FakeResponse::redirect(QUrl(QStringLiteral("http://localhost:%1/qr/pic").arg(port))));
        // The text "fallback" is always sent along, so a refused picture shows as a known code and
        // not as an empty frame.
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"),
                     FakeResponse::ok(QJsonObject{{"img", img.arg(port)}, {"qrcode", "fallback"}}));
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        if (showsPicture) {
            QTRY_VERIFY(!shown(&host.page).isNull());
            const QColor centre = shown(&host.page).pixelColor(VipPage::kQrSize / 2, VipPage::kQrSize / 2);
            // JPEG does not keep colours exactly, so the centre only has to be close to pure red.
            QVERIFY2(centre.red() > 240 && centre.green() < 16, qPrintable(centre.name()));
        } else {
            QTRY_COMPARE(shown(&host.page), codeOf("fallback"));
            // For a refused address the picture must not even be requested. The row with the
            // oversized body is left out, because its address is fine and the request has to
            // happen. `img` still holds "%1" here, as arg() returns a new string.
            if (!img.contains(QLatin1String("127.0.0.1:%1/qr/pic")))
                QCOMPARE(m_service.requestsTo(QStringLiteral("/qr/pic")).size(), 0);
        }
    }

    // Everything of the plan column lies in it, left of the checkout panel:
    // the plans wrap, the column never scrolls sideways, also not when a
    // plan is picked.
    void planColumnFitsBesideTheCheckout_data() { pageSizes(); }
    void planColumnFitsBesideTheCheckout()
    {
        QFETCH(QSize, size);
        pricing(sixPlans());
        Host host(size);
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 6);
        QVERIFY(LayoutSettle::wait(&host.page));
        auto* column = host.page.findChild<QScrollArea*>(QStringLiteral("vipScroll"));
        const QRect checkout = host.page.findChild<QWidget*>(QStringLiteral("vipCheckout"))->geometry();
        // Run before and after a plan is picked. The buttons are looked up anew each time, so it
        // does not hold on to buttons from before the click.
        const auto fits = [&] {
            QList<QWidget*> shown{host.button("vipRefreshBtn"),
                                  host.page.findChild<QWidget*>(QStringLiteral("vipHeroCard")),
                                  host.page.findChild<QWidget*>(QStringLiteral("vipHeroTitle"))};
            for (QPushButton* plan : host.planButtons())
                shown << plan;
            for (QWidget* w : std::as_const(shown)) {
                // Only left and right are checked, since the column may scroll up and down.
                // right() is the last pixel inside, so it has to be smaller than the width.
                const QRect inColumn = rectIn(w, column->viewport());
                QVERIFY2(inColumn.left() >= 0 && inColumn.right() < column->viewport()->width(),
                         qPrintable(w->objectName() + QStringLiteral(" at x %1..%2 of %3")
                                                          .arg(inColumn.left())
                                                          .arg(inColumn.right())
                                                          .arg(column->viewport()->width())));
                QVERIFY(rectIn(w, &host.page).right() < checkout.left());
            }
            QCOMPARE(column->horizontalScrollBar()->maximum(), 0);
        };
        fits();
        QPushButton* last = host.planButtons().constLast();
        column->ensureWidgetVisible(last);
        QTest::mouseClick(last, Qt::LeftButton);
        // The last button in reading order is plan 6, so this also confirms that the wrapped rows
        // keep the sort order.
        QCOMPARE(host.page.selectedPlanId(), 6);
        QTRY_COMPARE(host.planButtons().size(), 6);
        fits();
    }

    // Every control of the page can be brought fully into view inside its
    // scroll area, clear of the scroll bar, and shows its whole text inside
    // itself: in the window's own style sheet, in both languages, at the page
    // sizes of the smallest, the default and a large window.
    void pageControlsFitAndAreReachable_data() { pageSizesAndLanguages(); }
    void pageControlsFitAndAreReachable()
    {
        QFETCH(QSize, size);
        QFETCH(int, language);
        // English captions differ in length from Chinese ones. The guard sets Chinese again even
        // when a check returns early.
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        pricing(sixPlans());
        // `true` puts the window's style sheet on the frame, because its fonts and paddings decide
        // how much room a caption has.
        Host host(size, true);
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 6);
        QList<QPushButton*> buttons{host.button("vipRefreshBtn"), host.button("vipPayAlipay"),
                                    host.button("vipPayWechat")};
        buttons << host.planButtons();
        // Each check scrolls to its button first, so a button may start out of view and still
        // pass.
        for (QPushButton* b : std::as_const(buttons))
            checkReachableWithItsText(b, &host.page);
    }

    // The same for the open QR, after a plan and a pay type were chosen; its
    // controls do not overlap.
    void qrControlsFitAndAreReachable_data() { pageSizesAndLanguages(); }
    void qrControlsFitAndAreReachable()
    {
        QFETCH(QSize, size);
        QFETCH(int, language);
        const auto restore = qScopeGuard([] { I18n::instance()->setLanguage(I18n::ZhCN); });
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        // A web link is sent next to the code so that the browser button appears and is measured
        // with the others.
        m_service.on("POST", QStringLiteral("/api/vip/pay/create"),
                     FakeResponse::ok(QJsonObject{{"qrcode", "code"}, {"payurl", "https://pay.example.org/x"}}));
        pricing(sixPlans());
        Host host(size, true);
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 6);
        // Picks a plan other than the one selected at first, so the QR is measured after the panel
        // has changed its contents once.
        QTest::mouseClick(host.planButtons().at(1), Qt::LeftButton);
        QTRY_COMPARE(host.planButtons().size(), 6);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        QTRY_VERIFY(host.qrShown());
        QWidget* checkout = host.page.findChild<QWidget*>(QStringLiteral("vipCheckout"));
        const QList<QWidget*> qrControls{host.page.findChild<QWidget*>(QStringLiteral("vipQrFrame")),
                                         host.button("vipOpenInBrowser"), host.button("vipPaidDone"),
                                         host.button("vipChangePayMethod")};
        // Each control is compared with all the others. Both rectangles are taken in the
        // coordinates of the checkout panel, as the controls need not share a parent.
        for (QWidget* control : qrControls) {
            QVERIFY(control->isVisible());
            if (auto* b = qobject_cast<QPushButton*>(control))
                checkReachableWithItsText(b, &host.page, b->objectName() != QLatin1String("vipOpenInBrowser"));
            else
                checkReachableWithItsText(control, &host.page);
            for (QWidget* other : qrControls) {
                if (other != control)
                    QVERIFY2(!rectIn(control, checkout).intersects(rectIn(other, checkout)),
                             qPrintable(control->objectName() + QStringLiteral(" over ") + other->objectName()));
            }
        }
    }

    // A change of the look reaches the checkout panel, the hero card, the
    // plans and the secondary texts, whichever look the page was built in.
    void followsTheLook_data()
    {
        QTest::addColumn<bool>("builtDark");
        QTest::newRow("built light, then dark") << false;
        QTest::newRow("built dark, then light") << true;
    }
    void followsTheLook()
    {
        QFETCH(bool, builtDark);
        const auto restore = qScopeGuard([] { setDark(false); });
        setDark(builtDark);
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        setDark(!builtDark);
        // The backdrop was fixed when the Host was built and does not follow the theme, so it is
        // switched by hand to match the new look.
        QPalette backdrop = host.frame.palette();
        backdrop.setColor(QPalette::Window, builtDark ? QColor(238, 243, 248) : QColor(16, 20, 24));
        host.frame.setPalette(backdrop);
        QTRY_VERIFY(!host.page.graphicsEffect()); // the page's fade-in is over
        QVERIFY(LayoutSettle::wait(&host.frame));
        const QImage shot = host.frame.grab().toImage();
        const auto at = [&](const QPoint& p) { return shot.pixelColor(p).lightness(); };
        const bool dark = !builtDark;
        // The limits leave a wide band between them: below 90 is dark, above 190 is light, and
        // anything in the middle fails in both looks.
        const auto follows = [&](const char* what, int lightness) {
            QVERIFY2(dark ? lightness < 90 : lightness > 190,
                     qPrintable(QStringLiteral("%1: lightness %2").arg(what).arg(lightness)));
        };
        const QRect checkout = rectIn(host.page.findChild<QWidget*>(QStringLiteral("vipCheckout")), &host.frame);
        // 30 px in from the lower left corner, to stay clear of the border and its rounding.
        follows("checkout panel", at(checkout.bottomLeft() + QPoint(30, -30)));
        const QRect hero = rectIn(host.page.findChild<QWidget*>(QStringLiteral("vipHeroCard")), &host.frame);
        follows("hero card", at(QPoint(hero.right() - 30, hero.center().y())));
        // The first plan is selected after loading, so the second shows how a plan looks that is
        // not chosen.
        const QRect plan = rectIn(host.planButtons().at(1), &host.frame);
        follows("plan not chosen", at(QPoint(plan.right() - 14, plan.center().y())));

        // The secondary text under the hero title stands out from its card.
        const QRect subtitle = rectIn(host.page.findChild<QWidget*>(QStringLiteral("vipHeroSubtitle")), &host.frame);
        // Each starts at the opposite end, so the first pixel read replaces both.
        int darkest = 255;
        int lightest = 0;
        for (int y = subtitle.top(); y <= subtitle.bottom(); ++y) {
            for (int x = subtitle.left(); x <= subtitle.right(); ++x) {
                darkest = std::min(darkest, at(QPoint(x, y)));
                lightest = std::max(lightest, at(QPoint(x, y)));
            }
        }
        // The card was shown to be below 90 or above 190, so one pixel beyond these limits must
        // belong to the text: lighter than 150 on the dark card, darker than 140 on the light one.
        QVERIFY2(dark ? lightest > 150 : darkest < 140,
                 qPrintable(QStringLiteral("text %1..%2").arg(darkest).arg(lightest)));

        // The chosen plan's price reads on the panel (4.5:1, from the pixels).
        QTest::mouseClick(host.planButtons().at(0), Qt::LeftButton);
        auto* price = host.page.findChild<QLabel*>(QStringLiteral("vipPrice"));
        QTRY_VERIFY(price->isVisible() && !price->text().isEmpty());
        QVERIFY(LayoutSettle::wait(&host.frame));
        // A new grab is needed, because the click and the layout after it have changed the panel
        // since the first image.
        const QImage priced = host.frame.grab().toImage();
        const QRect priceArea = rectIn(price, &host.frame);
        // Taken at the upper left edge of the price label, where the panel shows and not the
        // digits.
        const QColor panel = priced.pixelColor(priceArea.topLeft() + QPoint(0, 1));
        const double ratio = ColourContrast::strongestIn(priced, priceArea, panel);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("price %1 on %2").arg(ratio).arg(panel.name())));
    }

    void payWithoutSession()
    {
        // Plans load without a session, but paying needs one. The click must ask for a login and
        // show one message, both before it returns, and no order may leave the page.
        TestSession::signIn(QString());
        ToastRecorder toasts;
        Host host;
        host.page.refresh();
        QTRY_COMPARE(host.planButtons().size(), 2);
        QSignalSpy login(&host.page, &VipPage::loginRequested);
        QTest::mouseClick(host.button("vipPayAlipay"), Qt::LeftButton);
        QCOMPARE(login.size(), 1);
        QCOMPARE(toasts.texts(), QStringList{text("vipLoginRequired")});
        QCOMPARE(orders(), 0);
    }
};

// Runs initTestCase() once, then init() before every test and every data row, so each row starts
// from the same plans and account.
QTEST_MAIN(TestVipPage)
#include "tst_vippage.moc"

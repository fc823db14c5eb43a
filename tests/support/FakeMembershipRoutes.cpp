/*
 * Answers membership orders with made-up payment texts and serves QR pictures for some of them.
 * The plan table drives both the pricing list and the shape of each order's answer. Creating an
 * "img" order stores its text under a fresh number in a map shared with the picture route, which
 * later draws the QR code from it. A picture therefore exists only after its order was made, and
 * the variant to serve travels in the picture's file name.
 */
#include "support/FakeMembershipRoutes.h"

#include "support/FakeAccountRoutes.h"
#include "support/FakeMusicService.h"

#include <QBuffer>
#include <QHash>
#include <QJsonArray>
#include <QPainter>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include <qrcodegen/qrcodegen.hpp>

QList<FakeMembershipRoutes::Plan> FakeMembershipRoutes::plans()
{
    return {
        {1, 1, 0, 15, QStringLiteral("qrcode"), QString()},
        {2, 3, 7, 45, QStringLiteral("payurl"), QString()},
        {3, 6, 0, 88, QStringLiteral("payurl2"), QString()},
        {4, 12, 0, 158, QStringLiteral("img"), QStringLiteral("normal")},
        {5, 0, 7, 6, QStringLiteral("img"), QStringLiteral("slow")},
        {6, 0, 0, 30, QStringLiteral("img"), QStringLiteral("broken")},
    };
}

QImage FakeMembershipRoutes::qrImage(const QString& text, int scale)
{
    std::optional<qrcodegen::QrCode> code;
    try {
        // encodeText throws when the text is too long for the largest QR version; the null image
        // returned then is how callers learn of it.
        code = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    } catch (const std::exception&) {
        return {};
    }
    const int quiet = 4;
    const int n = code->getSize();
    const int px = qMax(1, scale);
    // The border is counted on both sides: a 21-module code at scale 6 gives (21 + 8) * 6 = 174
    // pixels a side, with the first module at pixel 24.
    QImage image((n + 2 * quiet) * px, (n + 2 * quiet) * px, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (code->getModule(x, y))
                painter.fillRect((x + quiet) * px, (y + quiet) * px, px, px, Qt::black);
        }
    }
    return image;
}

void FakeMembershipRoutes::install(FakeMusicService& service, OrderListener onOrder)
{
    const QList<Plan> all = plans();
    QJsonArray pricing;
    for (const Plan& p : all) {
        pricing.append(QJsonObject{{QStringLiteral("id"), p.id},
                                   {QStringLiteral("months"), p.months},
                                   {QStringLiteral("days"), p.days},
                                   {QStringLiteral("priceYuan"), p.priceYuan},
                                   {QStringLiteral("sortOrder"), p.id}});
    }
    service.on("GET", QStringLiteral("/api/vip/pricing"), FakeResponse::ok(pricing));

    // Order number -> the text its QR picture encodes.
    auto texts = std::make_shared<QHash<int, QString>>();
    // Held through shared pointers because the handlers capture by value: copies of a handler go
    // on using one counter and one map.
    auto serial = std::make_shared<int>(0);
    FakeMusicService* server = &service;
    service.on("POST", QStringLiteral("/api/vip/pay/create"), [all, texts, serial, server, onOrder](FakeExchange* ex) {
        if (!FakeAccountRoutes::isSignedIn(ex->request())) {
            ex->respond(FakeResponse::fail(401, QStringLiteral("请先登录")));
            return;
        }
        const QJsonObject body = ex->request().json();
        // A missing or non-numeric id reads as 0, which no plan has, so it ends in the 400 below.
        const int planId = body.value(QStringLiteral("pricingId")).toInt();
        const QString payType = body.value(QStringLiteral("payType")).toString();
        const auto plan = std::find_if(all.cbegin(), all.cend(), [planId](const Plan& p) { return p.id == planId; });
        if (plan == all.cend() || (payType != QLatin1String("alipay") && payType != QLatin1String("wxpay"))) {
            ex->respond(FakeResponse::fail(400, QStringLiteral("套餐或支付方式无效")));
            return;
        }
        // Counted only after the checks pass, so refused requests use up no numbers and the first
        // order is 1.
        const int number = ++*serial;
        const QString text = QStringLiteral("https://example.invalid/pay/%1/%2?plan=%3&key=%4")
                                 .arg(payType)
                                 .arg(number)
                                 .arg(planId)
                                 .arg(plan->key);
        QJsonObject order;
        if (plan->key != QLatin1String("img")) {
            // The plan's key doubles as the name of the answer's member, so plan 2 yields
            // {"payurl": text}.
            order.insert(plan->key, text);
        } else {
            texts->insert(number, text);
            // The normal picture gets no suffix: order 3 on plan 4 points at "3.png", on plan 5 at
            // "3-slow.png".
            const QString suffix = plan->image == QLatin1String("normal") ? QString() : QLatin1Char('-') + plan->image;
            order.insert(QStringLiteral("img"), server->url(QStringLiteral("/api/demo/vip/qr/%1%2.png").arg(number).arg(suffix)).toString());
            if (plan->image == QLatin1String("broken"))
                order.insert(QStringLiteral("qrcode"), text);
        }
        // Runs before the response goes out, so the listener has seen the order by the time the
        // client has it. The default listener is empty, and calling it would throw.
        if (onOrder)
            onOrder(body, order);
        ex->respond(FakeResponse::ok(order));
    });

    service.on("GET", QStringLiteral("/api/demo/vip/qr/:file"), [texts](FakeExchange* ex) {
        QString file = ex->request().params.value(QStringLiteral("file"));
        if (!file.endsWith(QLatin1String(".png"))) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        // "3-slow.png" becomes "3-slow", then mode "slow" and number 3.
        file.chop(4);
        QString mode;
        const int dash = file.indexOf(QLatin1Char('-'));
        if (dash >= 0) {
            mode = file.mid(dash + 1);
            file.truncate(dash);
        }
        bool ok = false;
        const int number = file.toInt(&ok);
        // The mode is not matched against the order's plan; each stored order can be fetched in
        // each of the three variants.
        if (!ok || !texts->contains(number) || !(mode.isEmpty() || mode == QLatin1String("slow") || mode == QLatin1String("broken"))) {
            ex->respond(FakeResponse::fail(404, QStringLiteral("not found")));
            return;
        }
        if (mode == QLatin1String("broken")) {
            // Labelled as PNG although the body does not decode, so a client meets the failure
            // when decoding the picture.
            ex->respond(FakeResponse::bytes("this is not a picture", "image/png"));
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        qrImage(texts->value(number)).save(&buffer, "PNG");
        FakeResponse answer = FakeResponse::bytes(png, "image/png");
        if (mode == QLatin1String("slow"))
            answer.delay(kSlowImageMs);
        ex->respond(answer);
    });
}

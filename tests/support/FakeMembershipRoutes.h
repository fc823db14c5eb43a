#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class FakeMusicService;

// Demo membership routes of the standalone fake service: a pricing list whose
// plans each answer an order in one of the service's forms, and the QR
// pictures that "img" orders point at. Needs the demo token for orders.
//
//   plan id  label                price   order answer
//   1        1 month              15.00   "qrcode"
//   2        3 months 7 days      45.00   "payurl"
//   3        6 months             88.00   "payurl2"
//   4        12 months           158.00   "img" (a QR picture of the order text)
//   5        7 days                6.00   "img", the picture answers after kSlowImageMs
//   6        (no months or days)  30.00   "img" that is no picture, and "qrcode" to fall back to
//
// Every order text is "https://example.invalid/pay/<payType>/<order>?plan=<id>&key=<key>".
class FakeMembershipRoutes
{
public:
    FakeMembershipRoutes() = delete;

    struct Plan
    {
        int id = 0;
        int months = 0;
        int days = 0;
        double priceYuan = 0;
        QString key;   // "qrcode", "payurl", "payurl2" or "img"
        QString image; // for "img": "normal", "slow" or "broken"
    };
    static QList<Plan> plans();

    static constexpr int kSlowImageMs = 3000;

    // Called with each order as it is answered (the request body and the answer's data).
    using OrderListener = std::function<void(const QJsonObject& request, const QJsonObject& order)>;

    // Routes: GET /api/vip/pricing, POST /api/vip/pay/create, GET /api/demo/vip/qr/<order>[-slow|-broken].png.
    static void install(FakeMusicService& service, OrderListener onOrder = {});

    // A black-on-white QR picture of the text with a four-module quiet zone,
    // `scale` pixels per module; null when the text fits no QR version.
    static QImage qrImage(const QString& text, int scale = 6);
};

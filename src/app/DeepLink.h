#pragma once

#include <QString>
#include <QUrl>

// The program's link rules: sign-on hand-overs ("vezorivev://sso/complete?handoff=...")
// and listen-together rooms ("vezorivev://together/<room>" or a web link whose path
// begins with "/together/"). Schemes and hosts compare without regard to case.
class DeepLink
{
public:
    DeepLink() = delete;

    static constexpr const char* kScheme = "vezorivev";

    // Tolerant parse; an address that is not valid comes back invalid.
    static QUrl parse(const QString& text);

    // `requireCompletePath`: the decoded path must be exactly "/complete".
    static bool isSsoLink(const QUrl& url, bool requireCompletePath);
    // `allowWebForm`: also http(s) links whose decoded path begins with "/together/".
    static bool isTogetherLink(const QUrl& url, bool allowWebForm);
};

#pragma once

#include "app/LegalDocument.h"

#include <QString>

// The user agreement and the privacy policy in the interface language, and the
// stored consent to them ("legal/consentVersion").
class Legal
{
public:
    Legal() = delete;

    // Built anew on every call: English for EnUS, Chinese for every other language.
    static LegalDocument userAgreement();
    static LegalDocument privacyPolicy();

    static bool hasAcceptedConsent();
    static void acceptConsent();

    static inline const QString kConsentKey = QStringLiteral("legal/consentVersion");
    // Raising it asks every earlier user again. Compared as text.
    static inline const QString kConsentVersion = QStringLiteral("1.0");
};

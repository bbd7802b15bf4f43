#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// Chooses between an English text and its Simplified Chinese counterpart written side by
// side at a call site, and holds the bilingual price notes of the live and embedding services.
class ServiceGuide {
public:
    // `english` unless the language uses Chinese; then `chinese`, in Traditional characters
    // when the language resolves to Traditional Chinese.
    static QString text(const QString& english, const QString& chinese, AppLanguage language);
    static QString text(const QString& english, const QString& chinese, AppLanguage language,
                        const QStringList& preferredLanguages);

    static QString unknown(AppLanguage language);
    static QString livePrice(const QString& model, AppLanguage language);
    static QString embeddingPrice(const QString& model, AppLanguage language, bool compact);
};

} // namespace cw

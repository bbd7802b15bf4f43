#pragma once

#include "support/RawEnum.h"

#include <QString>

namespace cw {

// Language of the on-device transcriber; the raw value is the locale identifier handed to it.
// Stored, encoded and identified by that raw value; any other text makes no language.
enum class AppleSpeechLanguage { chinese, english };

template <>
struct RawValues<AppleSpeechLanguage> {
    static constexpr std::array table{
        std::pair{AppleSpeechLanguage::chinese, std::string_view("zh_CN")},
        std::pair{AppleSpeechLanguage::english, std::string_view("en_US")},
    };
};

// What lists of languages are keyed by: the raw value.
inline QString id(AppleSpeechLanguage language) { return rawValue(language); }

// The English name shown in settings and the setup guide (a key of the interface-language table).
inline QString label(AppleSpeechLanguage language)
{
    return language == AppleSpeechLanguage::chinese ? QStringLiteral("Chinese (Mandarin)")
                                                    : QStringLiteral("English (US)");
}

} // namespace cw

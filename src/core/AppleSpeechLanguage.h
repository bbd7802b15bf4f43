#pragma once

#include "support/RawEnum.h"

namespace cw {

// Language of the on-device transcriber; the raw value is its locale identifier.
enum class AppleSpeechLanguage { chinese, english };

template <>
struct RawValues<AppleSpeechLanguage> {
    static constexpr std::array table{
        std::pair{AppleSpeechLanguage::chinese, std::string_view("zh_CN")},
        std::pair{AppleSpeechLanguage::english, std::string_view("en_US")},
    };
};

inline QString label(AppleSpeechLanguage language)
{
    return language == AppleSpeechLanguage::chinese ? QStringLiteral("Chinese (Mandarin)")
                                                    : QStringLiteral("English (US)");
}

} // namespace cw

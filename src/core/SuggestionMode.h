#pragma once

#include "support/RawEnum.h"

namespace cw {

// The three kinds of answer request.
enum class SuggestionMode { reply, recap, followUp };

template <>
struct RawValues<SuggestionMode> {
    static constexpr std::array table{
        std::pair{SuggestionMode::reply, std::string_view("reply")},
        std::pair{SuggestionMode::recap, std::string_view("recap")},
        std::pair{SuggestionMode::followUp, std::string_view("followUp")},
    };
};

// English label, shown through the interface-language table.
inline QString label(SuggestionMode mode)
{
    switch (mode) {
    case SuggestionMode::reply: return QStringLiteral("Generate answer");
    case SuggestionMode::recap: return QStringLiteral("Recap");
    case SuggestionMode::followUp: return QStringLiteral("Follow-up");
    }
    return {};
}

// Symbol name; the interface maps it to an icon.
inline QString systemImage(SuggestionMode mode)
{
    switch (mode) {
    case SuggestionMode::reply: return QStringLiteral("bubble.left.and.bubble.right");
    case SuggestionMode::recap: return QStringLiteral("list.bullet.rectangle");
    case SuggestionMode::followUp: return QStringLiteral("questionmark.bubble");
    }
    return {};
}

} // namespace cw

#pragma once

#include "core/AppLanguage.h"
#include "support/RawEnum.h"

#include <QString>

#include <optional>

namespace cw {

// How much an answer model reasons before it answers. The raw value is the case name and
// is what the settings document and the reference table hold.
enum class AnalysisThinking { modelDefault, disabled, enabled, low, medium, high, xhigh, max };

template <>
struct RawValues<AnalysisThinking> {
    using T = AnalysisThinking;
    static constexpr std::array table{
        std::pair{T::modelDefault, std::string_view("modelDefault")},
        std::pair{T::disabled, std::string_view("disabled")},
        std::pair{T::enabled, std::string_view("enabled")},
        std::pair{T::low, std::string_view("low")},
        std::pair{T::medium, std::string_view("medium")},
        std::pair{T::high, std::string_view("high")},
        std::pair{T::xhigh, std::string_view("xhigh")},
        std::pair{T::max, std::string_view("max")},
    };
};

// English texts of pickers and menus, shown through the interface-language table.
QString label(AnalysisThinking thinking);
QString menuName(AnalysisThinking thinking);
// The compact name beside a model; only the first three levels differ by language.
QString displayName(AnalysisThinking thinking, AppLanguage language);
// The effort word of chat-completions requests; none for the three on/off levels.
std::optional<QString> effort(AnalysisThinking thinking);
// Key of the level in the reference table and performance samples, and the effort word of
// Responses requests ("none" for `disabled`).
QString referenceKey(AnalysisThinking thinking);
bool isAdvanced(AnalysisThinking thinking);
// The text kept in the settings' effort fields: empty for `modelDefault`, else the reference key.
QString storedText(AnalysisThinking thinking);

} // namespace cw

#pragma once

#include "support/RawEnum.h"

#include <QString>

namespace cw {

// Processing tier of the OpenAI Responses service. The raw value is also the id.
enum class AnalysisProcessing { standard, fast, ultrafast };

template <>
struct RawValues<AnalysisProcessing> {
    static constexpr std::array table{
        std::pair{AnalysisProcessing::standard, std::string_view("standard")},
        std::pair{AnalysisProcessing::fast, std::string_view("fast")},
        std::pair{AnalysisProcessing::ultrafast, std::string_view("ultrafast")},
    };
};

// "Standard", "Fast", "Ultrafast".
QString name(AnalysisProcessing processing);
// The service-tier word of a Responses request.
QString wireValue(AnalysisProcessing processing);

} // namespace cw

#pragma once

#include "support/RawEnum.h"

namespace cw {

// One downloadable local model.
enum class LocalModelKind { streamingSpeech, embedding, terminologySpeech };

template <>
struct RawValues<LocalModelKind> {
    static constexpr std::array table{
        std::pair{LocalModelKind::streamingSpeech, std::string_view("streamingSpeech")},
        std::pair{LocalModelKind::embedding, std::string_view("embedding")},
        std::pair{LocalModelKind::terminologySpeech, std::string_view("terminologySpeech")},
    };
};

} // namespace cw

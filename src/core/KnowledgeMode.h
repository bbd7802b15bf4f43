#pragma once

#include "support/RawEnum.h"

namespace cw {

// Whether and how the user's documents ground an answer; a setting carried by every answer.
enum class KnowledgeMode { general, hybrid, knowledgeBaseOnly };

template <>
struct RawValues<KnowledgeMode> {
    static constexpr std::array table{
        std::pair{KnowledgeMode::general, std::string_view("general")},
        std::pair{KnowledgeMode::hybrid, std::string_view("hybrid")},
        std::pair{KnowledgeMode::knowledgeBaseOnly, std::string_view("knowledgeBaseOnly")},
    };
};

QString label(KnowledgeMode mode);
QString compactLabel(KnowledgeMode mode);
bool usesKnowledgeBase(KnowledgeMode mode);
// The mode's paragraph of the answer prompt, sent to the answer service exactly as written.
QString instructions(KnowledgeMode mode);

} // namespace cw

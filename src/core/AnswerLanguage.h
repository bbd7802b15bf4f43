#pragma once

#include "support/RawEnum.h"

namespace cw {

// The language policy of answers; a setting carried by every answer request.
enum class AnswerLanguage { automatic, chinese, english };

template <>
struct RawValues<AnswerLanguage> {
    static constexpr std::array table{
        std::pair{AnswerLanguage::automatic, std::string_view("auto")},
        std::pair{AnswerLanguage::chinese, std::string_view("chinese")},
        std::pair{AnswerLanguage::english, std::string_view("english")},
    };
};

QString label(AnswerLanguage language);
// The language paragraph that opens the answer prompt, sent exactly as written.
QString instructions(AnswerLanguage language);

// Whether a text the application writes itself, without the answer service, in reply to
// `question` must be Chinese (true) or English (false).
bool localFallbackIsChinese(AnswerLanguage language, QStringView question);

// The answer shown instead of a service request when only the knowledge base may be used
// and retrieval found nothing.
QString missingEvidence(AnswerLanguage language, QStringView question);
QString missingEvidenceChinese();
QString missingEvidenceEnglish();

} // namespace cw

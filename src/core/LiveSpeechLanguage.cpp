/*
 * Turns the expected speech language into a plain-English instruction for the cloud live session.
 * All three texts forbid translating, so the setting steers recognition without rewriting what was
 * said.
 */
#include "core/LiveSpeechLanguage.h"

namespace cw {

std::optional<QString> instruction(LiveSpeechLanguage language)
{
    switch (language) {
    case LiveSpeechLanguage::chinese:
        return QStringLiteral("Expect primarily Mandarin Chinese. Write spoken Mandarin in Simplified Chinese. Preserve "
                              "English names and technical terms only when actually spoken. Do not translate or invent "
                              "words to fit this preference.");
    case LiveSpeechLanguage::english:
        return QStringLiteral("Expect primarily English, including accented English. Write spoken English in English. "
                              "Preserve Mandarin only when it is clearly spoken. Do not translate or invent words to fit "
                              "this preference.");
    // Switching languages within one sentence is named explicitly, and each span keeps its own
    // language.
    case LiveSpeechLanguage::mixed:
        return QStringLiteral("Expect Mandarin Chinese and English, possibly alternating within one sentence. Write each "
                              "spoken span in its original language: Simplified Chinese for Mandarin and English for "
                              "English. Keep actually spoken English names and technical terms. Do not translate.");
    case LiveSpeechLanguage::unrestricted:
        return std::nullopt;
    }
    // Reached only for a value outside the enum; it is treated like unrestricted.
    return std::nullopt;
}

} // namespace cw

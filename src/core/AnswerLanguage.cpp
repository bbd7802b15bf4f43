/*
 * Supplies the answer-language policy: picker labels, and the paragraph that opens each answer
 * prompt. It also decides Chinese or English locally for texts the application writes itself. That
 * decision follows a forced setting first, then an explicit request in the question, and then the
 * recognizer's verdict on the question. missingEvidence uses the decision to pick one of the two
 * fixed knowledge-base-only replies.
 */
#include "core/AnswerLanguage.h"

#include "core/LanguageRecognizer.h"
#include "support/IcuRegex.h"
#include "support/TextUnits.h"

namespace cw {

QString label(AnswerLanguage language)
{
    switch (language) {
    case AnswerLanguage::automatic: return QStringLiteral("Auto");
    case AnswerLanguage::chinese: return QStringLiteral("中文");
    case AnswerLanguage::english: return QStringLiteral("English");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString instructions(AnswerLanguage language)
{
    switch (language) {
    case AnswerLanguage::automatic:
        return QStringLiteral(
            "Response language: AUTO, evaluated afresh for THIS question. First obey an explicit request\n"
            "for a response language in the current substantive question. Otherwise use the language of\n"
            "its main semantic clause. Chinese sentences containing English technical terms are Chinese;\n"
            "English questions containing Chinese names or quotations are English. For genuinely mixed\n"
            "questions, infer the main requested explanation's language, not a raw character majority.\n"
            "Do not carry over the previous answer's language. Document language and interface language\n"
            "NEVER choose the response language. Translate evidence as needed. For recap/follow-up, use\n"
            "the latest substantive participant utterance, never the app's English command.");
    case AnswerLanguage::chinese:
        return QStringLiteral(
            "Response language override: Simplified Chinese. Write the entire answer and headings in Chinese, "
            "regardless of the question, documents or history. Keep technical names as needed.");
    case AnswerLanguage::english:
        return QStringLiteral(
            "Response language override: English. Write the entire answer and headings in English, regardless of "
            "the question, documents or history. Translate any useful Chinese evidence into English.");
    }
    return {};
}

bool localFallbackIsChinese(AnswerLanguage language, QStringView question)
{
    // A forced language decides without looking at the question.
    if (language == AnswerLanguage::chinese)
        return true;
    if (language == AnswerLanguage::english)
        return false;
    // Both patterns are compiled once and matched against the lowercased question, so English
    // phrases match in any letter case.
    static const text::IcuRegex asksEnglish(
        u"(?:answer|respond|reply|explain)\\s+(?:only\\s+)?in\\s+english|(?:用|以)英语(?:回答|解释)|(?:用|以)英文(?:回答|解释)");
    static const text::IcuRegex asksChinese(
        u"(?:answer|respond|reply|explain)\\s+(?:only\\s+)?in\\s+(?:chinese|mandarin)|(?:用|以)中文(?:回答|解释)");
    const QString lowered = text::lowercased(question);
    // The English request is checked first. A question asking for both, such as "explain in
    // english … 用中文回答", therefore gets English.
    if (asksEnglish.find(lowered))
        return false;
    if (asksChinese.find(lowered))
        return true;
    // Without an explicit request, the original question, not the lowercased one, goes to the
    // recognizer.
    return LanguageRecognizer::isDominantlyChinese(question);
}

QString missingEvidenceChinese()
{
    return QStringLiteral("## 回答建议\n当前为仅知识库模式，未找到足以回答这个问题的相关资料。请补充资料，或切换到混合知识模式。");
}

QString missingEvidenceEnglish()
{
    return QStringLiteral("## Suggested answer\nKnowledge Base Only is enabled. No relevant document evidence was found "
                          "for this question. Add supporting material or switch to Hybrid Knowledge.");
}

// The automatic setting with an English question gives the English reply. The chinese setting
// gives the Chinese reply for any question.
QString missingEvidence(AnswerLanguage language, QStringView question)
{
    return localFallbackIsChinese(language, question) ? missingEvidenceChinese() : missingEvidenceEnglish();
}

} // namespace cw

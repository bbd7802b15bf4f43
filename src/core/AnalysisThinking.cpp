/*
 * Maps thinking levels to the texts and words the rest of the program uses: English picker labels,
 * menu names and a language-aware compact name. It also gives the effort word of chat-completions
 * requests and the key shared by the reference table and Responses requests. The stored settings
 * text is derived from that key.
 */
#include "core/AnalysisThinking.h"

#include "core/ServiceGuide.h"

namespace cw {

QString label(AnalysisThinking thinking)
{
    switch (thinking) {
    case AnalysisThinking::modelDefault: return QStringLiteral("Model default");
    case AnalysisThinking::disabled: return QStringLiteral("Off (faster)");
    case AnalysisThinking::enabled: return QStringLiteral("On (more thinking)");
    case AnalysisThinking::low: return QStringLiteral("Low (faster)");
    case AnalysisThinking::medium: return QStringLiteral("Medium");
    case AnalysisThinking::high: return QStringLiteral("High");
    case AnalysisThinking::xhigh: return QStringLiteral("Xhigh");
    case AnalysisThinking::max: return QStringLiteral("Maximum");
    }
    // Reached only for a value outside the enumeration, and gives an empty string.
    return {};
}

QString menuName(AnalysisThinking thinking)
{
    switch (thinking) {
    case AnalysisThinking::modelDefault: return QStringLiteral("Default");
    case AnalysisThinking::disabled: return QStringLiteral("Off");
    case AnalysisThinking::enabled: return QStringLiteral("On");
    case AnalysisThinking::low: return QStringLiteral("Low");
    case AnalysisThinking::medium: return QStringLiteral("Medium");
    case AnalysisThinking::high: return QStringLiteral("High");
    case AnalysisThinking::xhigh: return QStringLiteral("Xhigh");
    case AnalysisThinking::max: return QStringLiteral("Max");
    }
    return {};
}

QString displayName(AnalysisThinking thinking, AppLanguage language)
{
    switch (thinking) {
    case AnalysisThinking::modelDefault:
        return ServiceGuide::text(QStringLiteral("Model default"), QStringLiteral("模型默认"), language);
    case AnalysisThinking::disabled:
        return ServiceGuide::text(QStringLiteral("Off"), QStringLiteral("Off · 关闭思考"), language);
    case AnalysisThinking::enabled:
        return ServiceGuide::text(QStringLiteral("On"), QStringLiteral("On · 开启思考"), language);
    // From low upward, the compact name is the English menu name in every language.
    default: return menuName(thinking);
    }
}

std::optional<QString> effort(AnalysisThinking thinking)
{
    switch (thinking) {
    case AnalysisThinking::modelDefault:
    case AnalysisThinking::disabled:
    // The model default and the on/off levels carry no effort word.
    case AnalysisThinking::enabled: return std::nullopt;
    // For graded levels the effort word is the raw value; for example, high gives "high".
    default: return rawValue(thinking);
    }
}

QString referenceKey(AnalysisThinking thinking)
{
    // Only disabled is renamed, to "none". Every other level keeps its raw value, so modelDefault
    // gives "modelDefault".
    return thinking == AnalysisThinking::disabled ? QStringLiteral("none") : rawValue(thinking);
}

// True for medium and above. Low, the model default and the on/off levels are not advanced.
bool isAdvanced(AnalysisThinking thinking)
{
    switch (thinking) {
    case AnalysisThinking::medium:
    case AnalysisThinking::high:
    case AnalysisThinking::xhigh:
    case AnalysisThinking::max: return true;
    default: return false;
    }
}

QString storedText(AnalysisThinking thinking)
{
    // modelDefault is stored as empty rather than under its raw name, while disabled is stored as
    // "none" through referenceKey.
    return thinking == AnalysisThinking::modelDefault ? QString() : referenceKey(thinking);
}

} // namespace cw

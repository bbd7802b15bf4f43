/*
 * Pure helpers for the Services pages: the choice between paired English and Chinese text, role
 * normalization and role titles, per-engine summary, tag and option texts, embedding readiness,
 * progress clamping, and counting and truncating by grapheme cluster. No function keeps state;
 * each result depends only on its arguments.
 */
#include "settings/ServicesRules.h"

#include "core/ServiceGuide.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace cw::servicesrules {

QString bilingual(const char16_t* english, const char16_t* chinese, AppLanguage language)
{
    // Both UTF-16 literals are converted, and ServiceGuide::text decides which one the language
    // gets.
    return ServiceGuide::text(QString::fromUtf16(english), QString::fromUtf16(chinese), language);
}


// For example 2 stays 2, while 4 and -1 both become 0.
int normalizedRole(int role) { return (role >= 1 && role <= 3) ? role : 0; }

QStringList roleTitles(AppLanguage language)
{
    // The order must match the role numbers and the four picker segments on the Services page.
    return {bilingual(u"Speech recognition", u"语音识别", language), bilingual(u"Answer triggers", u"实时回答触发", language),
            bilingual(u"Knowledge base", u"知识库", language), bilingual(u"Analysis & answers", u"分析与回答", language)};
}

QString liveEngineSummary(ListeningService service, AppLanguage language)
{
    switch (service) {
    case ListeningService::zipformer:
        return bilingual(u"Local Chinese/English streaming with native terminology enhancement, no API fees.",
                         u"本地中英双语实时识别，支持原生术语增强，无 API 费用。", language);
    case ListeningService::paraformer:
        return bilingual(u"Transcribes mixed Chinese and English locally, without API fees.",
                         u"支持中英文混合语音转写，本地离线运行，无需 API 费用。", language);
    case ListeningService::apple:
        return bilingual(u"Built-in macOS recognition, transcribing Chinese or English offline.",
                         u"使用 macOS 内置识别能力，离线实时转写中文或英文。", language);
    case ListeningService::openAI:
        return bilingual(u"Cloud transcription with intelligent detection of complete questions.",
                         u"云端实时转写，并智能判断提问是否完整。", language);
    }
    // A value outside the listed cases gives an empty string; liveEngineTags and liveEngineOption
    // do the same with an empty result.
    return {};
}

QStringList liveEngineTags(ListeningService service, AppLanguage language)
{
    const QString local = bilingual(u"Local", u"本地", language);
    const QString mixed = bilingual(u"Chinese + English", u"中英混合", language);
    const QString free = bilingual(u"No API fees", u"无 API 费用", language);
    switch (service) {
    case ListeningService::zipformer: return {local, mixed, bilingual(u"Terminology", u"术语增强", language), free};
    case ListeningService::paraformer: return {local, mixed, free};
    case ListeningService::apple: return {local, bilingual(u"Single language", u"单语识别", language), free};
    case ListeningService::openAI:
        return {bilingual(u"Cloud", u"云端", language), bilingual(u"Multilingual", u"多语言", language),
                bilingual(u"Usage-based", u"按量计费", language)};
    }
    return {};
}

QString liveEngineOption(ListeningService service, AppLanguage language)
{
    switch (service) {
    case ListeningService::zipformer:
        return bilingual(u"Zipformer · Local Chinese + English · Terminology", u"Zipformer · 本地中英双语 · 术语增强", language);
    case ListeningService::paraformer:
        return bilingual(u"Paraformer · Local Chinese + English", u"Paraformer · 本地中英双语", language);
    case ListeningService::apple: return bilingual(u"Apple local speech recognition", u"Apple 本机语音识别", language);
    // This option is the same text in every language, so bilingual is not used.
    case ListeningService::openAI: return QStringLiteral("OpenAI · GPT-Live-1");
    }
    return {};
}

bool knowledgeConfigured(EmbeddingService service, bool hasAPIKey, const ServiceVerification& cloud,
                         const ServiceVerification& local)
{
    // The local embedding needs only its own check. The cloud embedding needs both a key and a
    // passed check, so a verified cloud without a key gives false.
    if (service == EmbeddingService::local)
        return local.isReady();
    return hasAPIKey && cloud.isReady();
}

double clampProgress(double progress)
{
    // !isfinite also catches positive infinity, which gives 0, not 1.
    if (!std::isfinite(progress) || progress < 0)
        return 0;
    return progress >= 1 ? 1 : progress;
}

// Truncation rounds down: 0.999 gives 99, and 1.5 is clamped to 1 and gives 100.
int progressPercent(double progress) { return static_cast<int>(clampProgress(progress) * 100); }

int characterCount(const QString& text)
{
    // Grapheme boundaries make "e" plus a combining accent, or an emoji with a modifier, count as
    // one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0, so each positive boundary closes one cluster; at the end it
    // returns -1, and empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    // end follows the close of the last whole cluster. If the text runs out before the limit, the
    // whole text is returned; a limit of 0 or less never enters the loop and gives an empty
    // string.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    // For example "abcd" with limit 2 meets boundaries 1 and 2, so end is 2 and the result is
    // "ab".
    return end >= text.size() ? text : text.left(end);
}

} // namespace cw::servicesrules

/*
 * Maps each RuviGateEvent to an English and a Simplified Chinese label by indexing a table with
 * the enumerator's value. label then picks English, Simplified, or Traditional Chinese, where
 * Traditional is converted from the Simplified text. Several events share one label. For example,
 * the six speech and input events all read "Waiting for transcript", and predictionStarted and
 * predicting both read "Evaluating".
 */
#include "core/RuviGateEvent.h"

#include <array>
#include <utility>

namespace cw {

namespace {

// English and Simplified Chinese labels, in the order of the cases.
constexpr std::array<std::pair<const char*, const char*>, 30> kLabels{{
    {"Waiting for transcript", "等待转写输入"},
    {"Waiting for transcript", "等待转写输入"},
    {"Waiting for transcript", "等待转写输入"},
    {"Waiting for transcript", "等待转写输入"},
    {"Waiting for transcript", "等待转写输入"},
    {"Waiting for transcript", "等待转写输入"},
    {"Evaluating", "正在判断"},
    {"Decision received", "已收到判断"},
    {"Answer queued", "已提交回答"},
    {"Outdated decision discarded", "已丢弃过期判断"},
    {"Automatic suggestions off", "自动建议未启用"},
    {"Loading model", "正在加载模型"},
    {"Model unavailable \u2014 check settings", "模型不可用，请检查设置"},
    {"Audio source inactive", "音轨未启动"},
    {"Your microphone is active", "检测到我方语音，暂停自动回答"},
    {"Your transcript interrupted the question", "我方转写中断了待回答问题"},
    {"Empty transcript", "转写内容为空"},
    {"Waiting for more transcript", "临时转写过短，等待后续"},
    {"No eligible question in context", "当前上下文没有可提交的问题"},
    {"Question already handled", "该问题已处理，跳过重复"},
    {"Question expired", "待回答问题已过期"},
    {"Evaluating", "正在判断"},
    {"Waiting for final transcript", "等待转写定稿"},
    {"Waiting for speech to finish", "等待语音结束"},
    {"Score below threshold", "评分低于阈值"},
    {"Waiting for pause / cooldown", "等待停顿或冷却"},
    {"Answer pipeline busy", "回答通道忙，等待重试"},
    {"Prediction failed \u2014 check settings", "判断失败，请检查设置"},
    {"Waiting for transcript", "等待转写输入"},
    {"Question context changed", "问题上下文已变化，取消提交"},
}};

// Requires one label pair per raw value. The index lookups below also depend on the enumerators
// keeping their default values 0 to 29 in table order.
static_assert(kLabels.size() == RawValues<RuviGateEvent>::table.size());

} // namespace

// std::size_t(event) is the declaration position, so ownSpeechStarted takes entry 0 and
// staleCandidate takes entry 29.
QString englishLabel(RuviGateEvent event) { return QString::fromUtf8(kLabels[std::size_t(event)].first); }

QString simplifiedChineseLabel(RuviGateEvent event) { return QString::fromUtf8(kLabels[std::size_t(event)].second); }

QString label(RuviGateEvent event, AppLanguage language, const QStringList& preferredLanguages)
{
    if (!usesChinese(language, preferredLanguages))
        return englishLabel(event);
    const QString chinese = simplifiedChineseLabel(event);
    if (!usesTraditionalChinese(language, preferredLanguages))
        return chinese;
    const std::optional<QString> traditional = traditionalFromSimplified(chinese);
    // When the conversion yields nothing or an empty string, the Simplified text is shown instead.
    return traditional && !traditional->isEmpty() ? *traditional : chinese;
}

QString label(RuviGateEvent event, AppLanguage language)
{
    // The preferred languages come from the system for the `system` setting's check.
    return label(event, language, systemPreferredLanguages());
}

} // namespace cw

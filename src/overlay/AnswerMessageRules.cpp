/*
 * Turns an answer's SuggestionStore into the plain strings and flags its card shows, in the chosen
 * interface language, with no widgets involved. Every function is static; content() gathers
 * status, spinner, copy, waiting text, parsed sections, warning, error and cited sources into one
 * Content value.
 */
#include "overlay/AnswerMessageRules.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "core/SuggestionParser.h"
#include "stores/SuggestionStore.h"
#include "support/LocaleDates.h"

#include <QUuid>

namespace cw {

QString AnswerMessageRules::statusText(AnswerState state, AppLanguage language)
{
    switch (state) {
    case AnswerState::queued: return ServiceGuide::text(QStringLiteral("Queued"), QStringLiteral("待生成"), language);
    case AnswerState::generating: return ServiceGuide::text(QStringLiteral("Generating"), QStringLiteral("生成中"), language);
    case AnswerState::completed: return ServiceGuide::text(QStringLiteral("Completed"), QStringLiteral("已完成"), language);
    case AnswerState::interrupted: return ServiceGuide::text(QStringLiteral("Interrupted"), QStringLiteral("已中断"), language);
    case AnswerState::failed: return ServiceGuide::text(QStringLiteral("Failed"), QStringLiteral("生成失败"), language);
    }
    // Reached only for a state outside the listed ones, which gives an empty status.
    return {};
}

QString AnswerMessageRules::originText(bool automatic, AppLanguage language)
{
    return automatic ? ServiceGuide::text(QStringLiteral("Automatic suggestion"), QStringLiteral("自动建议"), language)
                     : ServiceGuide::text(QStringLiteral("Manual question"), QStringLiteral("手动提问"), language);
}

QString AnswerMessageRules::originSymbol(bool automatic)
{
    return automatic ? QStringLiteral("waveform") : QStringLiteral("text.bubble");
}

QString AnswerMessageRules::cardName(const QUuid& id)
{
    // A QUuid is written without braces and upper-cased, so one id always gives the same object
    // name.
    return QStringLiteral("answer-card-") + id.toString(QUuid::WithoutBraces).toUpper();
}

QString AnswerMessageRules::timeText(const QDateTime& createdAt, AppLanguage language)
{
    return dateText(createdAt, dates::DateStyle::none, dates::TimeStyle::shortTime, language);
}

AnswerMessageRules::Content AnswerMessageRules::content(const SuggestionStore& store, AppLanguage language)
{
    Content out;
    out.status = statusText(store.state(), language);
    out.spinner = store.isLoading();
    const QString& text = store.text();
    out.copy = !text.isEmpty();
    // The waiting message appears only while loading and before any text has arrived.
    if (store.isLoading() && text.isEmpty())
        out.waiting = L10n::text(store.waitingMessage(), language);
    for (const SuggestionSection& section : SuggestionParser::sections(text))
        out.sections.append({section.content, SuggestionParser::isEvidence(section.title)});
    if (store.warning())
        out.warning = L10n::text(*store.warning(), language);
    if (store.error())
        out.error = L10n::text(*store.error(), language);
    for (const auto& [number, source] : store.citedSources())
        out.sources.append(QStringLiteral("[S%1] ").arg(number) + source.chunk.displayLabel(language));
    return out;
}

} // namespace cw

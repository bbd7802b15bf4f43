/*
 * Turns the panel's manual actions into answer requests. requestSuggestion works on a copy of the
 * conversation, adds any words the other side is still speaking as a preview fragment, and takes a
 * context and a candidate question from that copy. It then picks the query by mode and hands
 * everything to request(). askText checks refusal first, so a refused question changes nothing.
 * Both call manualIntervention before requesting, which drops queued automatic questions and the
 * gate's held candidate.
 */
#include "coordinator/AppCoordinator.h"

#include "core/TranscriptFragment.h"
#include "stores/TranscriptStore.h"

namespace cw {

namespace {

const QString replyPrompt = QStringLiteral("Help me answer the latest substantive question in this conversation.");
const QString recapPrompt = QStringLiteral("Summarize the recent conversation, decisions and unresolved questions.");
const QString followUpPrompt = QStringLiteral("Suggest one useful follow-up question based on this conversation.");
const QString nothingToWorkFrom = QStringLiteral("No conversation yet. Type a question below to ask directly.");
const QString previewFragmentID = QStringLiteral("manual-preview");

} // namespace

void AppCoordinator::requestSuggestion(SuggestionMode mode)
{
    // This runs before the mode check, so a recap or follow-up that is switched off still drops
    // the automatic questions.
    manualIntervention();
    const AppSettings settings = m_settings;
    if ((mode == SuggestionMode::recap && !settings.recapEnabled)
        || (mode == SuggestionMode::followUp && !settings.followUpEnabled))
        return;

    // The preview below is appended to this copy only; m_conversation never holds it.
    ConversationState conversation = m_conversation;
    const Speaker speaker = settings.mode == OperatingMode::inPerson ? Speaker::room : Speaker::them;
    const QDateTime now = m_clock->now();
    if (!m_transcript->partialThem().isEmpty()) {
        // A question still being spoken counts.
        const qint64 offset = m_sessionStartedAt ? m_sessionStartedAt->msecsTo(now) : 0;
        conversation.append(TranscriptFragment{previewFragmentID, speaker,
                                               QStringLiteral(" ") + m_transcript->partialThem(), offset, offset,
                                               now});
    }
    const QString context = conversation.context(7000);
    // The candidate is computed for every mode and passed as request()'s languageQuestion
    // argument, even for recap and follow-up.
    const std::optional<QString> candidate = conversation.candidate(speaker, now, 0, true, true);
    // An empty context means no request at all. The overlay is still shown, with the same
    // non-automatic flag that dispatchRequest passes.
    if (context.isEmpty()) {
        setStatusMessage(nothingToWorkFrom);
        if (onShowOverlay)
            onShowOverlay(false);
        return;
    }
    QString query;
    switch (mode) {
    // A detected question wins; the fixed prompt is used only when the copy yields none.
    case SuggestionMode::reply: query = candidate.value_or(replyPrompt); break;
    case SuggestionMode::recap: query = recapPrompt; break;
    case SuggestionMode::followUp: query = followUpPrompt; break;
    }
    // Only a reply carries a speaker. The context computed here, preview included, becomes the
    // override, so dispatchRequest does not rebuild it from the live conversation.
    request(query, mode, mode == SuggestionMode::reply ? std::optional(speaker) : std::nullopt, std::nullopt, true,
            false, context, std::nullopt, candidate, std::nullopt);
}

// False means refused, and the caller keeps the text. Context use follows m_includeConversation,
// and with no override dispatchRequest reads m_conversation itself.
bool AppCoordinator::askText(const QString& text)
{
    // Refused before the automatic questions are dropped: nothing changes for a question that
    // is not taken.
    if (refuseQuestion(text))
        return false;
    manualIntervention();
    return request(text, SuggestionMode::reply, std::nullopt, std::nullopt, m_includeConversation, false,
                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace cw

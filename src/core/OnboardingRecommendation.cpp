/*
 * Proposes the guide's setup from the settings and guide state, then applies it. current derives
 * the fields, and applying writes them into a copy of AppSettings. matches checks that applying
 * would change nothing, and recorded stores the knowledge and scenario choice back into the guide
 * state.
 */
#include "core/OnboardingRecommendation.h"

namespace cw {

bool OnboardingRecommendation::recommendsKib() const
{
    // Automatic suggestions are proposed only when not typing, and then either for cloud speech or
    // when the runtime is supported at all.
    return !typing && (speech == ListeningService::openAI || kibSupported);
}

OnboardingSpeechScenario OnboardingRecommendation::selectedScenario(const OnboardingState& state)
{
    return state.speechScenario.value_or(OnboardingSpeechScenario::mixedInterview);
}

OnboardingRecommendation OnboardingRecommendation::current(const AppSettings& settings, const OnboardingState& state,
                                                           bool appleAvailable, RuviRuntimeStatus ruvi)
{
    OnboardingRecommendation recommendation;
    recommendation.scenario = settings.scenario;
    recommendation.typing = state.prefersTyping;
    recommendation.speech =
        state.speechScenario ? engine(*state.speechScenario, appleAvailable) : ListeningService::zipformer;
    recommendation.kibSupported = ruvi != RuviRuntimeStatus::unsupported;
    recommendation.speechScenario = selectedScenario(state);
    // An explicit knowledge answer wins. With none, localSetupReviewed comparing equal to false
    // turns knowledge on; otherwise the stored wantsKnowledge is kept.
    if (state.knowledgeRequested)
        recommendation.wantsKnowledge = *state.knowledgeRequested;
    else if (state.localSetupReviewed == false)
        recommendation.wantsKnowledge = true;
    else
        recommendation.wantsKnowledge = state.wantsKnowledge;
    return recommendation;
}

AppSettings OnboardingRecommendation::applying(const AppSettings& settings) const
{
    AppSettings result = settings;
    if (!typing) {
        result.listeningService = speech;
        if (speechScenario == OnboardingSpeechScenario::multilingualMeeting)
            result.liveSpeechLanguage = LiveSpeechLanguage::unrestricted;
        result.automaticSuggestions = recommendsKib();
    }
    if (wantsKnowledge)
        result.embeddingService = EmbeddingService::local;
    return result;
}

bool OnboardingRecommendation::matches(const AppSettings& settings, const OnboardingState& state) const
{
    // applying never turns embeddings off, so the settings alone cannot show a declined knowledge
    // base. wantsKnowledge is therefore compared with the guide state too.
    return applying(settings) == settings && wantsKnowledge == state.wantsKnowledge;
}

OnboardingState OnboardingRecommendation::recorded(OnboardingState state) const
{
    state.wantsKnowledge = wantsKnowledge;
    state.knowledgeRequested = wantsKnowledge;
    state.speechScenario = speechScenario.value_or(OnboardingSpeechScenario::mixedInterview);
    state.speechManuallySelected = false;
    return state;
}

} // namespace cw

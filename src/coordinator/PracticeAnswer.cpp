#include "coordinator/AppCoordinator.h"

#include "coordinator/ManualQuestion.h"
#include "core/AnswerRequest.h"
#include "core/RetrievalQuery.h"
#include "core/SidekinError.h"
#include "support/TextUnits.h"

// The setup guide's practice question: the same kind of request the live pipeline sends,
// without conversation, documents or anything recorded. The caller owns the stream.

namespace cw {

AnswerStream AppCoordinator::onboardingAnswer(const QString& question)
{
    if (text::graphemeCount(question) > manual_question::limit)
        throw SidekinError(manual_question::tooLong);
    std::shared_ptr<ReasoningProvider> provider = answerProvider(m_settings, m_cachedKey, m_cachedAnalysisKey);

    AnswerRequest request;
    request.translationTarget = QStringLiteral("English");
    request.query = RetrievalQuery::formulate(question, QString(), std::nullopt);
    request.scenario = m_settings.scenario;
    request.mode = SuggestionMode::reply;
    request.knowledgeMode = m_settings.knowledgeMode;
    request.answerLanguage = m_settings.answerLanguage;
    request.bilingualAnswers = false;
    return provider->stream(request);
}

} // namespace cw

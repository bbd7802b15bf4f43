#pragma once

#include "core/AnswerLanguage.h"
#include "core/KnowledgeMode.h"
#include "core/PipelineTrace.h"
#include "core/RetrievalQuery.h"
#include "core/RetrievedSource.h"
#include "core/ScenarioProfile.h"
#include "core/SuggestionMode.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cw {

// Everything one request to an answer service needs: a live answer (reply, recap or
// follow-up), the translation of a transcript line, or the title of a saved session. It
// turns itself into the two texts the answer clients send unchanged, `instructions` (the
// system prompt) and `input` (the user message); those texts are the whole contract with
// the services, so every word of them matters.
struct AnswerRequest {
    // Awaited by the answer clients when the stream reaches a stage; the double is the
    // system uptime in seconds at that moment. May be called from any task.
    using StreamProgress = std::function<QCoro::Task<>(PipelineTrace::Stage stage, double uptime)>;

    std::optional<QString> translationText;             // present: a translation request
    QString translationTarget = QStringLiteral("English"); // English name of the target language
    std::optional<QString> sessionTitleInput;           // present (without translation): a title request
    RetrievalQuery query;
    QString conversation;
    ScenarioProfile scenario = ScenarioProfile::interview;
    QList<RetrievedSource> sources;                     // ranking order; cited as [S1], [S2], ...
    SuggestionMode mode = SuggestionMode::reply;
    KnowledgeMode knowledgeMode = KnowledgeMode::hybrid;
    AnswerLanguage answerLanguage = AnswerLanguage::automatic;
    bool bilingualAnswers = false;
    QString additionalAnswerInstructions;               // the user's style preferences
    std::optional<QString> languageQuestion;            // the participant question that sets the language
    StreamProgress onStreamProgress;

    enum class Kind { answer, translation, title };
    Kind kind() const;

    QString instructions() const;
    QString input() const;
    // The user's style block inside the answer prompt; empty without preferences or
    // bilingual output.
    QString answerStyleInstructions() const;
    // The numbered evidence blocks of the answer input ("No local evidence retrieved."
    // when there are none or documents are not used).
    QString evidenceText() const;
};

} // namespace cw

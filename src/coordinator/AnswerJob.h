#pragma once

#include "coordinator/AppCoordinator.h"
#include "core/RetrievalQuery.h"

namespace cw {

// What the request entry hands to one answer task; fixed for the task's life.
struct AppCoordinator::AnswerJob {
    AppSettings settings;
    std::shared_ptr<EmbeddingProvider> embedding;
    std::shared_ptr<SuggestionStore> store;
    RetrievalQuery query;
    QUuid requestID;
    double dispatchUptime = 0;
    QString question;
    std::optional<QString> languageQuestion;
    QString context;
    SuggestionMode mode = SuggestionMode::reply;
    std::optional<QString> liveKey;
    std::optional<QString> analysisKey;
    std::optional<QString> delegationID;
    QUuid epoch;
    std::optional<Speaker> speaker;
};

// What the cloud live service is told about a question it delegated once the answer is
// complete: a fixed prefix and the answer's first 900 characters (grapheme clusters).
QString delegatedResult(const QString& answer);

} // namespace cw

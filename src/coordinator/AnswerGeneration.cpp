/*
 * Runs one answer request as a coroutine. It gathers evidence from the knowledge index, optionally
 * with a query embedding, and streams the model's reply into the request's SuggestionStore.
 * Afterwards it hands control back to the coordinator's queue and automatic-question logic. A
 * separate timeout coroutine races it, and if the delay passes first, it cancels the answer task
 * and fails the store. Both are keyed by the request ID: after each suspension they check that the
 * coordinator still exists and still carries that ID, and stop silently if not.
 */
#include "coordinator/AnswerJob.h"
#include "coordinator/ServiceText.h"

#include "core/AnswerLanguage.h"
#include "core/EmbeddingProvider.h"
#include "core/LiveProvider.h"
#include "core/MockReasoningProvider.h"
#include "core/QuestionPhase.h"
#include "core/ReasoningProvider.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"
#include "knowledge/KnowledgeIndex.h"
#include "providers/LocalEmbeddingProvider.h"
#include "providers/OpenAIEmbeddingProvider.h"
#include "providers/ReasoningProviderFactory.h"
#include "stores/SuggestionStore.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <QCoreApplication>

namespace cw {

namespace {

const QString hybridUnavailable = QStringLiteral("Knowledge database unavailable; answering from general context.");
const QString strictUnavailable =
    QStringLiteral("Knowledge database unavailable; strict mode cannot answer without evidence.");
const QString semanticUnavailable = QStringLiteral("Semantic retrieval unavailable; using local keyword search.");
const QString sendBackPrefix =
    QStringLiteral("Assistance completed in the text overlay for the question. Brief result: ");
const QString timedOut = QStringLiteral("Answer timed out. Try again manually.");
const QString noText = QStringLiteral("The service returned no text. Check the model and retry.");
constexpr int sendBackLength = 900;

// Converts seconds of uptime to whole milliseconds by truncation, so 1.2345 s gives 1234.
qint64 elapsedMS(double now, double since) { return qint64((now - since) * 1000.0); }

using service_text::describe;

} // namespace

// The cut counts grapheme clusters, so no user-visible character is split, and the prefix is added
// after the cut.
QString delegatedResult(const QString& answer) { return sendBackPrefix + text::graphemePrefix(answer, sendBackLength); }

std::shared_ptr<ReasoningProvider> AppCoordinator::answerProvider(const AppSettings& settings,
                                                                  const std::optional<QString>& liveKey,
                                                                  const std::optional<QString>& analysisKey) const
{
    // In mock mode an injected provider wins; otherwise a fresh mock is made. Settings and keys
    // are ignored in this case.
    if (m_isMock)
        return m_options.mockReasoning ? m_options.mockReasoning : std::make_shared<MockReasoningProvider>();
    return ReasoningProviderFactory::make(settings, liveKey, analysisKey,
                                          m_options.transport ? m_options.transport : HTTPTransport::standard());
}

QCoro::Task<> AppCoordinator::runAnswer(QPointer<AppCoordinator> self, std::shared_ptr<AnswerJob> job,
                                        CancelToken token)
{
    if (!self)
        co_return;
    const std::shared_ptr<Clock> clock = self->m_clock;
    SuggestionStore& store = *job->store;
    const QUuid id = job->requestID;
    // current() is the staleness test used after every await. It fails once the coordinator is
    // gone or once m_requestID has been replaced by a newer request or by the timeout.
    const auto current = [&] { return self && self->m_requestID == id; };
    const auto mark = [&](PipelineTrace::Stage stage) { store.mark(stage, clock->uptime()); };
    const KnowledgeMode knowledgeMode = job->settings.knowledgeMode;

    bool succeeded = false;
    try {
        // Evidence.
        QList<RetrievedSource> sources;
        // General mode skips retrieval entirely, and the answer goes out with no sources and no
        // warning.
        if (knowledgeMode != KnowledgeMode::general) {
            try {
                KnowledgeIndex* knowledge = self->m_knowledge.get();
                if (!knowledge)
                    throw SidekinError(QStringLiteral("Knowledge unavailable"));
                auto listing = knowledge->documents();
                const QList<KnowledgeDocument> documents = co_await std::move(listing);
                if (!self)
                    co_return;
                // Retrieval runs only when some document has chunks. If none do, sources stay
                // empty without a warning.
                bool anyChunks = false;
                for (const auto& document : documents)
                    anyChunks = anyChunks || document.chunkCount > 0;
                if (anyChunks) {
                    std::optional<QList<float>> vector;
                    try {
                        if (!job->embedding)
                            throw SidekinError(QStringLiteral("Embedding unavailable"));
                        const QString model = job->embedding->model();
                        bool embedded = false;
                        // The query is embedded only when some chunked document was embedded with
                        // this same model. Otherwise retrieval receives no vector.
                        for (const auto& document : documents)
                            embedded = embedded || (document.chunkCount > 0 && document.embeddingModel == model);
                        if (embedded) {
                            mark(PipelineTrace::Stage::embeddingStart);
                            auto embedding = job->embedding->embed(QStringList{job->query.semantic}, token);
                            const auto vectors = co_await std::move(embedding);
                            // An empty embedding result leaves vector unset instead of failing.
                            if (!vectors.isEmpty())
                                vector = vectors.first();
                            throwIfCancelled(token);
                            if (!current())
                                co_return;
                            mark(PipelineTrace::Stage::embeddingComplete);
                        }
                    } catch (const CancelledError&) {
                        throw;
                    } catch (const std::exception&) {
                        // Any other embedding failure continues without a vector and with a
                        // warning, unless a cancel or a newer request arrived in the meantime.
                        throwIfCancelled(token);
                        if (!current())
                            co_return;
                        store.setWarning(semanticUnavailable);
                        vector.reset();
                    }
                    // The index may have closed while the embedder ran.
                    knowledge = self ? self->m_knowledge.get() : nullptr;
                    if (!knowledge)
                        throw SidekinError(QStringLiteral("Knowledge unavailable"));
                    // When the job has no embedder, the model name given to retrieval falls back
                    // to the settings' embedding identity.
                    const QString model =
                        job->embedding ? job->embedding->model() : job->settings.selectedEmbeddingIdentity();
                    auto retrieval = knowledge->retrieve(job->query, vector, model, job->settings.retrievalCount);
                    sources = co_await std::move(retrieval);
                }
            } catch (const CancelledError&) {
                throw;
            } catch (const std::exception&) {
                // A failure in listing, embedding setup or retrieval leaves no sources. Hybrid
                // mode is warned that it will answer from general context, and every other
                // non-general mode is warned that it needs evidence.
                throwIfCancelled(token);
                if (!current())
                    co_return;
                store.setWarning(knowledgeMode == KnowledgeMode::hybrid ? hybridUnavailable : strictUnavailable);
                sources.clear();
            }
        }
        throwIfCancelled(token);
        if (!current())
            co_return;
        store.setSources(sources);
        // Time is measured from the job's dispatchUptime, so it includes everything between
        // dispatch and the end of retrieval.
        store.setRetrievalMS(elapsedMS(clock->uptime(), job->dispatchUptime));
        mark(PipelineTrace::Stage::ragComplete);

        // With no evidence, knowledge-base-only mode never calls the model. It writes a fixed
        // missing-evidence text, in both languages when bilingual answers are on, and then
        // completes as a success.
        if (knowledgeMode == KnowledgeMode::knowledgeBaseOnly && sources.isEmpty()) {
            const QString languageText = job->languageQuestion.value_or(job->question);
            store.appendDelta(job->settings.bilingualAnswers
                                  ? missingEvidenceChinese() + QLatin1Char('\n') + missingEvidenceEnglish()
                                  : missingEvidence(job->settings.answerLanguage, languageText));
        } else {
            AnswerRequest request;
            request.query = job->query;
            request.conversation = job->context;
            request.scenario = job->settings.scenario;
            request.sources = sources;
            request.mode = job->mode;
            request.knowledgeMode = knowledgeMode;
            request.answerLanguage = job->settings.answerLanguage;
            request.bilingualAnswers = job->settings.bilingualAnswers;
            request.additionalAnswerInstructions = job->settings.additionalAnswerInstructions;
            request.languageQuestion = job->languageQuestion;
            // The callback captures the ID and the store by value and only posts work to the
            // application object. The posted call does nothing once the request is stale or the
            // store has stopped loading.
            request.onStreamProgress = [self, id, store = job->store](PipelineTrace::Stage stage,
                                                                      double uptime) -> QCoro::Task<> {
                // Called from the provider's task: everything is read on the GUI thread.
                QMetaObject::invokeMethod(
                    qApp,
                    [self, id, store, stage, uptime] {
                        if (!self || self->m_requestID != id || !store->isLoading())
                            return;
                        store->mark(stage, uptime);
                        self->publishAnswer(id, *store);
                    },
                    Qt::QueuedConnection);
                co_return;
            };

            const auto provider = self->answerProvider(job->settings, job->liveKey, job->analysisKey);
            mark(PipelineTrace::Stage::modelRequest);
            AnswerStream deltas = provider->stream(request);
            deltas.cancelOn(token);
            bool first = true;
            while (true) {
                auto next = deltas.next();
                const std::optional<QString> delta = co_await std::move(next);
                // nullopt marks the end of the stream.
                if (!delta)
                    break;
                throwIfCancelled(token);
                if (!current())
                    co_return;
                // Empty deltas are skipped, so they neither count as first text nor trigger a
                // publish.
                if (delta->isEmpty())
                    continue;
                if (first) {
                    store.setFirstTextMS(elapsedMS(clock->uptime(), job->dispatchUptime));
                    mark(PipelineTrace::Stage::firstToken);
                    first = false;
                }
                store.appendDelta(*delta);
                self->publishAnswer(id, store);
            }
            // An answer with nothing in it is a failed request, not a completed one.
            if (first)
                throw SidekinError(noText);
        }

        if (!current())
            co_return;
        mark(PipelineTrace::Stage::answerComplete);
        store.finish();
        succeeded = true;

        // The result is sent back only for a delegated question, and only while the live session
        // that asked is still current (same epoch). Room questions go to the microphone session;
        // all others go to the system session.
        if (job->delegationID && self->m_liveEpoch == job->epoch) {
            const QString message = delegatedResult(store.text());
            LiveProvider* live =
                job->speaker == Speaker::room ? self->m_micLive.get() : self->m_systemLive.get();
            if (live)
                live->appendContext(message, job->delegationID);
        }
    } catch (const std::exception& error) {
        // A stale request drops its error here, so it never overwrites what the newer request or
        // the timeout has put in the store.
        if (!current())
            co_return;
        // Cancellation is not a failure, so the store is left as it is.
        if (token.isCancelled() || dynamic_cast<const CancelledError*>(&error))
            co_return;
        mark(PipelineTrace::Stage::failed);
        store.fail(describe(error));
    }

    // Tail.
    if (!current())
        co_return;
    // This tail runs after success and after a reported failure alike, but not for stale or
    // cancelled runs. It frees the answer slot, publishes the final state, drains the question
    // queue and settles the question state.
    self->endRunningAnswer(succeeded);
    self->publishAnswer(id, store);
    self->drainQuestions();
    self->settleQuestionState();
    // A deferred automatic check is rescheduled only if one is still pending.
    if (self->m_pendingAutomatic)
        self->scheduleAutomatic();
    self->retryGatePending();
}

QCoro::Task<> AppCoordinator::runTimeout(QPointer<AppCoordinator> self, QUuid requestID,
                                         std::shared_ptr<SuggestionStore> store, QString query, CancelToken token)
{
    Q_UNUSED(query);
    if (!self)
        co_return;
    const auto clock = self->m_clock;
    // Example: a timeout of 7.5 s sleeps 7500 ms.
    const qint64 delayMs = qint64(self->m_answerTimeoutSeconds * 1000.0);
    const bool slept = co_await clock->sleep(delayMs, token);
    // An interrupted sleep, a cancel or a destroyed coordinator ends the timeout without effect.
    if (!slept || token.isCancelled() || !self)
        co_return;
    // It acts only if its own request is still current and an answer is still running.
    if (self->m_requestID != requestID || !self->m_answerIsRunning)
        co_return;
    // The new request ID makes the cancelled answer task see itself as stale, so it skips its
    // tail. This code runs that tail instead, without the automatic-scheduling and retry steps.
    self->m_answerTask.cancel();
    self->m_requestID = QUuid::createUuid();
    // Stored in English like every other message; the views translate it.
    store->fail(timedOut);
    self->publishAnswer(requestID, *store);
    self->endRunningAnswer(false);
    self->drainQuestions();
    self->settleQuestionState();
}

} // namespace cw

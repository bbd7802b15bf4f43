/*
 * Runs the answer service's connection test by streaming a fixed request through the provider
 * while a separate timer task races it. When the limit passes, the timer cancels a private reader
 * token. The caller's token is forwarded onto the same reader, so both end the stream the same
 * way. Once the stream ends, the timer is stopped and awaited, and the outcome is decided in a
 * fixed order: timeout, then caller cancellation, then the stream's own error, then an answer
 * without visible text.
 */
#include "providers/AnalysisConnectionProbe.h"

#include "core/SidekinError.h"
#include "support/CancelledError.h"

namespace cw::AnalysisConnectionProbe {

// Every field is set explicitly, so the test question goes out with no conversation, sources,
// translation, session title or progress callback.
AnswerRequest request()
{
    AnswerRequest request;
    request.translationText = std::nullopt;
    request.translationTarget = QStringLiteral("English");
    request.sessionTitleInput = std::nullopt;
    request.query = RetrievalQuery::formulate(question, QString(), std::nullopt);
    request.conversation = QString();
    request.scenario = ScenarioProfile::meeting;
    request.sources = {};
    request.mode = SuggestionMode::reply;
    request.knowledgeMode = KnowledgeMode::hybrid;
    request.answerLanguage = AnswerLanguage::automatic;
    request.bilingualAnswers = false;
    request.additionalAnswerInstructions = QString();
    request.languageQuestion = std::nullopt;
    request.onStreamProgress = nullptr;
    return request;
}

namespace {

// Ends the reading when the limit passes first; `stop` ends the wait once reading is over.
QCoro::Task<> limitTimer(std::shared_ptr<Clock> clock, qint64 limit, CancelToken stop, CancelToken reader,
                         std::shared_ptr<bool> timedOut)
{
    QCoro::Task<bool> sleeping = clock->sleep(limit, stop);
    const bool elapsed = co_await std::move(sleeping);
    // A false `elapsed` or a cancelled `stop` means reading ended first; only a real expiry marks
    // the timeout and cancels the reader.
    if (elapsed && !stop.isCancelled()) {
        *timedOut = true;
        reader.cancel();
    }
}

} // namespace

QCoro::Task<> run(std::shared_ptr<ReasoningProvider> provider, std::shared_ptr<Clock> clock, qint64 limit,
                  CancelToken token)
{
    throwIfCancelled(token);
    CancelToken reader;
    CancelToken timerStop;
    auto timedOut = std::make_shared<bool>(false);
    // The caller's cancellation ends the reading like the limit does.
    const CancelToken::Registration forward = token.onCancel([reader]() mutable { reader.cancel(); });
    TaskHandle timer = TaskHandle::start([clock, limit, timerStop, reader, timedOut](CancelToken) {
        return limitTimer(clock, limit, timerStop, reader, timedOut);
    });

    std::exception_ptr failure;
    bool sawText = false;
    try {
        AnswerStream stream = provider->stream(request());
        stream.cancelOn(reader);
        while (std::optional<QString> chunk = co_await stream.next()) {
            // A chunk of only whitespace does not count as an answer; at least one chunk with
            // visible text is required.
            if (!chunk->trimmed().isEmpty())
                sawText = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever ended first decides; the other side is wound down before returning.
    timerStop.cancel();
    QCoro::Task<> timerEnded = timer.finished();
    co_await std::move(timerEnded);

    // Timeout is checked first, so a stream ended by the limit reports the timeout message rather
    // than the error its cancellation caused.
    if (*timedOut)
        throw SidekinError(timedOutMessage);
    throwIfCancelled(token);
    if (failure)
        std::rethrow_exception(failure);
    if (!sawText)
        throw SidekinError(noTextMessage);
}

} // namespace cw::AnalysisConnectionProbe

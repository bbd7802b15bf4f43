/*
 * Holds the state of one answer and tells observers of each property that changes. The pipeline
 * calls prepare, then begin, then appendDelta for each piece of text, then exactly one of finish,
 * fail or interrupt. Every ending goes through end, which stamps the completion time and clears
 * loading. Each setter goes through assign, so a signal fires only when a value really changes;
 * the times and the raw text have no signals and are written directly. reset puts every property
 * back to its default.
 */
#include "stores/SuggestionStore.h"

#include "core/CitationPolicy.h"
#include "core/DebugLog.h"
#include "core/SuggestionParser.h"

namespace cw {

namespace {

// Assigns and reports whether the value changed, so each signal fires only on a change.
template <typename T>
bool assign(T& field, const T& value)
{
    // Uses T's own operator==, so an equal list or optional counts as no change.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

SuggestionStore::SuggestionStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

void SuggestionStore::setState(AnswerState state)
{
    if (assign(m_state, state))
        Q_EMIT stateChanged();
}

void SuggestionStore::setText(const QString& text)
{
    if (assign(m_text, text))
        Q_EMIT textChanged();
}

void SuggestionStore::setQuestion(const QString& question)
{
    if (assign(m_question, question))
        Q_EMIT questionChanged();
}

void SuggestionStore::setLoading(bool loading)
{
    if (assign(m_isLoading, loading))
        Q_EMIT isLoadingChanged();
}

void SuggestionStore::setError(const std::optional<QString>& error)
{
    if (assign(m_error, error))
        Q_EMIT errorChanged();
}

void SuggestionStore::setMode(SuggestionMode mode)
{
    if (assign(m_mode, mode))
        Q_EMIT modeChanged();
}

void SuggestionStore::setSources(const QList<RetrievedSource>& sources)
{
    if (assign(m_sources, sources))
        Q_EMIT sourcesChanged();
}

void SuggestionStore::setWarning(const std::optional<QString>& warning)
{
    if (assign(m_warning, warning))
        Q_EMIT warningChanged();
}

void SuggestionStore::setRetrievalMS(qint64 milliseconds)
{
    if (assign(m_retrievalMS, milliseconds))
        Q_EMIT retrievalMSChanged();
}

void SuggestionStore::setFirstTextMS(const std::optional<qint64>& milliseconds)
{
    if (assign(m_firstTextMS, milliseconds))
        Q_EMIT firstTextMSChanged();
}

void SuggestionStore::setTrace(const std::optional<PipelineTrace>& trace)
{
    if (assign(m_trace, trace))
        Q_EMIT traceChanged();
}

void SuggestionStore::prepare(const QString& question)
{
    setQuestion(question);
    setState(AnswerState::queued);
}

void SuggestionStore::begin(SuggestionMode mode, const QString& question)
{
    // The times are cleared without signals; answeredAt is stamped again by the first non-empty
    // delta.
    m_answeredAt.reset();
    m_completedAt.reset();
    setState(AnswerState::generating);
    setMode(mode);
    setQuestion(question);
    setLoading(true);
    setError(std::nullopt);
    setText(QString());
    // Cleared along with the shown text, so appendDelta sanitizes the new answer from empty.
    m_rawText.clear();
    setSources({});
    setWarning(std::nullopt);
    setRetrievalMS(0);
    setFirstTextMS(std::nullopt);
    setTrace(std::nullopt);
}

void SuggestionStore::appendDelta(const QString& delta)
{
    // Only the first non-empty delta stamps answeredAt, so empty deltas do not count as the answer
    // arriving.
    if (!m_answeredAt && !delta.isEmpty())
        m_answeredAt = m_clock->now();
    m_rawText += delta;
    // Always over the whole text: a citation split across deltas is judged once complete.
    setText(CitationPolicy::sanitized(m_rawText, int(m_sources.size())));
}

void SuggestionStore::mark(PipelineTrace::Stage stage, std::optional<double> at)
{
    // Without a trace there is nothing to mark, and nothing is logged.
    if (!m_trace)
        return;
    // value_or takes its argument as a value, so the clock's uptime is read even when at is given;
    // it is used only when at is absent.
    m_trace->mark(stage, at.value_or(m_clock->uptime()));
    DebugLog::log(m_trace->logLine(stage));
    // The trace is changed in place, bypassing setTrace's comparison, so the signal is sent here
    // by hand.
    Q_EMIT traceChanged();
}

void SuggestionStore::end()
{
    // Overwritten on every ending, so a second ending moves the completion time.
    m_completedAt = m_clock->now();
    setLoading(false);
}

void SuggestionStore::finish()
{
    // A failed or interrupted answer keeps its state; only a generating answer becomes completed.
    if (m_state == AnswerState::generating)
        setState(AnswerState::completed);
    end();
}

void SuggestionStore::fail(const QString& message)
{
    setState(AnswerState::failed);
    end();
    // Set after end, so when errorChanged fires, isLoading is already false.
    setError(message);
}

void SuggestionStore::interrupt(const std::optional<QString>& reason)
{
    // With no reason, any earlier warning is cleared.
    setState(AnswerState::interrupted);
    end();
    setWarning(reason);
}

void SuggestionStore::reset()
{
    m_answeredAt.reset();
    m_completedAt.reset();
    m_rawText.clear();
    setState(AnswerState::queued);
    setText(QString());
    setQuestion(QString());
    setLoading(false);
    setError(std::nullopt);
    setMode(SuggestionMode::reply);
    setSources({});
    setWarning(std::nullopt);
    setRetrievalMS(0);
    setFirstTextMS(std::nullopt);
    setTrace(std::nullopt);
}

void SuggestionStore::copy(const SuggestionStore& other)
{
    if (&other == this)
        return;
    m_answeredAt = other.m_answeredAt;
    m_completedAt = other.m_completedAt;
    // The setters mean only the properties that differ are signalled; the times and raw text are
    // copied silently.
    setState(other.m_state);
    m_rawText = other.m_rawText;
    setText(other.m_text);
    setQuestion(other.m_question);
    setLoading(other.m_isLoading);
    setError(other.m_error);
    setMode(other.m_mode);
    setSources(other.m_sources);
    setWarning(other.m_warning);
    setRetrievalMS(other.m_retrievalMS);
    setFirstTextMS(other.m_firstTextMS);
    setTrace(other.m_trace);
}

QList<std::pair<int, RetrievedSource>> SuggestionStore::citedSources() const
{
    QList<std::pair<int, RetrievedSource>> out;
    // Numbers start at 1, so a citation of 2 among three sources takes m_sources.at(1).
    for (int number : SuggestionParser::citedIndices(m_text, int(m_sources.size())))
        out.append({number, m_sources.at(number - 1)});
    return out;
}

QString SuggestionStore::waitingMessage() const
{
    const QString retrieving = QStringLiteral("Retrieving evidence…");
    if (!m_trace)
        return retrieving;
    const auto& times = m_trace->times();
    // Reasoning is checked first, so a trace that reached both stages shows the thinking message.
    if (times.count(PipelineTrace::Stage::reasoningStarted))
        return QStringLiteral("The model is thinking…");
    if (times.count(PipelineTrace::Stage::modelRequest))
        return QStringLiteral("Waiting for the model's answer…");
    return retrieving;
}

} // namespace cw

#pragma once

#include "core/PipelineTrace.h"
#include "core/RetrievedSource.h"
#include "core/SuggestionMode.h"
#include "stores/AnswerState.h"
#include "support/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace cw {

// The state of one answer while it waits, streams and ends: the question, the text as it
// arrives (with citations of sources it was not given cleaned away), how it ended, the
// evidence it was given, timings and the request's latency trace. The answer pipeline
// drives it; the overlay observes it. GUI thread only.
class SuggestionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(cw::AnswerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString question READ question NOTIFY questionChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(cw::SuggestionMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QList<cw::RetrievedSource> sources READ sources WRITE setSources NOTIFY sourcesChanged)
    Q_PROPERTY(std::optional<QString> warning READ warning WRITE setWarning NOTIFY warningChanged)
    Q_PROPERTY(qint64 retrievalMS READ retrievalMS WRITE setRetrievalMS NOTIFY retrievalMSChanged)
    Q_PROPERTY(std::optional<qint64> firstTextMS READ firstTextMS WRITE setFirstTextMS NOTIFY firstTextMSChanged)
    Q_PROPERTY(std::optional<cw::PipelineTrace> trace READ trace WRITE setTrace NOTIFY traceChanged)

public:
    explicit SuggestionStore(std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);

    AnswerState state() const { return m_state; }
    const std::optional<QDateTime>& answeredAt() const { return m_answeredAt; }
    const std::optional<QDateTime>& completedAt() const { return m_completedAt; }
    const QString& rawText() const { return m_rawText; }
    const QString& text() const { return m_text; }
    const QString& question() const { return m_question; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& error() const { return m_error; }
    SuggestionMode mode() const { return m_mode; }
    const QList<RetrievedSource>& sources() const { return m_sources; }
    const std::optional<QString>& warning() const { return m_warning; }
    qint64 retrievalMS() const { return m_retrievalMS; }
    const std::optional<qint64>& firstTextMS() const { return m_firstTextMS; }
    const std::optional<PipelineTrace>& trace() const { return m_trace; }

    // Written by the answer pipeline directly.
    void setSources(const QList<RetrievedSource>& sources);
    void setWarning(const std::optional<QString>& warning);
    void setRetrievalMS(qint64 milliseconds);
    void setFirstTextMS(const std::optional<qint64>& milliseconds);
    void setTrace(const std::optional<PipelineTrace>& trace);

    // Waiting in the question queue.
    void prepare(const QString& question);
    // A new answer starts streaming: everything of an earlier answer is forgotten.
    void begin(SuggestionMode mode, const QString& question);
    void appendDelta(const QString& delta);
    // Records the stage on the trace and writes its line to the debug log; nothing
    // without a trace. `at` is an uptime in seconds, by default the clock's.
    void mark(PipelineTrace::Stage stage, std::optional<double> at = std::nullopt);
    // The stream ended normally: completes a generating answer, keeps any other outcome.
    void finish();
    void fail(const QString& message);
    void interrupt(const std::optional<QString>& reason = std::nullopt);
    void reset();
    void copy(const SuggestionStore& other);

    // The sources the text cites, each once, by ascending number (from 1).
    QList<std::pair<int, RetrievedSource>> citedSources() const;
    // The English text of the waiting indicator, from the stages reached.
    QString waitingMessage() const;

Q_SIGNALS:
    void stateChanged();
    void textChanged();
    void questionChanged();
    void isLoadingChanged();
    void errorChanged();
    void modeChanged();
    void sourcesChanged();
    void warningChanged();
    void retrievalMSChanged();
    void firstTextMSChanged();
    void traceChanged();

private:
    void setState(AnswerState state);
    void setText(const QString& text);
    void setQuestion(const QString& question);
    void setLoading(bool loading);
    void setError(const std::optional<QString>& error);
    void setMode(SuggestionMode mode);
    // Every ending: the time it ended, and no longer loading.
    void end();

    std::shared_ptr<Clock> m_clock;
    AnswerState m_state = AnswerState::queued;
    std::optional<QDateTime> m_answeredAt;
    std::optional<QDateTime> m_completedAt;
    QString m_rawText;
    QString m_text;
    QString m_question;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    SuggestionMode m_mode = SuggestionMode::reply;
    QList<RetrievedSource> m_sources;
    std::optional<QString> m_warning;
    qint64 m_retrievalMS = 0;
    std::optional<qint64> m_firstTextMS;
    std::optional<PipelineTrace> m_trace;
};

} // namespace cw

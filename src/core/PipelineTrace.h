#pragma once

#include "support/RawEnum.h"

#include <QUuid>

#include <map>
#include <optional>

namespace cw {

// Latency of one answer, from stable speech to the last token: one uptime mark per stage.
// It writes nothing itself; whoever marks a stage appends logLine(stage) to the debug log.
class PipelineTrace {
public:
    enum class Stage {
        asrStable,
        questionEnd,
        kibStart,
        kibEnd,
        analysisDispatched,
        embeddingStart,
        embeddingComplete,
        ragComplete,
        modelRequest,
        firstServiceEvent,
        reasoningStarted,
        firstToken,
        answerComplete,
        cancelled,
        failed,
    };

    PipelineTrace();
    explicit PipelineTrace(QUuid id, std::optional<double> origin = std::nullopt);

    const QUuid& id() const { return m_id; }
    double origin() const { return m_origin; }
    const std::map<Stage, double>& times() const { return m_times; }

    // Sets (or replaces) the stage's mark; `at` defaults to the current uptime.
    void mark(Stage stage, std::optional<double> at = std::nullopt);
    // Whole milliseconds from the origin to the mark, truncated toward zero.
    std::optional<qint64> milliseconds(Stage stage) const;
    QString logLine(Stage stage) const;

    bool operator==(const PipelineTrace&) const = default;

private:
    QUuid m_id;
    double m_origin;
    std::map<Stage, double> m_times;
};

template <>
struct RawValues<PipelineTrace::Stage> {
    using S = PipelineTrace::Stage;
    static constexpr std::array table{
        std::pair{S::asrStable, std::string_view("asr_stable")},
        std::pair{S::questionEnd, std::string_view("question_end")},
        std::pair{S::kibStart, std::string_view("kib_start")},
        std::pair{S::kibEnd, std::string_view("kib_end")},
        std::pair{S::analysisDispatched, std::string_view("analysis_dispatched")},
        std::pair{S::embeddingStart, std::string_view("embedding_start")},
        std::pair{S::embeddingComplete, std::string_view("embedding_complete")},
        std::pair{S::ragComplete, std::string_view("rag_complete")},
        std::pair{S::modelRequest, std::string_view("model_request")},
        std::pair{S::firstServiceEvent, std::string_view("first_service_event")},
        std::pair{S::reasoningStarted, std::string_view("reasoning_started")},
        std::pair{S::firstToken, std::string_view("first_token")},
        std::pair{S::answerComplete, std::string_view("answer_complete")},
        std::pair{S::cancelled, std::string_view("cancelled")},
        std::pair{S::failed, std::string_view("failed")},
    };
};

} // namespace cw

#pragma once

#include "core/PipelineTrace.h"
#include "core/RuviGateEvent.h"
#include "core/Speaker.h"
#include "support/Cancellation.h"
#include "support/Clock.h"
#include "support/RawEnum.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace cw {

// One transcript piece offered to the question gate.
struct RuviTriggerInput {
    QString text;     // what is judged
    QString context;  // handed to the scorer unchanged
    Speaker speaker = Speaker::them;
    bool isFinal = false;                    // a final line, or a preview of partial text
    std::optional<PipelineTrace> trace;      // filled in by the gate when it dispatches
    std::optional<QString> answerContext;    // carried through for the answer request
    std::optional<QString> sourceID;         // the transcript fragment the text came from

    bool operator==(const RuviTriggerInput&) const = default;
};

// The verdict on one score.
enum class RuviTriggerDecision { belowThreshold, threshold };

template <>
struct RawValues<RuviTriggerDecision> {
    static constexpr std::array table{
        std::pair{RuviTriggerDecision::belowThreshold, std::string_view("belowThreshold")},
        std::pair{RuviTriggerDecision::threshold, std::string_view("threshold")},
    };
};

// `threshold` exactly when the score is finite and within 0...1, the threshold is finite and
// the score is at least the threshold. A negative or NaN score is always below.
RuviTriggerDecision evaluateRuviTrigger(double score, double threshold);
inline bool shouldTrigger(RuviTriggerDecision decision) { return decision == RuviTriggerDecision::threshold; }

// The settings' detection test result.
struct RuviDiagnosticResult {
    double score = 0;
    double threshold = 0;
    RuviTriggerDecision decision = RuviTriggerDecision::belowThreshold;
    double preparationMS = 0;  // from the start of the test until the runtime could predict
    double predictionMS = 0;   // the prediction itself

    bool operator==(const RuviDiagnosticResult&) const = default;
};

// The gate's three durations, in seconds.
struct RuviTriggerTiming {
    double throttle = 0.35;  // spacing between prediction starts for preview text
    double quiet = 0.5;      // silence after the last activity before a trigger
    double expiry = 25;      // lifetime of a candidate from creation or finalisation

    RuviTriggerTiming() = default;
    // Finite values are clamped to 0...86400; a non-finite one takes that field's default.
    RuviTriggerTiming(double throttle, double quiet, double expiry);
    bool operator==(const RuviTriggerTiming&) const = default;
};

// The gate between the other side's transcript and an automatic answer. It keeps at most
// one candidate question, has it scored by the injected scorer, and hands it to the trigger
// callback only when the score passes the threshold, the text is final, nobody speaks, the
// quiet period and the cool-down are over, and the same question was not handled before.
// Every reason for waiting or acting goes out as a RuviGateEvent.
//
// GUI thread only; its timers and the prediction run as tasks on that thread and resume
// through the event loop, never inside the call that started them. Stale work is recognised
// by `generation` and candidate ids and dropped.
class RuviTriggerController {
public:
    using Timing = RuviTriggerTiming;

    // The scorer: text and context in, a probability out. The token is cancelled when the
    // gate is destroyed.
    using Predict = std::function<QCoro::Task<double>(QString text, QString context, CancelToken token)>;
    // Starts the answer; false means the pipeline is busy and the gate should retry later.
    using Trigger = std::function<bool(const RuviTriggerInput& input)>;

    RuviTriggerController(Predict predict, Trigger onTrigger, Timing timing = {},
                          std::shared_ptr<Clock> clock = Clock::system());
    ~RuviTriggerController();
    RuviTriggerController(const RuviTriggerController&) = delete;
    RuviTriggerController& operator=(const RuviTriggerController&) = delete;

    std::function<void(const QString& message)> onError;
    std::function<void(double score)> onDecision;
    std::function<void(RuviGateEvent event)> onEvent;
    std::function<void(const PipelineTrace& trace, PipelineTrace::Stage stage)> onTrace;

    // Finite threshold clamped to 0...1 (else 0.8), finite cool-down to 0...86400 s (else 7).
    // Switching `enabled` drops and remembers the current candidate.
    void configure(bool enabled, double threshold = 0.8, double cooldown = 7);
    void setSpeaking(bool speaking, Speaker speaker);
    void submit(const RuviTriggerInput& input);
    // The user asked for an answer by hand: nothing pending may trigger later.
    void manualIntervention();
    // The answer pipeline became free: retry a deferred candidate.
    void retryPending();
    // Forgets everything: candidate, handled questions, speakers and times. No event.
    void reset();
    // Drops the current candidate and the pending timers; a prediction still running counts
    // for nothing. With `remember`, the keys of the candidate and of the one being scored
    // are remembered as handled.
    void invalidateCurrent(bool remember);

    // The normalised text a question is known by; empty when the text holds no question.
    static QString key(const QString& text);

    static constexpr int handledLimit = 128;
    static constexpr int suppressedLimit = 128;
    static constexpr const char* predictionFailedMessage = "Ruvi prediction failed; automatic suggestion skipped.";
    static constexpr const char* invalidConfidenceMessage =
        "Ruvi returned an invalid confidence; automatic suggestion skipped.";

    const Timing& timing() const { return m_timing; }
    bool isEnabled() const { return m_enabled; }
    double threshold() const { return m_threshold; }
    double cooldown() const { return m_cooldown; }
    quint64 generation() const { return m_generation; }
    std::optional<QString> candidateKey() const;
    bool isHandled(const QString& key) const { return m_handled.contains(key); }
    int handledCount() const { return int(m_handledOrder.size()); }
    int suppressedCount() const { return int(m_suppressedSources.size()); }
    bool isPredicting() const { return m_flight.has_value(); }
    std::optional<RuviGateEvent> lastWait() const { return m_lastWait; }

private:
    struct Candidate {
        quint64 id = 0;
        QString key;
        RuviTriggerInput input;
        double expiresAt = 0;
        std::optional<double> finalAt;
        bool attempted = false;
        std::optional<double> score;
        bool deferred = false;
        PipelineTrace trace;
    };
    struct Flight {
        quint64 id = 0;
        quint64 generation = 0;
        QString key;
    };
    using Outcome = std::variant<double, std::exception_ptr>;

    double now() const { return m_clock->uptime(); }
    void attemptDispatch();
    void startPredictionIfNeeded();
    void finishPrediction(const Flight& flight, const Outcome& result, bool cancelled);
    void scheduleExpiry();
    bool expireIfNeeded();
    void remember(const QString& key);
    void wait(RuviGateEvent event);
    void emitEvent(RuviGateEvent event);
    void mark(PipelineTrace::Stage stage, double at);
    void suppress(const QString& key, const QString& sourceID);
    // A task that first yields to the event loop, then sleeps until `deadline` (uptime),
    // then runs `body` unless it was cancelled or the gate is gone.
    TaskHandle startTimer(double deadline, std::function<void()> body);

    Predict m_predict;
    Trigger m_onTrigger;
    Timing m_timing;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<char> m_alive = std::make_shared<char>();

    std::optional<RuviGateEvent> m_lastWait;
    bool m_enabled = false;
    double m_threshold = 0.8;
    double m_cooldown = 7;
    quint64 m_generation = 0;
    quint64 m_nextID = 0;
    std::optional<Candidate> m_candidate;
    std::optional<Flight> m_flight;
    std::set<Speaker> m_speaking;
    double m_lastActivityAt = 0;
    std::optional<double> m_lastSpeechEndAt;
    std::optional<double> m_lastPredictionAt;
    std::optional<double> m_lastTriggerAt;
    QHash<QString, QString> m_suppressedSources;
    QStringList m_suppressedOrder;
    QSet<QString> m_handled;
    QStringList m_handledOrder;
    bool m_dispatching = false;
    TaskHandle m_predictionTask;
    TaskHandle m_throttleTask;
    TaskHandle m_dispatchTask;
    TaskHandle m_expiryTask;
};

} // namespace cw

// Cost of one live transcript event on the GUI thread: intake of a fragment into a
// conversation at its fragment limit and the question checks that follow it.
#include "core/ConversationState.h"
#include "core/QuestionCoordinator.h"
#include "core/TranscriptCasing.h"

#include <benchmark/benchmark.h>

using namespace cw;

namespace {

const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

const QStringList englishLines{
    QStringLiteral("So tell me a little about the last system you designed."),
    QStringLiteral("We moved the billing pipeline onto an event log last year"),
    QStringLiteral(" and the hardest part was keeping the consumers idempotent."),
    QStringLiteral("How did you handle retries when a downstream service was slow?"),
    QStringLiteral("Mostly with exponential back-off and a dead letter queue."),
    QStringLiteral(" What would you change if you built it again today?"),
};
const QStringList chineseLines{
    QStringLiteral("请介绍一下你最近负责的系统架构。"),
    QStringLiteral("我们去年把计费流水线迁移到了事件日志上，"),
    QStringLiteral("最难的部分是保证消费者的幂等性。"),
    QStringLiteral("下游服务变慢的时候你们怎么处理重试？"),
    QStringLiteral("主要是指数退避加上死信队列。"),
    QStringLiteral("如果今天重新做，你会改变什么？"),
};

struct Conversation {
    ConversationState state;
    qint64 next = 0;
    qint64 clockMS = 0;
};

QString fragmentID(qint64 n) { return QStringLiteral("item_%1").arg(n, 8, 10, QLatin1Char('0')); }

// Speakers in runs (three of the other side, one of the user), so repeat checks run
// inside runs; a question taken up a while ago and three handled questions in the window.
TranscriptFragment nextFragment(Conversation& c, const QStringList& lines)
{
    const qint64 n = c.next++;
    const Speaker speaker = n % 4 == 3 ? Speaker::you : Speaker::them;
    const QString& text = lines[n % lines.size()];
    TranscriptFragment f{fragmentID(n), speaker, text, c.clockMS, c.clockMS + 1200, t0.addMSecs(c.clockMS)};
    c.clockMS += 1500;
    return f;
}

Conversation fullConversation(const QStringList& lines)
{
    Conversation c;
    for (int i = 0; i < ConversationState::fragmentLimit; ++i)
        c.state.append(nextFragment(c, lines));
    const QDateTime now = t0.addMSecs(c.clockMS);
    c.state.begin(lines[3], Speaker::them, now.addSecs(-60));
    c.state.finish(true, lines[3]);
    c.state.begin(lines[0], std::nullopt, now.addSecs(-30));
    c.state.finish(true, lines[0]);
    c.state.begin(lines[5], std::nullopt, now.addSecs(-10));
    c.state.finish(true, lines[5]);
    for (int i = 0; i < 40; ++i) // the remembered fragment is now 40 fragments back
        c.state.append(nextFragment(c, lines));
    return c;
}

void appendAndCandidate(benchmark::State& run, const QStringList& lines)
{
    Conversation c = fullConversation(lines);
    for (auto _ : run) {
        const TranscriptFragment f = nextFragment(c, lines);
        benchmark::DoNotOptimize(c.state.append(f));
        benchmark::DoNotOptimize(c.state.candidate(Speaker::them, f.receivedAt, 0, false, false));
    }
    run.counters["fragments"] = double(c.state.fragments().size());
}

void BM_AppendAndCandidate_English(benchmark::State& run) { appendAndCandidate(run, englishLines); }
void BM_AppendAndCandidate_Chinese(benchmark::State& run) { appendAndCandidate(run, chineseLines); }

// A provider revising its newest utterance: found at once by id, replaced in place.
void BM_ReviseAndCandidate(benchmark::State& run)
{
    Conversation c = fullConversation(englishLines);
    TranscriptFragment f = nextFragment(c, englishLines);
    f.speaker = Speaker::them;
    c.state.append(f);
    int growth = 0;
    for (auto _ : run) {
        f.text = englishLines[growth % englishLines.size()] + QString::number(growth);
        f.endMS += 10;
        ++growth;
        benchmark::DoNotOptimize(c.state.append(f));
        benchmark::DoNotOptimize(c.state.candidate(Speaker::them, f.receivedAt, 0, false, false));
    }
}

// The path through the question-detection model for a partial text: the coordinator
// probes a copy with a provisional fragment, asks for the candidate and its JSON context.
void BM_ProvisionalProbeWithDetectionContext(benchmark::State& run)
{
    Conversation c = fullConversation(englishLines);
    const TranscriptFragment partial{QStringLiteral("partial"), Speaker::them, englishLines[3], c.clockMS,
                                     c.clockMS + 800, t0.addMSecs(c.clockMS)};
    for (auto _ : run) {
        ConversationState probe = c.state;
        probe.append(partial);
        benchmark::DoNotOptimize(probe.candidate(Speaker::them, partial.receivedAt, 0, true, true));
        benchmark::DoNotOptimize(probe.ruviContext(Speaker::them, partial.receivedAt, true));
    }
}

// The share of the probe above that is only the copy: appending to a copy detaches the
// fragment list, and the copy is destroyed again.
void BM_ProvisionalCopyOnly(benchmark::State& run)
{
    Conversation c = fullConversation(englishLines);
    const TranscriptFragment partial{QStringLiteral("partial"), Speaker::them, englishLines[3], c.clockMS,
                                     c.clockMS + 800, t0.addMSecs(c.clockMS)};
    for (auto _ : run) {
        ConversationState probe = c.state;
        benchmark::DoNotOptimize(probe.append(partial));
    }
}

void BM_DetectionContext(benchmark::State& run)
{
    Conversation c = fullConversation(englishLines);
    const QDateTime now = t0.addMSecs(c.clockMS);
    for (auto _ : run)
        benchmark::DoNotOptimize(c.state.ruviContext(Speaker::them, now, false));
}

void BM_AnswerContext(benchmark::State& run)
{
    Conversation c = fullConversation(englishLines);
    for (auto _ : run)
        benchmark::DoNotOptimize(c.state.context(7000));
}

void BM_QueueEnqueueAndTake(benchmark::State& run)
{
    QuestionCoordinator queue;
    qint64 ms = 0;
    int n = 0;
    for (auto _ : run) {
        const QDateTime now = t0.addMSecs(ms);
        queue.enqueue(englishLines[n % englishLines.size()] + QString::number(n), QStringLiteral("context"),
                      Speaker::them, std::nullopt, std::nullopt, fragmentID(n), ContinuousQuestionPolicy::smart, now);
        benchmark::DoNotOptimize(queue.take(now));
        ms += 700;
        ++n;
    }
}

// Casing of one all-capital utterance of the local streaming model with ten user terms.
void BM_TranscriptCasing(benchmark::State& run)
{
    const QString text = QStringLiteral("I THINK THE KUBERNETES CLUSTER ON MACOS TALKS TO POSTGRESQL OVER HTTPS. "
                                        "WHY DID THE API GATEWAY DROP THE JSON PAYLOAD");
    const QStringList terms{QStringLiteral("Kubernetes"), QStringLiteral("PostgreSQL"), QStringLiteral("Kafka"),
                            QStringLiteral("Redis"),      QStringLiteral("gRPC"),       QStringLiteral("kubectl"),
                            QStringLiteral("Terraform"),  QStringLiteral("React"),      QStringLiteral("WebSocket"),
                            QStringLiteral("OAuth")};
    for (auto _ : run)
        benchmark::DoNotOptimize(TranscriptCasing::format(text, terms));
}

} // namespace

BENCHMARK(BM_AppendAndCandidate_English)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendAndCandidate_Chinese)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReviseAndCandidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProvisionalProbeWithDetectionContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProvisionalCopyOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectionContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueEnqueueAndTake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranscriptCasing)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

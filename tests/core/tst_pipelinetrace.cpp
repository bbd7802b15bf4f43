/*
 * Tests for PipelineTrace, which keeps an id and an origin time in seconds and records one time
 * per stage. It reports each stage's milliseconds since the origin, truncated toward zero, and
 * formats a log line with the id, the stage's raw name, the elapsed time and the mark time.
 */
#include "core/PipelineTrace.h"

#include <QTest>

using namespace cw;
using Stage = PipelineTrace::Stage;

class PipelineTraceTest : public QObject {
    Q_OBJECT
private:
    // A fixed id keeps the log lines exact; it prints in upper case without braces.
    const QUuid id = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));

private Q_SLOTS:
    void unmarkedStageReportsMinusOneAndTheOrigin()
    {
        // The origin 50000.25 s prints as uptime_ms=50000250. An unmarked stage prints
        // elapsed_ms=-1 in the log line, while milliseconds() returns no value.
        const PipelineTrace trace(id, 50000.25);
        QCOMPARE(trace.logLine(Stage::firstToken),
                 QStringLiteral("pipeline trace=00112233-4455-6677-8899-AABBCCDDEEFF stage=first_token "
                                "elapsed_ms=-1 uptime_ms=50000250"));
        QVERIFY(!trace.milliseconds(Stage::asrStable));
    }

    void marksTruncateTowardZero()
    {
        // 101.2345 − 100.0 = 1.2345 s, which gives 1234 ms. The log's uptime_ms is the mark time,
        // 101234.5 truncated to 101234.
        PipelineTrace trace(id, 100.0);
        trace.mark(Stage::firstToken, 101.2345);
        QCOMPARE(trace.milliseconds(Stage::firstToken), std::optional<qint64>(1234));
        QCOMPARE(trace.logLine(Stage::firstToken),
                 QStringLiteral("pipeline trace=00112233-4455-6677-8899-AABBCCDDEEFF stage=first_token "
                                "elapsed_ms=1234 uptime_ms=101234"));
        trace.mark(Stage::cancelled, 100.0 - 0.0625); // -62.5 ms truncates to -62, not -63
        QCOMPARE(trace.milliseconds(Stage::cancelled), std::optional<qint64>(-62));
        trace.mark(Stage::firstToken, 102.0);
        QCOMPARE(trace.milliseconds(Stage::firstToken), std::optional<qint64>(2000)); // the second mark wins
        // Two entries remain, firstToken and cancelled, because marking a stage again replaces its
        // time.
        QCOMPARE(trace.times().size(), std::size_t(2));
    }

    void equalityCoversMarks()
    {
        PipelineTrace a(id, 10.0);
        PipelineTrace b = a;
        QCOMPARE(a, b);
        b.mark(Stage::kibStart, 11.0);
        QVERIFY(!(a == b));
        // Two default-constructed traces compare unequal.
        QVERIFY(PipelineTrace() != PipelineTrace());
    }

    // allCases lists the stages in this order with snake_case raw names. fromRawValue accepts only
    // a raw name, not the enumerator's spelling.
    void stageRawValues()
    {
        QStringList raws;
        for (Stage stage : allCases<Stage>())
            raws << rawValue(stage);
        QCOMPARE(raws, (QStringList{"asr_stable", "question_end", "kib_start", "kib_end", "analysis_dispatched",
                                    "embedding_start", "embedding_complete", "rag_complete", "model_request",
                                    "first_service_event", "reasoning_started", "first_token", "answer_complete",
                                    "cancelled", "failed"}));
        QCOMPARE(fromRawValue<Stage>(u"kib_end"), std::optional(Stage::kibEnd));
        QVERIFY(!fromRawValue<Stage>(u"kibEnd"));
    }
};

QTEST_GUILESS_MAIN(PipelineTraceTest)
#include "tst_pipelinetrace.moc"

/*
 * Tests LocalModelHealth: which advice text each Stage gets in English and Chinese, parsing a
 * Stage from its raw string, and the plain-text diagnostic report built from the stage, check
 * time, checksum result, runtime code and system facts. The report is first compared line for line
 * using injected facts, then built from live facts and checked only for its shape.
 */
#include "core/LocalModelHealth.h"

#include <QTest>

using namespace cw;

// The health report is what a user copies for support: its shape must not drift and it
// must never carry more than the thirteen promised lines.
class LocalModelHealthTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void adviceFollowsTheStage()
    {
        // The fields are set in order: stage, check time (left empty here), checksum status and
        // runtime code, as the diagnostic expectation below confirms.
        LocalModelHealth health{LocalModelHealth::Stage::ready, {}, "passed", "ok"};
        QVERIFY(health.ready());
        // advice(true) selects the English text and advice(false) the Chinese text.
        QCOMPARE(health.advice(true),
                 QStringLiteral("Self-check passed. If a document still shows an old error, open Knowledge and click Re-index."));
        QCOMPARE(health.advice(false),
                 QStringLiteral("自检通过，可以离线使用。如果文档仍显示以前的错误，请到知识库点击“重建索引”。"));
        health.stage = LocalModelHealth::Stage::load;
        QVERIFY(!health.ready());
        // The load, inference and interrupted stages all share one advice text; memory has its
        // own.
        const QString inferenceFailed = health.advice(true);
        QVERIFY(inferenceFailed.startsWith("Files passed verification, but local inference failed."));
        health.stage = LocalModelHealth::Stage::inference;
        QCOMPARE(health.advice(true), inferenceFailed);
        health.stage = LocalModelHealth::Stage::interrupted;
        QCOMPARE(health.advice(true), inferenceFailed);
        health.stage = LocalModelHealth::Stage::memory;
        QVERIFY(health.advice(true).startsWith("Not enough inference memory."));
        QVERIFY(health.advice(false).startsWith(QStringLiteral("推理内存分配失败。")));
        QCOMPARE(fromRawValue<LocalModelHealth::Stage>(QStringLiteral("interrupted")),
                 std::optional(LocalModelHealth::Stage::interrupted));
        // fromRawValue is case sensitive, so the capitalised "Ready" parses to nothing.
        QVERIFY(!fromRawValue<LocalModelHealth::Stage>(QStringLiteral("Ready")));
    }

    void diagnosticHasThirteenLines()
    {
        // The check time is given in UTC, so checked_at ends in Z whatever the machine's time
        // zone.
        const LocalModelHealth health{LocalModelHealth::Stage::memory,
                                      QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5), Qt::UTC), "passed",
                                      "embedding_context"};
        LocalModelHealth::SystemFacts facts;
        facts.system = "Debian GNU/Linux 12 (bookworm)";
        facts.hardware = "Box";
        facts.processor = "CPU";
        facts.processArchitecture = "x86_64";
        facts.physicalMemoryBytes = 17179869184ull;
        const QString report = health.diagnostic(LocalModelKind::embedding, facts);
        const QStringList expected{
            "Cuewright local model diagnostics v1",
            "app: unknown (unknown)",
            "system: Debian GNU/Linux 12 (bookworm)",
            "hardware: Box",
            "processor: CPU",
            "process_arch: x86_64",
            "physical_memory_bytes: 17179869184",
            "model: embedding",
            "checked_at: 2026-03-01T09:30:05Z",
            "stage: memory",
            "checksum: passed",
            "runtime_code: embedding_context",
            "No document contents, credentials, usernames or file paths included.",
        };
        // The report is joined with single newlines and has no trailing newline, so any extra line
        // or changed label fails the comparison.
        QCOMPARE(report, expected.join('\n'));

        // Without facts, diagnostic gathers live ones. Only the line count, the position of the
        // architecture line, a non-empty system value and the absence of the home path are
        // checked, because the rest varies by machine.
        const QStringList live = health.diagnostic(LocalModelKind::streamingSpeech).split('\n');
        QCOMPARE(live.size(), 13);
        QVERIFY(!live[1].contains("unknown"));
        QCOMPARE(live[5], QStringLiteral("process_arch: x86_64"));
        QVERIFY(!live[2].trimmed().endsWith(':'));
        QVERIFY(!live.join('\n').contains(qEnvironmentVariable("HOME")));
    }
};

QTEST_GUILESS_MAIN(LocalModelHealthTest)
#include "tst_localmodelhealth.moc"

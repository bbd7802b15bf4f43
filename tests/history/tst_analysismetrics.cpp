/*
 * Tests how AnalysisMetricsRules and MetricDisplayFormat present reference metrics: how latency
 * and speed text is formatted, which tier a value or range falls in, the titles and explanations
 * for each reference kind and language, and tier titles and icons. Each case installs a one-row
 * AnalysisConfigurations::ScopedTable and builds settings that select that row, so the rules look
 * up exactly the row under test; an empty table exercises the no-data path.
 */
#include "support/AnalysisFixtures.h"

#include "core/AnalysisConfigurations.h"
#include "history/AnalysisMetricsRules.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Settings whose answer choice is the given row: the separate OpenAI service at standard processing.
AppSettings settingsFor(const AnalysisConfiguration& row, AppLanguage language = AppLanguage::english)
{
    // Service, model and processing are copied from the row so the rules find it; effort is fixed
    // at "low" to match the AnalysisThinking::low passed to referenceRow.
    AppSettings settings;
    settings.language = language;
    settings.reasoningService = row.service;
    settings.reasoningModel = row.model;
    settings.reasoningEffort = QStringLiteral("low");
    settings.openAIProcessing = row.processing;
    return settings;
}

} // namespace

class AnalysisMetricsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("latency");
        QTest::addColumn<QString>("shown");
        // Latency keeps one decimal and rounds half up (1.25 becomes 1.3); speed drops its
        // fraction (87.9 becomes 87). In a range, each side around the en dash is formatted on its
        // own.
        QTest::newRow("latency rounds half up") << "1.25" << true << "1.3";
        QTest::newRow("latency range") << "0.8\u20131.25" << true << "0.8\u20131.3";
        QTest::newRow("speed rounds down") << "87.9" << false << "87";
        QTest::newRow("speed range") << "80\u2013120.6" << false << "80\u2013120";
        // Spaces around the numbers and the dash are trimmed, and whole latencies gain ".0".
        QTest::newRow("spaces trimmed") << " 2 \u2013 3 " << true << "2.0\u20133.0";
        // Text that does not parse completely as numbers is shown unchanged.
        QTest::newRow("not a number") << "about 3" << true << "about 3";
        QTest::newRow("part not a number") << "1\u2013fast" << false << "1\u2013fast";
    }
    void formats()
    {
        QFETCH(QString, text);
        QFETCH(bool, latency);
        QFETCH(QString, shown);
        QCOMPARE(*MetricDisplayFormat::value(text, latency), shown);
        // No text gives no value.
        QVERIFY(!MetricDisplayFormat::value(std::nullopt, latency));
    }

    void tiers_data()
    {
        QTest::addColumn<QString>("ttft");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<int>("latencyTier"); // -1: none
        QTest::addColumn<int>("speedTier");
        QTest::addColumn<bool>("crossing");
        QTest::addColumn<bool>("realTime");
        using T = AnalysisMetricTier;
        // A range inside one tier takes that tier. A range spanning tiers becomes uncertain and
        // its explanation says so. Text that does not parse and a speed of 0 give no tier at all.
        QTest::newRow("fast range") << "0.6\u20131.2" << "120" << int(T::fast) << int(T::fast) << false << false;
        QTest::newRow("crossing") << "1.2\u20132.0" << "80\u2013120" << int(T::uncertain) << int(T::uncertain) << true << false;
        QTest::newRow("slow and not real-time") << "12\u201320" << "30" << int(T::slow) << int(T::slow) << false << true;
        QTest::newRow("steady") << "3.5" << "50" << int(T::steady) << int(T::steady) << false << false;
        QTest::newRow("no speed") << "abc" << "0" << -1 << -1 << false << false;
    }
    void tiers()
    {
        QFETCH(QString, ttft);
        QFETCH(QString, speed);
        QFETCH(int, latencyTier);
        QFETCH(int, speedTier);
        QFETCH(bool, crossing);
        QFETCH(bool, realTime);
        AnalysisConfiguration row = referenceRow(1, ReasoningService::separateOpenAI, QStringLiteral("gpt-6-sol"),
                                                 AnalysisThinking::low);
        row.ttft = ttft;
        row.speed = speed;
        // The table lasts to the end of this scope, so the rules built below look up this row
        // only.
        AnalysisConfigurations::ScopedTable table({row});
        const AnalysisMetricsRules rules(settingsFor(row));
        QVERIFY(rules.row());
        QCOMPARE(rules.latencyTier() ? int(*rules.latencyTier()) : -1, latencyTier);
        QCOMPARE(rules.speedTier() ? int(*rules.speedTier()) : -1, speedTier);
        QCOMPARE(rules.latencyExplanation().contains(QStringLiteral("crosses speed tiers")), crossing);
        QCOMPARE(rules.latencyExplanation().contains(QStringLiteral("real-time")), realTime);
        // The real-time remark belongs to the latency explanation, never to speed.
        QVERIFY(!rules.speedExplanation().contains(QStringLiteral("real-time")));
    }

    void estimateAndReference()
    {
        AnalysisConfiguration row = referenceRow(1, ReasoningService::separateOpenAI, QStringLiteral("gpt-6-sol"),
                                                 AnalysisThinking::low);
        row.kind = AnalysisReferenceKind::estimate;
        {
            AnalysisConfigurations::ScopedTable table({row});
            const AnalysisMetricsRules rules(settingsFor(row));
            QCOMPARE(rules.latencyTitle(), QStringLiteral("Reference TTFT · estimate"));
            QCOMPARE(rules.speedTitle(), QStringLiteral("Generation speed · estimate"));
            QVERIFY(rules.latencyExplanation().contains(QStringLiteral("Estimated range, not measured.")));
            QCOMPARE(rules.reference(), AnalysisMetricsRules::Reference::link);
            QCOMPARE(rules.referenceText(), QStringLiteral("vendor page"));
            // The date comes after a middle-dot separator.
            QCOMPARE(rules.referenceDate(), QStringLiteral("· 2026-10-01"));
        }
        row.kind = AnalysisReferenceKind::community;
        {
            AnalysisConfigurations::ScopedTable table({row});
            const AnalysisMetricsRules rules(settingsFor(row, AppLanguage::simplifiedChinese));
            QCOMPARE(rules.referenceText(), QStringLiteral("参考数据来自社区"));
            QCOMPARE(rules.latencyTitle(), QStringLiteral("参考首 Token 延迟"));
        }
        {
            // An empty table: no row matches, so there is no value, and the texts report the
            // missing data.
            AnalysisConfigurations::ScopedTable table({});
            const AnalysisMetricsRules rules(settingsFor(row));
            QVERIFY(!rules.latencyValue());
            QCOMPARE(rules.referenceText(), QStringLiteral("No reference data"));
            QVERIFY(rules.details().contains(QStringLiteral("No reliable data for this model, effort and endpoint.")));
        }
    }

    void tierTitles()
    {
        AnalysisConfiguration row = referenceRow(1, ReasoningService::separateOpenAI, QStringLiteral("gpt-6-sol"),
                                                 AnalysisThinking::low);
        // Tier titles follow the settings' language. tierGlyph is static and returns a resource
        // path for fast but a symbol name for slow.
        const AnalysisMetricsRules english(settingsFor(row));
        QCOMPARE(english.tierTitle(AnalysisMetricTier::steady), QStringLiteral("Moderate speed"));
        QCOMPARE(english.tierTitle(std::nullopt), QStringLiteral("Uncertain"));
        const AnalysisMetricsRules traditional(settingsFor(row, AppLanguage::traditionalChinese));
        QCOMPARE(traditional.tierTitle(AnalysisMetricTier::moderatePrice), QStringLiteral("價格適中"));
        QCOMPARE(AnalysisMetricsRules::tierGlyph(AnalysisMetricTier::fast), QStringLiteral(":/MetricIcons/rocket-launch-fill.svg"));
        QCOMPARE(AnalysisMetricsRules::tierGlyph(AnalysisMetricTier::slow), QStringLiteral("tortoise.fill"));
    }
};

QTEST_GUILESS_MAIN(AnalysisMetricsTest)
#include "tst_analysismetrics.moc"

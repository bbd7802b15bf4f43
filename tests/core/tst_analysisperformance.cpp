/*
 * Tests how single figures are sorted into tiers: first-token latency, generation speed and output
 * price. Each threshold is probed at and just past its boundary, and negative, non-finite and
 * absent inputs give no tier. Also tests parsing of text ranges and how a whole range is
 * classified. Then tests how AnalysisPerformance turns the current configuration table into
 * samples and picks the sample that matches the settings. Table-dependent tests install rows with
 * ScopedTable, so samples come only from those rows.
 */
#include "core/AnalysisConfigurations.h"
#include "core/AnalysisMetricTier.h"
#include "core/AnalysisPerformance.h"
#include "core/AppSettings.h"

#include "support/AnalysisFixtures.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace cw;
using T = AnalysisThinking;
using P = AnalysisProcessing;
using S = ReasoningService;
using Tier = AnalysisMetricTier;
using test::referenceRow;

using OptionalNumber = std::optional<double>;
using OptionalTier = std::optional<Tier>;
// Registers the optional types with Qt's meta-type system so they can be QTest data columns and be
// read with QFETCH.
Q_DECLARE_METATYPE(OptionalNumber)
Q_DECLARE_METATYPE(OptionalTier)

namespace {

// Non-finite inputs used to check that infinity and NaN get no tier.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

class AnalysisPerformanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Latency limits are inclusive: up to 1.5 s is fast, up to 3.5 s steady, beyond that slow.
    // Zero counts as fast, while negative, infinite, NaN and absent values give no tier.
    void latency_data()
    {
        QTest::addColumn<OptionalNumber>("seconds");
        QTest::addColumn<OptionalTier>("tier");
        QTest::newRow("1.5") << OptionalNumber(1.5) << OptionalTier(Tier::fast);
        QTest::newRow("just above 1.5") << OptionalNumber(1.5000001) << OptionalTier(Tier::steady);
        QTest::newRow("3.5") << OptionalNumber(3.5) << OptionalTier(Tier::steady);
        QTest::newRow("just above 3.5") << OptionalNumber(3.5000001) << OptionalTier(Tier::slow);
        QTest::newRow("zero") << OptionalNumber(0.0) << OptionalTier(Tier::fast);
        QTest::newRow("negative") << OptionalNumber(-0.1) << OptionalTier();
        QTest::newRow("infinite") << OptionalNumber(kInfinity) << OptionalTier();
        QTest::newRow("nan") << OptionalNumber(kNaN) << OptionalTier();
        QTest::newRow("absent") << OptionalNumber() << OptionalTier();
    }

    void latency()
    {
        QFETCH(OptionalNumber, seconds);
        QFETCH(OptionalTier, tier);
        QCOMPARE(AnalysisMetric::latency(seconds), tier);
    }

    // Speed works the other way round: 100 or more is fast, 50 or more steady, and any positive
    // value below that slow. Zero gives no tier, unlike latency where zero is fast.
    void generation_data()
    {
        QTest::addColumn<OptionalNumber>("speed");
        QTest::addColumn<OptionalTier>("tier");
        QTest::newRow("100") << OptionalNumber(100.0) << OptionalTier(Tier::fast);
        QTest::newRow("99.9") << OptionalNumber(99.9) << OptionalTier(Tier::steady);
        QTest::newRow("50") << OptionalNumber(50.0) << OptionalTier(Tier::steady);
        QTest::newRow("49.9") << OptionalNumber(49.9) << OptionalTier(Tier::slow);
        QTest::newRow("tiny") << OptionalNumber(0.001) << OptionalTier(Tier::slow);
        QTest::newRow("zero") << OptionalNumber(0.0) << OptionalTier();
        QTest::newRow("negative") << OptionalNumber(-5.0) << OptionalTier();
        QTest::newRow("infinite") << OptionalNumber(kInfinity) << OptionalTier();
        QTest::newRow("absent") << OptionalNumber() << OptionalTier();
    }

    void generation()
    {
        QFETCH(OptionalNumber, speed);
        QFETCH(OptionalTier, tier);
        QCOMPARE(AnalysisMetric::generation(speed), tier);
    }

    // Limits depend on the currency and are inclusive. In dollars, 0 to 1.5 is inexpensive, up to
    // 7.5 moderate and above that expensive. In yuan, 10 is still inexpensive, 50 moderate and
    // 50.01 expensive. The same 10 read as dollars is above 7.5 and so expensive. Negative and NaN
    // amounts give no tier.
    void price_data()
    {
        QTest::addColumn<OptionalNumber>("output");
        QTest::addColumn<AnalysisCurrency>("currency");
        QTest::addColumn<OptionalTier>("tier");
        const auto usd = AnalysisCurrency::usd;
        const auto cny = AnalysisCurrency::cny;
        QTest::newRow("usd 0") << OptionalNumber(0.0) << usd << OptionalTier(Tier::inexpensive);
        QTest::newRow("usd 1.5") << OptionalNumber(1.5) << usd << OptionalTier(Tier::inexpensive);
        QTest::newRow("usd 7.5") << OptionalNumber(7.5) << usd << OptionalTier(Tier::moderatePrice);
        QTest::newRow("usd 7.51") << OptionalNumber(7.51) << usd << OptionalTier(Tier::expensive);
        QTest::newRow("cny 10") << OptionalNumber(10.0) << cny << OptionalTier(Tier::inexpensive);
        QTest::newRow("cny 10 is moderate in usd") << OptionalNumber(10.0) << usd << OptionalTier(Tier::expensive);
        QTest::newRow("cny 50") << OptionalNumber(50.0) << cny << OptionalTier(Tier::moderatePrice);
        QTest::newRow("cny 50.01") << OptionalNumber(50.01) << cny << OptionalTier(Tier::expensive);
        QTest::newRow("usd -1") << OptionalNumber(-1.0) << usd << OptionalTier();
        QTest::newRow("cny -1") << OptionalNumber(-1.0) << cny << OptionalTier();
        QTest::newRow("nan") << OptionalNumber(kNaN) << cny << OptionalTier();
        QTest::newRow("absent") << OptionalNumber() << usd << OptionalTier();
    }

    void price()
    {
        QFETCH(OptionalNumber, output);
        QFETCH(AnalysisCurrency, currency);
        QFETCH(OptionalTier, tier);
        QCOMPARE(AnalysisMetric::price(output, currency), tier);
    }

    // bounds accepts one number, or two numbers joined by an en dash with no blanks. Both must be
    // finite and non-negative, with the lower not above the upper. A single number gives equal
    // bounds. Leading-point, trailing-point and exponent forms parse. Hyphens, blanks, units, hex,
    // words (including inf and nan) and 1e400, which does not fit a double, do not.
    void bounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::newRow("range") << QStringLiteral("0.8\u20131.2") << true << 0.8 << 1.2;
        QTest::newRow("single") << QStringLiteral("2") << true << 2.0 << 2.0;
        QTest::newRow("zero range") << QStringLiteral("0\u20130") << true << 0.0 << 0.0;
        QTest::newRow("leading point") << QStringLiteral(".5\u20131.") << true << 0.5 << 1.0;
        QTest::newRow("exponent") << QStringLiteral("1e1") << true << 10.0 << 10.0;
        QTest::newRow("reversed") << QStringLiteral("1.2\u20130.8") << false << 0.0 << 0.0;
        QTest::newRow("blanks round dash") << QStringLiteral("0.8 \u2013 1.2") << false << 0.0 << 0.0;
        QTest::newRow("leading blank") << QStringLiteral(" 2") << false << 0.0 << 0.0;
        QTest::newRow("three parts") << QStringLiteral("1\u20132\u20133") << false << 0.0 << 0.0;
        QTest::newRow("negative lower") << QStringLiteral("-1\u20132") << false << 0.0 << 0.0;
        QTest::newRow("negative single") << QStringLiteral("-0.5") << false << 0.0 << 0.0;
        QTest::newRow("hyphen") << QStringLiteral("0.8-1.2") << false << 0.0 << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0 << 0.0;
        QTest::newRow("missing end") << QStringLiteral("1\u2013") << false << 0.0 << 0.0;
        QTest::newRow("word") << QStringLiteral("fast") << false << 0.0 << 0.0;
        QTest::newRow("infinity word") << QStringLiteral("inf") << false << 0.0 << 0.0;
        QTest::newRow("nan word") << QStringLiteral("nan") << false << 0.0 << 0.0;
        QTest::newRow("unit") << QStringLiteral("2s") << false << 0.0 << 0.0;
        QTest::newRow("overflow") << QStringLiteral("1e400") << false << 0.0 << 0.0;
        QTest::newRow("hex") << QStringLiteral("0x10") << false << 0.0 << 0.0;
    }

    void bounds()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, lower);
        QFETCH(double, upper);
        // The expected bounds are only checked when parsing succeeded; failing cases carry zeros
        // that are never read.
        const auto range = AnalysisMetric::bounds(text);
        QCOMPARE(range.has_value(), valid);
        if (range) {
            QCOMPARE(range->first, lower);
            QCOMPARE(range->second, upper);
        }
    }

    // range classifies both bounds with the given classifier. The same tier at both ends gives
    // that tier and different tiers give uncertain. Unparsable text, or a bound with no tier,
    // gives no tier. For example, 2.0 and 3.0 are both steady, while 1.0 (fast) and 4.0 (slow)
    // give uncertain.
    void ranges()
    {
        // Classifier is initialised from the classification functions themselves, so range can
        // apply either one to each bound.
        const AnalysisMetric::Classifier latency = AnalysisMetric::latency;
        const AnalysisMetric::Classifier speed = AnalysisMetric::generation;
        QCOMPARE(AnalysisMetric::range(QStringLiteral("2.0\u20133.0"), latency), OptionalTier(Tier::steady));
        // 1.2 s is a fast first token, 3.0 s a steady one.
        QCOMPARE(AnalysisMetric::range(QStringLiteral("1.2\u20133.0"), latency), OptionalTier(Tier::uncertain));
        QCOMPARE(AnalysisMetric::range(QStringLiteral("1.0\u20134.0"), latency), OptionalTier(Tier::uncertain));
        QCOMPARE(AnalysisMetric::range(QStringLiteral("0.4"), latency), OptionalTier(Tier::fast));
        QCOMPARE(AnalysisMetric::range(QStringLiteral("word"), latency), OptionalTier());
        // 80 is slow and 120 fast, so the speed range is uncertain.
        QCOMPARE(AnalysisMetric::range(QStringLiteral("80\u2013120"), speed), OptionalTier(Tier::uncertain));
        // Zero is a valid bound but no speed: the range has no tier rather than `uncertain`.
        QCOMPARE(AnalysisMetric::range(QStringLiteral("0\u2013120"), speed), OptionalTier());
    }

    // Six rows produce four samples: the estimate-kind row and the row with no tokensPerSecond are
    // left out. The rest keep table order. Thinking maps to effort text, with enabled as enabled
    // and disabled as none. productReference is set for the community-kind row but not the
    // default-kind one. Method, URL and capture date are copied from the row's basis, sourceURL
    // and date, and route is the service as text.
    void samplesFromTheTable()
    {
        auto estimate = referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low);
        estimate.kind = AnalysisReferenceKind::estimate;
        auto unmeasured = referenceRow(2, S::separateOpenAI, "gpt-6-sol", T::high);
        unmeasured.tokensPerSecond.reset();
        auto kimiOn = referenceRow(3, S::kimi, "kimi-k2.6", T::enabled);
        kimiOn.kind = AnalysisReferenceKind::community;
        auto kimiOff = referenceRow(4, S::kimi, "kimi-k2.6", T::disabled);
        kimiOff.firstTokenSeconds = 0.7;
        auto deepSeekOff = referenceRow(5, S::deepSeek, "deepseek-flash", T::disabled);
        deepSeekOff.firstTokenSeconds = 1.1;
        auto deepSeekLow = referenceRow(6, S::deepSeek, "deepseek-flash", T::low);
        AnalysisConfigurations::ScopedTable table({estimate, unmeasured, kimiOn, kimiOff, deepSeekOff, deepSeekLow});

        const auto samples = AnalysisPerformance::samples();
        QCOMPARE(samples.size(), 4);
        const AnalysisPerformanceSample& on = samples[0];
        QCOMPARE(on.model, QStringLiteral("kimi-k2.6"));
        QCOMPARE(on.effort, QStringLiteral("enabled"));
        QCOMPARE(on.firstAnswerSeconds, OptionalNumber(80.95));
        QCOMPARE(on.route, QStringLiteral("kimi"));
        QVERIFY(on.productReference);
        QCOMPARE(on.method, kimiOn.basis);
        QCOMPARE(on.url, kimiOn.sourceURL);
        QCOMPARE(on.capturedAt, kimiOn.date);
        QCOMPARE(samples[1].effort, QStringLiteral("none"));
        QCOMPARE(samples[1].firstAnswerSeconds, OptionalNumber(0.7));
        QVERIFY(!samples[1].productReference);
        QCOMPARE(samples[2].firstAnswerSeconds, OptionalNumber(1.1));
        // The last row keeps its tokensPerSecond but has no first-answer time.
        QCOMPARE(samples[3].firstAnswerSeconds, OptionalNumber());
        QCOMPARE(samples[3].tokensPerSecond, 90.0);
    }

    // samples are rebuilt from whichever table is current, so the count follows the scoped table
    // and returns to the table's size once the scope ends.
    void samplesFollowTheTableInUse()
    {
        QCOMPARE(AnalysisPerformance::samples().size(), AnalysisConfigurations::all().size());
        {
            AnalysisConfigurations::ScopedTable table({referenceRow(1, S::glm, "glm-5.3-flash", T::low)});
            QCOMPARE(AnalysisPerformance::samples().size(), 1);
        }
        QCOMPARE(AnalysisPerformance::samples().size(), AnalysisConfigurations::all().size());
    }

    // With default settings the selected effort is low and the sample comes from the first row for
    // this model. That row's service differs from the settings' service, which shows route is not
    // part of the match.
    void selection()
    {
        auto solLow = referenceRow(1, S::glm, "gpt-6-sol", T::low); // route is not compared
        auto solFast = referenceRow(2, S::separateOpenAI, "gpt-6-sol", T::low, P::fast);
        auto kimiOff = referenceRow(3, S::kimi, "kimi-k2.6", T::disabled);
        AnalysisConfigurations::ScopedTable table({solLow, solFast, kimiOff});

        AppSettings s;
        auto selected = AnalysisPerformance::selection(s);
        QCOMPARE(selected.effort, QStringLiteral("low"));
        QVERIFY(selected.matchesConfiguration);
        QCOMPARE(selected.matchingSample()->model, QStringLiteral("gpt-6-sol"));
        QCOMPARE(selected.sample->route, QStringLiteral("glm"));

        s.reasoningModel = "GPT-6-Sol"; // the catalogue's id is what samples are matched on
        QVERIFY(AnalysisPerformance::selection(s).matchesConfiguration);

        // Once fast processing is in effect, no sample is selected and the configuration no longer
        // matches, even though a row with fast processing exists.
        s.reasoningModel = "gpt-6-sol";
        s.openAIProcessing = P::fast; // offered by the table, so in effect
        selected = AnalysisPerformance::selection(s);
        QCOMPARE(selected.sample, std::nullopt);
        QVERIFY(!selected.matchesConfiguration);

        // Resetting to defaults and raising effort to high leaves no row at that effort, so
        // nothing matches.
        s = AppSettings();
        s.reasoningEffort = "high";
        selected = AnalysisPerformance::selection(s);
        QCOMPARE(selected.effort, QStringLiteral("high"));
        QVERIFY(!selected.matchesConfiguration);
        QCOMPARE(selected.matchingSample(), std::nullopt);

        // With the kimi service the effort becomes none and the disabled-thinking row matches on
        // the first base URL. The same settings on another host do not match.
        s.reasoningService = S::kimi;
        s.kimiConnection.baseURL = "https://api.moonshot.ai/v1";
        selected = AnalysisPerformance::selection(s);
        QCOMPARE(selected.effort, QStringLiteral("none"));
        QVERIFY(selected.matchesConfiguration);
        s.kimiConnection.baseURL = "https://kimi.example.com/v1";
        QVERIFY(!AnalysisPerformance::selection(s).matchesConfiguration);

        // The compatible service reports a model-default effort and selects no sample, even when
        // its model name equals a table id.
        s.reasoningService = S::compatible;
        s.compatibleModel = "gpt-6-sol";
        selected = AnalysisPerformance::selection(s);
        QCOMPARE(selected.effort, QStringLiteral("modelDefault"));
        QCOMPARE(selected.sample, std::nullopt);
    }
};

// Generates a main that runs the slots without a GUI application; the moc include supplies the
// meta-code for this class.
QTEST_GUILESS_MAIN(AnalysisPerformanceTest)
#include "tst_analysisperformance.moc"

/*
 * Checks the Kib sensitivity helpers and the detection-test helpers as plain functions, with no
 * widgets involved. The nearest-level tests feed thresholds, including out-of-range and non-finite
 * values, through kibsensitivity::nearest. A round-trip test ties each level's threshold and raw
 * integer back to the level itself. The remaining slots check localized titles, the byte limit and
 * state gates in detectiontest::canRun, and the formatting of a diagnostic result's timing lines,
 * reason and verdict.
 */
#include "core/ServiceGuide.h"
#include "settings/KibSensitivity.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace cw;

// Each private slot runs as one test. A slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name without the suffix.
class KibSensitivityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nearestLevel_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<KibSensitivity>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        // A higher threshold means a lower sensitivity: 0.99 maps to low and 0.0 maps to high.
        // Values outside [0, 1], such as -1 and 1.5, land on the end levels instead of being
        // rejected.
        QTest::newRow("0.8") << 0.8 << KibSensitivity::medium;
        QTest::newRow("0.99") << 0.99 << KibSensitivity::low;
        QTest::newRow("0.7") << 0.7 << KibSensitivity::higher;
        QTest::newRow("0.6") << 0.6 << KibSensitivity::higher;
        QTest::newRow("0.55") << 0.55 << KibSensitivity::high;
        QTest::newRow("0.9") << 0.9 << KibSensitivity::lower;
        QTest::newRow("0.0") << 0.0 << KibSensitivity::high;
        QTest::newRow("-1") << -1.0 << KibSensitivity::high;
        QTest::newRow("1.5") << 1.5 << KibSensitivity::low;
        // Halfway in real arithmetic: the double distances decide.
        QTest::newRow("halfway 0.925") << 0.925 << KibSensitivity::low;
        QTest::newRow("halfway 0.85") << 0.85 << KibSensitivity::medium;
        QTest::newRow("halfway 0.725") << 0.725 << KibSensitivity::higher;
        QTest::newRow("halfway 0.575") << 0.575 << KibSensitivity::high;
        // Non-finite input does not follow the clamping of -1 and 1.5. NaN and both infinities
        // fall back to medium, the middle level.
        QTest::newRow("NaN") << std::nan("") << KibSensitivity::medium;
        QTest::newRow("+inf") << inf << KibSensitivity::medium;
        QTest::newRow("-inf") << -inf << KibSensitivity::medium;
    }
    void nearestLevel()
    {
        QFETCH(double, value);
        QFETCH(KibSensitivity, expected);
        QCOMPARE(kibsensitivity::nearest(value), expected);
    }

    void levelsRoundTrip()
    {
        // Every level's own threshold must map back to that level, so no two levels can share a
        // threshold. The enum's integer value must also round-trip through fromRawValue.
        for (KibSensitivity level : kibsensitivity::all()) {
            QCOMPARE(kibsensitivity::nearest(kibsensitivity::threshold(level)), level);
            QCOMPARE(kibsensitivity::fromRawValue(int(level)), level);
        }
        // Medium's threshold is the recommended one, which the settings view uses as its reset
        // target.
        QCOMPARE(kibsensitivity::threshold(KibSensitivity::medium), kibsensitivity::recommendedThreshold);
        // Out-of-range raw values give nullopt, including both int extremes, so no cast can wrap
        // them into a valid level.
        for (int raw : {5, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
            QCOMPARE(kibsensitivity::fromRawValue(raw), std::nullopt);
    }

    void titles()
    {
        QCOMPARE(kibsensitivity::title(KibSensitivity::medium, AppLanguage::english), QStringLiteral("Medium"));
        QCOMPARE(kibsensitivity::title(KibSensitivity::medium, AppLanguage::simplifiedChinese), QStringLiteral("中"));
        // Traditional Chinese has no literal of its own here. The title must equal what
        // ServiceGuide::text derives from the English and simplified strings, and the next line
        // pins that result to 較低.
        QCOMPARE(kibsensitivity::title(KibSensitivity::lower, AppLanguage::traditionalChinese),
                 ServiceGuide::text(QStringLiteral("Lower"), QStringLiteral("较低"), AppLanguage::traditionalChinese));
        QCOMPARE(kibsensitivity::title(KibSensitivity::lower, AppLanguage::traditionalChinese), QStringLiteral("較低"));
    }

    void runNeedsTextWithinTheByteLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("enabled");
        // The limit counts UTF-8 bytes and is inclusive. 65,536 ASCII characters are 65,536 bytes
        // and pass, while one more character fails.
        const QString ascii(65536, QLatin1Char('a'));
        QTest::newRow("65,536 bytes") << ascii << false << false << true << true;
        QTest::newRow("65,537 bytes") << ascii + QLatin1Char('a') << false << false << true << false;
        // Each U+4E2D character is 3 bytes in UTF-8. So 21,845 × 3 = 65,535 passes and 21,846 × 3
        // = 65,538 fails, even though both strings are far shorter than 65,536 QChars.
        QTest::newRow("21,845 CJK (65,535 bytes)") << QString(21845, QChar(0x4E2D)) << false << false << true << true;
        QTest::newRow("21,846 CJK (65,538 bytes)") << QString(21846, QChar(0x4E2D)) << false << false << true << false;
        // Two leading spaces plus 65,536 characters make 65,538 bytes, so the size is measured
        // before any trimming.
        QTest::newRow("untrimmed spaces count") << QStringLiteral("  ") + ascii << false << false << true << false;
        // Text that is only whitespace is refused, so the content must be non-empty after
        // trimming.
        QTest::newRow("only whitespace") << QStringLiteral(" \n\t ") << false << false << true << false;
        // Each of locked, busy and not installed disables the run on its own, even with short
        // valid text.
        QTest::newRow("locked") << QStringLiteral("What?") << true << false << true << false;
        QTest::newRow("busy") << QStringLiteral("What?") << false << true << true << false;
        QTest::newRow("not installed") << QStringLiteral("What?") << false << false << false << false;
        QTest::newRow("ready") << QStringLiteral("What?") << false << false << true << true;
    }
    void runNeedsTextWithinTheByteLimit()
    {
        QFETCH(QString, text);
        QFETCH(bool, locked);
        QFETCH(bool, busy);
        QFETCH(bool, installed);
        QFETCH(bool, enabled);
        QCOMPARE(detectiontest::canRun(text, locked, busy, installed), enabled);
    }

    void resultLines()
    {
        // The first two checks show that a 5 ms preparation is hidden and 5.1 ms is shown. The
        // cut-off therefore lies at or above 5 and below 5.1.
        RuviDiagnosticResult result;
        result.predictionMS = 12.34;
        result.preparationMS = 5;
        QVERIFY(!detectiontest::showsPreparation(result));
        result.preparationMS = 5.1;
        QVERIFY(detectiontest::showsPreparation(result));
        // The prediction time is shown to one decimal, so 12.34 becomes 12.3. The preparation line
        // prints 5.1 as whole milliseconds, "5 ms".
        QCOMPARE(detectiontest::predictionLine(result, AppLanguage::english), QStringLiteral("Local decision 12.3 ms"));
        QCOMPARE(detectiontest::preparationLine(result, AppLanguage::english), QStringLiteral("Model preparation 5 ms"));
        QCOMPARE(detectiontest::reason(RuviTriggerDecision::threshold, AppLanguage::simplifiedChinese),
                 QStringLiteral("判断分数达到当前阈值。"));
        QCOMPARE(detectiontest::verdict(RuviTriggerDecision::belowThreshold, AppLanguage::english),
                 QStringLiteral("Keep waiting"));
    }
};

// QTEST_MAIN supplies main() and the application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(KibSensitivityTest)
#include "tst_kibsensitivity.moc"

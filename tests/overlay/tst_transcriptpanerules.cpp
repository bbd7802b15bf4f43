// The transcript pane's sizes, follow rule, labels and titles as tables.
#include "overlay/TranscriptPaneRules.h"

#include <QCoreApplication>
#include <QTest>

#include <limits>

using namespace cw;
using Language = TranscriptTranslationStore::Language;

// Each pane rule is checked as plain inputs against expected outputs, with no pane or view built.
class TranscriptPaneRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Per this table the text size is clamped to 11..28, the label is one point under the text but
    // never below 11, and the speaker width is 2.8 times the text size with 35 as its floor. For
    // example, 20 gives 20, 19 and 56, while 40 is clamped to 28, giving 27 and 78.4. NaN and
    // infinity both fall back to 12 rather than to either bound, so 12 × 2.8 = 33.6 rises to 35.
    void sizes_data()
    {
        QTest::addColumn<qreal>("setting");
        QTest::addColumn<qreal>("text");
        QTest::addColumn<qreal>("label");
        QTest::addColumn<qreal>("width");
        QTest::newRow("8") << 8.0 << 11.0 << 11.0 << 35.0;
        QTest::newRow("11") << 11.0 << 11.0 << 11.0 << 35.0;
        QTest::newRow("12") << 12.0 << 12.0 << 11.0 << 35.0;
        QTest::newRow("20") << 20.0 << 20.0 << 19.0 << 56.0;
        QTest::newRow("28") << 28.0 << 28.0 << 27.0 << 78.4;
        QTest::newRow("40") << 40.0 << 28.0 << 27.0 << 78.4;
        QTest::newRow("nan") << std::numeric_limits<qreal>::quiet_NaN() << 12.0 << 11.0 << 35.0;
        QTest::newRow("inf") << std::numeric_limits<qreal>::infinity() << 12.0 << 11.0 << 35.0;
    }

    // QCOMPARE on qreal values compares fuzzily, so a computed 28 × 2.8 matches the literal 78.4.
    void sizes()
    {
        QFETCH(qreal, setting);
        QFETCH(qreal, text);
        QFETCH(qreal, label);
        QFETCH(qreal, width);
        QCOMPARE(TranscriptPaneRules::textSize(setting), text);
        QCOMPARE(TranscriptPaneRules::labelSize(setting), label);
        QCOMPARE(TranscriptPaneRules::speakerWidth(setting), width);
    }

    // The first argument is the collapsed state: collapsed, the height is derived from the row
    // size, and expanded at size 40 it is 90.
    void viewport()
    {
        QCOMPARE(TranscriptPaneRules::viewportHeight(false, 40), 90.0);
        // Three rows and the two gaps between them: the top line is never cut.
        QCOMPARE(TranscriptPaneRules::viewportHeight(true, 15), 57.0);
        // At the largest size three lines outgrow the expanded pane.
        QVERIFY(TranscriptPaneRules::viewportHeight(true, 33) > TranscriptPaneRules::viewportHeight(false, 33));
    }

    // Collapsed, the pane follows the newest line whatever the switch says; expanded, the switch
    // alone decides.
    void follow_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("collapsed, switch off") << true << false << true;
        QTest::newRow("collapsed, switch on") << true << true << true;
        QTest::newRow("expanded, switch on") << false << true << true;
        QTest::newRow("expanded, switch off") << false << false << false;
    }

    void follow()
    {
        QFETCH(bool, collapsed);
        QFETCH(bool, follow);
        QFETCH(bool, scrolls);
        QCOMPARE(TranscriptPaneRules::followsLatest(collapsed, follow), scrolls);
    }

    // With the first flag set the title is the target language's own name, prefixed with an
    // ellipsis when the second flag is also set; with the first flag cleared it is a generic label
    // in the app's language, whatever the target language is.
    void titles()
    {
        QCOMPARE(TranscriptPaneRules::translationTitle(true, true, Language::japanese, AppLanguage::english),
                 QStringLiteral("… 日本語"));
        QCOMPARE(TranscriptPaneRules::translationTitle(true, false, Language::german, AppLanguage::simplifiedChinese),
                 QStringLiteral("Deutsch"));
        QCOMPARE(TranscriptPaneRules::translationTitle(false, true, Language::german, AppLanguage::english),
                 QStringLiteral("Translate"));
        QCOMPARE(TranscriptPaneRules::translationTitle(false, false, Language::german, AppLanguage::simplifiedChinese),
                 QStringLiteral("翻译"));
        QCOMPARE(TranscriptPaneRules::collapseTitle(true, AppLanguage::english), QStringLiteral("Expand transcript"));
        QCOMPARE(TranscriptPaneRules::collapseSymbol(false), QStringLiteral("chevron.up"));
        // In in-person mode the other side's partial text is attributed to the room, not to the
        // other party.
        QCOMPARE(TranscriptPaneRules::partialThemSpeaker(OperatingMode::inPerson), Speaker::room);
        QCOMPARE(TranscriptPaneRules::partialThemSpeaker(OperatingMode::remote), Speaker::them);
        QCOMPARE(TranscriptPaneRules::speakerLabel(Speaker::you, AppLanguage::simplifiedChinese), QStringLiteral("我"));
    }
};

QTEST_MAIN(TranscriptPaneRulesTest)
#include "tst_transcriptpanerules.moc"

/*
 * Tests SpeechPreviewState, which takes timed speech-recognition results one at a time.
 * Uncommitted parts are kept for a preview, and final results commit text up to a time point. Each
 * acceptsResults row feeds start, end, text and final flags through accept and collects any parts
 * accept returns. It then compares those parts, the preview text and committedThrough with the
 * expected values. Other slots check that parts are stored in arrival order but shown in time
 * order, that a state can start from a given committed point, and the language enum helpers.
 */
#include "core/AppleSpeechLanguage.h"
#include "core/L10n.h"
#include "core/SpeechPreviewState.h"

#include <QJsonValue>
#include <QTest>

#include <optional>
#include <vector>

using namespace cw;

namespace {

// One recognition result as the test feeds it: start and end in the same unit as Part's startMS
// and endMS, plus whether it is final.
struct Result {
    qint64 start;
    qint64 end;
    QString text;
    bool final;
};

using Results = std::vector<Result>;
using Parts = QList<SpeechPreviewState::Part>;

Result volatileResult(qint64 start, qint64 end, const QString& text) { return {start, end, text, false}; }
Result finalResult(qint64 start, qint64 end, const QString& text) { return {start, end, text, true}; }

} // namespace

// This lets a whole Results vector be a QTest data column.
Q_DECLARE_METATYPE(Results)

namespace QTest {
// QCOMPARE uses this to print a mismatching Part as start-end "text". qstrdup gives QTest a heap
// copy that QTest then frees.
template <>
inline char* toString(const SpeechPreviewState::Part& part)
{
    return qstrdup(QStringLiteral("%1-%2 \"%3\"").arg(part.startMS).arg(part.endMS).arg(part.text).toUtf8().constData());
}
} // namespace QTest

class SpeechPreviewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptsResults_data()
    {
        QTest::addColumn<Results>("results");
        QTest::addColumn<Parts>("committed");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<qint64>("committedThrough");

        // A fresh state reports committedThrough -1, so a zero-length final at 0 still commits and
        // moves the point to 0.
        QTest::newRow("zero-length final from a fresh state")
            << Results{finalResult(0, 0, "ok")} << Parts{{0, 0, "ok"}} << QString() << qint64(0);
        // A volatile result with the same start as a held part replaces it.
        QTest::newRow("same start replaces")
            << Results{volatileResult(0, 500, "hel"), volatileResult(0, 900, "hello")} << Parts{} << "hello"
            << qint64(-1);
        QTest::newRow("disjoint parts both kept")
            << Results{volatileResult(0, 500, "a"), volatileResult(600, 900, "b")} << Parts{} << "a b" << qint64(-1);
        // A new part removes every held part it overlaps. Here c at 400-700 overlaps both a
        // (0-500) and b (600-900), leaving only c.
        QTest::newRow("overlap removes both")
            << Results{volatileResult(0, 500, "a"), volatileResult(600, 900, "b"), volatileResult(400, 700, "c")}
            << Parts{} << "c" << qint64(-1);
        // Overlap needs shared time, so a part ending at 500 and one starting at 500 both stay.
        QTest::newRow("touching ends do not overlap")
            << Results{volatileResult(0, 500, "a"), volatileResult(500, 900, "b")} << Parts{} << "a b" << qint64(-1);
        // A final result returns its committed part, clears the held parts, and sets
        // committedThrough to its end, 900.
        QTest::newRow("final commits and clears")
            << Results{volatileResult(0, 500, "a"), volatileResult(600, 900, "b"), volatileResult(400, 700, "c"),
                       finalResult(0, 900, "hello")}
            << Parts{{0, 900, "hello"}} << QString() << qint64(900);
        // A result that starts before the committed point is clipped to it, so the final 800-1200
        // is returned as 900-1200.
        QTest::newRow("later volatile starts at the committed point")
            << Results{finalResult(0, 900, "hello"), volatileResult(800, 1200, "world")} << Parts{{0, 900, "hello"}}
            << "world" << qint64(900);
        QTest::newRow("later final starts at the committed point")
            << Results{finalResult(0, 900, "hello"), finalResult(800, 1200, "world")}
            << Parts{{0, 900, "hello"}, {900, 1200, "world"}} << QString() << qint64(1200);
        // Results that end at or before the committed point are ignored, and so is one whose end
        // precedes its start.
        QTest::newRow("stale final and volatile ignored")
            << Results{finalResult(0, 900, "hello"), finalResult(100, 900, "again"), volatileResult(0, 900, "x"),
                       volatileResult(950, 800, "backwards")}
            << Parts{{0, 900, "hello"}} << QString() << qint64(900);
        QTest::newRow("end before start ignored")
            << Results{volatileResult(500, 400, "x")} << Parts{} << QString() << qint64(-1);
        // A final holding only white space commits no part but still moves committedThrough to
        // 1000. It clears a, which lies before that point, and keeps b, which starts at 1200.
        QTest::newRow("blank final commits time only")
            << Results{volatileResult(0, 200, "a"), volatileResult(1200, 2000, "b"), finalResult(300, 1000, " \n\t")}
            << Parts{} << "b" << qint64(1000);
        // An empty volatile result still removes b, which it overlaps, and adds no text to the
        // preview.
        QTest::newRow("empty volatile removes what it overlaps")
            << Results{volatileResult(0, 500, "a"), volatileResult(600, 900, "b"), volatileResult(550, 650, "")}
            << Parts{} << "a" << qint64(-1);
        // White space alone is kept as a volatile part and shown unchanged.
        QTest::newRow("blank volatile is kept")
            << Results{volatileResult(0, 500, " ")} << Parts{} << " " << qint64(-1);
        // Committed text is not trimmed.
        QTest::newRow("final keeps surrounding white space")
            << Results{finalResult(0, 900, "  hi \n")} << Parts{{0, 900, "  hi \n"}} << QString() << qint64(900);
        // The preview joins parts with single spaces in start order. Among zero-length parts at
        // one start the later arrival replaces the earlier, so 0 shows replaced-first and 500
        // shows y.
        QTest::newRow("parts shown in time order")
            << Results{volatileResult(1000, 1200, "late"), volatileResult(0, 0, "first"),
                       volatileResult(0, 0, "replaced-first"), volatileResult(500, 500, "x"),
                       volatileResult(500, 500, "y")}
            << Parts{} << "replaced-first y late" << qint64(-1);
        // r at 200-200 lies inside p (100-300) and removes it. q at 300-300 only touches p's end
        // and stays, and r sorts first by start.
        QTest::newRow("zero-length parts at one start share it in order")
            << Results{volatileResult(100, 300, "p"), volatileResult(300, 300, "q"), volatileResult(200, 200, "r")}
            << Parts{} << "r q" << qint64(-1);
        QTest::newRow("final keeps parts reaching beyond it")
            << Results{volatileResult(1500, 3000, "tail"), finalResult(0, 1500, "head")}
            << Parts{{0, 1500, "head"}} << "tail" << qint64(1500);
    }

    void acceptsResults()
    {
        QFETCH(Results, results);
        QFETCH(Parts, committed);
        QFETCH(QString, preview);
        QFETCH(qint64, committedThrough);

        SpeechPreviewState state;
        Parts returned;
        for (const Result& result : results) {
            if (const std::optional<SpeechPreviewState::Part> part =
                    state.accept(result.start, result.end, result.text, result.final)) {
                // Only a final result may ever return a committed part.
                QVERIFY2(result.final, "only a final result commits");
                returned.append(*part);
            }
        }
        QCOMPARE(returned, committed);
        QCOMPARE(state.preview(), preview);
        QCOMPARE(state.committedThrough(), committedThrough);
    }

    // parts() keeps arrival order, while preview() sorts by start.
    void storedOrderIsArrivalOrder()
    {
        SpeechPreviewState state;
        state.accept(900, 1000, "b", false);
        state.accept(0, 100, "a", false);
        QCOMPARE(state.preview(), QStringLiteral("a b"));
        QCOMPARE(state.parts(), (Parts{{900, 1000, "b"}, {0, 100, "a"}}));
    }

    void startsFromAGivenCommittedPoint()
    {
        // Starting at 1000 makes a final ending at 1000 stale, and clips one from 500 so that it
        // starts at 1000.
        SpeechPreviewState state(1000);
        QCOMPARE(state.accept(0, 1000, "stale", true), std::nullopt);
        QCOMPARE(state.accept(500, 1500, "new", true), (SpeechPreviewState::Part{1000, 1500, "new"}));
    }

    void languages()
    {
        QCOMPARE(allCases<AppleSpeechLanguage>().size(), std::size_t(2));
        QCOMPARE(allCases<AppleSpeechLanguage>()[0], AppleSpeechLanguage::chinese);
        QCOMPARE(allCases<AppleSpeechLanguage>()[1], AppleSpeechLanguage::english);
        QCOMPARE(rawValue(AppleSpeechLanguage::chinese), QStringLiteral("zh_CN"));
        QCOMPARE(rawValue(AppleSpeechLanguage::english), QStringLiteral("en_US"));
        QCOMPARE(id(AppleSpeechLanguage::english), QStringLiteral("en_US"));
        QCOMPARE(label(AppleSpeechLanguage::chinese), QStringLiteral("Chinese (Mandarin)"));
        QCOMPARE(label(AppleSpeechLanguage::english), QStringLiteral("English (US)"));
        QCOMPARE(toJson(AppleSpeechLanguage::english), QJsonValue(QStringLiteral("en_US")));
        QCOMPARE(fromRawValue<AppleSpeechLanguage>(QJsonValue(QStringLiteral("zh_CN"))), AppleSpeechLanguage::chinese);
        // Raw values must match exactly. Another separator, other letter case, empty text, a
        // label-like word or another region gives no value, as does a non-string JSON value.
        for (const char* other : {"zh-CN", "en_us", "", "chinese", "en_GB"})
            QCOMPARE(fromRawValue<AppleSpeechLanguage>(QString::fromLatin1(other)), std::nullopt);
        QCOMPARE(fromRawValue<AppleSpeechLanguage>(QJsonValue(1)), std::nullopt);
        // Both labels are shown translated.
        for (AppleSpeechLanguage language : allCases<AppleSpeechLanguage>())
            QVERIFY(L10n::simplifiedChinese(label(language)).has_value());
    }
};

QTEST_GUILESS_MAIN(SpeechPreviewTest)
#include "tst_speechpreview.moc"

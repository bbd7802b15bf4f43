/*
 * Tests StreamingLines, which splits a byte stream into decoded text lines, and ServerSentEvents,
 * which assembles those lines into event payloads. Two helpers feed a body to StreamingLines in
 * different ways. One uses the chunk form of consume with a per-line callback; the other feeds one
 * byte at a time through the form that returns an optional line. Both then call finish to get an
 * unterminated last line, and collect the lines plus any SidekinError message into an Outcome.
 * lineSplitting requires every feeding pattern to give an equal Outcome, so line breaks, UTF-8
 * checks and the length limit cannot depend on where chunks end.
 */
#include "core/SidekinError.h"
#include "providers/ServerSentEvents.h"
#include "providers/StreamingLines.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>

#include <functional>

using namespace cw;

namespace {

// Holds the lines delivered before any error together with the error text; the defaulted == lets
// one QCOMPARE check both at once.
struct Outcome {
    QStringList lines;
    QString error; // the SidekinError message, empty when the body was read to its end

    bool operator==(const Outcome&) const = default;
};

// Feeds `body` in pieces cut at `cuts` (offsets), through the chunk interface.
Outcome splitInPieces(const QByteArray& body, const QList<qsizetype>& cuts)
{
    Outcome outcome;
    StreamingLines splitter;
    try {
        qsizetype from = 0;
        // The body length is added as the final end, so empty cuts feed the whole body as one
        // piece, and cuts {3, 6} on an 8-byte body give the pieces 0–3, 3–6 and 6–8. A cut at 0 or
        // at body.size() makes an empty slice, which the splitter must accept.
        QList<qsizetype> ends = cuts;
        ends.append(body.size());
        for (qsizetype end : ends) {
            splitter.consume(QByteArrayView(body).sliced(from, end - from),
                             [&](QString line) { outcome.lines.append(line); });
            from = end;
        }
        // finish returns the pending line that had no terminator, if there is one.
        if (auto last = splitter.finish())
            outcome.lines.append(*last);
    } catch (const SidekinError& error) {
        outcome.error = error.message();
    }
    return outcome;
}

Outcome splitByteByByte(const QByteArray& body)
{
    Outcome outcome;
    StreamingLines splitter;
    try {
        for (char byte : body) {
            if (auto line = splitter.consume(byte))
                outcome.lines.append(*line);
        }
        if (auto last = splitter.finish())
            outcome.lines.append(*last);
    } catch (const SidekinError& error) {
        outcome.error = error.message();
    }
    return outcome;
}

// QTest prints a failed QCOMPARE through a toString overload found for the type; lines are joined
// with "|", so a mismatch reads like: lines [a|b] error "".
char* toString(const Outcome& outcome)
{
    return QTest::toString(QStringLiteral("lines [%1] error \"%2\"")
                               .arg(outcome.lines.join(QStringLiteral("|")), outcome.error));
}

} // namespace

class TestStreamParsing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineSplitting_data();
    void lineSplitting();
    void longestLine();
    void lineAcrossChunks();
    void eventAssembly_data();
    void eventAssembly();
};

// CR LF, a lone LF and a lone CR each end one line, so LF followed by CR is two terminators. For
// example, "\r\n\n\r" gives three empty lines. A trailing terminator adds no line and an empty
// body gives none. In the invalid UTF-8 rows, lines finished before the bad bytes are still
// delivered and the error is encodingMessage. For a sequence cut off at the end, only the end of
// the body shows it is incomplete, so that error comes from finish.
void TestStreamParsing::lineSplitting_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString none;
    const QString encoding = StreamingLines::encodingMessage();
    QTest::newRow("CR LF, LF, empty line") << QByteArray("a\r\nb\n\nc") << QStringList{"a", "b", "", "c"} << none;
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringList{"a", "", "b"} << none;
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QStringList{"a", "", "b"} << none;
    QTest::newRow("CR alone") << QByteArray("a\rb\r") << QStringList{"a", "b"} << none;
    QTest::newRow("trailing LF adds no line") << QByteArray("a\n") << QStringList{"a"} << none;
    QTest::newRow("trailing CR LF adds no line") << QByteArray("a\r\n") << QStringList{"a"} << none;
    QTest::newRow("unterminated last line") << QByteArray("a\nlast") << QStringList{"a", "last"} << none;
    QTest::newRow("only terminators") << QByteArray("\r\n\n\r") << QStringList{"", "", ""} << none;
    QTest::newRow("empty body") << QByteArray() << QStringList{} << none;
    QTest::newRow("multibyte text") << QByteArray("data: 你好 🙂\r\n\r\n")
                                    << QStringList{QStringLiteral("data: 你好 🙂"), ""} << none;
    QTest::newRow("invalid byte after a good line") << QByteArray("ok\n\xC3\x28\nnext\n") << QStringList{"ok"}
                                                    << encoding;
    QTest::newRow("overlong encoding") << QByteArray("\xC0\x80\n") << QStringList{} << encoding;
    QTest::newRow("encoded surrogate") << QByteArray("a\n\xED\xA0\x80\n") << QStringList{"a"} << encoding;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80\n") << QStringList{} << encoding;
    QTest::newRow("sequence cut off at the end") << QByteArray("a\n\xE4\xBD") << QStringList{"a"} << encoding;
}

// Every way the body can arrive: byte by byte, whole, cut once at every offset (inside
// CR LF pairs and UTF-8 sequences too) and in three-byte pieces.
void TestStreamParsing::lineSplitting()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    const Outcome expected{lines, error};

    QCOMPARE(splitByteByByte(body), expected);
    QCOMPARE(splitInPieces(body, {}), expected);
    // Cuts run from 0 through body.size() inclusive, landing inside CR LF pairs and multibyte
    // sequences as well.
    for (qsizetype cut = 0; cut <= body.size(); ++cut)
        QCOMPARE(splitInPieces(body, {cut}), expected);
    QList<qsizetype> threes;
    // Cuts at 3, 6, 9 and so on, staying strictly below the body length.
    for (qsizetype cut = 3; cut < body.size(); cut += 3)
        threes.append(cut);
    QCOMPARE(splitInPieces(body, threes), expected);
}

void TestStreamParsing::longestLine()
{
    const qsizetype limit = StreamingLines::maximumLineBytes;
    // Pins the limit at exactly 1 MiB.
    QCOMPARE(limit, 1024 * 1024);
    const QByteArray longest(limit, 'x');
    const QString oversized = StreamingLines::oversizedMessage();

    // Exactly the limit is a line, in any framing.
    const Outcome accepted{{"first", QString::fromLatin1(longest), "after"}, {}};
    const QByteArray body = "first\n" + longest + "\r\nafter";
    QCOMPARE(splitInPieces(body, {}), accepted);
    // 6 is the length of "first\n", so the second cut falls in the middle of the long line and the
    // third falls right before its CR.
    QCOMPARE(splitInPieces(body, {3, 6 + limit / 2, 6 + limit}), accepted);
    QCOMPARE(splitByteByByte(body), accepted);
    QCOMPARE(splitInPieces("first\n" + longest, {}), (Outcome{{"first", QString::fromLatin1(longest)}, {}}));

    // One byte more fails as soon as that byte arrives, terminator or not.
    const Outcome refused{{"first"}, oversized};
    QCOMPARE(splitInPieces("first\n" + longest + "y\n", {}), refused);
    // The cut puts the extra "y" alone in the last piece with no terminator after it, so the
    // refusal must come while that byte is consumed, before any line end or finish.
    QCOMPARE(splitInPieces("first\n" + longest + "y", {6 + limit}), refused);
    QCOMPARE(splitByteByByte("first\n" + longest + "y"), refused);
}

// "abcdef" has no terminator and stays buffered. "gh\nij" completes abcdefgh and leaves ij
// pending, the next "\n" ends ij, and "k" stays pending.
void TestStreamParsing::lineAcrossChunks()
{
    // A line that spans chunks goes through the buffer; the next one must not see its bytes.
    StreamingLines splitter;
    QStringList lines;
    const auto collect = [&](QString line) { lines.append(line); };
    splitter.consume("abcdef", collect);
    splitter.consume("gh\nij", collect);
    splitter.consume("\n", collect);
    splitter.consume("k", collect);
    QCOMPARE(lines, (QStringList{"abcdefgh", "ij"}));
    QCOMPARE(splitter.finish(), std::optional<QString>(QStringLiteral("k")));
    // A second finish returns nullopt, so finish clears what it returned.
    QCOMPARE(splitter.finish(), std::nullopt);
}

// Comment lines and the event, id and retry fields add nothing. "data:" drops at most one space
// after the colon, and several data lines are joined with "\n". An empty line dispatches only if
// data was seen, and an empty data value still dispatches "". Field names match case-sensitively
// and need their colon. finish dispatches pending data that had no closing empty line.
void TestStreamParsing::eventAssembly_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("payloads"); // what consume() returned, then finish()'s payload if any

    QTest::newRow("comment, name, data, end") << QStringList{": keep-alive", "event: response.created",
                                                             "data: {\"a\":1}", ""}
                                              << QStringList{"{\"a\":1}"};
    QTest::newRow("no blank after the colon") << QStringList{"data:x", ""} << QStringList{"x"};
    QTest::newRow("two blanks keep one") << QStringList{"data:  x", ""} << QStringList{" x"};
    QTest::newRow("two data lines") << QStringList{"data: a", "data: b", ""} << QStringList{"a\nb"};
    QTest::newRow("empty line without data") << QStringList{"", "id: 7", "retry: 100", ""} << QStringList{};
    QTest::newRow("empty data value") << QStringList{"data:", ""} << QStringList{""};
    QTest::newRow("field names are lower case") << QStringList{"Data: x", "DATA: y", ""} << QStringList{};
    QTest::newRow("data field needs its colon") << QStringList{"data x", "datax", ""} << QStringList{};
    QTest::newRow("[DONE] without closing line") << QStringList{"data: [DONE]"} << QStringList{"[DONE]"};
    QTest::newRow("events in a row") << QStringList{"data: 1", "", "data: 2", "", "", "data: 3"}
                                     << QStringList{"1", "2", "3"};
}

void TestStreamParsing::eventAssembly()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, payloads);
    ServerSentEvents events;
    QStringList seen;
    for (const QString& line : lines) {
        if (auto payload = events.consume(line))
            seen.append(*payload);
    }
    if (auto payload = events.finish())
        seen.append(*payload);
    QCOMPARE(seen, payloads);
    // After finish, nothing is left pending, so a second call must not repeat a payload.
    QCOMPARE(events.finish(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestStreamParsing)
#include "tst_streamparsing.moc"

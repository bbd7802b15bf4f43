/*
 * Tests SuggestionParser's three static helpers. isEvidence decides from a section title whether
 * the section is supporting material. sections splits answer text into titled sections at heading
 * lines. citedIndices collects the [Sn] citation numbers that fall within a given source count.
 * The tables fix which lines count as headings (Markdown, bold, or a listed word with a colon, in
 * both Chinese scripts) and how white space and line endings around section bodies are trimmed.
 */
#include "core/SuggestionParser.h"

#include <QTest>

using namespace cw;

using Sections = QList<SuggestionSection>;

class SuggestionParserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The one rule the overlay's cards, History and the guide's practice answer fold or label
    // supporting sections by, whichever Chinese script the service answers in.
    void evidenceTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("evidence");
        QTest::newRow("evidence") << "Evidence" << true;
        QTest::newRow("notes for the interviewer") << "Notes for the interviewer" << true;
        // A title only needs to contain a listed word, and case is ignored.
        QTest::newRow("upper case") << "EVIDENCE & NOTES" << true;
        QTest::newRow("simplified evidence") << "证据" << true;
        QTest::newRow("traditional evidence") << "證據" << true;
        QTest::newRow("simplified remarks") << "备注" << true;
        QTest::newRow("traditional remarks") << "備註" << true;
        QTest::newRow("simplified supplement") << "补充说明" << true;
        QTest::newRow("traditional supplement") << "補充說明" << true;
        // A Chinese title without a listed word is not evidence.
        QTest::newRow("traditional answer") << "建議回答" << false;
        QTest::newRow("summary") << "Summary" << false;
        QTest::newRow("empty") << "" << false;
    }

    void evidenceTitles()
    {
        QFETCH(QString, title);
        QFETCH(bool, evidence);
        QCOMPARE(SuggestionParser::isEvidence(title), evidence);
    }

    // A Traditional answer's notes under "## 備註" are a section of their own that the rule marks.
    void traditionalNotesAreASectionOfEvidence()
    {
        // The text before the heading forms the first, untitled section, which is not evidence.
        const Sections sections = SuggestionParser::sections(QStringLiteral("先說結論。\n\n## 備註\n資料來自 [S1]。"));
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections[1].title, QStringLiteral("備註"));
        QVERIFY(SuggestionParser::isEvidence(sections[1].title));
        QVERIFY(!SuggestionParser::isEvidence(sections[0].title));
    }

    void sections_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Sections>("expected");

        // Text with no heading becomes one untitled section. Blank lines at both ends are dropped,
        // while the inner line keeps its indent.
        QTest::newRow("no heading") << "  \nJust an answer.\n  Second line.\n\n"
                                    << Sections{{"", "Just an answer.\n  Second line."}};
        // Empty or blank text yields no sections at all.
        QTest::newRow("empty") << "" << Sections{};
        QTest::newRow("blank") << " \n\t\n " << Sections{};
        QTest::newRow("markdown and bold headings")
            << "## Suggested answer\nWe use Postgres.\nIt fits our data.\n**Evidence & notes**\n- Migration [S1]"
            << Sections{{"Suggested answer", "We use Postgres.\nIt fits our data."},
                        {"Evidence & notes", "- Migration [S1]"}};
        // A line holding only a listed word followed by an ASCII or full-width colon is a heading
        // in any case. A ### heading is accepted whatever its text.
        QTest::newRow("listed words with colons, any case")
            << "RECAP:\nWe agreed.\nfollow-up：\nWhen?\n### Anything at all\nbody"
            << Sections{{"RECAP", "We agreed."}, {"follow-up", "When?"}, {"Anything at all", "body"}};
        QTest::newRow("chinese headings")
            << "## 回答建议\n我们用 Postgres。\n证据与说明：\n[S1] 迁移记录"
            << Sections{{"回答建议", "我们用 Postgres。"}, {"证据与说明", "[S1] 迁移记录"}};
        // A heading with no body produces no section, so only the second one remains.
        QTest::newRow("two headings in a row") << "## Recap\n## Follow-up\nNext?"
                                               << Sections{{"Follow-up", "Next?"}};
        QTest::newRow("text before the first heading")
            << "Preface.\n## Suggested answer\nBody." << Sections{{"", "Preface."}, {"Suggested answer", "Body."}};
        QTest::newRow("blank lines inside stay, at the ends go")
            << "## Recap\n\n  Point one.\n\n  Point two.\n\n" << Sections{{"Recap", "Point one.\n\n  Point two."}};
        // Only ## and ### headings count without a listed word. # and #### lines stay in the body
        // unless, like "# Recap", they name a listed word.
        QTest::newRow("single and quadruple hashes need a listed word")
            << "# Title\n#### Deep\n# Recap\nok" << Sections{{"", "# Title\n#### Deep"}, {"Recap", "ok"}};
        // Blanks before and after a heading are ignored.
        QTest::newRow("indented heading") << "  \t## Suggested answer  \nYes." << Sections{{"Suggested answer", "Yes."}};
        // A lone heading line with no body yet gives no section.
        QTest::newRow("half-streamed heading") << "## Sugg" << Sections{};
        // CRLF line endings become plain line feeds in the body.
        QTest::newRow("carriage returns") << "## Recap\r\nA\r\n\r\nB" << Sections{{"Recap", "A\n\nB"}};
    }

    void sections()
    {
        QFETCH(QString, text);
        QFETCH(Sections, expected);
        const Sections actual = SuggestionParser::sections(text);
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            QCOMPARE(actual[i].title, expected[i].title);
            QCOMPARE(actual[i].content, expected[i].content);
        }
    }

    void citedIndices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sources");
        QTest::addColumn<QList<int>>("expected");
        // Citations come back sorted and without duplicates. Numbers above the source count are
        // dropped, so [S7] is lost with 3 sources.
        QTest::newRow("distinct in range, sorted") << "[S2] then [S1], again [S2] and [S7]" << 3 << QList<int>{1, 2};
        QTest::newRow("no sources") << "[S1]" << 0 << QList<int>{};
        // Zero, a number too large for an int, and an unclosed bracket all yield nothing rather
        // than an error.
        QTest::newRow("zero, overflow and unfinished")
            << "[S0] [S99999999999999999999] [S3" << 5 << QList<int>{};
    }

    void citedIndices()
    {
        QFETCH(QString, text);
        QFETCH(int, sources);
        QFETCH(QList<int>, expected);
        QCOMPARE(SuggestionParser::citedIndices(text, sources), expected);
    }
};

QTEST_GUILESS_MAIN(SuggestionParserTest)
#include "tst_suggestionparser.moc"

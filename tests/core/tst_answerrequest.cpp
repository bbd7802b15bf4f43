/*
 * Checks that AnswerRequest turns a question, its settings and retrieved sources into the exact
 * text sent to a model. instructions() is compared with UTF-8 fixture files under data/prompts,
 * and input() is compared with literal strings line by line. The helpers build a request from a
 * RetrievalQuery formulated from the question alone, plus fake RetrievedSource values whose
 * similarity and coverage decide the relevance label. kind() follows from which fields are set:
 * translation fields make a translation request even when a title input is also present, a title
 * input alone makes a title request, and otherwise the request is an answer. Relevance cutoffs and
 * the style block's character cut are probed right at their borders.
 */
#include "core/AnswerRequest.h"

#include <QFile>
#include <QTest>

using namespace cw;

namespace {

// Reads a prompt fixture through QFINDTESTDATA. A file that cannot be opened yields a marker
// naming it, so the comparison fails with the fixture's name in the diff instead of comparing
// against empty text.
QString fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/prompts/") + name));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing fixture %1>").arg(name);
    // Nothing is trimmed here, so any trailing newline in the fixture is part of the expected
    // prompt.
    return QString::fromUtf8(file.readAll());
}

// Builds a hit in document D whose chunk id is "C-" plus the ordinal. Ordinals are zero-based
// while the input shows them one-based: ordinal 11 is expected as "chunk 12". The score is pinned
// at 0.5, which leaves similarity and coverage as the values that move the relevance label.
RetrievedSource source(QString name, std::optional<qint64> page, qint64 ordinal, QString text,
                       std::optional<double> similarity, double coverage)
{
    RetrievedSource s;
    s.chunk.id = QStringLiteral("C-") + QString::number(ordinal);
    s.chunk.documentID = QStringLiteral("D");
    s.chunk.documentName = std::move(name);
    s.chunk.ordinal = ordinal;
    s.chunk.page = page;
    s.chunk.text = std::move(text);
    s.score = 0.5;
    s.semanticSimilarity = similarity;
    s.lexicalCoverage = coverage;
    return s;
}

// Formulates the query with no conversation and no previous question, so the input carries no
// "Retrieval intent" block, as the plain expected text shows.
AnswerRequest answer(const QString& question)
{
    AnswerRequest request;
    request.query = RetrievalQuery::formulate(question, {}, std::nullopt);
    return request;
}

} // namespace

class AnswerRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row changes every prompt-shaping setting at once and names the fixture that holds the
    // whole expected instructions.
    void answerInstructionsAreTheExactPrompt_data()
    {
        QTest::addColumn<AnswerLanguage>("language");
        QTest::addColumn<ScenarioProfile>("scenario");
        QTest::addColumn<SuggestionMode>("mode");
        QTest::addColumn<KnowledgeMode>("knowledge");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("bilingual");
        QTest::addColumn<QString>("expected");

        QTest::newRow("reply, auto, interview, hybrid, no style")
            << AnswerLanguage::automatic << ScenarioProfile::interview << SuggestionMode::reply << KnowledgeMode::hybrid
            << QString() << false << "answer-reply-auto-interview-hybrid.txt";
        // The style has blank lines and spaces around it, and it is expected to be trimmed before
        // it reaches the prompt.
        QTest::newRow("recap, chinese, meeting, general, style and bilingual")
            << AnswerLanguage::chinese << ScenarioProfile::meeting << SuggestionMode::recap << KnowledgeMode::general
            << "\n  Keep it under 50 words.\nUse bullet points.\n\n " << true
            << "answer-recap-chinese-meeting-general-style-bilingual.txt";
        // A style made only of spaces, tabs and newlines is expected to act as no style, leaving
        // just the bilingual text.
        QTest::newRow("follow-up, english, defense, documents only, bilingual, blank style")
            << AnswerLanguage::english << ScenarioProfile::defense << SuggestionMode::followUp
            << KnowledgeMode::knowledgeBaseOnly << " \n\t\n " << true
            << "answer-followup-english-defense-kbonly-bilingual.txt";
    }

    void answerInstructionsAreTheExactPrompt()
    {
        QFETCH(AnswerLanguage, language);
        QFETCH(ScenarioProfile, scenario);
        QFETCH(SuggestionMode, mode);
        QFETCH(KnowledgeMode, knowledge);
        QFETCH(QString, style);
        QFETCH(bool, bilingual);
        QFETCH(QString, expected);

        // The question is the same in every row, so the fixtures differ only by the fetched
        // settings.
        AnswerRequest request = answer(QStringLiteral("What is a hash table?"));
        request.answerLanguage = language;
        request.scenario = scenario;
        request.mode = mode;
        request.knowledgeMode = knowledge;
        request.additionalAnswerInstructions = style;
        request.bilingualAnswers = bilingual;
        // Fields that belong to the input never leak into the prompt.
        request.conversation = QStringLiteral("Them: hello");
        // Similarity 0.9 would make this source strong, yet it must not appear in the fixture.
        request.sources = {source("a.md", std::nullopt, 0, "alpha", 0.9, 0)};
        // Checked first, so a wrong kind shows up as such and not as a confusing prompt diff.
        QCOMPARE(request.kind(), AnswerRequest::Kind::answer);
        QCOMPARE(request.instructions(), fixture(expected));
    }

    void translationAndTitleRequestsHaveTheirOwnTexts()
    {
        // Neither the question, the title input, the conversation nor the bilingual flag may
        // change the translation prompt; its fixture is named only for the target language.
        AnswerRequest translation = answer(QStringLiteral("ignored"));
        translation.translationText = QStringLiteral("你好，世界");
        translation.translationTarget = QStringLiteral("Japanese");
        translation.sessionTitleInput = QStringLiteral("also ignored");
        translation.conversation = QStringLiteral("ignored too");
        translation.bilingualAnswers = true;
        QCOMPARE(translation.kind(), AnswerRequest::Kind::translation);
        QCOMPARE(translation.instructions(), fixture("translation-japanese.txt"));
        // Translation input is the source text by itself, with no "Question:" line and no
        // conversation.
        QCOMPARE(translation.input(), QStringLiteral("你好，世界"));

        // Emptying the text keeps the kind translation, so the kind does not depend on the text
        // being non-empty. input() then becomes empty rather than falling back to the question.
        translation.translationText = QString();
        QCOMPARE(translation.kind(), AnswerRequest::Kind::translation);
        QCOMPARE(translation.input(), QString());

        AnswerRequest title = answer(QStringLiteral("Name this session"));
        title.scenario = ScenarioProfile::meeting;
        title.sessionTitleInput = QStringLiteral("Q: What is RAG?\nA: Retrieval-augmented generation.");
        // The style is set to show that the title instructions ignore answer style.
        title.additionalAnswerInstructions = QStringLiteral("Be funny");
        QCOMPARE(title.kind(), AnswerRequest::Kind::title);
        QCOMPARE(title.instructions(), fixture("title.txt"));
        // Title input is a fixed label line followed by the excerpts, unchanged.
        QCOMPARE(title.input(), QStringLiteral("Conversation excerpts for naming only:\n"
                                               "Q: What is RAG?\nA: Retrieval-augmented generation."));
    }

    void answerInputHasEveryLineInOrder()
    {
        AnswerRequest request;
        // The double space and the newline in the question come out as single spaces in both the
        // Question line and the retrieval intent.
        request.query = RetrievalQuery::formulate(QStringLiteral("why  does it\nmatter?"),
                                                  QStringLiteral("Them: we moved to Postgres."),
                                                  QStringLiteral("Which database do you use?"));
        // This differs from the question, so its line follows the Question line.
        request.languageQuestion = QStringLiteral("你们用什么数据库？");
        request.conversation = QStringLiteral("Them: we moved to Postgres.\nYou: for JSON support.");
        // The first source is strong on similarity 0.58 despite zero coverage. The second has no
        // similarity and coverage 0.59, just under 0.6, so it is partial. A page part appears only
        // when the page is set.
        request.sources = {
            source("Handbook.pdf", 3, 11, "Postgres stores JSONB.\nIndexes help.", 0.58, 0),
            source("notes.md", std::nullopt, 0, "We migrated in 2023.", std::nullopt, 0.59),
        };
        // Expected order: question, language target, retrieval intent (current question, previous
        // question, relevant conversation), full conversation, then numbered evidence blocks
        // separated by one blank line, with no trailing newline.
        QCOMPARE(request.input(),
                 QStringLiteral("Question: why does it matter?\n"
                                "Current substantive language target: 你们用什么数据库？\n"
                                "Retrieval intent: Current question: why does it matter?\n"
                                "Previous question: Which database do you use?\n"
                                "Relevant conversation: Them: we moved to Postgres.\n"
                                "Conversation (includes what You already said):\n"
                                "Them: we moved to Postgres.\nYou: for JSON support.\n"
                                "Knowledge evidence:\n"
                                "[S1] Handbook.pdf · p.3 · chunk 12 (retrieval candidate: strong)\n"
                                "Postgres stores JSONB.\nIndexes help.\n"
                                "\n"
                                "[S2] notes.md · chunk 1 (retrieval candidate: partial)\n"
                                "We migrated in 2023."));
    }

    void answerInputLeavesOutWhatIsNotThere_data()
    {
        QTest::addColumn<std::optional<QString>>("languageQuestion");
        QTest::addColumn<KnowledgeMode>("knowledge");
        QTest::addColumn<QString>("expected");

        // The least the input can hold: the Question line and the evidence header, which is
        // followed by a fixed placeholder when no source is used.
        const QString plain = QStringLiteral("Question: What is a hash table?\nKnowledge evidence:\n");
        // General mode leaves out the two sources the request carries.
        QTest::newRow("no language question, general mode ignores sources")
            << std::optional<QString>() << KnowledgeMode::general << plain + "No local evidence retrieved.";
        // A language question equal to the question adds no line.
        QTest::newRow("language question equal to the question adds nothing")
            << std::optional<QString>(QStringLiteral("What is a hash table?")) << KnowledgeMode::general
            << plain + "No local evidence retrieved.";
        // Present but empty still adds the line with nothing after the colon, so it is the
        // presence of the optional that decides, not its content.
        QTest::newRow("empty language question still adds its line")
            << std::optional<QString>(QString()) << KnowledgeMode::general
            << "Question: What is a hash table?\nCurrent substantive language target: \nKnowledge evidence:\n"
               "No local evidence retrieved.";
        // a.md has no similarity but coverage 0.6, so it is strong; b.md has 0.5799 and 0.59, so
        // it is partial. b.md's ordinal 4 shows as chunk 5, and its page shows as p.2.
        QTest::newRow("hybrid mode numbers the sources")
            << std::optional<QString>() << KnowledgeMode::hybrid
            << plain + "[S1] a.md · chunk 1 (retrieval candidate: strong)\nalpha\n\n"
                       "[S2] b.md · p.2 · chunk 5 (retrieval candidate: partial)\nbeta";
    }

    void answerInputLeavesOutWhatIsNotThere()
    {
        QFETCH(std::optional<QString>, languageQuestion);
        QFETCH(KnowledgeMode, knowledge);
        QFETCH(QString, expected);
        AnswerRequest request = answer(QStringLiteral("What is a hash table?"));
        request.languageQuestion = languageQuestion;
        request.knowledgeMode = knowledge;
        request.sources = {source("a.md", std::nullopt, 0, "alpha", std::nullopt, 0.6),
                           source("b.md", 2, 4, "beta", 0.5799, 0.59)};
        QCOMPARE(request.input(), expected);
    }

    // Strong means a similarity of at least 0.58 or a coverage of at least 0.6; anything below
    // both is partial. Without a similarity, coverage decides alone, and a weak similarity does
    // not pull a high coverage down.
    void relevanceThresholds_data()
    {
        QTest::addColumn<std::optional<double>>("similarity");
        QTest::addColumn<double>("coverage");
        QTest::addColumn<QString>("relevance");
        QTest::newRow("similarity exactly 0.58") << std::optional<double>(0.58) << 0.0 << "strong";
        QTest::newRow("just below on both") << std::optional<double>(0.5799) << 0.59 << "partial";
        QTest::newRow("no similarity, coverage 0.6") << std::optional<double>() << 0.6 << "strong";
        QTest::newRow("no similarity, coverage 0.59") << std::optional<double>() << 0.59 << "partial";
        QTest::newRow("weak similarity, coverage 0.6") << std::optional<double>(0.1) << 0.6 << "strong";
    }

    void relevanceThresholds()
    {
        QFETCH(std::optional<double>, similarity);
        QFETCH(double, coverage);
        QFETCH(QString, relevance);
        // Name, page and text are fixed, so only the two scores vary.
        QCOMPARE(source("x", std::nullopt, 0, "t", similarity, coverage).relevance(), relevance);
    }

    void styleBlockIsCutTrimmedAndJoinedWithBilingualText()
    {
        AnswerRequest request;
        // A default request has neither a style nor bilingual output, so the block is empty rather
        // than a bare header.
        QCOMPARE(request.answerStyleInstructions(), QString());

        // 5,000 characters, each a two-code-unit cluster: the cut counts characters.
        const QString accented = QStringLiteral("e\u0301");
        // With the leading space this is 9999 UTF-16 units. 3999 accents survive the cut and the
        // trim; cutting by units would keep about half as many and could split a letter from its
        // accent.
        request.additionalAnswerInstructions = QLatin1Char(' ') + accented.repeated(4999);
        const QString block = request.answerStyleInstructions();
        const QString kept = accented.repeated(3999);
        QVERIFY(block.contains(QStringLiteral("constraints):\n") + kept + QStringLiteral("\nEnd of user style preferences.\n")));
        // With bilingual output off, the block closes with the end marker.
        QVERIFY(block.endsWith(QStringLiteral("\nEnd of user style preferences.\n")));

        // Spaces, CR LF and a tab count as no style, so with bilingual output on the block starts
        // directly with the bilingual text.
        request.additionalAnswerInstructions = QStringLiteral(" \n \r\n\t");
        request.bilingualAnswers = true;
        QVERIFY(request.answerStyleInstructions().startsWith(QStringLiteral("Bilingual output is enabled")));
        request.additionalAnswerInstructions = QStringLiteral("Short.");
        // With both set, the style section comes first and the bilingual text follows its end
        // marker directly.
        QVERIFY(request.answerStyleInstructions().contains(
            QStringLiteral("Short.\nEnd of user style preferences.\nBilingual output is enabled")));
    }
};

QTEST_GUILESS_MAIN(AnswerRequestTest)
#include "tst_answerrequest.moc"

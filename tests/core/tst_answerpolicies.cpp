/*
 * Tests free policy functions for answers: the stored vocabulary and labels of KnowledgeMode and
 * AnswerLanguage, which language a local fallback answer uses, the missing-evidence message,
 * whether a question depends on earlier context, and how citation markers are cleaned. The
 * functions share no state, so each data row is checked on its own.
 */
#include "core/AnswerLanguage.h"
#include "core/CitationPolicy.h"
#include "core/KnowledgeMode.h"
#include "core/LanguageRecognizer.h"
#include "core/QuestionScope.h"

#include <QTest>

using namespace cw;

class AnswerPoliciesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Raw values are matched case-sensitively, so "Hybrid" is rejected. AnswerLanguage::automatic
    // is stored as "auto", and the spelled-out "automatic" is not accepted.
    void settingsVocabulary()
    {
        QCOMPARE(rawValue(KnowledgeMode::knowledgeBaseOnly), QStringLiteral("knowledgeBaseOnly"));
        QCOMPARE(fromRawValue<KnowledgeMode>(QStringView(u"hybrid")), KnowledgeMode::hybrid);
        QCOMPARE(fromRawValue<KnowledgeMode>(QStringView(u"Hybrid")), std::nullopt);
        QCOMPARE(compactLabel(KnowledgeMode::knowledgeBaseOnly), QStringLiteral("KB Only"));
        QVERIFY(!usesKnowledgeBase(KnowledgeMode::general));
        QVERIFY(usesKnowledgeBase(KnowledgeMode::hybrid));

        QCOMPARE(rawValue(AnswerLanguage::automatic), QStringLiteral("auto"));
        QCOMPARE(fromRawValue<AnswerLanguage>(QStringView(u"auto")), AnswerLanguage::automatic);
        QCOMPARE(fromRawValue<AnswerLanguage>(QStringView(u"automatic")), std::nullopt);
        QCOMPARE(label(AnswerLanguage::chinese), QStringLiteral("中文"));
    }

    // A fixed language ignores the question. In automatic mode, an explicit request beats the
    // script of the text, and when both languages are requested English wins. Han characters with
    // kana, an English sentence quoting a Chinese name, and text with no letters all give false.
    void localFallbackLanguage_data()
    {
        QTest::addColumn<AnswerLanguage>("language");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("chinese");

        QTest::newRow("fixed chinese") << AnswerLanguage::chinese << "What is Rust?" << true;
        QTest::newRow("fixed english") << AnswerLanguage::english << "什么是 Rust？" << false;
        QTest::newRow("chinese asking for english") << AnswerLanguage::automatic << "请用英文回答：什么是闭包？" << false;
        QTest::newRow("english words in chinese") << AnswerLanguage::automatic << "请 Answer  ONLY in English 闭包是什么" << false;
        QTest::newRow("english asking for chinese") << AnswerLanguage::automatic << "用中文解释 what a closure is in Rust programming"
                                                    << true;
        QTest::newRow("mandarin request") << AnswerLanguage::automatic << "Please reply in Mandarin: what is a monad?"
                                          << true;
        QTest::newRow("both requests: english wins") << AnswerLanguage::automatic
                                                     << "用中文回答 or maybe explain in english" << false;
        QTest::newRow("plain chinese") << AnswerLanguage::automatic << "你们的系统如何保证高可用？" << true;
        QTest::newRow("chinese with technical terms") << AnswerLanguage::automatic
                                                      << "React 的 useEffect 和 useLayoutEffect 有什么区别？" << true;
        QTest::newRow("traditional chinese") << AnswerLanguage::automatic << "這個專案用了哪些資料庫？" << true;
        QTest::newRow("english quoting a chinese name") << AnswerLanguage::automatic
                                                        << "How do you pronounce 张伟 in a meeting?" << false;
        QTest::newRow("japanese with kanji") << AnswerLanguage::automatic << "東京の天気はどうですか？" << false;
        QTest::newRow("english") << AnswerLanguage::automatic << "What is a hash table?" << false;
        QTest::newRow("no letters") << AnswerLanguage::automatic << "42?!" << false;
    }

    void localFallbackLanguage()
    {
        QFETCH(AnswerLanguage, language);
        QFETCH(QString, question);
        QFETCH(bool, chinese);
        QCOMPARE(localFallbackIsChinese(language, question), chinese);
    }

    // In automatic mode the message follows the question's language. A fixed Chinese setting gives
    // the Chinese message even for an English question.
    void missingEvidenceFollowsTheFallbackLanguage()
    {
        QCOMPARE(missingEvidence(AnswerLanguage::automatic, u"你们用什么数据库？"),
                 QStringLiteral("## 回答建议\n当前为仅知识库模式，未找到足以回答这个问题的相关资料。"
                                "请补充资料，或切换到混合知识模式。"));
        QCOMPARE(missingEvidence(AnswerLanguage::automatic, u"Which database do you use?"),
                 QStringLiteral("## Suggested answer\nKnowledge Base Only is enabled. No relevant document evidence "
                                "was found for this question. Add supporting material or switch to Hybrid Knowledge."));
        QCOMPARE(missingEvidence(AnswerLanguage::chinese, u"Which database?"), missingEvidenceChinese());
    }

    // Leading "what about" and "how about" are matched after whitespace and in any case, but not
    // when run together. Only listed short follow-ups count, so "why so?" fails. "that", "its" and
    // "this approach" mark a dependency, while "this framework" and "item" do not. 这个 and a
    // trailing 呢, with or without ？, also mark one.
    void needsContext_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("needs");

        QTest::newRow("what about") << "  What About the cache layer" << true;
        QTest::newRow("how about") << "HOW ABOUT latency" << true;
        QTest::newRow("what about without space") << "whatabout" << false;
        QTest::newRow("starts with 那") << "那性能怎么样" << true;
        QTest::newRow("bare why") << "why?" << true;
        QTest::newRow("why not with punctuation") << "  ...Why not!  " << true;
        QTest::newRow("为什么呢") << "为什么呢？" << true;
        QTest::newRow("然后呢") << "然后呢" << true;
        QTest::newRow("short but not listed") << "why so?" << false;
        QTest::newRow("short plain") << "hello there" << false;
        QTest::newRow("contains that") << "Could you tell me more about that project please" << true;
        QTest::newRow("self-contained") << "What is a hash table and when should I use one?" << false;
        QTest::newRow("this alone") << "Tell me about this framework you used" << false;
        QTest::newRow("this approach") << "What are the risks of this approach overall" << true;
        QTest::newRow("item is not it") << "What is an item in an inventory system" << false;
        QTest::newRow("its as a word") << "What are its main failure modes in production" << true;
        QTest::newRow("这个") << "你能详细解释一下这个设计的取舍吗" << true;
        QTest::newRow("trailing 呢") << "你在上一家公司主要负责哪些模块呢" << true;
        QTest::newRow("呢 with question mark") << "你在上一家公司主要负责哪些模块呢？" << true;
        QTest::newRow("plain chinese") << "请介绍一下你在上一家公司主要负责的模块" << false;
    }

    void needsContext()
    {
        QFETCH(QString, question);
        QFETCH(bool, needs);
        QCOMPARE(QuestionScope::needsContext(question), needs);
    }

    // A marker is kept only when its number is from 1 to the source count. Removing a marker keeps
    // the spaces around it, leaving a double space. Overflowing and non-ASCII numbers are dropped,
    // an unfinished marker is cut at the end of the text but kept mid-text, and lowercase s is not
    // touched.
    void sanitizedCitations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("expected");

        // With 2 sources, [S0] and [S3] are removed while [S1] and [S2] stay, which gives "B  C".
        QTest::newRow("keeps valid, drops 0 and out of range")
            << "A [S1] B [S0] C [S3] D [S2]." << 2 << "A [S1] B  C  D [S2].";
        QTest::newRow("no sources drops all") << "A [S1][S2] end" << 0 << "A  end";
        QTest::newRow("overflowing number") << "x [S99999999999999999999] y" << 5 << "x  y";
        QTest::newRow("unfinished at the end") << "Claim [S1] and [S" << 2 << "Claim [S1] and ";
        QTest::newRow("unfinished with digits") << "Claim [S12" << 20 << "Claim ";
        QTest::newRow("unfinished in the middle stays") << "a [S1 b" << 2 << "a [S1 b";
        QTest::newRow("non-ascii digits are not numbers") << "a [S١] b" << 2 << "a  b";
        QTest::newRow("lower case s is not a citation") << "a [s1] b" << 0 << "a [s1] b";
    }

    void sanitizedCitations()
    {
        QFETCH(QString, text);
        QFETCH(int, sources);
        QFETCH(QString, expected);
        QCOMPARE(CitationPolicy::sanitized(text, sources), expected);
    }
};

QTEST_GUILESS_MAIN(AnswerPoliciesTest)
#include "tst_answerpolicies.moc"

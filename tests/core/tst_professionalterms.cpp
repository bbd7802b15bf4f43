/*
 * Tests for ProfessionalTerms. clean() turns free text into a list of terms: it drops blank lines,
 * treats spellings that match after NFC normalization and full case folding as one term, keeps the
 * first spelling, and returns NFC text. recognitionTerms() maps terms onto a token file. It
 * upper-cases them, turns punctuation into spaces, drops any term with a character the file lacks
 * or longer than 100 code units, skips case repeats of an input, and keeps at most
 * maximumActiveTerms terms in input order. Without a readable, non-empty file it returns nothing.
 */
#include "core/ProfessionalTerms.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;

namespace {

// A vocabulary in the model's format: one entry per line, the token first, then its id.
QString writeTokens(const QTemporaryDir& dir, const QByteArray& contents)
{
    // On a failed open it returns an empty path, which the no-vocabulary case treats the same as a
    // missing file.
    const QString path = dir.filePath(QStringLiteral("tokens.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(contents);
    return path;
}

QByteArray latinVocabulary()
{
    // It includes a blank line and a whitespace-only line that the reader must skip. The tokens
    // are A–Z and 0–9 with ids 2 to 37, plus 模 and 型; there is no lower case, no É and no 大.
    QByteArray lines = "<blk> 0\n▁THE 1\n\n   \n";
    int id = 2;
    for (char c = 'A'; c <= 'Z'; ++c)
        lines += QByteArray(1, c) + ' ' + QByteArray::number(id++) + '\n';
    for (char c = '0'; c <= '9'; ++c)
        lines += QByteArray(1, c) + ' ' + QByteArray::number(id++) + '\n';
    lines += "模 100\n型 101\n";
    return lines;
}

} // namespace

class ProfessionalTermsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("case repeats, first spelling wins") << "  React \nreact\n\tREACT  " << QStringList{"React"};
        QTest::newRow("blank lines dropped") << "\n  \nVue\r\n\r\n\u2028Next.js\u2029 \n" << QStringList{"Vue", "Next.js"};
        // An e with a combining acute composes to É, so all three lines fold to one term, kept in
        // composed form.
        QTest::newRow("composed and decomposed are one term")
            << QStringLiteral("Cafe\u0301\nCAFÉ\ncafé") << QStringList{QStringLiteral("Café")};
        // Full case folding maps ß to ss, so STRASSE repeats Straße.
        QTest::newRow("full case folding") << "Straße\nSTRASSE" << QStringList{"Straße"};
        QTest::newRow("no limits") << "a\nb\nc" << QStringList{"a", "b", "c"};
    }

    void clean()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        const QStringList cleaned = ProfessionalTerms::clean(text);
        QCOMPARE(cleaned, terms);
        for (const QString& term : cleaned)
            QCOMPARE(term, term.normalized(QString::NormalizationForm_C));
    }

    void recognitionTerms()
    {
        QTemporaryDir dir;
        const QString tokens = writeTokens(dir, latinVocabulary());
        // GPT-6 becomes "GPT 6", and "---" has no letters left after punctuation becomes space, so
        // it yields no hint.
        const QStringList hints = ProfessionalTerms::recognitionTerms(
            {"GPT-6", "Next.js", "PyTorch", "Next js", "---", "Café", "大模型", "模型", "pytorch"}, tokens);
        // Café needs É, 大 is not a token, pytorch repeats PyTorch, Next js stays a second hint.
        QCOMPARE(hints, QStringList({"GPT 6", "NEXT JS", "PYTORCH", "NEXT JS", "模型"}));
    }

    void recognitionTermsLimits()
    {
        QTemporaryDir dir;
        const QString tokens = writeTokens(dir, latinVocabulary());

        QStringList many;
        // 150 terms T0…T149 exceed the cap, so only the first 100 are kept, ending at T99.
        for (int i = 0; i < 150; ++i)
            many.append(QStringLiteral("T%1").arg(i));
        const QStringList hints = ProfessionalTerms::recognitionTerms(many, tokens);
        QCOMPARE(hints.size(), ProfessionalTerms::maximumActiveTerms);
        QCOMPARE(hints.last(), QStringLiteral("T99"));

        // 100 code units are allowed, 101 are not, however spellable.
        QCOMPARE(ProfessionalTerms::recognitionTerms({QString(100, QLatin1Char('a'))}, tokens).size(), 1);
        // 51 + 1 + 49 = 101 code units, rejected even though every character but the hyphen is a
        // token.
        QCOMPARE(ProfessionalTerms::recognitionTerms({QString(51, QLatin1Char('a')) + "-" + QString(49, QLatin1Char('b'))}, tokens).size(), 0);
    }

    void recognitionTermsWithoutVocabulary()
    {
        QTemporaryDir dir;
        // A missing file and an empty file both give no hints.
        QCOMPARE(ProfessionalTerms::recognitionTerms({"React"}, dir.filePath("missing.txt")), QStringList());
        QCOMPARE(ProfessionalTerms::recognitionTerms({"React"}, writeTokens(dir, "")), QStringList());
    }

    void constants()
    {
        QCOMPARE(ProfessionalTerms::examples(),
                 QStringList({"Vue", "React", "TypeScript", "Next.js", "PyTorch", "GPT-6", "Cuewright"}));
        // Of the three services checked, only zipformer supports native enhancement.
        QVERIFY(ProfessionalTerms::supportsNativeEnhancement(ListeningService::zipformer));
        QVERIFY(!ProfessionalTerms::supportsNativeEnhancement(ListeningService::paraformer));
        QVERIFY(!ProfessionalTerms::supportsNativeEnhancement(ListeningService::openAI));
    }
};

QTEST_GUILESS_MAIN(ProfessionalTermsTest)
#include "tst_professionalterms.moc"

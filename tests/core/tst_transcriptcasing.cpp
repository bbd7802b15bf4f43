/*
 * Tests TranscriptCasing::format, which recases transcript text that arrives all in capitals. Text
 * with any lower-case letter is returned unchanged. Otherwise the text is lower-cased, sentence
 * starts are capitalised, and built-in and caller-given terms get back their own spelling as whole
 * words. The table covers term priority, word boundaries, regex and replacement metacharacters in
 * terms, full-width sentence marks and non-ASCII letters.
 */
#include "core/TranscriptCasing.h"

#include <QTest>

using namespace cw;

class TranscriptCasingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("expected");

        QTest::newRow("any lower-case letter: unchanged") << "I use macos and sql" << QStringList{"Kafka"}
                                                         << "I use macos and sql";
        // A single lower-case letter anywhere is enough to leave the text as it is.
        QTest::newRow("one lower-case letter is enough") << "WHAT IS KAFKa" << QStringList{} << "WHAT IS KAFKa";
        QTest::newRow("no letters: unchanged") << "123, 456!" << QStringList{} << "123, 456!";
        QTest::newRow("empty") << "" << QStringList{} << "";
        QTest::newRow("two sentences with terms")
            << "I THINK MACOS IS GREAT. I'M USING SQL AND I'VE NO REGRETS!  WHY NOT" << QStringList{}
            << "I think macOS is great. I'm using SQL and I've no regrets!  Why not";
        // Terms match whole words only, so IP inside IPHONE is not a match.
        QTest::newRow("whole words only") << "IPHONE AND IP" << QStringList{} << "Iphone and IP";
        // Underscores and digits are part of a word, so IP_ADDR, IP2 and 2IP do not contain the
        // term IP.
        QTest::newRow("underscore and digit are word characters") << "IP_ADDR IP2 2IP IP." << QStringList{}
                                                                 << "Ip_addr ip2 2ip IP.";
        // HTTPS is tried before the shorter HTTP, so its final S is not left lower case.
        QTest::newRow("longer term first") << "HTTPS OVER HTTP" << QStringList{} << "HTTPS over HTTP";
        QTest::newRow("caller's mixed-case term") << "KUBERNETES AND POSTGRESQL. POSTGRESQL IS FINE"
                                                  << QStringList{"PostgreSQL", "Kubernetes"}
                                                  << "Kubernetes and PostgreSQL. PostgreSQL is fine";
        // A term's own casing wins even at a sentence start, so an all lower-case term stays lower
        // case there.
        QTest::newRow("caller's lower-case term stays lower case") << "KUBECTL GET PODS. RUN KUBECTL"
                                                                   << QStringList{"kubectl"}
                                                                   << "kubectl get pods. Run kubectl";
        QTest::newRow("built-in term in lower case at sentence start") << "MACOS IS NICE" << QStringList{}
                                                                       << "macOS is nice";
        // When two spellings have the same length, the later term wins, so the caller's spelling
        // applies.
        QTest::newRow("later term of equal length wins") << "GITHUB ROCKS" << QStringList{"Github"}
                                                         << "Github rocks";
        // An empty term is skipped. A caller's capitalised term keeps its capital even
        // mid-sentence.
        QTest::newRow("empty term ignored") << "HELLO THERE" << QStringList{"", "There"} << "Hello There";
        // Terms are matched literally, so characters such as + . ( and $ need no escaping by the
        // caller.
        QTest::newRow("metacharacters in terms") << "C++ AND .NET (C#) COST $5" << QStringList{"C++", ".NET", "C#", "$5"}
                                                 << "C++ and .NET (C#) cost $5";
        // Replacement text is inserted literally, so a backslash or $1 in a term is not read as a
        // back-reference.
        QTest::newRow("backslash and dollar inserted literally") << "USE A\\B AND $1 NOW" << QStringList{"a\\B", "$1"}
                                                                 << "Use a\\B and $1 now";
        // Chinese characters are not lower-case letters, so the text is still recased and terms
        // are restored.
        QTest::newRow("chinese with terms") << u"我们用 JSON 和 API。然后 PYTHON"_qs << QStringList{}
                                            << u"我们用 JSON 和 API。然后 Python"_qs;
        // The full-width marks end a sentence only when white space follows, so NEXT right after
        // the exclamation mark stays lower case.
        QTest::newRow("full-width sentence marks") << u"OK！NEXT？ YES。 DONE"_qs << QStringList{}
                                                   << u"Ok！next？ Yes。 Done"_qs;
        // ASCII marks also need white space after them.
        QTest::newRow("sentence start needs white space") << "END.NEXT ONE" << QStringList{} << "End.next one";
        // Non-ASCII capitals are lower-cased, and they are not capitalised again at a sentence
        // start.
        QTest::newRow("non-ascii capitals lower-cased") << u"ÇA VA. ÉCOLE"_qs << QStringList{} << u"ça va. école"_qs;
    }
    void format()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QFETCH(QString, expected);
        QCOMPARE(TranscriptCasing::format(text, terms), expected);
    }
};

QTEST_GUILESS_MAIN(TranscriptCasingTest)
#include "tst_transcriptcasing.moc"

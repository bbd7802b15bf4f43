/*
 * Checks what IcuRegex does when things fail and how it replaces groups. A broken pattern is
 * invalid, finds nothing and returns its input unchanged. A replacement that refers to a missing
 * group leaves the text alone.
 */
#include "support/IcuRegex.h"

#include <QTest>

using cw::text::IcuRegex;

class TestIcuRegex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brokenPatternMatchesNothing()
    {
        const IcuRegex broken(u"^(unclosed");
        QVERIFY(!broken.isValid());
        QVERIFY(!broken.find(u"(unclosed"));
        QCOMPARE(broken.replaceAll(u"(unclosed", u"x"), QStringLiteral("(unclosed"));
    }

    void brokenReplacementLeavesTextAlone()
    {
        const IcuRegex regex(u"a(b)");
        QVERIFY(regex.isValid());
        QCOMPARE(regex.replaceAll(u"xabx", u"$9"), QStringLiteral("xabx"));
    }

    void replacesEveryMatchWithGroups()
    {
        const IcuRegex regex(u"(\\d+)");
        // `\d` also matches the Arabic-Indic digit ٣, so it gets wrapped too. Empty input gives an
        // empty result and no match.
        QCOMPARE(regex.replaceAll(u"a1b22c٣", u"<$1>"), QStringLiteral("a<1>b<22>c<٣>"));
        QCOMPARE(regex.replaceAll(u"", u"<$1>"), QString());
        QVERIFY(!regex.find(u""));
    }
};

QTEST_GUILESS_MAIN(TestIcuRegex)
#include "tst_icuregex.moc"

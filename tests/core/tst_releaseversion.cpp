/*
 * Tests ReleaseVersion parsing, precedence ordering and JSON round trips, together with
 * UpdateRelease's JSON, its official page link and its conversion of HTML notes to plain text.
 * Data-driven rows drive parse and plainNotes, and the remaining cases check values directly.
 */
#include "core/ReleaseVersion.h"
#include "core/UpdateRelease.h"
#include "support/JsonText.h"

#include <QTest>

using namespace cw;

class ReleaseVersionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("tag");
        // Parsing trims whitespace, takes an optional v or V prefix and pads a missing patch with
        // 0; the description leaves out the prerelease tag and build metadata.
        QTest::newRow("two numbers, padded") << " v1.2\n" << true << "1.2.0" << "";
        QTest::newRow("tag and build") << "V2.0.0-beta.1+build.5" << true << "2.0.0" << "beta.1";
        QTest::newRow("hyphen inside tag") << "1.0.0-rc-1.x" << true << "1.0.0" << "rc-1.x";
        // Major may be at most 9999, while minor may be larger as long as it fits in 64 bits;
        // leading zeros, a fourth number, empty identifiers, a lone separator and an inner line
        // feed are all rejected.
        QTest::newRow("major 9999") << "9999.0.0" << true << "9999.0.0" << "";
        QTest::newRow("large minor") << "1.99999999.0" << true << "1.99999999.0" << "";
        QTest::newRow("major 10000") << "10000.0.0" << false << "" << "";
        QTest::newRow("leading zero") << "1.02.3" << false << "" << "";
        QTest::newRow("four numbers") << "1.2.3.4" << false << "" << "";
        QTest::newRow("lone hyphen") << "1.2.3-" << false << "" << "";
        QTest::newRow("empty identifier") << "1.2.3-rc..1" << false << "" << "";
        QTest::newRow("lone plus") << "1.2.3+" << false << "" << "";
        QTest::newRow("prefix") << "x1.2.3" << false << "" << "";
        QTest::newRow("empty") << "" << false << "" << "";
        QTest::newRow("past 64 bits") << "1.99999999999999999999.0" << false << "" << "";
        QTest::newRow("line feed inside") << "1.2.3\n4" << false << "" << "";
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, description);
        QFETCH(QString, tag);
        const auto version = ReleaseVersion::parse(text);
        QCOMPARE(version.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(version->description(), description);
        // display is "v" plus the description, and a version is stable exactly when it has no
        // prerelease tag.
        QCOMPARE(version->display(), QStringLiteral("v") + description);
        QCOMPARE(version->prerelease.value_or(QString()), tag);
        QCOMPARE(version->isStable(), tag.isEmpty());
    }

    void ordersBySemanticPrecedence()
    {
        // Listed in strictly ascending precedence: numeric identifiers compare as numbers (beta.2
        // < beta.11), a tag sorts below a longer one with the same prefix, and any prerelease
        // sorts below its release.
        const QStringList ascending{"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                                    "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
        for (qsizetype i = 0; i < ascending.size(); ++i) {
            for (qsizetype j = 0; j < ascending.size(); ++j) {
                const auto a = *ReleaseVersion::parse(ascending[i]);
                const auto b = *ReleaseVersion::parse(ascending[j]);
                // Every pair is checked against its index order, so all four operators must agree
                // with the list.
                QVERIFY2((a < b) == (i < j), qPrintable(ascending[i] + " < " + ascending[j]));
                QVERIFY2((a > b) == (i > j), qPrintable(ascending[i] + " > " + ascending[j]));
                QVERIFY2((a <= b) == (i <= j), qPrintable(ascending[i] + " <= " + ascending[j]));
                QVERIFY2((a == b) == (i == j), qPrintable(ascending[i] + " == " + ascending[j]));
            }
        }
    }

    void buildMetadataAndNumericTags()
    {
        // Build metadata is ignored by equality.
        QCOMPARE(*ReleaseVersion::parse("1.0.0"), *ReleaseVersion::parse("1.0.0+build.7"));
        // rc.01 and rc.1 differ as text, yet neither is below the other.
        const auto leading = *ReleaseVersion::parse("1.0.0-rc.01");
        const auto plain = *ReleaseVersion::parse("1.0.0-rc.1");
        QVERIFY(leading != plain);
        QVERIFY(!(leading < plain));
        QVERIFY(!(plain < leading));
    }

    void json()
    {
        const auto stable = *ReleaseVersion::parse("1.4.0");
        // A stable version serialises only major, minor and patch.
        QCOMPARE(json::compact(stable.toJson()), QByteArray(R"({"major":1,"minor":4,"patch":0})"));
        const auto beta = *ReleaseVersion::parse("2.0.0-beta.1");
        QCOMPARE(ReleaseVersion::fromJson(beta.toJson()), beta);
        QCOMPARE(ReleaseVersion::fromJson(QJsonObject{{"major", 3}, {"minor", 0}, {"patch", 1}}),
                 *ReleaseVersion::parse("3.0.1"));
        // Decoding checks types, not ranges.
        QCOMPARE(ReleaseVersion::fromJson(QJsonObject{{"major", 12000}, {"minor", 0}, {"patch", 0}})->major, 12000);
        // A missing patch or a string major makes decoding fail.
        QVERIFY(!ReleaseVersion::fromJson(QJsonObject{{"major", 1}, {"minor", 0}}));
        QVERIFY(!ReleaseVersion::fromJson(QJsonObject{{"major", "1"}, {"minor", 0}, {"patch", 0}}));

        // An UpdateRelease holds a version, notes and the in-app install flag; decoding fails when
        // that flag is absent.
        const UpdateRelease release{stable, "Notes", true};
        QCOMPARE(release.display(), QStringLiteral("v1.4.0"));
        QCOMPARE(UpdateRelease::fromJson(release.toJson()), release);
        QJsonObject missing = release.toJson();
        missing.remove("supportsInAppInstall");
        QVERIFY(!UpdateRelease::fromJson(missing));
    }

    void officialPage()
    {
        // Only the scheme and the path suffix are checked.
        const QUrl& page = UpdateRelease::officialPage();
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QVERIFY(page.path().endsWith("/releases"));
    }

    void plainNotes_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << "" << "";
        // Block tags and line breaks become newlines, list items are trimmed, and tag names match
        // in any case.
        QTest::newRow("paragraphs") << "<p>A</p><p>B</p>" << "A\nB";
        QTest::newRow("list") << "<ul><li>  one </li>\n<li>two</li></ul>" << "one\ntwo";
        QTest::newRow("headings and breaks") << "<H2>New</H2>x<br/>y<BR>z" << "New\nx\ny\nz";
        // Script and style elements are removed together with their content.
        QTest::newRow("script and style") << "<script type=x>alert(1)\n</SCRIPT><style>p{}</style>text" << "text";
        QTest::newRow("ampersand") << "A &amp; B" << "A & B";
        QTest::newRow("entities") << "&lt;b&gt; &quot;q&quot;&nbsp;x" << "<b> \"q\" x";
        // An encoded "&lt;" is the text "&lt;", not a "<".
        QTest::newRow("encoded entity") << "&amp;lt;script&amp;gt;" << "&lt;script&gt;";
        // Numeric entities are left as they are.
        QTest::newRow("numeric entity stays") << "it&#39;s" << "it&#39;s";
    }
    void plainNotes()
    {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QCOMPARE(UpdateRelease::plainNotes(html), plain);
    }

    void plainNotesLimits()
    {
        // nullopt yields a fixed default message, and output is capped at 8000 characters, so
        // 10000 'a's come back as 8000.
        QCOMPARE(UpdateRelease::plainNotes(std::nullopt), QStringLiteral("查看本次更新的功能改进与问题修复。"));
        QCOMPARE(UpdateRelease::plainNotes(QString(10000, QLatin1Char('a'))).size(), 8000);
    }
};

QTEST_GUILESS_MAIN(ReleaseVersionTest)
#include "tst_releaseversion.moc"

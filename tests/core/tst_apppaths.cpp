/*
 * Checks how AppPaths derives run modes and data folders from arguments, environment, bundle
 * identifier and a preview-bundle flag. All of these are passed in an Inputs value, so nothing is
 * read from the real process. Mock mode and onboarding preview pick a subfolder of the
 * application-support base, and models sit under the chosen folder except in the development
 * build, which shares the base Models folder. The file also checks the version texts shown to
 * users and ReleaseVersion's strict parsing.
 */
#include "core/AppPaths.h"
#include "core/ReleaseVersion.h"

#include <QTest>

using namespace cw;

class AppPathsTest : public QObject {
    Q_OBJECT
private:
    // Prepends a program name, so args hold only flags, and fixes the support root; the bundle
    // defaults to the release identifier.
    static AppPaths::Inputs inputs(QStringList args, QMap<QString, QString> env = {}, bool preview = false,
                                   QString bundle = QStringLiteral("com.cuewright.app"))
    {
        AppPaths::Inputs in;
        in.arguments = QStringList{QStringLiteral("cuewright")} + args;
        for (auto it = env.begin(); it != env.end(); ++it)
            in.environment.insert(it.key(), it.value());
        in.previewBundle = preview;
        in.bundleIdentifier = bundle;
        in.applicationSupport = QStringLiteral("/home/u/.local/share");
        return in;
    }

private Q_SLOTS:
    void runModes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mockEnv"); // "-" when unset
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("mock");
        QTest::addColumn<bool>("onboarding");
        // Mock comes from --mock or from CUEWRIGHT_MOCK set to exactly "1"; "true" and " 1" do not
        // count. The preview flag also needs mock, and a preview bundle turns on both.
        QTest::newRow("normal") << QStringList{} << "-" << false << false << false;
        QTest::newRow("--mock") << QStringList{"--mock"} << "-" << false << true << false;
        QTest::newRow("env 1") << QStringList{} << "1" << false << true << false;
        QTest::newRow("env true") << QStringList{} << "true" << false << false << false;
        QTest::newRow("env padded") << QStringList{} << " 1" << false << false << false;
        QTest::newRow("preview without mock") << QStringList{"--onboarding-preview"} << "-" << false << false << false;
        QTest::newRow("preview with mock") << QStringList{"--mock", "--onboarding-preview"} << "-" << false << true << true;
        QTest::newRow("preview bundle") << QStringList{} << "-" << true << true << true;
    }

    void runModes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mockEnv);
        QFETCH(bool, preview);
        QFETCH(bool, mock);
        QFETCH(bool, onboarding);
        QMap<QString, QString> env;
        if (mockEnv != QLatin1String("-"))
            env.insert(QStringLiteral("CUEWRIGHT_MOCK"), mockEnv);
        const auto in = inputs(args, env, preview);
        QCOMPARE(AppPaths::isMock(in), mock);
        QCOMPARE(AppPaths::isOnboardingPreview(in), onboarding);
    }

    void folders()
    {
        const QString base = QStringLiteral("/home/u/.local/share/Cuewright");
        const auto normal = inputs({});
        QCOMPARE(AppPaths::dataDirectory(false, normal), base);
        QCOMPARE(AppPaths::dataDirectory(true, normal), base + QStringLiteral("/Mock"));
        QCOMPARE(AppPaths::modelsDirectory(false, normal), base + QStringLiteral("/Models"));
        QCOMPARE(AppPaths::modelsDirectory(true, normal), base + QStringLiteral("/Mock/Models"));

        // The development bundle alone moves data into a Development folder.
        const auto development = inputs({}, {}, false, QStringLiteral("com.cuewright.development"));
        QVERIFY(AppPaths::isDevelopment(development));
        QCOMPARE(AppPaths::dataDirectory(false, development), base + QStringLiteral("/Development"));
        // The mock argument decides before the build does; models stay shared.
        QCOMPARE(AppPaths::dataDirectory(true, development), base + QStringLiteral("/Mock"));
        QCOMPARE(AppPaths::modelsDirectory(false, development), base + QStringLiteral("/Models"));

        // Preview data gets its own folder only in mock mode; with mock false, the same arguments
        // give the plain base.
        const auto preview = inputs({QStringLiteral("--mock"), QStringLiteral("--onboarding-preview")});
        QCOMPARE(AppPaths::dataDirectory(true, preview), base + QStringLiteral("/OnboardingPreview"));
        QCOMPARE(AppPaths::modelsDirectory(true, preview), base + QStringLiteral("/OnboardingPreview/Models"));
        QCOMPARE(AppPaths::dataDirectory(false, preview), base);
    }

    // display adds a v and drops any prerelease tag, so 2.0.1-rc.1 shows as v2.0.1. Text that does
    // not parse gives a fixed Chinese fallback, and diagnostic appends the build number after a
    // middle dot.
    void versionTexts()
    {
        QCOMPARE(AppInfo::display(QStringLiteral("1.4.2")), QStringLiteral("v1.4.2"));
        QCOMPARE(AppInfo::display(QStringLiteral("0.0.0")), QStringLiteral("v0.0.0"));
        QCOMPARE(AppInfo::display(QStringLiteral("2.0.1-rc.1")), QStringLiteral("v2.0.1"));
        QCOMPARE(AppInfo::display(QStringLiteral("beta")), QStringLiteral("版本未知"));
        QCOMPARE(AppInfo::diagnostic(QStringLiteral("1.4.2"), QStringLiteral("57")), QStringLiteral("v1.4.2 · Build 57"));
        QCOMPARE(AppInfo::diagnostic(QStringLiteral("beta"), QStringLiteral("3")), QStringLiteral("版本未知 · Build 3"));
        // The built-in version must itself parse.
        QVERIFY(ReleaseVersion::parse(AppInfo::version()));
        const auto options = AppInfo::aboutPanelOptions();
        // Exactly two entries: the displayed version and an empty version.
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.value(QStringLiteral("applicationVersion")), AppInfo::display());
        QCOMPARE(options.value(QStringLiteral("version")), QString());
    }

    // Descriptions are normalized to major.minor.patch. A v or V prefix and surrounding whitespace
    // are accepted, a missing patch becomes 0, and build metadata after + is dropped. Major may
    // reach 9999 but not 10000, while minor may be far larger until it passes 64 bits. Leading
    // zeros, a fourth number, an empty prerelease or build part, and any other prefix all fail.
    void releaseVersionParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description"); // empty: not a version
        QTest::addColumn<QString>("prerelease");
        QTest::newRow("padded v1.2") << " v1.2\n" << "1.2.0" << "";
        QTest::newRow("tag and build") << "V2.0.0-beta.1+build.5" << "2.0.0" << "beta.1";
        QTest::newRow("max major") << "9999.0.0" << "9999.0.0" << "";
        QTest::newRow("big minor") << "1.99999999.0" << "1.99999999.0" << "";
        QTest::newRow("major too big") << "10000.0.0" << "" << "";
        QTest::newRow("past 64 bits") << "1.99999999999999999999.0" << "" << "";
        QTest::newRow("leading zero") << "1.02.3" << "" << "";
        QTest::newRow("four numbers") << "1.2.3.4" << "" << "";
        QTest::newRow("lone hyphen") << "1.2.3-" << "" << "";
        QTest::newRow("empty identifier") << "1.2.3-rc..1" << "" << "";
        QTest::newRow("lone plus") << "1.2.3+" << "" << "";
        QTest::newRow("prefix x") << "x1.2.3" << "" << "";
        QTest::newRow("two v") << "vv1.2.3" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }

    void releaseVersionParsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, description);
        QFETCH(QString, prerelease);
        const auto version = ReleaseVersion::parse(text);
        // An empty description marks a row that must not parse.
        if (description.isEmpty()) {
            QVERIFY(!version);
            return;
        }
        QVERIFY(version);
        QCOMPARE(version->description(), description);
        QCOMPARE(version->prerelease.value_or(QString()), prerelease);
        // A version is stable exactly when it has no prerelease tag.
        QCOMPARE(version->isStable(), prerelease.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AppPathsTest)
#include "tst_apppaths.moc"

/*
 * Checks how an AppLanguage setting resolves to Chinese or not, to the traditional or simplified
 * script, and to a locale identifier, given either a preferred-language list or the running
 * system. Reading the system language from locale environment variables needs a fresh process for
 * each case. So main reruns this same executable with a probe variable set, and the child prints
 * three fields for the parent to compare. The caching test swaps in a reader function that returns
 * chosen lists and sends locale-change events to drop the cache. The remaining tests check derived
 * traditional interface text and the service guide's bilingual texts and prices.
 */
#include "core/AppLanguage.h"
#include "core/ServiceGuide.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>

using cw::AppLanguage;

namespace {

// Set in the environment of a copy of this program that only reports how the system
// language resolves, so each case gets a fresh process reading its own locale variables.
constexpr char kProbeVariable[] = "CW_TEST_PROBE_SYSTEM_LANGUAGE";

// Prints "chinese traditional locale" with the two flags as 0 or 1, for example "1 1 zh-Hant"
// under LANG=zh_TW.UTF-8. The parent trims the line and compares it. The return value becomes the
// child's exit code, which must be 0.
int runProbe()
{
    const QString line = QStringLiteral("%1 %2 %3\n")
                             .arg(int(cw::usesChinese(AppLanguage::system)))
                             .arg(int(cw::usesTraditionalChinese(AppLanguage::system)))
                             .arg(cw::localeIdentifier(AppLanguage::system));
    // Written to standard output because that is the only stream the parent reads.
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}

} // namespace

class TestAppLanguage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Traditional means a first part of exactly zh, in any case, plus a later part that is Hant or
    // the region TW, HK or MO. Hans overrides HK, SG counts as simplified, and empty parts between
    // separators are skipped. zhx and en as first parts do not qualify.
    void isTraditional_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("traditional");
        QTest::newRow("zh-Hant") << "zh-Hant" << true;
        QTest::newRow("zh-TW") << "zh-TW" << true;
        QTest::newRow("zh_HK") << "zh_HK" << true;
        QTest::newRow("zh-Hant-CN") << "zh-Hant-CN" << true;
        QTest::newRow("zh-MO") << "zh-MO" << true;
        QTest::newRow("ZH_tw upper") << "ZH_tw" << true;
        QTest::newRow("zh--Hant empty part") << "zh--Hant" << true;
        QTest::newRow("zh") << "zh" << false;
        QTest::newRow("zh-CN") << "zh-CN" << false;
        QTest::newRow("zh-Hans-HK") << "zh-Hans-HK" << false;
        QTest::newRow("zh-SG") << "zh-SG" << false;
        QTest::newRow("en-TW") << "en-TW" << false;
        QTest::newRow("zhx-Hant") << "zhx-Hant" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("separators only") << "-_-" << false;
    }

    void isTraditional()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, traditional);
        QCOMPARE(cw::isTraditional(identifier), traditional);
    }

    // Explicit choices ignore the preferred list. For system, en-US ahead of zh-TW gives English
    // and an empty list gives English. Unlike isTraditional, the uppercase ZH-cn is not taken as
    // Chinese here. Each row resolves to en, zh-Hans or zh-Hant.
    void resolution_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("traditional");
        QTest::addColumn<QString>("locale");

        const QStringList tw{"zh-Hant-TW", "en-US"};
        QTest::newRow("system zh-Hant-TW") << AppLanguage::system << tw << true << true << "zh-Hant";
        QTest::newRow("system zh-Hans-CN") << AppLanguage::system << QStringList{"zh-Hans-CN"} << true << false
                                           << "zh-Hans";
        QTest::newRow("system en-US") << AppLanguage::system << QStringList{"en-US", "zh-TW"} << false << false
                                      << "en";
        QTest::newRow("system ZH-cn is not Chinese")
            << AppLanguage::system << QStringList{"ZH-cn"} << false << false << "en";
        QTest::newRow("system none") << AppLanguage::system << QStringList{} << false << false << "en";
        QTest::newRow("english ignores system") << AppLanguage::english << tw << false << false << "en";
        QTest::newRow("simplified ignores system") << AppLanguage::simplifiedChinese << tw << true << false
                                                   << "zh-Hans";
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringList{"en"} << true << true
                                     << "zh-Hant";
    }

    void resolution()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, preferred);
        QFETCH(bool, chinese);
        QFETCH(bool, traditional);
        QFETCH(QString, locale);
        QCOMPARE(cw::usesChinese(language, preferred), chinese);
        QCOMPARE(cw::usesTraditionalChinese(language, preferred), traditional);
        QCOMPARE(cw::localeIdentifier(language, preferred), locale);
    }

    // cw::locale carries the script as well as the language, so locale-aware formatting follows
    // the chosen Chinese script.
    void localeFormatsInTheChosenScript()
    {
        QCOMPARE(cw::locale(AppLanguage::traditionalChinese).script(), QLocale::TraditionalHanScript);
        QCOMPARE(cw::locale(AppLanguage::simplifiedChinese).script(), QLocale::SimplifiedHanScript);
        QCOMPARE(cw::locale(AppLanguage::english).language(), QLocale::English);
    }

    // The system language comes from the locale environment, as QLocale reads it.
    void systemLanguageFromEnvironment_data()
    {
        // Each row lists NAME=value assignments for the child and the report it must print. LC_ALL
        // beats LC_MESSAGES, which beats LANG, and the first entry of LANGUAGE beats LANG. C and
        // an empty environment both fall back to English.
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("report");
        QTest::newRow("nothing set") << QStringList{} << "0 0 en";
        QTest::newRow("LANG=C") << QStringList{"LANG=C"} << "0 0 en";
        QTest::newRow("LANG en") << QStringList{"LANG=en_US.UTF-8"} << "0 0 en";
        QTest::newRow("LANG zh_CN") << QStringList{"LANG=zh_CN.UTF-8"} << "1 0 zh-Hans";
        QTest::newRow("LANG zh_TW") << QStringList{"LANG=zh_TW.UTF-8"} << "1 1 zh-Hant";
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=zh_HK.UTF-8"}
                                               << "1 1 zh-Hant";
        QTest::newRow("LC_ALL over LC_MESSAGES") << QStringList{"LC_MESSAGES=zh_CN.UTF-8", "LC_ALL=en_GB.UTF-8"}
                                                 << "0 0 en";
        QTest::newRow("LANGUAGE first entry") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=zh_TW:en"}
                                              << "1 1 zh-Hant";
        QTest::newRow("LANGUAGE English first") << QStringList{"LANG=zh_CN.UTF-8", "LANGUAGE=en:zh_CN"}
                                                << "0 0 en";
    }

    void systemLanguageFromEnvironment()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, report);

        // The four locale variables are removed first, so values from the machine running the
        // tests cannot reach rows that leave them unset.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            environment.remove(QString::fromLatin1(name));
        // section splits at the first '=' only, so a value may itself contain '='.
        for (const QString& variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        // Makes main in the child call runProbe instead of running the tests again.
        environment.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));

        QProcess probe;
        probe.setProcessEnvironment(environment);
        // applicationFilePath is this test binary, so the child runs the same code under test.
        probe.start(QCoreApplication::applicationFilePath(), {});
        // Thirty seconds bounds a hung child. waitForFinished returns false on timeout, which
        // fails the row.
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), report);
    }

    // The system's languages are read once, and again after a locale change reaches the
    // application, whichever of its objects it is sent to.
    void systemLanguagesAreKeptUntilTheLocaleChanges()
    {
        // Static so that the lambda, which captures nothing, reads the list the loop changes
        // between events.
        static QStringList system;
        system = {QStringLiteral("en-US")};
        // The earlier reader is kept so that the end of the test can put it back for the tests
        // that follow.
        const cw::SystemLanguageReader previous = cw::setSystemLanguageReader([] { return system; });
        QObject anyObject;
        for (QObject* receiver : {static_cast<QObject*>(QCoreApplication::instance()), &anyObject}) {
            // This holds only if the cache starts out English; the reset at the end of each pass
            // gives the second pass that start.
            QVERIFY(!cw::usesChinese(AppLanguage::system));
            system = {QStringLiteral("zh-TW"), QStringLiteral("en-US")};
            // The reader already returns a Chinese list, yet the list read first is still served
            // from the cache.
            QCOMPARE(cw::systemPreferredLanguages(), QStringList{QStringLiteral("en-US")});
            QEvent change(QEvent::LocaleChange);
            // sendEvent delivers synchronously, so the cache is dropped before the next comparison
            // reads it.
            QCoreApplication::sendEvent(receiver, &change);
            QCOMPARE(cw::systemPreferredLanguages(), system);
            QVERIFY(cw::usesTraditionalChinese(AppLanguage::system));
            system = {QStringLiteral("en-US")};
            // Resets to English and sends one more change, so the next pass starts from an English
            // cache.
            QCoreApplication::sendEvent(receiver, &change);
        }
        cw::setSystemLanguageReader(previous);
    }

    // Traditional text is converted from the simplified string, while the other languages get it
    // back unchanged. traditionalFromSimplified returns an optional, and an empty input gives an
    // empty string rather than no value.
    void interfaceTextDerivesTraditional()
    {
        const QString simplified = QStringLiteral("历史记录");
        QCOMPARE(cw::interfaceText(AppLanguage::traditionalChinese, simplified), QStringLiteral("歷史記錄"));
        QCOMPARE(cw::interfaceText(AppLanguage::simplifiedChinese, simplified), simplified);
        QCOMPARE(cw::interfaceText(AppLanguage::english, simplified), simplified);
        QCOMPARE(cw::traditionalFromSimplified(u""), QString());
    }

    void serviceGuidePairs_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        // English gets the English text whatever the preferred list says. Traditional is derived
        // from the simplified argument, and system resolution with zh-HK also gives traditional.
        QTest::newRow("english") << AppLanguage::english << QStringList{"zh-CN"} << "Open";
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringList{} << "打开设置";
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringList{} << "打開設置";
        QTest::newRow("system Traditional") << AppLanguage::system << QStringList{"zh-HK"} << "打開設置";
        QTest::newRow("system none") << AppLanguage::system << QStringList{} << "Open";
    }

    void serviceGuidePairs()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        QCOMPARE(cw::ServiceGuide::text("Open", QStringLiteral("打开设置"), language, preferred), expected);
    }

    void prices()
    {
        using cw::ServiceGuide;
        // true asks for the short label; false asks for the full sentence, which also says what is
        // charged.
        QCOMPARE(ServiceGuide::embeddingPrice("text-embedding-3-large", AppLanguage::english, true),
                 QStringLiteral("$0.13 / 1M input tokens"));
        QCOMPARE(ServiceGuide::embeddingPrice("text-embedding-3-small", AppLanguage::simplifiedChinese, true),
                 QStringLiteral("每百万输入 token $0.02"));
        QCOMPARE(ServiceGuide::embeddingPrice("text-embedding-3-small", AppLanguage::english, false),
                 QStringLiteral("text-embedding-3-small: $0.02 per 1M input tokens. Charged for document indexing "
                                "and query embeddings; re-indexing sends the text again."));
        QCOMPARE(ServiceGuide::embeddingPrice("text-embedding-3-large", AppLanguage::simplifiedChinese, false),
                 QStringLiteral("text-embedding-3-large：每百万输入 token $0.13。文档建库与检索问题的向量化均计费；"
                                "重新建库会再次处理文本。"));
        // A model without a known price gives exactly ServiceGuide::unknown for that language.
        QCOMPARE(ServiceGuide::embeddingPrice("text-embedding-ada-002", AppLanguage::english, true),
                 ServiceGuide::unknown(AppLanguage::english));

        QVERIFY(ServiceGuide::livePrice("gpt-live-1", AppLanguage::english).startsWith("GPT-Live-1: $0.05/min"));
        // The traditional live price is the simplified one passed through
        // traditionalFromSimplified.
        QCOMPARE(ServiceGuide::livePrice("gpt-live-1", AppLanguage::traditionalChinese),
                 *cw::traditionalFromSimplified(ServiceGuide::livePrice("gpt-live-1", AppLanguage::simplifiedChinese)));
        // Model names match case-sensitively, so the capitalized name counts as unknown.
        QCOMPARE(ServiceGuide::livePrice("GPT-Live-1", AppLanguage::english), ServiceGuide::unknown(AppLanguage::english));
        // An unpriced live model in simplified Chinese gets a fixed fallback sentence.
        QCOMPARE(ServiceGuide::livePrice("gpt-live-2", AppLanguage::simplifiedChinese),
                 QStringLiteral("当前选择暂无已核对报价，价格由模型服务商决定，请以其计费页面为准。"));
    }
};

// Uses its own main instead of QTEST_GUILESS_MAIN because the probe check must run after
// QCoreApplication is built and before any test. That way a child started by
// systemLanguageFromEnvironment only prints its report and exits.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kProbeVariable))
        return runProbe();
    TestAppLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_applanguage.moc"

/*
 * Tests pricing: conversion between dollars and yuan at a fixed rate, locale-independent amount
 * formatting, and the fixed quote table. It also tests which quote and display currency follow
 * from the settings' service, model, endpoint and language. A matching configuration row can
 * supply its own price, but rows on an international endpoint or in another currency are ignored.
 * init installs an empty table before every test and cleanup removes it, so quotes come from the
 * fixed table. A test that needs rows resets the empty table first, because tables nest.
 */
#include "core/AnalysisConfigurations.h"
#include "core/AnalysisPricing.h"
#include "core/AppSettings.h"

#include "support/AnalysisFixtures.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <cmath>

using namespace cw;
using T = AnalysisThinking;
using P = AnalysisProcessing;
using S = ReasoningService;
using test::referenceRow;

namespace {

// The factor the tests expect between currencies: converting 2 dollars gives 2 * kRate yuan, and
// kRate yuan gives 1 dollar. 2 * kRate displays as ¥13.38.
constexpr double kRate = 6.692129216491165;

// Builds default settings changed only in service and language, the two inputs that pick a quote
// and a display currency here.
AppSettings settings(S service, AppLanguage language)
{
    AppSettings s;
    s.reasoningService = service;
    s.language = language;
    return s;
}

// The position of a quote in the fixed table, or -1.
qsizetype quoteIndex(const AnalysisPrice& price) { return AnalysisPricing::quotes().indexOf(price); }

} // namespace

class AnalysisPricingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Held through a pointer so a test can destroy the empty table mid-test and install its own.
    void init() { m_table = std::make_unique<AnalysisConfigurations::ScopedTable>(QList<AnalysisConfiguration>{}); }
    void cleanup() { m_table.reset(); }

    // Converting to the same currency returns the amount unchanged, including zero and negatives.
    // Across currencies the amount is multiplied or divided by kRate; QCOMPARE compares doubles
    // fuzzily.
    void conversion()
    {
        for (double amount : {0.0, -3.0, 2.5})
            for (auto currency : allCases<AnalysisCurrency>())
                QCOMPARE(AnalysisExchangeRate::convert(amount, currency, currency), amount);
        QCOMPARE(AnalysisExchangeRate::convert(2, AnalysisCurrency::usd, AnalysisCurrency::cny), 2 * kRate);
        QCOMPARE(AnalysisExchangeRate::convert(kRate, AnalysisCurrency::cny, AnalysisCurrency::usd), 1.0);
        // The rate snapshot carries its own date and source address, which pricing displays can
        // report alongside a converted amount.
        QCOMPARE(AnalysisExchangeRate::snapshot().date, QStringLiteral("2026-10-09"));
        QVERIFY(AnalysisExchangeRate::snapshot().sourceURL.endsWith(QStringLiteral("/stats/eurofxref/eurofxref-daily.xml")));
    }

    // amount puts the currency symbol first and always shows two decimals without grouping. 0.005
    // is stored as a double slightly above the half, so it rounds up to 0.01. 0.125 is exact, so
    // the tie rounds to even, giving 0.12. A minus sign goes after the symbol.
    void amounts_data()
    {
        QTest::addColumn<AnalysisCurrency>("currency");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("dime") << AnalysisCurrency::usd << 0.1 << "$0.10";
        QTest::newRow("whole") << AnalysisCurrency::usd << 2.0 << "$2.00";
        QTest::newRow("converted") << AnalysisCurrency::cny << 2 * kRate << "¥13.38";
        QTest::newRow("rounds up") << AnalysisCurrency::usd << 0.005 << "$0.01";
        QTest::newRow("exact half rounds to even") << AnalysisCurrency::usd << 0.125 << "$0.12";
        QTest::newRow("no grouping") << AnalysisCurrency::cny << 1234567.891 << "¥1234567.89";
        QTest::newRow("negative") << AnalysisCurrency::usd << -0.5 << "$-0.50";
        QTest::newRow("zero") << AnalysisCurrency::cny << 0.0 << "¥0.00";
    }

    void amounts()
    {
        QFETCH(AnalysisCurrency, currency);
        QFETCH(double, value);
        QFETCH(QString, text);
        // The quote only supplies context here; amount formats the value passed to it in the
        // chosen currency.
        AnalysisPriceDisplay display{AnalysisPricing::quotes().first(), currency};
        QCOMPARE(display.amount(value), text);
    }

    // Both Qt's default locale and the C numeric locale are switched to decimal-comma locales,
    // then restored before the comparison. A failed QCOMPARE returns at once, so restoring first
    // keeps the process from staying in another locale.
    void amountsIgnoreTheUserLocale()
    {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The current C locale name is copied into a QByteArray because the pointer setlocale
        // returns may be overwritten by later setlocale calls.
        const QByteArray numeric = std::setlocale(LC_NUMERIC, nullptr);
        // Whichever decimal-comma locale the system has; the Qt default above applies regardless.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name))
                break;
        const AnalysisPriceDisplay display{AnalysisPricing::quotes().first(), AnalysisCurrency::usd};
        const QString text = display.amount(1234.5);
        std::setlocale(LC_NUMERIC, numeric.constData());
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("$1234.50"));
    }

    // Every one of the eleven quotes is priced per million tokens, has the same check date, an
    // https source, and conditions in both languages. conditions returns the English text for
    // English, and converts the simplified Chinese text for traditional Chinese.
    void quoteTable()
    {
        const auto& quotes = AnalysisPricing::quotes();
        QCOMPARE(quotes.size(), 11);
        for (const AnalysisPrice& quote : quotes) {
            QCOMPARE(quote.unit, qint64(1'000'000));
            QCOMPARE(quote.checkedAt, QStringLiteral("2026-10-11"));
            QVERIFY(quote.sourceURL.startsWith(QStringLiteral("https://")));
            QVERIFY(!quote.conditionsEN.isEmpty() && !quote.conditionsZH.isEmpty());
        }
        QCOMPARE(quotes[6].route, QStringLiteral("qwen-intl"));
        QCOMPARE(quotes[6].input, 1.094);
        QCOMPARE(quotes[10].output, 100.0);
        QCOMPARE(quotes[1].conditions(AppLanguage::english), quotes[2].conditionsEN);
        QCOMPARE(quotes[9].conditions(AppLanguage::traditionalChinese),
                 traditionalFromSimplified(quotes[9].conditionsZH).value());
    }

    // Currency follows language: English shows dollars and either Chinese variant shows yuan. The
    // quote depends on service, model and endpoint. Deepseek has one quote per language, and a
    // model typed with a leading blank and capitals still matches. A known international kimi
    // endpoint, an unknown model and the compatible service give no price.
    void displayOfTheSettings_data()
    {
        QTest::addColumn<AppSettings>("settings");
        QTest::addColumn<int>("quote"); // index into the fixed quotes; -1: no price
        QTest::addColumn<AnalysisCurrency>("currency");
        const auto en = AppLanguage::english;
        const auto zh = AppLanguage::simplifiedChinese;
        QTest::newRow("openai english") << settings(S::sharedOpenAI, en) << 1 << AnalysisCurrency::usd;
        QTest::newRow("openai chinese") << settings(S::separateOpenAI, zh) << 1 << AnalysisCurrency::cny;
        QTest::newRow("openai traditional") << settings(S::sharedOpenAI, AppLanguage::traditionalChinese) << 1
                                            << AnalysisCurrency::cny;
        QTest::newRow("deepseek chinese") << settings(S::deepSeek, zh) << 3 << AnalysisCurrency::cny;
        QTest::newRow("deepseek english") << settings(S::deepSeek, en) << 4 << AnalysisCurrency::usd;
        QTest::newRow("glm flash") << [&] {
            auto s = settings(S::glm, en);
            s.glmConnection.model = "glm-5.3-flash";
            return s;
        }() << 7 << AnalysisCurrency::usd;
        QTest::newRow("qwen international") << [&] {
            auto s = settings(S::qwen, en);
            s.qwenConnection.baseURL = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1";
            return s;
        }() << 6 << AnalysisCurrency::usd;
        QTest::newRow("kimi international") << [&] {
            auto s = settings(S::kimi, zh);
            s.kimiConnection.baseURL = "https://api.moonshot.ai/v1";
            return s;
        }() << -1 << AnalysisCurrency::cny;
        QTest::newRow("model typed in capitals") << [&] {
            auto s = settings(S::kimi, zh);
            s.kimiConnection.model = " Kimi-K3";
            return s;
        }() << 10 << AnalysisCurrency::cny;
        QTest::newRow("unknown model") << [&] {
            auto s = settings(S::sharedOpenAI, en);
            s.reasoningModel = "gpt-9";
            return s;
        }() << -1 << AnalysisCurrency::usd;
        QTest::newRow("compatible") << [&] {
            auto s = settings(S::compatible, en);
            s.compatibleBaseURL = "https://api.openai.com/v1";
            s.compatibleModel = "gpt-6-sol";
            return s;
        }() << -1 << AnalysisCurrency::usd;
    }

    void displayOfTheSettings()
    {
        QFETCH(AppSettings, settings);
        QFETCH(int, quote);
        QFETCH(AnalysisCurrency, currency);
        // For every priced case, the input shown is the quote's input converted into the display
        // currency. A rate is reported only when the quote and display currencies differ.
        const auto display = AnalysisPricing::display(settings);
        QCOMPARE(display.has_value(), quote >= 0);
        if (!display)
            return;
        QCOMPARE(quoteIndex(display->quote), quote);
        QCOMPARE(display->currency, currency);
        const AnalysisPrice& price = AnalysisPricing::quotes()[quote];
        QCOMPARE(display->input(), AnalysisExchangeRate::convert(price.input, price.currency, currency));
        QCOMPARE(display->exchangeRate().has_value(), price.currency != currency);
    }

    // In English the 2-dollar input shows unconverted with no rate. In Chinese, 2 * kRate gives
    // 13.384…, shown as ¥13.38, and the 10-dollar output becomes ¥66.92; the rate reported is the
    // snapshot.
    void summaries()
    {
        const auto english = AnalysisPricing::display(settings(S::sharedOpenAI, AppLanguage::english));
        QCOMPARE(english->summary(AppLanguage::english), QStringLiteral("Input $2.00 / Output $10.00"));
        QCOMPARE(english->exchangeRate(), std::nullopt);

        const auto chinese = AnalysisPricing::display(settings(S::sharedOpenAI, AppLanguage::simplifiedChinese));
        QCOMPARE(chinese->input(), 13.38425843298233);
        QCOMPARE(chinese->amount(chinese->input()), QStringLiteral("¥13.38"));
        QCOMPARE(chinese->summary(AppLanguage::simplifiedChinese), QStringLiteral("输入 ¥13.38 / 输出 ¥66.92"));
        QCOMPARE(chinese->exchangeRate(), AnalysisExchangeRate::snapshot());
    }

    // A row whose model, thinking and processing match the settings yields a quote outside the
    // fixed table. Its prices and source come from the row, and its conditions name the processing
    // tier. The row's service differs from the settings' service, yet the quote's route is still
    // openai.
    void referenceRowOnAPrimaryEndpoint()
    {
        auto row = referenceRow(1, S::separateOpenAI, "gpt-6-sol", T::low, P::fast);
        row.currency = "USD";
        row.input = 1.25;
        row.output = 10;
        row.priceURL = "https://example.com/openai-prices";
        auto deepSeek = referenceRow(2, S::deepSeek, "deepseek-flash", T::disabled);
        deepSeek.currency = "CNY";
        m_table.reset(); // tables nest: the old one goes first
        m_table = std::make_unique<AnalysisConfigurations::ScopedTable>(QList<AnalysisConfiguration>{row, deepSeek});

        AppSettings s = settings(S::sharedOpenAI, AppLanguage::english);
        s.openAIProcessing = P::fast;
        auto display = AnalysisPricing::display(s);
        QCOMPARE(quoteIndex(display->quote), -1);
        QCOMPARE(display->quote.route, QStringLiteral("openai"));
        QCOMPARE(display->quote.input, 1.25);
        QCOMPARE(display->quote.sourceURL, QStringLiteral("https://example.com/openai-prices"));
        QCOMPARE(display->quote.checkedAt, QStringLiteral("2026-10-11"));
        QCOMPARE(display->quote.conditionsEN,
                 QStringLiteral("Configuration table snapshot (2026-10-11), Fast; standard uncached text rates. Provider "
                                "region, peak periods, caching and context length may affect billing."));
        QCOMPARE(display->quote.conditionsZH,
                 QStringLiteral("2026-10-11 配置表报价，Fast，未缓存文本；实际账单受地域、峰谷时段、缓存及上下文长度影响。"));

        // A yuan row viewed in English is converted to dollars, and its conditions gain a note on
        // off-peak and peak rates.
        display = AnalysisPricing::display(settings(S::deepSeek, AppLanguage::english));
        QCOMPARE(display->quote.currency, AnalysisCurrency::cny);
        QCOMPARE(display->currency, AnalysisCurrency::usd);
        QVERIFY(display->quote.conditionsEN.endsWith(
            QStringLiteral("affect billing. The table uses the USD off-peak rate; peak usage is billed at a higher rate.")));
        QVERIFY(display->quote.conditionsZH.endsWith(QStringLiteral("影响。 表中使用美元低峰价，高峰时段费率更高。")));
    }

    void referenceRowsTheQuotesOverride()
    {
        // The first row uses an international endpoint and the second a currency that is neither
        // dollars nor yuan, so neither row may replace a fixed quote.
        auto international = referenceRow(1, S::qwen, "qwen3.8-flash", T::disabled);
        international.currency = "CNY";
        auto euro = referenceRow(2, S::separateOpenAI, "gpt-6-sol", T::low);
        euro.currency = "EUR";
        m_table.reset(); // tables nest: the old one goes first
        m_table = std::make_unique<AnalysisConfigurations::ScopedTable>(QList<AnalysisConfiguration>{international, euro});

        // A row for the settings on an international endpoint is not used.
        AppSettings qwen = settings(S::qwen, AppLanguage::english);
        qwen.qwenConnection.baseURL = "https://dashscope-intl.aliyuncs.com/compatible-mode/v1";
        // selection does find the row, so falling back to fixed quote 6 comes from the pricing
        // rule for international endpoints, not from a failed match.
        QVERIFY(AnalysisConfigurations::selection(qwen).has_value());
        QCOMPARE(quoteIndex(AnalysisPricing::display(qwen)->quote), 6);
        // Nor one whose currency is neither yuan nor dollars.
        const AppSettings openAI = settings(S::sharedOpenAI, AppLanguage::english);
        QVERIFY(AnalysisConfigurations::selection(openAI).has_value());
        QCOMPARE(quoteIndex(AnalysisPricing::display(openAI)->quote), 1);
    }

private:
    // The active scoped table; destroying it restores the table that was in use before the test.
    std::unique_ptr<AnalysisConfigurations::ScopedTable> m_table;
};

// Generates a main that runs the slots without a GUI application; the moc include supplies the
// meta-code for this class.
QTEST_GUILESS_MAIN(AnalysisPricingTest)
#include "tst_analysispricing.moc"

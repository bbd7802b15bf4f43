/*
 * Turns a quoted per-million-token price into the interface's currency and formats it for display.
 * input and output pass the quote's amounts through AnalysisExchangeRate::convert. exchangeRate
 * reports the snapshot rate only when a conversion took place. amount and summary then write the
 * figures without regard to locale, in English or Chinese wording.
 */
#include "core/AnalysisPriceDisplay.h"

#include "core/ServiceGuide.h"

#include <array>
#include <charconv>

namespace cw {

double AnalysisPriceDisplay::input() const { return AnalysisExchangeRate::convert(quote.input, quote.currency, currency); }

double AnalysisPriceDisplay::output() const
{
    return AnalysisExchangeRate::convert(quote.output, quote.currency, currency);
}

std::optional<AnalysisExchangeRate> AnalysisPriceDisplay::exchangeRate() const
{
    // When the quote is already in the display currency nothing was converted, so no rate is
    // reported.
    if (quote.currency == currency)
        return std::nullopt;
    return AnalysisExchangeRate::snapshot();
}

QString AnalysisPriceDisplay::amount(double value) const
{
    // to_chars is "%.2f" without the C library's locale: a point, no grouping, even when
    // the process runs under a locale that writes a decimal comma.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    // If to_chars fails, the number part is empty and only the currency symbol is returned.
    const QString number = result.ec == std::errc()
                               ? QString::fromLatin1(buffer.data(), result.ptr - buffer.data())
                               : QString();
    return symbol(currency) + number;
}

QString AnalysisPriceDisplay::summary(AppLanguage language) const
{
    const QString in = amount(input());
    const QString out = amount(output());
    // ServiceGuide::text chooses the English or the Chinese string by language. Both strings hold
    // the same two formatted amounts.
    return ServiceGuide::text(QStringLiteral("Input ") + in + QStringLiteral(" / Output ") + out,
                              QStringLiteral("输入 ") + in + QStringLiteral(" / 输出 ") + out, language);
}

} // namespace cw

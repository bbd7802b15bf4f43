/*
 * Converts reference-table rows between JSON objects and AnalysisConfiguration values. A RowReader
 * wraps one object and hands out typed fields. Any missing key, wrong type, fractional or
 * too-large integer, or unknown enum raw value clears its ok flag and yields a default. fromJson
 * therefore reads every field and checks ok once at the end. toJson writes the same keys back and
 * adds the three optional ones only when they have a value.
 */
#include "core/AnalysisConfiguration.h"

#include <cmath>

namespace cw {

namespace {

// Reads the keys of one row; the first failure sticks and the row is rejected.
class RowReader {
public:
    // Only a reference is kept; the object must outlive the reader, which fromJson ensures by
    // holding a local copy.
    explicit RowReader(const QJsonObject& object) : m_object(object) {}

    bool ok() const { return m_ok; }

    QString text(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString())
            return fail<QString>();
        return value.toString();
    }

    bool boolean(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isBool())
            return fail<bool>();
        return value.toBool();
    }

    double number(const char* key)
    {
        // Required: optionalNumber with optional false makes a missing or null key fail, and the 0
        // is returned only then.
        const auto value = optionalNumber(key, false);
        return value.value_or(0);
    }

    std::optional<double> optionalNumber(const char* key, bool optional = true)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // For optional keys, absent and JSON null both read as no value; any other non-number
        // still fails.
        if (optional && (value.isUndefined() || value.isNull()))
            return std::nullopt;
        // Qt stores every JSON number as a double, so integer keys pass this check too and are
        // tested for wholeness afterwards.
        if (!value.isDouble())
            return fail<std::optional<double>>();
        return value.toDouble();
    }

    qint64 integer(const char* key)
    {
        const auto value = optionalInteger(key, false);
        return value.value_or(0);
    }

    std::optional<qint64> optionalInteger(const char* key, bool optional = true)
    {
        const auto value = optionalNumber(key, optional);
        if (!value)
            return std::nullopt;
        // Whole numbers only, within the range an integer holds exactly.
        if (std::trunc(*value) != *value || std::fabs(*value) > 9007199254740992.0)
            return fail<std::optional<qint64>>();
        return qint64(*value);
    }

    template <typename E>
    E rawEnum(const char* key)
    {
        // An unknown raw value or a non-string yields no value and fails the row.
        const auto value = fromRawValue<E>(m_object.value(QLatin1String(key)));
        if (!value)
            return fail<E>();
        return *value;
    }

private:
    template <typename V>
    V fail()
    {
        // Returns a value-initialised V, so a failed optional key reads as nullopt; the cleared
        // flag still rejects the row.
        m_ok = false;
        return V{};
    }

    const QJsonObject& m_object;
    bool m_ok = true;
};

} // namespace

QString AnalysisConfiguration::label() const
{
    // The thinking part comes from menuName and the processing part from name, for example a row
    // named X with thinking low and processing fast gives X · Low · Fast.
    return name + QStringLiteral(" · ") + menuName(thinking) + QStringLiteral(" · ") + cw::name(processing);
}

std::optional<AnalysisConfiguration> AnalysisConfiguration::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    RowReader read(object);
    AnalysisConfiguration row;
    // Reading continues after a failure, so every field is touched; the partly filled row is
    // dropped below.
    row.id = read.integer("id");
    row.service = read.rawEnum<ReasoningService>("service");
    row.model = read.text("model");
    row.name = read.text("name");
    row.thinking = read.rawEnum<AnalysisThinking>("thinking");
    row.processing = read.rawEnum<AnalysisProcessing>("processing");
    row.recommended = read.boolean("recommended");
    row.providerDefault = read.boolean("providerDefault");
    row.rank = read.optionalInteger("rank");
    row.reason = read.text("reason");
    row.limits = read.text("limits");
    row.kind = read.rawEnum<AnalysisReferenceKind>("kind");
    row.ttft = read.text("ttft");
    row.speed = read.text("speed");
    row.firstTokenSeconds = read.optionalNumber("firstTokenSeconds");
    row.tokensPerSecond = read.optionalNumber("tokensPerSecond");
    row.currency = read.text("currency");
    row.input = read.number("input");
    row.output = read.number("output");
    row.source = read.text("source");
    row.sourceURL = read.text("sourceURL");
    row.priceURL = read.text("priceURL");
    row.date = read.text("date");
    row.basis = read.text("basis");
    row.presentation = read.text("presentation");
    if (!read.ok())
        return std::nullopt;
    return row;
}

QJsonObject AnalysisConfiguration::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("service"), rawValue(service)},
        {QStringLiteral("model"), model},
        {QStringLiteral("name"), name},
        {QStringLiteral("thinking"), rawValue(thinking)},
        {QStringLiteral("processing"), rawValue(processing)},
        {QStringLiteral("recommended"), recommended},
        {QStringLiteral("providerDefault"), providerDefault},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("limits"), limits},
        {QStringLiteral("kind"), rawValue(kind)},
        {QStringLiteral("ttft"), ttft},
        {QStringLiteral("speed"), speed},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("input"), input},
        {QStringLiteral("output"), output},
        {QStringLiteral("source"), source},
        {QStringLiteral("sourceURL"), sourceURL},
        {QStringLiteral("priceURL"), priceURL},
        {QStringLiteral("date"), date},
        {QStringLiteral("basis"), basis},
        {QStringLiteral("presentation"), presentation},
    };
    // The optional keys are written only when set, so a row passed back through fromJson gets
    // nullopt again for them.
    if (rank)
        object.insert(QStringLiteral("rank"), *rank);
    if (firstTokenSeconds)
        object.insert(QStringLiteral("firstTokenSeconds"), *firstTokenSeconds);
    if (tokensPerSecond)
        object.insert(QStringLiteral("tokensPerSecond"), *tokensPerSecond);
    return object;
}

} // namespace cw

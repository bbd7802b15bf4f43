/*
 * Implements RecordReader's typed field readers. Each reader looks up its key through present(),
 * which treats a missing key and a null value alike. It then checks the JSON type, and for ids and
 * dates it also parses the string. A required reader that meets absence or a mismatch calls fail()
 * and returns an empty default. An optional reader returns nullopt on absence and fails only when
 * a present value has the wrong kind. fail() only clears the flag, so later reads still run and
 * the caller checks ok() once at the end.
 */
#include "stores/RecordReader.h"

#include "support/DateText.h"
#include "support/Uuid.h"

#include <cmath>

namespace cw {

namespace {

// JSON numbers that are whole and fit a signed 64-bit integer.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // Only JSON numbers qualify; a numeric string such as "5" is rejected, not converted.
    if (!value.isDouble())
        return std::nullopt;
    // A fractional value such as 2.5 cannot equal any whole number toInteger yields, so the
    // comparison below rejects it while 3.0 passes as 3.
    const qint64 integral = value.toInteger();
    const double number = value.toDouble();
    if (number != double(integral) || !std::isfinite(number))
        return std::nullopt;
    return integral;
}

} // namespace

std::optional<QJsonValue> RecordReader::present(const QString& key) const
{
    const auto it = m_object.constFind(key);
    // A null value reads like a missing key, so an optional field written as null comes back
    // absent and a required one fails.
    if (it == m_object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

QString RecordReader::string(const QString& key)
{
    const auto value = present(key);
    if (!value || !value->isString()) {
        fail();
        return {};
    }
    return value->toString();
}

std::optional<QString> RecordReader::optionalString(const QString& key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        fail();
        return std::nullopt;
    }
    return value->toString();
}

qint64 RecordReader::integer(const QString& key)
{
    const auto value = present(key);
    // A missing key and a non-whole number both fail and both return 0, so a returned 0 only means
    // something once ok() has been checked.
    const auto number = value ? wholeNumber(*value) : std::nullopt;
    if (!number)
        fail();
    return number.value_or(0);
}

std::optional<qint64> RecordReader::optionalInteger(const QString& key)
{
    const auto value = present(key);
    // Absence is not a failure here, but a present 1.5 or "1" is; both return nullopt, so only
    // ok() tells them apart.
    if (!value)
        return std::nullopt;
    const auto number = wholeNumber(*value);
    if (!number)
        fail();
    return number;
}

bool RecordReader::boolean(const QString& key)
{
    const auto value = present(key);
    if (!value || !value->isBool()) {
        fail();
        return false;
    }
    return value->toBool();
}

QUuid RecordReader::uuid(const QString& key)
{
    const auto value = present(key);
    // A string that parseUuid rejects fails just like a non-string, leaving a null QUuid.
    const auto id = value && value->isString() ? parseUuid(value->toString()) : std::nullopt;
    if (!id)
        fail();
    return id.value_or(QUuid());
}

QDateTime RecordReader::date(const QString& key)
{
    const auto value = present(key);
    const auto at = value && value->isString() ? dates::parseIso(value->toString()) : std::nullopt;
    if (!at)
        fail();
    return at.value_or(QDateTime());
}

std::optional<QDateTime> RecordReader::optionalDate(const QString& key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    // A present value must be a string that dates::parseIso accepts; anything else spoils the
    // object.
    const auto at = value->isString() ? dates::parseIso(value->toString()) : std::nullopt;
    if (!at)
        fail();
    return at;
}

QJsonArray RecordReader::array(const QString& key)
{
    const auto value = present(key);
    if (!value || !value->isArray()) {
        fail();
        return {};
    }
    return value->toArray();
}

std::optional<QJsonArray> RecordReader::optionalArray(const QString& key)
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isArray()) {
        fail();
        return std::nullopt;
    }
    return value->toArray();
}

std::optional<QStringList> RecordReader::optionalStrings(const QString& key)
{
    // Any type failure of the array itself was already recorded by optionalArray.
    const auto array = optionalArray(key);
    if (!array)
        return std::nullopt;
    QStringList out;
    out.reserve(array->size());
    // One non-string element fails the reader and drops the whole list, never a partial one; an
    // empty array yields an empty list, not absence.
    for (const QJsonValue& value : *array) {
        if (!value.isString()) {
            fail();
            return std::nullopt;
        }
        out.append(value.toString());
    }
    return out;
}

} // namespace cw

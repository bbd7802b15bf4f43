#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>

#include <optional>

namespace cw::json {

struct WriteOptions {
    bool pretty = false;        // two-space indent and " : " between key and value
    bool escapeSlashes = false; // write "/" as "\/" where a stored format has it so
};

// JSON text with object keys in sorted order (by Unicode code point), which makes the
// output stable for stored files and for comparisons in tests. Integral numbers below
// 2^53 are written without a fraction; other numbers in their shortest exact form.
QByteArray write(const QJsonValue& value, WriteOptions options = {});

inline QByteArray compact(const QJsonValue& value, bool escapeSlashes = false)
{
    return write(value, {false, escapeSlashes});
}

inline QByteArray pretty(const QJsonValue& value, bool escapeSlashes = false)
{
    return write(value, {true, escapeSlashes});
}

// The JSON string literal of `text`, quotes included, exactly as write() writes strings.
QByteArray quoted(QStringView text, bool escapeSlashes = false);

// Parses a JSON document that must be an object; nullopt for anything else.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);

} // namespace cw::json

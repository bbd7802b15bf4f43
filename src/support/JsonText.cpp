/*
 * Turns Qt JSON values into UTF-8 bytes by hand, so that object keys come out sorted and numbers
 * always take one form, and parses bytes back into an object. write() starts writeValue at depth
 * 0. writeValue recurses through arrays and objects with depth + 1, so pretty output indents two
 * spaces per level, and it hands strings to writeString and non-integer doubles to writeNumber.
 * quoted() calls the same writeString, so a lone literal matches the strings inside a written
 * document. Each call builds its own byte array, and no state is shared.
 */
#include "support/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace cw::json {

namespace {

// Works on UTF-8 bytes, and every byte of a multi-byte character is 0x80 or above, so non-ASCII
// text passes through unescaped. Only control bytes below 0x20, the quote, the backslash and, when
// asked, the slash end a run.
void writeString(QByteArray& out, QStringView text, bool escapeSlashes)
{
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    // Runs that need no escaping are copied in one piece.
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const char c = *p;
        const auto u = static_cast<unsigned char>(c);
        const bool plain = u >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlashes);
        if (plain)
            continue;
        // Flushes the plain run before this byte, and the next run starts just after it.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '/': out.append("\\/"); break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 0xF]};
            out.append(escaped, sizeof escaped);
        }
        }
    }
    // The run after the last escape, which is the whole string when nothing needed escaping.
    out.append(run, end - run);
    out.append('"');
}

void writeNumber(QByteArray& out, double d)
{
    // NaN and infinities have no JSON form and are written as null.
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // 9007199254740992 is 2^53. Integral values below it in magnitude convert to qint64 exactly:
    // 3.0 writes "3" and -0.0 writes "0". 2^53 itself fails the test and goes to the 'g' form.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(qint64(d)));
        return;
    }
    // The shortest text that reads back as the same double, for example 0.1 writes "0.1".
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void newline(QByteArray& out, int depth)
{
    out.append('\n');
    out.append(QByteArray(depth * 2, ' '));
}

void writeValue(QByteArray& out, const QJsonValue& value, const WriteOptions& options, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        // Values Qt holds as 64-bit integers are written from the integer, so digits beyond 2^53
        // are not lost through a double.
        if (value.toVariant().typeId() == QMetaType::LongLong)
            out.append(QByteArray::number(value.toInteger()));
        else
            writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeString(out, value.toString(), options.escapeSlashes);
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // Empty containers stay "[]" even in pretty mode, with no newline inside.
        if (array.isEmpty()) {
            out.append("[]");
            break;
        }
        out.append('[');
        bool first = true;
        // Each item but the first gets a leading comma. In pretty mode each item goes on its own
        // line one level deeper, and the closing bracket goes on a line at the parent's depth.
        for (const QJsonValue& item : array) {
            if (!first)
                out.append(',');
            first = false;
            if (options.pretty)
                newline(out, depth + 1);
            writeValue(out, item, options, depth + 1);
        }
        if (options.pretty)
            newline(out, depth);
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out.append("{}");
            break;
        }
        QStringList keys = object.keys();
        // Code-point order: compare as UTF-32 so surrogate pairs sort after the BMP.
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
            // Example: U+FF5E is the single unit FF5E, while U+1F600 is the pair D83D DE00.
            // Comparing UTF-16 units would put U+1F600 first; comparing code points puts U+FF5E
            // first.
            return a.toUcs4() < b.toUcs4();
        });
        out.append('{');
        bool first = true;
        for (const QString& key : keys) {
            if (!first)
                out.append(',');
            first = false;
            if (options.pretty)
                newline(out, depth + 1);
            writeString(out, key, options.escapeSlashes);
            out.append(options.pretty ? " : " : ":");
            writeValue(out, object.value(key), options, depth + 1);
        }
        if (options.pretty)
            newline(out, depth);
        out.append('}');
        break;
    }
    }
}

} // namespace

QByteArray quoted(QStringView text, bool escapeSlashes)
{
    QByteArray out;
    writeString(out, text, escapeSlashes);
    return out;
}

QByteArray write(const QJsonValue& value, WriteOptions options)
{
    QByteArray out;
    writeValue(out, value, options, 0);
    return out;
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A syntax error, or a valid document whose top level is an array, both give nullopt.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace cw::json

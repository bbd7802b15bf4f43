/*
 * Decodes the pins.json of the runtime resources into the byte sizes of the Python archive, the
 * source, the wheels and the model files, and sums them. Each level of decoding returns an empty
 * optional at the first entry it rejects, so one malformed size makes the whole file count as
 * absent instead of partly read.
 */
#include "detection/RuviDownloadSize.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace cw {

namespace {

// A signed 64-bit integer, as a JSON decoder of integers would accept it.
std::optional<qint64> integerValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles: 3.0 passes, 3.5 fails the floor test, infinities and NaN
    // fail isfinite, and magnitudes above the bound are refused before the qint64 cast.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.007199254740992e15)
        return std::nullopt;
    return qint64(number);
}

std::optional<RuviDownloadSize::Asset> asset(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const std::optional<qint64> size = integerValue(value.toObject().value(QStringLiteral("size")));
    if (!size)
        return std::nullopt;
    return RuviDownloadSize::Asset{*size};
}

std::optional<QList<RuviDownloadSize::Asset>> assets(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<RuviDownloadSize::Asset> list;
    for (const QJsonValue& entry : value.toArray()) {
        const auto item = asset(entry);
        // One bad entry discards the whole list rather than skipping that entry.
        if (!item)
            return std::nullopt;
        list.append(*item);
    }
    return list;
}

} // namespace

std::optional<RuviDownloadSize> RuviDownloadSize::decode(const QByteArray& json)
{
    // Parse errors are not reported separately: fromJson then yields a null document, which the
    // isObject test rejects.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const auto python = asset(root.value(QStringLiteral("python")));
    const auto source = asset(root.value(QStringLiteral("source")));
    const auto wheels = assets(root.value(QStringLiteral("wheels")));
    const auto model = assets(root.value(QStringLiteral("model")));
    // All four keys must decode; a missing "source" makes the whole result absent, even when the
    // other three are valid.
    if (!python || !source || !wheels || !model)
        return std::nullopt;
    return RuviDownloadSize{*python, *source, *wheels, *model};
}

std::optional<RuviDownloadSize> RuviDownloadSize::load(const QString& resources)
{
    QFile file(resources + QStringLiteral("/pins.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

std::optional<qint64> RuviDownloadSize::totalBytes() const
{
    if (wheels.isEmpty() || model.isEmpty())
        return std::nullopt;
    // The two single assets come first, then every wheel and model entry, so the loop sees each
    // size exactly once.
    QList<Asset> all{python, source};
    all += wheels;
    all += model;
    qint64 total = 0;
    for (const Asset& item : all) {
        // The builtin stores the sum and returns true on overflow, which ends the loop; sizes 10,
        // 20 and 30 give 60.
        if (item.size <= 0 || __builtin_add_overflow(total, item.size, &total))
            return std::nullopt;
    }
    return total;
}

QString defaultRuviResources()
{
    // The folder is found relative to the running executable, so a QCoreApplication must already
    // exist.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/RuviRuntime");
}

} // namespace cw

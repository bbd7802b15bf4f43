#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <type_traits>
#include <optional>
#include <string_view>
#include <utility>

namespace cw {

// Enumerations whose cases have stable text raw values (what is stored and sent).
// Specialise RawValues<E> with a constexpr `table` of {case, raw value} in declared order:
//
//   template <> struct RawValues<Speaker> {
//       static constexpr std::array table{std::pair{Speaker::them, std::string_view("Them")}, ...};
//   };
template <typename E>
struct RawValues;

template <typename E>
constexpr auto allCases()
{
    constexpr auto& table = RawValues<E>::table;
    std::array<E, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

template <typename E>
QString rawValue(E value)
{
    for (const auto& [c, raw] : RawValues<E>::table)
        if (c == value)
            return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    return {};
}

// Exact, case-sensitive match; nullopt for any other text.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), std::size_t(utf8.size()));
    for (const auto& [c, raw] : RawValues<E>::table)
        if (raw == view)
            return c;
    return std::nullopt;
}

// Only for a QJsonValue itself, so string literals and QStrings pick the overload above.
template <typename E, typename J>
    requires std::same_as<std::remove_cvref_t<J>, QJsonValue>
std::optional<E> fromRawValue(const J& value)
{
    if (!value.isString())
        return std::nullopt;
    return fromRawValue<E>(QStringView(value.toString()));
}

template <typename E>
QJsonValue toJson(E value)
    requires requires { RawValues<E>::table; }
{
    return QJsonValue(rawValue(value));
}

} // namespace cw

#pragma once

#include "platform/KeyboardLayout.h"

#include <QHash>

namespace cw::test {

// A layout of fixed answers: the letters and digits of a US keyboard unless told otherwise.
class FakeKeyboardLayout : public KeyboardLayout {
public:
    QHash<QString, QString> texts{{"AC01", "a"}, {"AC02", "s"}, {"AB02", "x"}, {"AC06", "h"}, {"AD04", "r"},
                                  {"AE01", "1"}, {"AB08", ","}};
    QHash<std::uint32_t, QString> positions;

    std::optional<QString> keyText(const QString& positionName) override
    {
        if (const auto it = texts.find(positionName); it != texts.end())
            return *it;
        return std::nullopt;
    }
    std::optional<QString> positionName(std::uint32_t nativeKeyCode) override
    {
        if (const auto it = positions.find(nativeKeyCode); it != positions.end())
            return *it;
        return std::nullopt;
    }
};

} // namespace cw::test

#pragma once

#include "core/SidekinError.h"

#include <QString>

#include <functional>
#include <optional>

namespace cw::test {

// The message of the SidekinError a call throws, or nullopt when it succeeds; lets a table
// test compare failures and successes in one column.
inline std::optional<QString> failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SidekinError& error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace cw::test

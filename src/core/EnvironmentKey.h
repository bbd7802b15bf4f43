#pragma once

#include <QString>

#include <optional>

namespace cw {

// The fallback OpenAI key from the environment variable OPENAI_API_KEY.
//
// The first call reads the variable and removes it from the process environment, so no
// child process (the inference program, the question worker, archive tools) inherits the
// key; every later call returns what the first one read. main() calls it first thing,
// before any thread or child process starts.
class EnvironmentKey {
public:
    static constexpr const char* variable = "OPENAI_API_KEY";

    // The value as it was set (untrimmed); nullopt when the variable was not set.
    static std::optional<QString> take();
};

} // namespace cw

#pragma once

#include <stdexcept>
#include <string>

namespace cw::inference {

// A failure of the inference program with its short reason ("audio_size", "embedding_load", ...).
// The protocol layer turns the reason into the failure code the parent sees.
class InferenceError : public std::runtime_error {
public:
    explicit InferenceError(std::string reason)
        : std::runtime_error(reason), m_reason(std::move(reason)) {}

    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

} // namespace cw::inference

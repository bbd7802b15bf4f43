#pragma once

namespace cw {

// The run state of an on-device engine (speech or embeddings): not loaded, loading, ready
// or failed to load. The coordinator publishes it; the setup guide reads it.
enum class CapabilityRuntimeState { idle, loading, ready, failed };

} // namespace cw

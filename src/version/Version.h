#pragma once

namespace cw::build {

// The version and build number of the running program ("1.4.0", "37"). They live in a small
// library of their own beside the program (libcw_version.so), so a release differs from the
// one before it in that file as much as in any other: whatever reports a version asks here.
const char* version();
const char* buildNumber();

} // namespace cw::build

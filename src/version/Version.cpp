#include "version/Version.h"

namespace cw::build {

const char* version() { return CW_VERSION; }

const char* buildNumber() { return CW_BUILD_NUMBER; }

} // namespace cw::build

// For tools that read an installed program's version without linking it (scripts/release).
extern "C" const char* cuewright_version() { return CW_VERSION; }

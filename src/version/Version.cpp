#include "version/Version.h"

namespace cw::build {

const char* version() { return CW_VERSION; }

const char* buildNumber() { return CW_BUILD_NUMBER; }

} // namespace cw::build

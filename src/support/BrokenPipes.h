#pragma once

namespace cw {

// A child that dies while we write to it must cost an error (EPIPE), never the whole
// application: SIGPIPE is ignored process-wide, once.
void ignoreBrokenPipes();

} // namespace cw

#pragma once

namespace cw::memory {

// Hands the memory the program has freed back to the system. The C library's allocator keeps
// freed pages for later use, in every thread's arena: after a long history was read, a window
// that showed it was closed or a long call was saved, that is tens of megabytes nobody needs
// soon, held for as long as the program runs.
//
// The work runs on a thread of its own once the events already queued on the calling thread
// have run, so what they free is handed back too; calls made before it begins are one. It
// runs only when asked: nothing wakes an idle program for it. Any thread may call it.
void releaseFreedMemory();

} // namespace cw::memory

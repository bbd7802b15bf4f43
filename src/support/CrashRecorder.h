#pragma once

// Shared by the application and cuewright-inference, which links no Qt: standard C++ only.

#include <string>

namespace cw::crash {

// Who is crashing, as the record names it.
struct Identity {
    std::string processName; // "Cuewright", "Cuewright Dev" or "cuewright-inference"
    std::string version;     // short version, e.g. "1.4.2"
    std::string build;       // build number, e.g. "302"
};

// Installs a handler for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP)
// that writes one small JSON crash record into `folder` (created 0700, and made again at the
// crash when it was removed meanwhile) and then lets the signal end the process as it would
// have. The record names the process and its path, the
// version and build, the signal, the crashing thread's frames as offsets into the loaded
// images, and those images' build-ids; never memory contents, registers or arguments, which
// could hold keys or transcripts.
//
// Everything the handler needs (paths, the header of the record, the list of images) is
// prepared here, so the handler itself only calls async-signal-safe functions plus one
// backtrace() whose library is loaded here. The file is "<processName>-<pid>-<seconds>.crash.json",
// mode 0600, written under a temporary name and renamed once complete.
struct Installation {
    // Whether the handlers are in place: always, unless `folder` is not an absolute path.
    bool installed = false;
    // Empty when the folder is ready; otherwise why it cannot be made now (a file in its
    // place, no permission), for the caller to report. The handlers still try at a crash.
    std::string folderProblem;
};
Installation install(const std::string& folder, const Identity& identity);

// Reads the list of loaded images again when libraries were loaded or unloaded since it was
// last read (cheap otherwise), so frames in a library loaded at run time (a Qt plugin, a
// library opened on demand) are named. True when the list changed. Not to be called
// concurrently with install() or itself.
bool refreshImages();

// $XDG_STATE_HOME/Cuewright/DiagnosticReports (or ~/.local/state/... when XDG_STATE_HOME
// is not an absolute path); empty when neither it nor HOME is known.
std::string defaultFolder();

} // namespace cw::crash

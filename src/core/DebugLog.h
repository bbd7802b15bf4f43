#pragma once

#include <QString>

namespace cw {

// The plain-text event log: "[HH:mm:ss.SSS] message" lines appended to
// $XDG_STATE_HOME/Cuewright/cuewright.log (0600, in a folder created 0700) by one writer
// thread. log() never blocks on the disk and never fails its caller; a line that cannot
// be written is lost alone.
// Keys, transcripts and documents never belong in a message.
class DebugLog {
public:
    static void log(const QString& message);

    // The file the lines go to (fixed at first use of the log).
    static QString filePath();

    // Waits until every line queued before the call is written. For tests and shutdown.
    static void flush();
};

} // namespace cw

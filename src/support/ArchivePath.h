#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace cw::ArchivePath {

// How a name must be written to be taken.
enum class Form {
    // Only names ("bin/cuewright"; a folder may end in one "/"): no "." or empty part.
    plain,
    // Also as tar writes them: "." parts, repeated and trailing "/" are dropped ("./a//b/").
    lenient,
};

// The longest part and the longest path taken, in UTF-8 bytes (the system's NAME_MAX and
// PATH_MAX): a longer one could not be made, or would be cut where it is made.
inline constexpr qsizetype maxPartBytes = 255;
inline constexpr qsizetype maxPathBytes = 4095;

// A name from an archive or a package (an entry, a hard link's target, a part a package
// refers to) as a relative path inside the folder it is read from or unpacked into, with
// "/" between its parts and none at either end; nullopt when it could reach outside that
// folder or is no name a file there could have: empty, absolute, a ".." part, a backslash
// (another system's separator), a NUL, a character that was not UTF-8 (read as U+FFFD), or
// over the lengths above. An empty result, possible only with `lenient`, names the folder
// itself ("." or "./").
std::optional<QString> inside(QStringView name, Form form = Form::plain);

// One plain part: a file or folder name without any "/" that inside() takes as it is.
bool isPlainName(QStringView name);

// Whether a symbolic link at `linkPath` (a result of inside()) whose target is `target`
// points inside the folder: a relative target whose ".." parts never climb above it.
// Whatever it points at must still be checked when it is used (a link through a link).
bool linkStaysInside(QStringView linkPath, QStringView target);

} // namespace cw::ArchivePath

#pragma once

#include "core/SidekinError.h"

#include <QString>

#include <array>
#include <cstddef>

class QFileDevice;

namespace cw {

// What was being done to the file when it failed.
enum class FileAction { read, copied, created, removed, saved };

// Why it failed, in our own words; `none` where the system's reason is nothing the user could
// act on, and the sentence then names none.
enum class FileReason { none, notFound, permissionDenied, diskFull, readOnlyDisk, isAFolder, tooManyOpenFiles,
                        readOrWriteError, tooLarge };

// How one action or reason reads in each language: the English words the sentence carries and
// the Chinese ones. For an action the Chinese is the whole sentence, "%1" the file's name and
// "%2" the reason (the interface drops "（%2）" when there is none it can word).
template <typename Value>
struct FileWording {
    Value value;
    const char16_t* english;
    const char16_t* chinese;
};

// The one list of the wording, a row per value in the order declared above. The sentences are
// made from it and the interface words them in Chinese from it, so an action or a reason
// cannot be added on one side only.
inline constexpr std::array<FileWording<FileAction>, 5> kFileActionWords{{
    {FileAction::read, u"read", u"无法读取文件“%1”（%2）。"},
    {FileAction::copied, u"copied", u"无法复制文件“%1”（%2）。"},
    {FileAction::created, u"created", u"无法创建文件“%1”（%2）。"},
    {FileAction::removed, u"removed", u"无法删除文件“%1”（%2）。"},
    {FileAction::saved, u"saved", u"无法保存文件“%1”（%2）。"},
}};
inline constexpr std::array<FileWording<FileReason>, 9> kFileReasonWords{{
    {FileReason::none, u"", u""},
    {FileReason::notFound, u"not found", u"未找到"},
    {FileReason::permissionDenied, u"permission denied", u"没有权限"},
    {FileReason::diskFull, u"disk full", u"磁盘已满"},
    {FileReason::readOnlyDisk, u"read-only disk", u"磁盘为只读"},
    {FileReason::isAFolder, u"is a folder", u"是文件夹"},
    {FileReason::tooManyOpenFiles, u"too many open files", u"打开的文件过多"},
    {FileReason::readOrWriteError, u"read or write error", u"读写出错"},
    {FileReason::tooLarge, u"too large", u"文件过大"},
}};

template <typename Value, std::size_t count>
constexpr bool rowPerValue(const std::array<FileWording<Value>, count>& rows, Value last)
{
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].value != Value(i))
            return false;
    return count == std::size_t(last) + 1;
}
// The last value of each enumeration is named here: a value added after it is added here too.
static_assert(rowPerValue(kFileActionWords, FileAction::saved), "one row per FileAction, in order");
static_assert(rowPerValue(kFileReasonWords, FileReason::tooLarge), "one row per FileReason, in order");

constexpr const FileWording<FileAction>& wording(FileAction action) { return kFileActionWords[std::size_t(action)]; }
constexpr const FileWording<FileReason>& wording(FileReason reason) { return kFileReasonWords[std::size_t(reason)]; }

// The reason the system's error number gives the user.
FileReason fileReason(int errorNumber);

// A failed file operation as a user sentence, with the system's reason in our own words where
// the user can act on it: "The file “Report.pdf” could not be read (permission denied)."; the
// system's message goes to the debug log.
SidekinError fileError(const QString& path, FileAction action, int errorNumber);

// The same for a failure Qt reported on `file` (which keeps no error number): the reason only
// where Qt's error says it plainly; Qt's message goes to the debug log.
SidekinError fileError(const QString& path, FileAction action, const QFileDevice& file);

// The ICU pattern of the sentences made for `action`, from the same words: group 1 the file's
// name, group 2 the reason (any words in the parentheses: older messages carry the system's).
QString fileSentencePattern(FileAction action);

} // namespace cw

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace cw::StartupCheckArguments {

// Whether the command line asks for the live-service check ("--verify-live").
bool isRequested(const QStringList& arguments);

// The audio file named after the first "--audio" (made absolute against the working
// directory), nullopt without "--audio", or MissingAudioPath when "--audio" is last.
struct MissingAudioPath {};
std::variant<std::optional<QString>, MissingAudioPath> audioPath(const QStringList& arguments);

inline const QString missingAudioPathMessage = QStringLiteral("Live check needs a synthetic audio path after --audio.");
inline const QString runningMessage = QStringLiteral("Running explicit Live API check — synthetic audio only");
inline const QString failurePrefix = QStringLiteral("Live API check: ");

} // namespace cw::StartupCheckArguments

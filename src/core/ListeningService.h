#pragma once

#include "core/LocalModelKind.h"
#include "support/RawEnum.h"

#include <QJsonValue>

#include <optional>

namespace cw {

// The live transcription engine.
enum class ListeningService { zipformer, paraformer, apple, openAI };

template <>
struct RawValues<ListeningService> {
    static constexpr std::array table{
        std::pair{ListeningService::zipformer, std::string_view("zipformer")},
        std::pair{ListeningService::paraformer, std::string_view("paraformer")},
        std::pair{ListeningService::apple, std::string_view("apple")},
        std::pair{ListeningService::openAI, std::string_view("openAI")},
    };
};

QString label(ListeningService service);
// Every engine but the cloud one runs on this computer.
bool isLocal(ListeningService service);
std::optional<LocalModelKind> localModel(ListeningService service);
double sampleRate(ListeningService service);

inline const QString kUnknownListeningService = QStringLiteral("Unknown listening service");

// Stored documents may still hold the older value "local", which meant Zipformer.
std::optional<ListeningService> decodeListeningService(const QJsonValue& value);

} // namespace cw

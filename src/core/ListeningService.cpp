/*
 * Per-engine facts come from switches over ListeningService; decoding accepts the raw names plus
 * one legacy alias.
 */
#include "core/ListeningService.h"

namespace cw {

QString label(ListeningService service)
{
    switch (service) {
    case ListeningService::zipformer: return QStringLiteral("Local · Zipformer · terminology");
    case ListeningService::paraformer: return QStringLiteral("Local · Paraformer-zh-streaming");
    case ListeningService::apple: return QStringLiteral("Apple · on-device speech");
    case ListeningService::openAI: return QStringLiteral("OpenAI · GPT-Live");
    }
    // Reached only for a value outside the enum, which gets an empty label.
    return {};
}

bool isLocal(ListeningService service) { return service != ListeningService::openAI; }

std::optional<LocalModelKind> localModel(ListeningService service)
{
    switch (service) {
    case ListeningService::zipformer: return LocalModelKind::terminologySpeech;
    case ListeningService::paraformer: return LocalModelKind::streamingSpeech;
    // apple and openAI need no downloadable local model.
    default: return std::nullopt;
    }
}

// 24000 Hz for the cloud engine; every other engine is fed 16000 Hz.
double sampleRate(ListeningService service) { return service == ListeningService::openAI ? 24000 : 16000; }

std::optional<ListeningService> decodeListeningService(const QJsonValue& value)
{
    if (value.isString() && value.toString() == QLatin1String("local"))
        return ListeningService::zipformer;
    // Every other value, "zipformer" included, goes through the RawValues table.
    return fromRawValue<ListeningService>(value);
}

} // namespace cw

/*
 * Builds a one-off picture of the guide's chosen setup from the settings, the guide state and an
 * inventory of what is installed, running or transferring. The constructor appends one capability
 * row each for speech, knowledge and proactive suggestions. It collects the resources still to
 * download, and lists transfers that the setup does not need in backgroundOnly. The query methods
 * only read these lists: what still needs a start, which enabled features are not yet good, and
 * the size totals.
 */
#include "core/OnboardingSetupSnapshot.h"
#include "core/ByteCountText.h"

#include "core/ServiceGuide.h"

namespace cw {

namespace {

using S = OnboardingCapabilityStatus;
using Feature = OnboardingSetupSnapshot::Feature;
using Resource = OnboardingSetupSnapshot::Resource;

// Statuses that mean work is already under way. Such resources need no new start and count as
// active transfers.
bool inFlight(S status) { return status == S::downloading || status == S::queued || status == S::verifying; }

// The download size of a model, only when every file's size is known.
std::optional<qint64> knownSize(LocalModelKind kind)
{
    qint64 total = 0;
    for (const ModelDownload& download : downloads(kind)) {
        const auto bytes = download.knownByteCount();
        if (!bytes)
            return std::nullopt;
        total += *bytes;
    }
    return total;
}

// terminologySpeech falls through to the Zipformer name.
QString backgroundName(LocalModelKind kind)
{
    switch (kind) {
    case LocalModelKind::streamingSpeech: return QStringLiteral("Paraformer-zh-streaming + Silero VAD");
    case LocalModelKind::embedding: return QStringLiteral("BGE-M3 · Q8");
    case LocalModelKind::terminologySpeech: break;
    }
    return QStringLiteral("Zipformer + Silero VAD");
}

} // namespace

QString id(OnboardingSetupSnapshot::Feature feature)
{
    switch (feature) {
    case Feature::speech: return QStringLiteral("speech");
    case Feature::knowledge: return QStringLiteral("knowledge");
    case Feature::proactive: break;
    }
    return QStringLiteral("proactive");
}

OnboardingCapabilityStatus OnboardingSetupInventory::localStatus(LocalModelKind kind, CapabilityRuntimeState runtime) const
{
    // Unlike OnboardingCapability::local, a failure only shows while the model is not installed.
    // Once it is installed, the runtime state decides: for example, installed and loading gives
    // verifying.
    if (downloading == kind)
        return S::downloading;
    if (queued.contains(kind))
        return S::queued;
    if (failedDownloads.contains(kind) && !installed.contains(kind))
        return S::downloadFailed;
    if (installed.contains(kind)) {
        switch (runtime) {
        case CapabilityRuntimeState::idle: return S::installed;
        case CapabilityRuntimeState::loading: return S::verifying;
        case CapabilityRuntimeState::ready: return S::ready;
        case CapabilityRuntimeState::failed: return S::loadFailed;
        }
    }
    return S::download;
}

// The download starter cannot start the question-detection runtime, so its resource
// never asks for a start that would do nothing.
bool Resource::needsStart() const { return !inFlight(status) && !std::holds_alternative<Ruvi>(kind); }

// A missing size reads as a localised "unknown"; otherwise byteCountText formats the count.
QString Resource::sizeLabel(AppLanguage language) const
{
    if (!bytes)
        return ServiceGuide::text(QStringLiteral("Size unknown"), QStringLiteral("大小未知"), language);
    return byteCountText(*bytes);
}

OnboardingSetupSnapshot::OnboardingSetupSnapshot(const AppSettings& settings, const OnboardingState& state,
                                                 const OnboardingSetupInventory& inventory)
{
    const bool typing = state.prefersTyping;
    const AppLanguage language = settings.language;
    // Installed models are never listed as resources. The idle runtime passed below never matters,
    // because localStatus only consults the runtime for installed kinds.
    const auto addLocal = [&](LocalModelKind kind, const QString& name) {
        if (inventory.installed.contains(kind))
            return;
        resources.append(Resource{kind, name, knownSize(kind), inventory.localStatus(kind, CapabilityRuntimeState::idle)});
    };

    // Speech.
    QString speechModel;
    S speechStatus = S::download;
    switch (settings.listeningService) {
    case ListeningService::zipformer:
        speechModel = QStringLiteral("Zipformer + VAD");
        speechStatus = inventory.localStatus(LocalModelKind::terminologySpeech, inventory.speechRuntime);
        // Typing users still get a speech status, but no download is proposed for them.
        if (!typing)
            addLocal(LocalModelKind::terminologySpeech, speechModel);
        break;
    case ListeningService::paraformer:
        speechModel = QStringLiteral("Paraformer + VAD");
        speechStatus = inventory.localStatus(LocalModelKind::streamingSpeech, inventory.speechRuntime);
        if (!typing)
            addLocal(LocalModelKind::streamingSpeech, speechModel);
        break;
    case ListeningService::apple: {
        const bool chinese = settings.appleSpeechLanguage == AppleSpeechLanguage::chinese;
        speechModel = QStringLiteral("Apple · ")
                      + (chinese ? ServiceGuide::text(QStringLiteral("Mandarin"), QStringLiteral("普通话"), language)
                                 : ServiceGuide::text(QStringLiteral("English"), QStringLiteral("英语"), language));
        // Where the system has no such recogniser nothing else about it is true.
        if (!inventory.appleAvailable)
            speechStatus = S::unavailable;
        else if (inventory.appleFailed && !inventory.appleInstalled)
            speechStatus = S::downloadFailed;
        else if (inventory.appleBusy)
            speechStatus = S::downloading;
        else if (!inventory.appleChecked)
            speechStatus = S::verify;
        else if (!inventory.appleInstalled)
            speechStatus = S::download;
        else
            speechStatus = S::ready;
        // Once the recogniser is checked, installed and not busy, the speech runtime can still
        // turn ready into verifying or loadFailed.
        if (inventory.appleChecked && inventory.appleInstalled && !inventory.appleBusy) {
            if (inventory.speechRuntime == CapabilityRuntimeState::loading)
                speechStatus = S::verifying;
            else if (inventory.speechRuntime == CapabilityRuntimeState::failed)
                speechStatus = S::loadFailed;
        }
        // A resource is offered only while the recogniser is being fetched or is known to be
        // missing; before the first check nothing is listed.
        if (inventory.appleAvailable && !typing
            && (inventory.appleBusy || (inventory.appleChecked && !inventory.appleInstalled)))
            resources.append(Resource{settings.appleSpeechLanguage, speechModel, std::nullopt, speechStatus});
        break;
    }
    case ListeningService::openAI:
        speechModel = QStringLiteral("OpenAI · GPT-Live");
        switch (inventory.speechRuntime) {
        case CapabilityRuntimeState::failed: speechStatus = S::attention; break;
        case CapabilityRuntimeState::ready: speechStatus = S::ready; break;
        case CapabilityRuntimeState::loading: speechStatus = S::verifying; break;
        // With no runtime activity yet, a configured key gives verify and a missing one gives
        // configure.
        case CapabilityRuntimeState::idle: speechStatus = inventory.cloudKeyConfigured ? S::verify : S::configure; break;
        }
        break;
    }
    // Typing turns the speech row off and disables it, but speechStatus stays computed for reuse
    // below.
    capabilities.append(Capability{Feature::speech, speechModel, typing ? S::off : speechStatus, !typing});

    // Knowledge.
    const bool localEmbedding = settings.embeddingService == EmbeddingService::local;
    const QString knowledgeModel = localEmbedding ? QStringLiteral("BGE-M3") : QStringLiteral("OpenAI Embeddings");
    const S knowledgeStatus = localEmbedding ? inventory.localStatus(LocalModelKind::embedding, inventory.knowledgeRuntime)
                                             : (inventory.cloudKeyConfigured ? S::verify : S::configure);
    // The knowledge row shows only when the guide state wants it, and a cloud embedding never adds
    // a resource.
    capabilities.append(Capability{Feature::knowledge, knowledgeModel, state.wantsKnowledge ? knowledgeStatus : S::off,
                                   state.wantsKnowledge});
    if (localEmbedding && state.wantsKnowledge)
        addLocal(LocalModelKind::embedding, QStringLiteral("BGE-M3"));

    // Automatic suggestions.
    const bool on = settings.automaticSuggestions && !typing;
    const bool cloudSpeech = settings.listeningService == ListeningService::openAI;
    QString proactiveModel;
    S proactiveStatus;
    // With cloud speech, the proactive row copies the speech status.
    if (cloudSpeech) {
        proactiveModel = QStringLiteral("GPT-Live · Kib Mode");
        proactiveStatus = speechStatus;
    } else {
        proactiveModel = QStringLiteral("Ruvi · Kib Mode");
        // A failed runtime is split by whether it was installed: if installed it failed to load,
        // otherwise its download failed.
        proactiveStatus = inventory.ruviState == RuviRuntimeStatus::failed
                              ? (inventory.ruviInstalled ? S::loadFailed : S::downloadFailed)
                              : OnboardingCapability::ruvi(inventory.ruviState);
    }
    capabilities.append(Capability{Feature::proactive, proactiveModel, on ? proactiveStatus : S::off, on});
    const bool usesRuvi = on && !cloudSpeech;
    // Where the runtime cannot run there is nothing to download: no button that starts nothing.
    if (usesRuvi && inventory.ruviState != RuviRuntimeStatus::unsupported && !inventory.ruviInstalled)
        resources.append(Resource{Resource::Ruvi{},
                                  ServiceGuide::text(QStringLiteral("Ruvi + runtime"), QStringLiteral("Ruvi 与运行环境"), language),
                                  inventory.ruviDownloadBytes, proactiveStatus});

    // Downloads the chosen setup does not need.
    QList<LocalModelKind> transfers;
    // The active download comes first, then the queue in order, so background names keep that
    // order. Kinds already listed as resources are skipped.
    if (inventory.downloading)
        transfers.append(*inventory.downloading);
    transfers.append(inventory.queued);
    for (LocalModelKind kind : transfers) {
        const bool listed = std::any_of(resources.begin(), resources.end(), [kind](const Resource& resource) {
            const auto* local = std::get_if<LocalModelKind>(&resource.kind);
            return local && *local == kind;
        });
        if (!listed)
            backgroundOnly.append(backgroundName(kind));
    }
    // A recogniser fetch counts as background whenever it is not the chosen speech, including
    // while typing.
    if (inventory.appleBusy && (typing || settings.listeningService != ListeningService::apple))
        backgroundOnly.append(QStringLiteral("Apple Speech"));
    if (isBusy(inventory.ruviState) && !usesRuvi)
        backgroundOnly.append(QStringLiteral("Ruvi"));

    // The runtime still needs loading only when it is used and installed, and is either not yet
    // started or failed.
    needsRuviLoad = usesRuvi && inventory.ruviInstalled
                    && (inventory.ruviState == RuviRuntimeStatus::installed || inventory.ruviState == RuviRuntimeStatus::failed);
}

const OnboardingSetupSnapshot::Capability& OnboardingSetupSnapshot::operator[](Feature feature) const
{
    // Indexes by the Feature's integer value, so the constructor must append speech, knowledge and
    // proactive in that enum's order.
    return capabilities[int(feature)];
}

bool OnboardingSetupSnapshot::needsDownload() const
{
    return std::any_of(resources.begin(), resources.end(), [](const Resource& resource) { return resource.needsStart(); });
}

QList<OnboardingSetupSnapshot::Feature> OnboardingSetupSnapshot::unavailableFeatures() const
{
    QList<Feature> features;
    // Only enabled rows count, and ready and installed are the only good statuses. For example, an
    // enabled knowledge row in verify is listed.
    for (const Capability& capability : capabilities)
        if (capability.enabled && !OnboardingCapability::isGood(capability.status))
            features.append(capability.id);
    return features;
}

bool OnboardingSetupSnapshot::hasActiveTransfers() const
{
    // Background-only transfers alone make this true, even when every listed resource is idle.
    return !backgroundOnly.isEmpty()
           || std::any_of(resources.begin(), resources.end(), [](const Resource& resource) { return inFlight(resource.status); });
}

qint64 OnboardingSetupSnapshot::knownBytes() const
{
    qint64 total = 0;
    // Unknown sizes add zero here; unknownSizeCount tells the caller how many were left out.
    for (const Resource& resource : resources)
        total += resource.bytes.value_or(0);
    return total;
}

int OnboardingSetupSnapshot::unknownSizeCount() const
{
    return int(std::count_if(resources.begin(), resources.end(), [](const Resource& resource) { return !resource.bytes; }));
}

} // namespace cw

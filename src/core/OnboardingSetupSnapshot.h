#pragma once

#include "core/AppSettings.h"
#include "core/AppleSpeechLanguage.h"
#include "core/CapabilityRuntimeState.h"
#include "core/LocalModelKind.h"
#include "core/OnboardingCapabilityStatus.h"
#include "core/OnboardingState.h"
#include "core/RuviRuntimeStatus.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace cw {

// Everything the setup snapshot needs of the application's managers, copied in one go.
struct OnboardingSetupInventory {
    QSet<LocalModelKind> installed;
    std::optional<LocalModelKind> downloading;
    QList<LocalModelKind> queued;
    QSet<LocalModelKind> failedDownloads;
    CapabilityRuntimeState speechRuntime = CapabilityRuntimeState::idle;
    CapabilityRuntimeState knowledgeRuntime = CapabilityRuntimeState::idle;
    bool appleAvailable = false;
    bool appleInstalled = false;
    bool appleChecked = false;   // the last check was of the language the settings select
    bool appleBusy = false;
    bool appleFailed = false;    // the last failed download was of that language
    RuviRuntimeStatus ruviState = RuviRuntimeStatus::unsupported;
    bool ruviInstalled = false;
    std::optional<qint64> ruviDownloadBytes;
    bool cloudKeyConfigured = false;

    OnboardingCapabilityStatus localStatus(LocalModelKind kind, CapabilityRuntimeState runtime) const;
};

// What the setup the settings describe needs: three capabilities with their status, the
// downloads still missing, downloads running for other reasons, and whether the
// question-detection runtime must be loaded. A plain value, rebuilt whenever shown.
struct OnboardingSetupSnapshot {
    enum class Feature { speech, knowledge, proactive };

    struct Capability {
        Feature id = Feature::speech;
        QString model;
        OnboardingCapabilityStatus status = OnboardingCapabilityStatus::off;
        bool enabled = false;
        bool operator==(const Capability&) const = default;
    };

    struct Resource {
        struct Ruvi {
            bool operator==(const Ruvi&) const = default;
        };
        using Kind = std::variant<LocalModelKind, AppleSpeechLanguage, Ruvi>;

        Kind kind;
        QString name;
        std::optional<qint64> bytes;
        OnboardingCapabilityStatus status = OnboardingCapabilityStatus::download;

        // A model or language asset not already being fetched, waiting or verified.
        bool needsStart() const;
        // "Size unknown", or decimal megabytes with two decimals.
        QString sizeLabel(AppLanguage language) const;
        bool operator==(const Resource&) const = default;
    };

    QList<Capability> capabilities;
    QList<Resource> resources;
    QStringList backgroundOnly;
    bool needsRuviLoad = false;

    OnboardingSetupSnapshot(const AppSettings& settings, const OnboardingState& state,
                            const OnboardingSetupInventory& inventory);

    const Capability& operator[](Feature feature) const;
    bool needsDownload() const;
    QList<Feature> unavailableFeatures() const;
    bool hasActiveTransfers() const;
    qint64 knownBytes() const;
    int unknownSizeCount() const;
};

QString id(OnboardingSetupSnapshot::Feature feature);

} // namespace cw

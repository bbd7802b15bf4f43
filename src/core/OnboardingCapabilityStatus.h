#pragma once

#include "core/AppLanguage.h"
#include "core/LocalModelKind.h"
#include "core/RuviRuntimeStatus.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace cw {

// How far one capability of the chosen setup is from working.
enum class OnboardingCapabilityStatus {
    ready,
    download,
    installed,
    verify,
    downloading,
    queued,
    verifying,
    loadFailed,
    downloadFailed,
    configure,
    attention,
    unavailable,
    off,
};

namespace OnboardingCapability {

QString title(OnboardingCapabilityStatus status, AppLanguage language);
// The badge's tooltip: the title, or for `verify` what still has to be verified.
QString helpText(OnboardingCapabilityStatus status, AppLanguage language);
// The symbol's name (the icon layer maps it to a themed icon).
QString icon(OnboardingCapabilityStatus status);
// Shown in green.
bool isGood(OnboardingCapabilityStatus status);

// Status of one model read straight from the model manager's state.
OnboardingCapabilityStatus local(LocalModelKind kind, std::optional<LocalModelKind> downloading,
                                 const QList<LocalModelKind>& queued, const QSet<LocalModelKind>& installed,
                                 const QSet<LocalModelKind>& failed);
OnboardingCapabilityStatus apple(bool available, bool installed, bool busy, bool verified);
OnboardingCapabilityStatus ruvi(RuviRuntimeStatus status);

} // namespace OnboardingCapability

} // namespace cw

#pragma once

#include "core/OnboardingSpeechScenario.h"
#include "support/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>

namespace cw {

class DefaultsStore;

// The pages of the setup guide, in order; the integer is the stored form.
enum class OnboardingStep { language = 0, introduction = 1, models = 2, analysis = 3, permissions = 4, ready = 5 };

inline constexpr std::array<OnboardingStep, 6> allOnboardingSteps{
    OnboardingStep::language,    OnboardingStep::introduction, OnboardingStep::models,
    OnboardingStep::analysis,    OnboardingStep::permissions,  OnboardingStep::ready,
};

// The guide's progress and the choices made in it, kept as one small JSON document in the
// settings' defaults suite.
struct OnboardingState {
    enum class Disposition { inProgress, deferred, completed, existingUser };

    static inline const QString defaultsKey = QStringLiteral("cuewright.onboarding.v1");
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    OnboardingStep step = OnboardingStep::language;
    Disposition disposition = Disposition::inProgress;
    bool prefersTyping = false;
    bool wantsKnowledge = false;
    // Absent behaves like true: states written before the recommendation existed must
    // never have their settings rewritten by it.
    std::optional<bool> localSetupReviewed = false;
    std::optional<OnboardingSpeechScenario> speechScenario;
    std::optional<bool> speechManuallySelected;
    std::optional<bool> knowledgeRequested;

    bool operator==(const OnboardingState&) const = default;

    // The value for an installation that already had settings or data.
    static OnboardingState existingUser();

    // The stored state when it is readable and of this version; otherwise the default for
    // this installation. Never fails.
    static OnboardingState load(const DefaultsStore& defaults, bool hasExistingData);
    void save(DefaultsStore& defaults) const;

    QJsonObject toJson() const;
    // nullopt when a required key is missing, has the wrong type or an unknown value.
    static std::optional<OnboardingState> fromJson(const QJsonObject& object);
    static std::optional<OnboardingState> decode(const QByteArray& bytes);

    void advance();
    void back();
    // A finished guide starts again from the first page; a deferred one where it was left.
    void reopen();

    bool shouldPresent() const { return disposition == Disposition::inProgress; }
};

template <>
struct RawValues<OnboardingState::Disposition> {
    using D = OnboardingState::Disposition;
    static constexpr std::array table{
        std::pair{D::inProgress, std::string_view("inProgress")},
        std::pair{D::deferred, std::string_view("deferred")},
        std::pair{D::completed, std::string_view("completed")},
        std::pair{D::existingUser, std::string_view("existingUser")},
    };
};

// Strict readers of a JSON member, shared by the guide's stored values: nullopt when the
// member is missing or not of that type.
namespace onboardingjson {
std::optional<qint64> integer(const QJsonObject& object, const QString& key);
std::optional<bool> boolean(const QJsonObject& object, const QString& key);
} // namespace onboardingjson

} // namespace cw

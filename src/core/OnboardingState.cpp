/*
 * Serialises the guide's state to JSON and back, stores it under its defaults key and steps it
 * through the pages. toJson writes the required members plus only the optional ones that are set.
 * fromJson rejects the whole document when a required member is missing or malformed, or when a
 * present optional one is unreadable. load prefers a stored document of the current version;
 * failing that, it picks a fresh state or existingUser.
 */
#include "core/OnboardingState.h"

#include "core/AppSettings.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"

#include <climits>
#include <cmath>

namespace cw {

namespace onboardingjson {

// Accepts only a finite, whole JSON number within ±2^53, where a double holds every integer
// exactly; 3.0 reads as 3, while 2.5, "3" or true give nullopt.
std::optional<qint64> integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<bool> boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

} // namespace onboardingjson

namespace {

// An optional member: absent and null read as absent; a present value must be readable.
template <typename T, typename Read>
bool readOptional(const QJsonObject& object, const QString& key, std::optional<T>& out, Read read)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out = std::nullopt;
        return true;
    }
    // Returning false only when a present value fails to read lets fromJson reject the document.
    out = read(value);
    return out.has_value();
}

} // namespace

OnboardingState OnboardingState::existingUser()
{
    OnboardingState state;
    state.disposition = Disposition::existingUser;
    state.localSetupReviewed = true;
    return state;
}

QJsonObject OnboardingState::toJson() const
{
    QJsonObject object{
        {QStringLiteral("version"), version},
        {QStringLiteral("step"), int(step)},
        {QStringLiteral("disposition"), cw::toJson(disposition)},
        {QStringLiteral("prefersTyping"), prefersTyping},
        {QStringLiteral("wantsKnowledge"), wantsKnowledge},
    };
    // Unset optionals are left out, not written as null; readOptional reads both as unset, so they
    // round-trip.
    if (localSetupReviewed)
        object.insert(QStringLiteral("localSetupReviewed"), *localSetupReviewed);
    if (speechScenario)
        object.insert(QStringLiteral("speechScenario"), cw::toJson(*speechScenario));
    if (speechManuallySelected)
        object.insert(QStringLiteral("speechManuallySelected"), *speechManuallySelected);
    if (knowledgeRequested)
        object.insert(QStringLiteral("knowledgeRequested"), *knowledgeRequested);
    return object;
}

std::optional<OnboardingState> OnboardingState::fromJson(const QJsonObject& object)
{
    using namespace onboardingjson;
    const auto version = integer(object, QStringLiteral("version"));
    const auto step = integer(object, QStringLiteral("step"));
    const auto disposition = fromRawValue<Disposition>(object.value(QStringLiteral("disposition")));
    const auto prefersTyping = boolean(object, QStringLiteral("prefersTyping"));
    const auto wantsKnowledge = boolean(object, QStringLiteral("wantsKnowledge"));
    // The step must be a stored page number from 0 to 5; a stored 6 rejects the whole document
    // instead of being clamped.
    if (!version || !step || *step < 0 || *step > 5 || !disposition || !prefersTyping || !wantsKnowledge)
        return std::nullopt;
    // The version was read as a 64-bit integer, so values outside int's range are refused before
    // the narrowing cast.
    if (*version < INT_MIN || *version > INT_MAX)
        return std::nullopt;

    OnboardingState state;
    state.version = int(*version);
    state.step = OnboardingStep(*step);
    state.disposition = *disposition;
    state.prefersTyping = *prefersTyping;
    state.wantsKnowledge = *wantsKnowledge;
    const auto readBool = [](const QJsonValue& value) {
        return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
    };
    const auto readScenario = [](const QJsonValue& value) { return fromRawValue<OnboardingSpeechScenario>(value); };
    // The first unreadable optional member ends decoding; a null member counts as absent, not as
    // an error.
    if (!readOptional(object, QStringLiteral("localSetupReviewed"), state.localSetupReviewed, readBool)
        || !readOptional(object, QStringLiteral("speechScenario"), state.speechScenario, readScenario)
        || !readOptional(object, QStringLiteral("speechManuallySelected"), state.speechManuallySelected, readBool)
        || !readOptional(object, QStringLiteral("knowledgeRequested"), state.knowledgeRequested, readBool))
        return std::nullopt;
    return state;
}

std::optional<OnboardingState> OnboardingState::decode(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

OnboardingState OnboardingState::load(const DefaultsStore& defaults, bool hasExistingData)
{
    if (const auto bytes = defaults.data(defaultsKey)) {
        // Another build's format is dropped like an unreadable one, without a word.
        if (const auto stored = decode(*bytes); stored && stored->version == currentVersion)
            return *stored;
    }
    // With no usable stored state, existing settings or data mean an earlier installation, which
    // skips the guide; only a fresh one starts inProgress on the first page.
    if (defaults.contains(AppSettings::defaultsKey) || hasExistingData)
        return existingUser();
    return OnboardingState();
}

void OnboardingState::save(DefaultsStore& defaults) const
{
    defaults.setData(defaultsKey, json::compact(toJson()));
}

void OnboardingState::advance()
{
    // Stops at the ready page; the cast relies on the steps' consecutive integers.
    if (step != OnboardingStep::ready)
        step = OnboardingStep(int(step) + 1);
}

void OnboardingState::back()
{
    if (step != OnboardingStep::language)
        step = OnboardingStep(int(step) - 1);
}

void OnboardingState::reopen()
{
    // Only completed and existingUser rewind to the first page; deferred keeps its step, and every
    // case ends inProgress, so shouldPresent becomes true.
    if (disposition == Disposition::completed || disposition == Disposition::existingUser)
        step = OnboardingStep::language;
    disposition = Disposition::inProgress;
}

} // namespace cw

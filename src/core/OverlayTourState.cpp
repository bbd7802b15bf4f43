/*
 * Stores the overlay tour as JSON under its defaults key and moves it through its dispositions:
 * pending until enterOverlay makes it active, active through the four steps, then finished. replay
 * restarts it active at the first step from any disposition.
 */
#include "core/OverlayTourState.h"

#include "core/OnboardingState.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"

namespace cw {

QJsonObject OverlayTourState::toJson() const
{
    return QJsonObject{
        {QStringLiteral("step"), int(step)},
        {QStringLiteral("disposition"), cw::toJson(disposition)},
    };
}

std::optional<OverlayTourState> OverlayTourState::fromJson(const QJsonObject& object)
{
    const auto step = onboardingjson::integer(object, QStringLiteral("step"));
    const auto disposition = fromRawValue<Disposition>(object.value(QStringLiteral("disposition")));
    // A step outside 0 to 3 or an unknown disposition makes the document unreadable, so load falls
    // back to its default.
    if (!step || *step < 0 || *step > 3 || !disposition)
        return std::nullopt;
    return OverlayTourState{Step(*step), *disposition};
}

std::optional<OverlayTourState> OverlayTourState::decode(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        return std::nullopt;
    return fromJson(*object);
}

OverlayTourState OverlayTourState::load(const DefaultsStore& defaults, bool newInstall)
{
    if (const auto bytes = defaults.data(defaultsKey))
        if (const auto stored = decode(*bytes))
            return *stored;
    // Without a readable stored tour, a new installation waits as pending and an existing one is
    // dismissed, which enterOverlay never activates.
    return OverlayTourState{Step::start, newInstall ? Disposition::pending : Disposition::dismissed};
}

void OverlayTourState::save(DefaultsStore& defaults) const
{
    defaults.setData(defaultsKey, json::compact(toJson()));
}

void OverlayTourState::enterOverlay()
{
    if (disposition == Disposition::pending)
        disposition = Disposition::active;
}

void OverlayTourState::advance()
{
    if (disposition != Disposition::active)
        return;
    if (step == Step::captureExclusion)
        disposition = Disposition::finished;
    else
        step = Step(int(step) + 1);
}

void OverlayTourState::replay()
{
    step = Step::start;
    disposition = Disposition::active;
}

} // namespace cw

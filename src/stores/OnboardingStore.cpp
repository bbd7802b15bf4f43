/*
 * Keeps the guide's state and the overlay tour's state in the defaults store, saving each change
 * at once and signalling it. The constructor decides from saved keys and existing data folders
 * whether this is a new installation. It then loads both states with that knowledge and writes
 * them back. visibleTip combines the tour with whether the guide window is presented, so a change
 * to either emits visibleTipChanged.
 */
#include "stores/OnboardingStore.h"

#include "core/AppSettings.h"
#include "support/DefaultsStore.h"
#include "support/PrivateFiles.h"

namespace cw {

// Folders under the data directory whose entries mark an earlier installation, even when no
// defaults were saved.
const QStringList OnboardingStore::earlierDataFolders{
    QStringLiteral("knowledge"),
    QStringLiteral("sessions"),
    QStringLiteral("history"),
    QStringLiteral("Ruvi"),
};

OnboardingStore::OnboardingStore(DefaultsStore& defaults, const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    // For example, with no saved keys but a non-empty sessions folder, hasExistingData is true and
    // so m_isNewInstall is false. Both states then load as for an existing user.
    const bool hasExistingData = hasEarlierData(dataDirectory);
    const bool hasSaved = defaults.contains(OnboardingState::defaultsKey) || defaults.contains(AppSettings::defaultsKey);
    m_isNewInstall = !hasSaved && !hasExistingData;
    m_state = OnboardingState::load(defaults, hasExistingData);
    m_tour = OverlayTourState::load(defaults, m_isNewInstall);
    // Unreadable or missing values are replaced by readable ones right away.
    m_state.save(m_defaults);
    m_tour.save(m_defaults);
}

bool OnboardingStore::hasEarlierData(const QString& dataDirectory)
{
    if (dataDirectory.isEmpty())
        return false;
    // Only whether each folder is empty: a long history is thousands of files, and this runs
    // before the first window shows.
    for (const QString& name : earlierDataFolders)
        if (files::hasEntries(dataDirectory + QLatin1Char('/') + name))
            return true;
    return false;
}

// Saves and signals even when the new state equals the old one; there is no comparison here.
void OnboardingStore::setState(const OnboardingState& state)
{
    m_state = state;
    m_state.save(m_defaults);
    Q_EMIT stateChanged();
}

void OnboardingStore::setTour(const OverlayTourState& tour)
{
    m_tour = tour;
    m_tour.save(m_defaults);
    Q_EMIT tourChanged();
    // The visible tip depends on the tour, so every tour change also reports it.
    Q_EMIT visibleTipChanged();
}

void OnboardingStore::setPresentingGuide(bool presenting)
{
    if (m_isPresentingGuide == presenting)
        return;
    m_isPresentingGuide = presenting;
    Q_EMIT isPresentingGuideChanged(presenting);
    Q_EMIT visibleTipChanged();
}

std::optional<OverlayTourState::Step> OnboardingStore::visibleTip() const
{
    // No tip is shown while the guide is presented or the tour is not active. The step itself is
    // kept, so the same tip returns when both conditions clear.
    if (m_isPresentingGuide || m_tour.disposition != OverlayTourState::Disposition::active)
        return std::nullopt;
    return m_tour.step;
}

void OnboardingStore::complete()
{
    editState([](OnboardingState& state) { state.disposition = OnboardingState::Disposition::completed; });
}

void OnboardingStore::deferSetup()
{
    editState([](OnboardingState& state) { state.disposition = OnboardingState::Disposition::deferred; });
}

void OnboardingStore::reopen()
{
    editState([](OnboardingState& state) { state.reopen(); });
}

void OnboardingStore::enterOverlay()
{
    editTour([](OverlayTourState& tour) { tour.enterOverlay(); });
}

void OnboardingStore::advanceTip()
{
    editTour([](OverlayTourState& tour) { tour.advance(); });
}

void OnboardingStore::dismissTips()
{
    editTour([](OverlayTourState& tour) { tour.disposition = OverlayTourState::Disposition::dismissed; });
}

void OnboardingStore::replayTips()
{
    editTour([](OverlayTourState& tour) { tour.replay(); });
}

} // namespace cw

#pragma once

#include "core/OnboardingState.h"
#include "core/OverlayTourState.h"

#include <QObject>
#include <QString>

#include <optional>

namespace cw {

class DefaultsStore;

// The one owner of the setup guide's progress and of the floating window's first-use tips:
// decides once, at creation, whether this installation is new, and saves each value after
// every change, so both keys always hold a readable document. GUI thread only.
class OnboardingStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresentingGuide READ isPresentingGuide WRITE setPresentingGuide NOTIFY isPresentingGuideChanged)

public:
    // Folders of the data folder whose content shows earlier use, in the order checked.
    static const QStringList earlierDataFolders;

    // `defaults` is the suite that holds the settings; it must outlive the store.
    OnboardingStore(DefaultsStore& defaults, const QString& dataDirectory, QObject* parent = nullptr);

    const OnboardingState& state() const { return m_state; }
    // Replaces the guide state and saves it.
    void setState(const OnboardingState& state);
    const OverlayTourState& tour() const { return m_tour; }
    // Replaces the tour and saves it.
    void setTour(const OverlayTourState& tour);

    bool isPresentingGuide() const { return m_isPresentingGuide; }
    void setPresentingGuide(bool presenting);
    bool isNewInstall() const { return m_isNewInstall; }
    DefaultsStore& defaults() const { return m_defaults; }

    // The tip the floating window shows now: none while the guide is on screen or the tour
    // is not active.
    std::optional<OverlayTourState::Step> visibleTip() const;

    void complete();
    void deferSetup();
    void reopen();
    void enterOverlay();
    void advanceTip();
    void dismissTips();
    void replayTips();

    // Whether one of the earlier-data folders inside `dataDirectory` has an entry; a
    // folder that cannot be listed counts as empty.
    static bool hasEarlierData(const QString& dataDirectory);

Q_SIGNALS:
    void stateChanged();
    void tourChanged();
    void isPresentingGuideChanged(bool presenting);
    // visibleTip may have changed (the tour or the presenting flag did).
    void visibleTipChanged();

private:
    template <typename Change>
    void editState(Change change)
    {
        OnboardingState state = m_state;
        change(state);
        setState(state);
    }
    template <typename Change>
    void editTour(Change change)
    {
        OverlayTourState tour = m_tour;
        change(tour);
        setTour(tour);
    }

    DefaultsStore& m_defaults;
    OnboardingState m_state;
    OverlayTourState m_tour;
    bool m_isPresentingGuide = false;
    bool m_isNewInstall = false;
};

} // namespace cw

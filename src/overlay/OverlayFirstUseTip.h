#pragma once

#include "core/AppLanguage.h"
#include "core/OverlayTourState.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace cw {

class AppCoordinator;
class OnboardingStore;

// One tip of the overlay's first-use tour: title, "n / 4", the explanation and three buttons
// (dismiss the tour, open the setup guide or the settings, next tip). It never starts
// listening or an answer; the tour's progress belongs to the onboarding store.
class OverlayFirstUseTip : public QFrame {
    Q_OBJECT

public:
    // What the tip says, without widgets.
    struct Texts {
        QString title;
        QString counter;
        QString explanation;
        QString dismiss;
        QString guide;
        QString next;
    };
    struct Inputs {
        OverlayTourState::Step step = OverlayTourState::Step::start;
        AppLanguage language = AppLanguage::english;
        bool prefersTyping = false;
        bool preview = false; // mock mode
        QString replyShortcut;
        QString overlayShortcut;
        bool excludesCapture = false;  // the user's wish
        bool captureProtected = false; // what is in force
    };
    static Texts texts(const Inputs& inputs);

    OverlayFirstUseTip(AppCoordinator& coordinator, OnboardingStore& store, QWidget* parent = nullptr);

    void setStep(OverlayTourState::Step step);
    OverlayTourState::Step step() const { return m_step; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    AppCoordinator& m_coordinator;
    OnboardingStore& m_store;
    OverlayTourState::Step m_step = OverlayTourState::Step::start;
    QLabel* m_title = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_dismiss = nullptr;
    QLabel* m_explanation = nullptr;
    QPushButton* m_guide = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace cw

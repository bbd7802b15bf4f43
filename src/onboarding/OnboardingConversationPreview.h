#pragma once

#include "OnboardingDemoPlayback.h"

#include "ui/CardFrame.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace cw {

// The animated example conversation on the introduction step; binds OnboardingDemoPlayback
// to labels. A new scenario or language means a new preview (the host re-creates it).
class OnboardingConversationPreview : public CardFrame {
    Q_OBJECT

public:
    OnboardingConversationPreview(AppLanguage language, ScenarioProfile scenario, bool reduceMotion,
                                  std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);
    OnboardingDemoPlayback& playback() { return m_playback; }

private:
    void render();

    AppLanguage m_language;
    OnboardingDemoPlayback::Script m_script;
    OnboardingDemoPlayback m_playback;
    QLabel* m_counter = nullptr;
    QList<CardFrame*> m_capsules;
    QList<QWidget*> m_stages;
    QLabel* m_answer = nullptr;
    QPushButton* m_playbackButton = nullptr;
    QPushButton* m_replay = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace cw

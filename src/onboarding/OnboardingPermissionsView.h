#pragma once

#include "core/AppSettings.h"
#include "stores/OnboardingPermissions.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace cw {

class OnboardingAnswerHost;
class OnboardingStore;

// What the permissions page shows, without widgets. Linux asks no permission for either
// audio source: each is reported as the sound server has it, "requests" check again and
// the settings buttons open the desktop's sound settings.
namespace OnboardingPermissionsRules {

// Remote meetings need the other side's audio unless the user starts by typing.
bool needsSystemAudio(bool prefersTyping, OperatingMode mode);
// The microphone card shows in person, or in a remote meeting that includes the microphone.
bool showsMicrophoneCard(bool prefersTyping, OperatingMode mode, bool micEnabled);
bool showsMicrophoneToggle(bool prefersTyping, OperatingMode mode);
QString microphoneStatus(OnboardingPermissions::Microphone microphone, AppLanguage language);
QString microphoneDetail(OperatingMode mode, AppLanguage language);
QString systemAudioDetail(AppLanguage language);
QString systemAudioRequirement(bool needed, AppLanguage language);

} // namespace OnboardingPermissionsRules

class OnboardingPermissionsView : public QWidget {
    Q_OBJECT

public:
    OnboardingPermissionsView(OnboardingAnswerHost& host, OnboardingStore& store, OnboardingPermissions& permissions,
                              QWidget* parent = nullptr);

public Q_SLOTS:
    void refresh();

private:
    // Checks again through `check`, and has a screen reader told what the check found once it
    // has answered: the page changes beside the keyboard, which stays on the button.
    void checkAgain(const std::function<void()>& check);
    // What the cards say now, one sentence each.
    QString checkOutcome() const;

    OnboardingAnswerHost& m_host;
    OnboardingStore& m_store;
    OnboardingPermissions& m_permissions;

    QWidget* m_typing = nullptr;
    QLabel* m_typingTitle = nullptr;
    QLabel* m_typingText = nullptr;
    QCheckBox* m_micToggle = nullptr;
    QWidget* m_micCard = nullptr;
    QLabel* m_micTitle = nullptr;
    QLabel* m_micMark = nullptr;
    QLabel* m_micDetail = nullptr;
    QLabel* m_micStatus = nullptr;
    QWidget* m_audioCard = nullptr;
    QPushButton* m_micRequest = nullptr;
    QPushButton* m_micSettings = nullptr;
    QLabel* m_audioTitle = nullptr;
    QLabel* m_audioMark = nullptr;
    QLabel* m_audioDetail = nullptr;
    QLabel* m_audioStatus = nullptr;
    QLabel* m_audioRequirement = nullptr;
    QWidget* m_audioButtons = nullptr;
    QPushButton* m_audioRequest = nullptr;
    QPushButton* m_audioSettings = nullptr;
    QLabel* m_audioNote = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_skipNote = nullptr;
    QLabel* m_mockNote = nullptr;
    bool m_tellCheck = false;
};

} // namespace cw

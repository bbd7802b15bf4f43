#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cw {

class OnboardingAnswerHost;
class OnboardingHost;
class OnboardingPermissions;
class OnboardingPracticeView;

// The guide's last page: what works now, one row per capability with a way back to the page
// that fixes it, downloads still missing, the start button, the practice question, and the
// two ways to the floating window.
class OnboardingReadyView : public QWidget {
    Q_OBJECT

public:
    OnboardingReadyView(OnboardingHost& guide, OnboardingAnswerHost& answer, OnboardingPermissions& permissions,
                        std::function<void()> beginListening, std::function<void()> beginTyping,
                        QWidget* parent = nullptr);

    OnboardingPracticeView* practice() const { return m_practice; }

public Q_SLOTS:
    void refresh();

private:
    void leave(const std::function<void()>& before, const std::function<void()>& then);

    OnboardingHost& m_guide;
    OnboardingAnswerHost& m_answer;
    OnboardingPermissions& m_permissions;
    std::function<void()> m_beginListening;
    std::function<void()> m_beginTyping;

    QLabel* m_heading = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_failure = nullptr;
    OnboardingPracticeView* m_practice = nullptr;
    QPushButton* m_floating = nullptr;
    QPushButton* m_tips = nullptr;
};

} // namespace cw

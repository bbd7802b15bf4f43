#pragma once

#include "core/AppLanguage.h"
#include "OnboardingReadyRules.h"

#include <QStringList>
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void leave(const std::function<void()>& before, const std::function<void()>& then);
    // The readiness rows with their Review buttons, laid out in `block`.
    void makeRows(const QList<OnboardingReadyRules::Row>& rows, AppLanguage language, QWidget* block);

    OnboardingHost& m_guide;
    OnboardingAnswerHost& m_answer;
    OnboardingPermissions& m_permissions;
    std::function<void()> m_beginListening;
    std::function<void()> m_beginTyping;

    QLabel* m_heading = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_rowsBlock = nullptr;
    QStringList m_rowsShown;
    QPushButton* m_download = nullptr;
    QPushButton* m_start = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_failure = nullptr;
    OnboardingPracticeView* m_practice = nullptr;
    QPushButton* m_floating = nullptr;
    QPushButton* m_tips = nullptr;
};

} // namespace cw

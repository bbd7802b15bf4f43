#pragma once

#include "core/AppLanguage.h"
#include "core/OnboardingState.h"
#include "core/ScenarioProfile.h"
#include "support/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace cw {

class AppBrandTitle;
class OnboardingConversationPreview;
class OnboardingHost;

// The setup guide's window content: header, the page of the stored step, and the footer
// with Back, progress, "Set up later" and Next. It reads and changes the guide only through
// the host; the footer follows the stored step.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> close;
        std::function<void()> beginListening;
        std::function<void()> beginTyping;
    };

    OnboardingView(OnboardingHost& host, Callbacks callbacks, bool reduceMotion,
                   std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);

    OnboardingStep presentedStep() const { return m_presented; }
    OnboardingConversationPreview* conversationPreview() const;

public Q_SLOTS:
    // Reads the host again (settings, busy state, guide state) and redraws what changed.
    void refresh();

private:
    void act(const std::function<void()>& action);
    void rebuildPage();
    QWidget* leftContent(OnboardingStep step, QWidget* parent);
    QWidget* rightContent(OnboardingStep step, QWidget* parent);
    QWidget* optionRow(const QString& objectName, const QString& icon, const QString& title, bool selected,
                       std::function<void()> action, QWidget* parent);

    OnboardingHost& m_host;
    Callbacks m_callbacks;
    bool m_reduceMotion;
    std::shared_ptr<Clock> m_clock;
    OnboardingStep m_presented;
    QString m_pageKey;
    QString m_previewKey;

    AppBrandTitle* m_brand = nullptr;
    QLabel* m_previewCaption = nullptr;
    QPushButton* m_downloadStatus = nullptr;
    QWidget* m_page = nullptr;
    QHBoxLayout* m_pageHolder = nullptr;
    QPointer<OnboardingConversationPreview> m_preview;
    QPushButton* m_back = nullptr;
    QLabel* m_progress = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_later = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace cw

#pragma once

#include "OnboardingAnalysisView.h"
#include "OnboardingDetailRules.h"

#include "core/AppLanguage.h"
#include "core/OnboardingState.h"
#include "core/ScenarioProfile.h"
#include "support/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace cw {

class AppBrandTitle;
class HotkeyStore;
class OnboardingAnswerHost;
class OnboardingAtmosphere;
class OnboardingConversationPreview;
class OnboardingHost;
class OnboardingPermissions;
class OnboardingQuietButton;
class OnboardingStepProgress;

// The setup guide's window content: header, the page of the stored step, and the footer
// with Back, progress, "Set up later" and Next. It reads and changes the guide only through
// the host; the footer follows the stored step, and the page follows it with a short slide
// (none under reduced motion).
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
    ~OnboardingView() override;

    // What the answer-service, permissions and ready steps need beyond the guide's host; until
    // given, those steps show only their left column.
    struct AnswerPages {
        OnboardingAnswerHost* host = nullptr;
        OnboardingAnalysisView::CredentialEditorFactory editor;
        OnboardingAnswerConfiguration::MetricsFactory metrics;
        // The OpenAI key editor of the models step's key panel.
        std::function<QWidget*(QWidget* parent)> cloudKeyEditor;
    };
    void setAnswerPages(AnswerPages pages);

    // The shortcuts the ready step names, followed as they change; the defaults until given.
    void setHotkeys(const HotkeyStore* hotkeys);

    OnboardingStep presentedStep() const { return m_presented; }
    OnboardingConversationPreview* conversationPreview() const;
    // The audio permissions' mirror, made once per window when a page first needs it.
    OnboardingPermissions& permissions();
    // A page slides in while the older one drifts out.
    bool isChangingPage() const;
    // Whether the last step change went to a later step.
    bool movingForward() const { return m_forward; }

public Q_SLOTS:
    // Reads the host again (settings, busy state, guide state) and redraws what changed.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act(const std::function<void()>& action);
    QString pageKey(OnboardingStep step) const;
    // The overlay and reply shortcuts the ready note names.
    QStringList readyShortcuts() const;
    QWidget* buildPage(OnboardingStep step);
    void showPage(QWidget* page, std::optional<bool> movingForward);
    // Where the keyboard was on a page: the control's name, or for a control without one (the
    // switch of an on/off row), the name of the nearest part around it and the control's place
    // among that part's Tab stops.
    struct FocusPlace {
        QString name;
        qsizetype stop = -1; // -1: the named control itself
    };
    // After a redraw of the same step: the keyboard goes into a panel that just opened, back to
    // what opened a panel that just closed, else, when it was on the page, to the control at
    // the place it was on (`focused`: none when it was elsewhere).
    void placeFocus(QWidget* page, const std::optional<FocusPlace>& focused);
    void placePages();
    void becameActive();
    QWidget* leftContent(OnboardingStep step, QWidget* parent);
    QWidget* rightContent(OnboardingStep step, QWidget* parent);
    QWidget* optionRow(const QString& objectName, const QString& icon, const QString& title, bool selected,
                       std::function<void()> action, QWidget* parent);

    // The right column of each step: one function per step.
    QWidget* languagePage(QWidget* parent);
    QWidget* introductionPage(QWidget* parent);
    QWidget* modelsPage(QWidget* parent);
    QWidget* analysisPage(QWidget* parent);
    QWidget* permissionsPage(QWidget* parent);
    QWidget* readyPage(QWidget* parent);
    // Below the answer step's hints: the suggested answer services.
    QWidget* analysisRecommendations(QWidget* parent);

    OnboardingHost& m_host;
    Callbacks m_callbacks;
    bool m_reduceMotion;
    std::shared_ptr<Clock> m_clock;
    OnboardingStep m_presented;
    QString m_pageKey;
    QString m_previewKey;
    OnboardingDetailRules::Panel m_panel = OnboardingDetailRules::Panel::none;
    // The control (by name) that opened the panel now open, and whether a panel opened or
    // closed since the page was last drawn.
    QString m_panelOpener;
    bool m_panelMoved = false;
    std::optional<AppleSpeechLanguage> m_checkedAppleLanguage;
    const HotkeyStore* m_hotkeys = nullptr;
    AnswerPages m_answerPages;
    std::unique_ptr<OnboardingPermissions> m_permissions;

    OnboardingAtmosphere* m_atmosphere = nullptr;
    AppBrandTitle* m_brand = nullptr;
    QLabel* m_previewCaption = nullptr;
    QPushButton* m_downloadStatus = nullptr;
    QWidget* m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    QWidget* m_layer = nullptr;
    bool m_forward = true;
    QVariantAnimation* m_transition = nullptr;
    QPointer<OnboardingConversationPreview> m_preview;
    // The right column kept across redraws of the same step, and what it was built for.
    QPointer<QWidget> m_kept;
    QString m_keptKey;
    QPointer<QWidget> m_keptFocus;
    // The models step's key editor, kept while its panel stays open.
    QPointer<QWidget> m_keyEditor;
    QPushButton* m_back = nullptr;
    OnboardingStepProgress* m_progress = nullptr;
    OnboardingQuietButton* m_skip = nullptr;
    OnboardingQuietButton* m_later = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace cw

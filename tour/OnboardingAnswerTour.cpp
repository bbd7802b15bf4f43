// Screenshots of the setup guide's answer-service, permissions and ready pages, with the
// practice answer paged, as the guide's right-hand pane shows them.
#include "AnalysisTourSamples.h"
#include "Tour.h"
#include "TourAnswerHost.h"

#include "core/AnalysisConfigurations.h"
#include "history/AnalysisMetrics.h"
#include "onboarding/OnboardingAnalysisView.h"
#include "onboarding/OnboardingAnswerHost.h"
#include "onboarding/OnboardingPermissionsView.h"
#include "onboarding/OnboardingPracticeView.h"
#include "onboarding/OnboardingReadyView.h"
#include "onboarding/OnboardingModelsView.h"
#include "onboarding/OnboardingView.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingPermissions.h"
#include "stores/OnboardingStore.h"
#include "core/MockReasoningProvider.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"
#include "core/AnswerRequest.h"
#include "support/Clock.h"
#include "support/DefaultsStore.h"
#include "ui/CredentialHost.h"
#include "ui/AppStyle.h"
#include "ui/PopoverFrame.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

// Answers come back in sections with Markdown, as the answer services write them.
const QString sampleAnswer = QStringLiteral(
    "## Core answer\n"
    "Start with **the problem it solves**, in one sentence, then say who feels it today. "
    "Next, give the idea itself as a picture the listener can hold: what changes for the user, "
    "and *the one number* that shows it works.\n\n"
    "## Notes\n"
    "Keep the mechanism for the questions; name one risk and how you would find out early whether it bites. "
    "Close by asking for the decision you need, so the conversation ends with a next step instead of a summary.\n");
// This text is used for a real service's answer in every language that is neither English nor
// traditional Chinese, because Pane's choice falls back to it.
const QString sampleAnswerChinese = QString::fromUtf8(
    "## 核心回答\n"
    "先用一句话说明**它要解决的问题**，再说清楚今天是谁在受这个问题影响。"
    "接着把方案本身讲成对方能记住的画面：用户会有什么变化，用*哪一个数字*证明它有效。\n\n"
    "## 备注\n"
    "实现细节留到提问环节；点出一个风险，以及你会怎样尽早发现它是否真的发生。"
    "最后提出你需要的决定，让对话以下一步结束，而不是以总结结束。\n");
// Chosen only when the context's language is traditional Chinese and the shot is not in mock mode.
const QString sampleAnswerTraditional = QString::fromUtf8(
    "## 核心回答\n"
    "先用一句話說明**它要解決的問題**，再說清楚今天是誰在受這個問題影響。"
    "接著把方案本身講成對方能記住的畫面：使用者會有什麼變化，用*哪一個數字*證明它有效。\n\n"
    "## 備註\n"
    "實作細節留到提問環節；點出一個風險，以及你會怎樣及早發現它是否真的發生。"
    "最後提出你需要的決定，讓對話以下一步結束，而不是以總結結束。\n");

// What the preview answers in mock mode to the placeholder question.
QString mockAnswer(AppLanguage language)
{
    AnswerRequest request;
    // Both wordings go to ServiceGuide::text with the shot's language, so the question the mock
    // provider answers matches that language.
    request.query.question = ServiceGuide::text(QStringLiteral("How can I introduce an idea clearly?"),
                                                QString::fromUtf8("怎样清楚地介绍一个方案？"), language);
    // Only the question is filled in; every other field of the request keeps its default. The
    // result becomes the answer host's streamed text whenever a Pane is built in mock mode.
    return MockReasoningProvider::answerText(request);
}

// The guide's own host: the store and a fixed inventory.
class TourGuideHost : public OnboardingHost {
public:
    // The store is built on the given defaults and data folder and keeps the defaults by
    // reference. Pane therefore creates its DefaultsStore before this host and destroys it after.
    TourGuideHost(DefaultsStore& defaults, const QString& data, TourAnswerHost& answer)
        : m_store(defaults, data), m_answer(answer)
    {
    }
    // Public so that readyPage, guideWindow and the shots can set what is installed, queued,
    // downloading or failed before a page reads it. inventory() returns it by value.
    OnboardingSetupInventory held;

    // A still picture: nothing it shows changes after it is drawn.
    void watch(QObject*, std::function<void()>) override {}
    // Mock mode, settings() and setSettings() all forward to the shared TourAnswerHost. A setting
    // changed through the guide, as cloudKeyPanel does, is then seen by the answer pages and the
    // credential host as well.
    bool isMock() const override { return m_answer.isMock(); }
    // Running, transitioning and indexing are always false, so none of these pages is built in a
    // busy state.
    bool isRunning() const override { return false; }
    bool isTransitioning() const override { return false; }
    bool isIndexing() const override { return false; }
    AppSettings settings() const override { return m_answer.settings(); }
    void setSettings(const AppSettings& settings) override { m_answer.setSettings(settings); }
    OnboardingStore& onboarding() const override { return m_store; }
    OnboardingSetupInventory inventory() const override { return held; }
    // Model downloads and speech installs are dropped. The inventory changes only when a shot
    // edits held directly.
    void enqueueLocalModels(const QList<LocalModelKind>&) override {}
    void installAppleSpeech(AppleSpeechLanguage) override {}

private:
    // Mutable because onboarding() is const but hands out a non-const reference, which setTyping
    // and guideWindow use to write the state back.
    mutable OnboardingStore m_store;
    // The answer host is a member of the same Pane and is declared before this host's unique_ptr,
    // so it is built first and destroyed last.
    TourAnswerHost& m_answer;
};

// A stored answer-service key, never tested.
class TourCredentialHost : public CredentialHost {
public:
    explicit TourCredentialHost(TourAnswerHost& answer) : m_answer(answer) {}
    AppSettings settings() const override { return m_answer.settings(); }
    bool isMock() const override { return m_answer.isMock(); }
    bool isRunning() const override { return false; }
    bool isTransitioning() const override { return false; }
    // A key counts as stored for either value of the flag. The analysis page therefore shows its
    // saved-key controls, such as the check button pressed in the key-check shot.
    bool hasKey(bool) const override { return true; }
    bool isCheckingKey(bool) const override { return false; }
    bool keyNeedsAuthorization(bool) const override { return false; }
    QString keyStatus(bool) const override { return {}; }
    // Returns whatever a shot put in checked. The key-check shot sets it to found before the page
    // is built, so the first read already sees it.
    std::optional<CredentialCheckFeedback> keyCheckFeedback(bool) const override { return checked; }
    void clearKeyCheckFeedback(bool) override {}
    void refreshKeyState(bool, bool) override {}
    ServiceVerification embeddingVerification() const override { return {}; }
    // Forwarded, so the answer host alone decides whether the connection shows as verified.
    bool isAnalysisConnectionVerified() const override { return m_answer.isAnalysisConnectionVerified(); }
    // What a check of the key found (nothing checked: none).
    std::optional<CredentialCheckFeedback> checked;
    QUuid answerCredentialRevision() const override { return {}; }
    // Saving, removing and testing never call done. testConnection returns an empty std::function.
    void saveCredential(const QString&, bool, Done) override {}
    void removeCredential(bool, Done) override {}
    std::function<void()> testConnection(ConnectionTest, Done) override { return {}; }

private:
    TourAnswerHost& m_answer;
};

// Everything one page needs, owned by the shot's window.
struct Pane : QWidget {
    // Members are destroyed in reverse order: permissions, credentials, guide, defaults, then this
    // host. Everything that keeps a reference to an earlier member goes before that member.
    TourAnswerHost answer;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<TourGuideHost> guide;
    std::unique_ptr<TourCredentialHost> credentials;
    std::unique_ptr<OnboardingPermissions> permissions;

    // access is what the permissions probe will report. mock sets both the answer host's mode and
    // the one OnboardingPermissions is built with.
    Pane(const Context& context, AudioAccess access, bool mock)
    {
        answer.current.language = context.language;
        answer.current.reasoningService = ReasoningService::sharedOpenAI;
        // The recommendation is applied after the service is set. The qwen shot repeats the same
        // two steps after changing the service.
        answer.current.applyAnalysisRecommendation();
        answer.mock = mock;
        // Mock mode in any language gives mockAnswer. Otherwise English gives sampleAnswer,
        // traditional Chinese gives sampleAnswerTraditional, and every other language gives
        // sampleAnswerChinese.
        answer.streamed = mock ? mockAnswer(context.language)
                          : context.language == AppLanguage::english            ? sampleAnswer
                          : context.language == AppLanguage::traditionalChinese ? sampleAnswerTraditional
                                                                                : sampleAnswerChinese;
        // A fixed name of its own, different from the one the guide-only tour's host uses.
        defaults = std::make_unique<DefaultsStore>(QStringLiteral("tour-guide-answers"));
        // Built after defaults, because the store inside takes them by reference.
        guide = std::make_unique<TourGuideHost>(*defaults, context.dataFolder, answer);
        credentials = std::make_unique<TourCredentialHost>(answer);
        OnboardingPermissions::Dependencies dependencies;
        // The probe is a coroutine that completes at once with the shot's fixed access, so no real
        // device is queried.
        dependencies.probe = [access]() -> QCoro::Task<AudioAccess> { co_return access; };
        // Only pavucontrol is found, at a fixed path. Launching anything reports failure, so
        // pressing a button on the permissions page starts nothing.
        dependencies.findExecutable = [](const QString& name) {
            return name == QLatin1String("pavucontrol") ? QStringLiteral("/usr/bin/pavucontrol") : QString();
        };
        dependencies.launch = [](const QString&, const QStringList&) { return false; };
        permissions = std::make_unique<OnboardingPermissions>(mock, dependencies);
        setAutoFillBackground(true);
        // The guide's own fixed light look, as its window sets it.
        AppStyle::setFixedPalette(this, Theme::lightPalette(QColor(0xf6, 0xf6, 0xf8)));
        // The default size. analysisPage and readyPage resize after the page is added: 420, 760 or
        // 820 high for analysis pages, and 720 for ready pages.
        resize(620, 660);
        // The layout is parented to the pane, so layout() returns it. Both setPage and guideWindow
        // rely on that.
        new QVBoxLayout(this);
        layout()->setContentsMargins(24, 24, 24, 24);
    }
    // The pages go first: they use the hosts to the end.
    ~Pane() override { qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)); }
    // Each page is created with the pane as parent, which makes it a direct child that ~Pane
    // deletes before the hosts go.
    void setPage(QWidget* page) { layout()->addWidget(page); }
    void setTyping(bool typing)
    {
        // Reads the whole state, changes one field and writes it all back, so the step and other
        // fields survive. guideWindow reads the state after setup, so this change reaches it too.
        OnboardingState state = guide->onboarding().state();
        state.prefersTyping = typing;
        guide->onboarding().setState(state);
    }
};

// allThere sets all three flags. nothingThere keeps only the first one true.
const AudioAccess allThere{true, true, true};
const AudioAccess nothingThere{true, false, false};

// The performance card as the program gives it to the answer pages.
OnboardingAnswerConfiguration::MetricsFactory metricsCard()
{
    // The first function builds the card under its parent and the second updates it. The
    // static_cast holds only because every card passed to the second function was made by the
    // first.
    return {[](const AppSettings& settings, QWidget* parent) -> QWidget* { return new AnalysisMetrics(settings, parent); },
            [](QWidget* card, const AppSettings& settings) { static_cast<AnalysisMetrics*>(card)->setSettings(settings); }};
}

// setup runs before the page is built, so the page reads the changed settings when it is
// constructed. The default height matches Pane's own 660.
QWidget* analysisPage(const Context& context, const std::function<void(Pane&)>& setup, int height = 660)
{
    // Analysis pages always use allThere and a non-mock host.
    auto* pane = new Pane(context, allThere, false);
    setup(*pane);
    pane->setPage(new OnboardingAnalysisView(pane->answer, OnboardingAnalysisView::credentialEditors(*pane->credentials),
                                             metricsCard(), Clock::system(), pane));
    // Resized after the page is added, so the layout fits it to the requested height.
    pane->resize(620, height);
    return pane;
}

// No resize, so these pages keep Pane's 620 by 660.
QWidget* permissionsPage(const Context& context, AudioAccess access, bool mock, const std::function<void(Pane&)>& setup)
{
    auto* pane = new Pane(context, access, mock);
    setup(*pane);
    pane->setPage(new OnboardingPermissionsView(pane->answer, pane->guide->onboarding(), *pane->permissions, pane));
    return pane;
}

QWidget* readyPage(const Context& context, bool mock, const std::function<void(Pane&)>& setup)
{
    auto* pane = new Pane(context, allThere, mock);
    // The defaults before setup: the speech model installed and the embedding queued. A shot's
    // setup may override either.
    pane->guide->held.installed = {LocalModelKind::terminologySpeech};
    pane->guide->held.queued = {LocalModelKind::embedding};
    setup(*pane);
    // The view is given two callbacks that do nothing here.
    pane->setPage(new OnboardingReadyView(*pane->guide, pane->answer, *pane->permissions, [] {}, [] {}, pane));
    pane->resize(620, 720);
    return pane;
}

// The whole guide window on one of the three steps, with the pages plugged in.
QWidget* guideWindow(const Context& context, OnboardingStep step, const std::function<void(Pane&)>& setup = {})
{
    // Always allThere and non-mock. Only the step and setup vary.
    auto* pane = new Pane(context, allThere, false);
    pane->guide->held.installed = {LocalModelKind::terminologySpeech};
    // setup is optional here; an empty function is skipped. The page builders, by contrast, always
    // call theirs.
    if (setup)
        setup(*pane);
    // Read after setup, so a prefersTyping that setup wrote is kept. The step set next then
    // overrides whatever step is stored.
    OnboardingState state = pane->guide->onboarding().state();
    state.step = step;
    state.localSetupReviewed = true;
    pane->guide->onboarding().setState(state);
    // Three callbacks that do nothing, so no button in the window leads anywhere.
    auto* view = new OnboardingView(*pane->guide, {[] {}, [] {}, [] {}}, true, Clock::system(), pane);
    // The full set of answer pages, so the analysis, permissions and ready steps can show their
    // right-hand panes.
    view->setAnswerPages({&pane->answer, OnboardingAnalysisView::credentialEditors(*pane->credentials),
                          metricsCard(), OnboardingModelsView::keyEditors(*pane->credentials)});
    // Margins are cleared so the guide fills the whole 1040 by 700 window.
    pane->layout()->setContentsMargins(0, 0, 0, 0);
    pane->setPage(view);
    pane->resize(1040, 700);
    return pane;
}

// The widget is ignored. Five passes of the event loop let posted events, such as deferred layout
// and repaints, run before the picture.
void settleEvents(QWidget*)
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void ask(QWidget* window, const QString& question)
{
    settleEvents(window);
    // If no practice view is found, nothing is asked and the shot shows the page as built.
    auto* practice = window->findChild<OnboardingPracticeView*>();
    if (!practice)
        return;
    // An empty question, as most shots pass, leaves the field empty before ask() runs.
    if (auto* field = practice->findChild<QLineEdit*>(QStringLiteral("onboarding-practice-question")))
        field->setText(question);
    practice->ask();
    // The shot shows the answer complete, as the user reads it: the stream ends on the event
    // loop's next turns.
    QElapsedTimer waited;
    waited.start();
    // Polls in 10 ms slices. If the view is still busy after 5000 ms, the shot goes ahead with
    // whatever has arrived.
    while (practice->isBusy() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    settleEvents(window);
}

// The models step with the cloud service chosen and its key panel open: the key editor.
QWidget* cloudKeyPanel(const Context& context)
{
    QWidget* window = guideWindow(context, OnboardingStep::models, [](Pane& pane) {
        // The settings go through the guide host, which writes them into the shared answer host.
        AppSettings settings = pane.guide->settings();
        settings.listeningService = ListeningService::openAI;
        pane.guide->setSettings(settings);
    });
    // If the button is not found, the shot shows the models step with the panel closed.
    if (auto* button = window->findChild<QPushButton*>(QStringLiteral("onboarding-cloud-key")))
        button->click();
    return window;
}

// Each Shot gives a group, a name, a flag, a builder and a function that is run on the built
// window.
const Registrar registrar{
    // The whole guide on its last three steps, with their right-hand pages.
    Shot{QStringLiteral("onboarding"), QStringLiteral("models-cloud-key"), false, cloudKeyPanel, settleEvents},
    Shot{QStringLiteral("onboarding"), QStringLiteral("analysis"), false,
         [](const Context& c) { return guideWindow(c, OnboardingStep::analysis); }, settleEvents},
    Shot{QStringLiteral("onboarding"), QStringLiteral("permissions"), false,
         [](const Context& c) { return guideWindow(c, OnboardingStep::permissions); }, settleEvents},
    Shot{QStringLiteral("onboarding"), QStringLiteral("permissions-typing"), false,
         [](const Context& c) { return guideWindow(c, OnboardingStep::permissions, [](Pane& pane) { pane.setTyping(true); }); },
         settleEvents},
    Shot{QStringLiteral("onboarding"), QStringLiteral("ready"), false,
         [](const Context& c) { return guideWindow(c, OnboardingStep::ready); }, settleEvents},
    // A model still downloading: the ready page says what is being prepared.
    Shot{QStringLiteral("onboarding"), QStringLiteral("ready-preparing"), false,
         [](const Context& c) {
             return guideWindow(c, OnboardingStep::ready, [](Pane& pane) {
                 // Cleared so nothing shows as installed while the speech model downloads.
                 pane.guide->held.installed.clear();
                 pane.guide->held.downloading = LocalModelKind::terminologySpeech;
                 pane.guide->held.queued = {LocalModelKind::embedding};
             });
         },
         settleEvents},
    // The speech model's download failed: the ready page says why, under its button.
    Shot{QStringLiteral("onboarding"), QStringLiteral("ready-download-failed"), false,
         [](const Context& c) {
             return guideWindow(c, OnboardingStep::ready, [](Pane& pane) {
                 // The speech model is neither installed nor downloading, only failed.
                 pane.guide->held.installed.clear();
                 pane.guide->held.failedDownloads = {LocalModelKind::terminologySpeech};
             });
         },
         settleEvents},
    Shot{QStringLiteral("guide-answer"), QStringLiteral("shared-openai"), false,
         [](const Context& c) { return analysisPage(c, [](Pane&) {}); }, settleEvents},
    // The figures' sources and pricing details, open over the page.
    Shot{QStringLiteral("guide-answer"), QStringLiteral("details"), false,
         [](const Context& c) {
             // The scoped table lasts only until this lambda returns, so it is in place while the
             // page is built.
             AnalysisConfigurations::ScopedTable table({sampleAnalysisRow()});
             // Taller than the default so there is room for the details opened over the page.
             return analysisPage(c, [](Pane&) {}, 760);
         },
         [](QWidget* window) {
             settleEvents(window);
             openAnalysisDetails(window);
         }},
    // "Check key" pressed: its result open over the page, pointing at the button.
    Shot{QStringLiteral("guide-answer"), QStringLiteral("key-check"), false,
         [](const Context& c) {
             // Set before the page is built, so keyCheckFeedback already returns found when the
             // button is clicked.
             return analysisPage(c, [](Pane& pane) { pane.credentials->checked = CredentialCheckFeedback::found; });
         },
         [](QWidget* window) {
             settleEvents(window);
             // The top-level window is moved to the screen's origin before the click opens the
             // result.
             window->window()->move(0, 0);
             if (auto* check = window->findChild<QPushButton*>(QStringLiteral("credential-check-saved")))
                 check->click();
             // Into the page, which the key editor belongs to and goes with.
             auto* page = window->findChild<OnboardingAnalysisView*>();
             // Both the result frame and the page are needed. If either is missing, nothing is
             // moved into the picture.
             if (auto* result = window->findChild<PopoverFrame*>(); result && page)
                 takeIntoPicture(page, result);
             settleEvents(window);
         }},
    Shot{QStringLiteral("guide-answer"), QStringLiteral("qwen-short-window"), false,
         [](const Context& c) {
             return analysisPage(
                 c,
                 [](Pane& pane) {
                     // The service changes after Pane applied the shared service's recommendation,
                     // so the recommendation is applied again for this service.
                     pane.answer.current.reasoningService = ReasoningService::qwen;
                     pane.answer.current.applyAnalysisRecommendation();
                 },
                 420);
         },
         settleEvents},
    Shot{QStringLiteral("guide-answer"), QStringLiteral("custom-model-id"), false,
         [](const Context& c) {
             return analysisPage(c, [](Pane& pane) {
                 pane.answer.current.reasoningService = ReasoningService::glm;
                 // A model id of the shot's own, passed to selectAnalysisModel.
                 pane.answer.current.selectAnalysisModel(QStringLiteral("glm-9-lab"));
             });
         },
         settleEvents},
    Shot{QStringLiteral("guide-answer"), QStringLiteral("compatible-invalid-address"), false,
         [](const Context& c) {
             return analysisPage(c, [](Pane& pane) {
                 pane.answer.current.reasoningService = ReasoningService::compatible;
                 // An address that is not a URL, set before the page reads the settings.
                 pane.answer.current.compatibleBaseURL = QStringLiteral("not a url");
             });
         },
         settleEvents},
    // The custom service's address typed and saved: the key card offers its editor.
    Shot{QStringLiteral("guide-answer"), QStringLiteral("custom-address-saved"), false,
         [](const Context& c) {
             return analysisPage(
                 c,
                 [](Pane& pane) {
                     pane.answer.current.reasoningService = ReasoningService::compatible;
                     // Only the model is set beforehand. The address is typed after the page is
                     // shown.
                     pane.answer.current.compatibleModel = QStringLiteral("lab-model-7");
                 },
                 820);
         },
         [](QWidget* window) {
             settleEvents(window);
             if (auto* field = window->findChild<QLineEdit*>(QStringLiteral("analysis-base-url"))) {
                 field->setText(QStringLiteral("https://llm.example.com/v1"));
                 // setText alone does not emit textEdited in Qt, so the signal is emitted by hand
                 // for the page to react as if the user had typed.
                 Q_EMIT field->textEdited(field->text());
             }
             // Save is pressed only after the edit signal, so it sees the new address.
             if (auto* save = window->findChild<QPushButton*>(QStringLiteral("analysis-save-connection")))
                 save->click();
             settleEvents(window);
         }},
    Shot{QStringLiteral("guide-permissions"), QStringLiteral("remote"), false,
         [](const Context& c) { return permissionsPage(c, nothingThere, false, [](Pane&) {}); }, settleEvents},
    Shot{QStringLiteral("guide-permissions"), QStringLiteral("remote-microphone-off"), false,
         [](const Context& c) { return permissionsPage(c, allThere, false, [](Pane& pane) { pane.answer.mic = false; }); },
         settleEvents},
    Shot{QStringLiteral("guide-permissions"), QStringLiteral("in-person"), false,
         [](const Context& c) {
             // Only the mode changes: all devices are present and the host is not mock.
             return permissionsPage(c, allThere, false,
                                    [](Pane& pane) { pane.answer.current.mode = OperatingMode::inPerson; });
         },
         settleEvents},
    Shot{QStringLiteral("guide-permissions"), QStringLiteral("typing"), false,
         [](const Context& c) { return permissionsPage(c, nothingThere, false, [](Pane& pane) { pane.setTyping(true); }); },
         settleEvents},
    Shot{QStringLiteral("guide-permissions"), QStringLiteral("preview"), false,
         [](const Context& c) { return permissionsPage(c, nothingThere, true, [](Pane&) {}); }, settleEvents},
    Shot{QStringLiteral("guide-ready"), QStringLiteral("listening"), false,
         [](const Context& c) { return readyPage(c, false, [](Pane&) {}); }, settleEvents},
    Shot{QStringLiteral("guide-ready"), QStringLiteral("typing-no-key"), false,
         [](const Context& c) {
             return readyPage(c, false, [](Pane& pane) {
                 pane.setTyping(true);
                 // Typing is preferred and no answer-service key is present.
                 pane.answer.credential = false;
             });
         },
         settleEvents},
    Shot{QStringLiteral("guide-ready"), QStringLiteral("preview-practice-answer"), false,
         [](const Context& c) {
             // Mock mode, so ask() streams the mock answer for the placeholder question.
             return readyPage(c, true, [](Pane& pane) { pane.answer.verified = true; });
         },
         [](QWidget* window) { ask(window, QString()); }},
    // A real service's answer: its sections without headings, its notes under their label,
    // its Markdown styled.
    Shot{QStringLiteral("guide-ready"), QStringLiteral("practice-answer"), false,
         [](const Context& c) {
             return readyPage(c, false, [](Pane& pane) {
                 // A real service with a key and a verified connection, so the answer streamed is
                 // one of the sample answers.
                 pane.answer.credential = true;
                 pane.answer.verified = true;
             });
         },
         [](QWidget* window) { ask(window, QString()); }},
    // Part of the practice answer selected, as the user would to copy it.
    Shot{QStringLiteral("guide-ready"), QStringLiteral("practice-answer-selected"), false,
         [](const Context& c) {
             return readyPage(c, true, [](Pane& pane) { pane.answer.verified = true; });
         },
         [](QWidget* window) {
             ask(window, QString());
             if (auto* page = window->findChild<QWidget*>(QStringLiteral("onboarding-practice-page"))) {
                 // The drag starts at (6, 12) and ends halfway across at a height of 34. On a page
                 // 500 pixels wide it ends at (250, 34).
                 const QPoint from(6, 12), to(page->width() / 2, 34);
                 for (auto [type, at] : {std::pair{QEvent::MouseButtonPress, from}, std::pair{QEvent::MouseMove, to},
                                         std::pair{QEvent::MouseButtonRelease, to}}) {
                     // Press and move carry the left button as held, and the release carries none,
                     // so the page sees an ordinary left-button drag.
                     QMouseEvent event(type, at, page->mapToGlobal(at), Qt::LeftButton,
                                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
                     // sendEvent delivers each event straight to the page before the next is
                     // built.
                     QApplication::sendEvent(page, &event);
                 }
             }
             settleEvents(window);
         }},
    Shot{QStringLiteral("guide-ready"), QStringLiteral("practice-error"), false,
         [](const Context& c) { return readyPage(c, false, [](Pane& pane) { pane.answer.failing = true; }); },
         [](QWidget* window) {
             // A pasted question far over the limit, made of real words as a user would paste it.
             const QString sentence = QStringLiteral("Could you walk me through how you would design the caching layer "
                                                     "for a multi-tenant service, and what you would measure first? ");
             // The count is 8001 divided by the sentence length, plus one, so the total is always
             // over 8001 characters. The sentence here is 127 characters: 8001 / 127 = 63, so 64
             // copies give 8128 characters.
             ask(window, sentence.repeated(8001 / sentence.size() + 1));
         }},
};

} // namespace
} // namespace cw::tour

// Screenshots of the setup guide: every step, the example conversation while it plays and
// when complete, the models step's panels and the states of its downloads, and the locked
// state while listening runs.
#include "Tour.h"

#include "core/LocalModelCatalogue.h"
#include "core/LocalModelInstaller.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "onboarding/OnboardingModelsView.h"
#include "onboarding/OnboardingView.h"
#include "providers/ModelDownloadObserver.h"
#include "ui/CredentialHost.h"
#include "stores/OnboardingHost.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace cw::tour {
namespace {

// A fixed application for the guide: what is installed, running or downloading is set per shot.
class TourHost : public OnboardingHost {
public:
    explicit TourHost(const QString& data)
        : defaults(QStringLiteral("onboardingtour")), store(defaults, data)
    {
    }
    DefaultsStore defaults;
    mutable OnboardingStore store;
    AppSettings current;
    OnboardingSetupInventory held;
    OnboardingWorkDetail work;
    bool mock = true;
    bool running = false;
    bool keySaved = false;     // an OpenAI key is in the keyring already
    bool keyTestFails = false; // and the service turns it down when tested
    // A still picture: nothing it shows changes after it is drawn.
    void watch(QObject*, std::function<void()>) override {}
    bool isMock() const override { return mock; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return false; }
    bool isIndexing() const override { return false; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override { current = settings; }
    OnboardingStore& onboarding() const override { return store; }
    OnboardingSetupInventory inventory() const override { return held; }
    OnboardingWorkDetail workDetail() const override { return work; }
    void enqueueLocalModels(const QList<LocalModelKind>&) override {}
    void installAppleSpeech(AppleSpeechLanguage) override {}
};

// The OpenAI key as a user without one meets it: nothing saved yet, nothing tested. A key
// given to it is saved at once; the test that follows never ends.
class TourKeyHost : public CredentialHost {
public:
    explicit TourKeyHost(const TourHost& guide, QObject* parent) : m_guide(guide) { setParent(parent); }
    AppSettings settings() const override { return m_guide.settings(); }
    bool isMock() const override { return m_guide.isMock(); }
    bool isRunning() const override { return m_guide.isRunning(); }
    bool isTransitioning() const override { return false; }
    bool hasKey(bool) const override { return m_saved || m_guide.keySaved; }
    bool isCheckingKey(bool) const override { return false; }
    bool keyNeedsAuthorization(bool) const override { return false; }
    QString keyStatus(bool) const override { return {}; }
    std::optional<CredentialCheckFeedback> keyCheckFeedback(bool) const override { return std::nullopt; }
    void clearKeyCheckFeedback(bool) override {}
    void refreshKeyState(bool, bool) override {}
    ServiceVerification embeddingVerification() const override { return {}; }
    bool isAnalysisConnectionVerified() const override { return false; }
    QUuid answerCredentialRevision() const override { return {}; }
    void saveCredential(const QString&, bool, Done done) override
    {
        m_saved = true;
        Q_EMIT changed();
        done(nullptr);
    }
    void removeCredential(bool, Done) override {}
    std::function<void()> testConnection(ConnectionTest, Done done) override
    {
        // The guide's own answer when asked to: the service turned the key down for billing.
        if (m_guide.keyTestFails)
            done(std::make_exception_ptr(SidekinError(ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::billing))));
        return {};
    }

private:
    const TourHost& m_guide;
    bool m_saved = false;
};

struct Setup {
    OnboardingStep step = OnboardingStep::language;
    bool reduceMotion = true;
    bool running = false;
    qint64 playedMs = 0;
    std::function<void(TourHost&)> prepare;
    const char* open = nullptr;  // a button to press once shown, e.g. a panel's link
    std::function<void(QWidget*)> then = {}; // what the user does in the window after that
};

QWidget* guide(const Context& context, const Setup& setup)
{
    auto host = std::make_shared<TourHost>(context.dataFolder);
    host->current.language = context.language;
    host->running = setup.running;
    OnboardingState state = host->store.state();
    state.step = setup.step;
    // The recommendation was made on an earlier visit: the page shows the setup as it is.
    state.localSetupReviewed = true;
    host->store.setState(state);
    if (setup.prepare)
        setup.prepare(*host);
    auto clock = std::make_shared<ManualClock>();
    auto* view = new OnboardingView(*host, {}, setup.reduceMotion, clock);
    // The size the program opens the guide at.
    view->resize(1040, 700);
    // The key panel holds the real key editor, as the program gives it.
    auto* keys = new TourKeyHost(*host, view);
    view->setAnswerPages({nullptr, {}, {}, OnboardingModelsView::keyEditors(*keys)});
    // The host lives as long as the window.
    QObject::connect(view, &QObject::destroyed, [host] {});
    clock->advance(setup.playedMs);
    if (setup.open) {
        if (auto* button = view->findChild<QPushButton*>(QString::fromLatin1(setup.open)))
            button->click();
        QApplication::processEvents();
    }
    if (setup.then) {
        setup.then(view);
        QApplication::processEvents();
    }
    return view;
}

Shot shot(const char* name, Setup setup)
{
    return Shot{QStringLiteral("onboarding"), QString::fromLatin1(name), false,
                [setup](const Context& c) { return guide(c, setup); }, {}};
}

Shot step(const char* name, OnboardingStep step) { return shot(name, Setup{step, true, false, 0, {}}); }

void installed(TourHost& host, QList<LocalModelKind> kinds)
{
    for (LocalModelKind kind : kinds)
        host.held.installed.insert(kind);
}

// The transfer line the model manager shows part-way through the speech model's first file.
QString speechTransferLine(double fraction)
{
    const ModelDownload& file = LocalModelCatalogue::standard().entry(LocalModelKind::terminologySpeech).downloads.first();
    const QList<QUrl> sources = LocalModelInstaller::candidateURLs(file);
    const qint64 written = qint64(double(file.knownByteCount().value_or(0)) * fraction);
    return QStringList{file.name, sources.isEmpty() ? file.url.host() : sources.first().host(),
                       ModelDownloadObserver::transferDetail(written, 3.2)}
        .join(QStringLiteral(" · "));
}

const Registrar registrar{
    step("language", OnboardingStep::language),
    step("introduction", OnboardingStep::introduction),
    shot("introduction-playing", Setup{OnboardingStep::introduction, false, false, 1500, {}}),
    shot("introduction-locked", Setup{OnboardingStep::introduction, true, true, 0, {}}),
    step("models", OnboardingStep::models),
    shot("models-ready", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             installed(host, {LocalModelKind::terminologySpeech, LocalModelKind::embedding});
             host.held.speechRuntime = CapabilityRuntimeState::ready;
             OnboardingState state = host.store.state();
             state.wantsKnowledge = true;
             host.store.setState(state);
             host.current.embeddingService = EmbeddingService::local;
         }}),
    shot("models-downloading", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.mock = false;
             host.held.downloading = LocalModelKind::terminologySpeech;
             host.held.queued = {LocalModelKind::embedding};
             host.work.modelProgress = 0.42;
             host.work.modelMessage = kDownloadingLocalModel;
             OnboardingState state = host.store.state();
             state.wantsKnowledge = true;
             host.store.setState(state);
             host.current.embeddingService = EmbeddingService::local;
         }}),
    shot("models-typing", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             OnboardingState state = host.store.state();
             state.prefersTyping = true;
             host.store.setState(state);
         }}),
    shot("models-locked", Setup{OnboardingStep::models, true, true, 0, {}}),
    shot("models-panel-speech", Setup{OnboardingStep::models, true, false, 0, {}, "onboarding-advanced-speech"}),
    shot("models-panel-speech-downloading", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.held.downloading = LocalModelKind::terminologySpeech;
             host.work.modelProgress = 0.42;
             host.work.modelMessage = kDownloadingLocalModel;
             host.work.modelTransfer = speechTransferLine(0.42);
         }, "onboarding-advanced-speech"}),
    shot("models-panel-speech-selfcheck", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             installed(host, {LocalModelKind::terminologySpeech});
             LocalModelHealth health;
             health.stage = LocalModelHealth::Stage::memory;
             host.work.health.insert(LocalModelKind::terminologySpeech, health);
         }, "onboarding-advanced-speech"}),
    shot("models-panel-speech-failed", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.held.failedDownloads.insert(LocalModelKind::terminologySpeech);
             host.work.modelFailures.insert(LocalModelKind::terminologySpeech, kModelDownloadFailed);
         }, "onboarding-advanced-speech"}),
    shot("models-panel-speech-apple", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.current.listeningService = ListeningService::apple;
             host.held.appleChecked = true;
             host.held.appleFailed = true;
         }, "onboarding-advanced-speech"}),
    shot("models-panel-speech-cloud", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.current.listeningService = ListeningService::openAI;
         }, "onboarding-advanced-speech"}),
    shot("models-panel-knowledge", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             OnboardingState state = host.store.state();
             state.wantsKnowledge = true;
             host.store.setState(state);
             host.current.embeddingService = EmbeddingService::local;
             installed(host, {LocalModelKind::embedding});
         }, "onboarding-advanced-knowledge"}),
    shot("models-panel-knowledge-cloud", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             OnboardingState state = host.store.state();
             state.wantsKnowledge = true;
             host.store.setState(state);
             host.current.embeddingService = EmbeddingService::openAI;
         }, "onboarding-advanced-knowledge"}),
    shot("models-panel-cloud-key", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.current.listeningService = ListeningService::openAI;
         }, "onboarding-cloud-key"}),
    // "Save and verify" pressed: the key is saved, and the speech service is being tested.
    shot("models-panel-cloud-key-saved", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.mock = false;
             host.current.listeningService = ListeningService::openAI;
         }, "onboarding-cloud-key", [](QWidget* view) {
             if (auto* field = view->findChild<QLineEdit*>(QStringLiteral("credential-input")))
                 field->setText(QStringLiteral("sk-tour-0000"));
             if (auto* save = view->findChild<QPushButton*>(QStringLiteral("credential-save")))
                 save->click();
         }}),
    // A saved key whose test the service turned down: the result under the editor's buttons,
    // its explanation below it.
    shot("models-panel-cloud-key-failed", Setup{OnboardingStep::models, true, false, 0, [](TourHost& host) {
             host.mock = false;
             host.current.listeningService = ListeningService::openAI;
             host.held.cloudKeyConfigured = true;
             host.keySaved = true;
             host.keyTestFails = true;
         }, "onboarding-cloud-key", [](QWidget* view) {
             if (auto* test = view->findChild<QPushButton*>(QStringLiteral("credential-test-connection")))
                 test->click();
         }}),
    // The engine advice unfolded under the speech choice.
    shot("models-panel-speech-guide", Setup{OnboardingStep::models, true, false, 0, {}, "onboarding-advanced-speech",
                                            [](QWidget* view) {
                                                if (auto* fold = view->findChild<QToolButton*>(
                                                        QStringLiteral("onboarding-engine-guide")))
                                                    fold->click();
                                            }}),
    // The analysis, permissions and ready steps need the answer pages: OnboardingAnswerTour.cpp.
};

} // namespace
} // namespace cw::tour

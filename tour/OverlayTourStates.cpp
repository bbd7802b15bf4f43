// Screenshots of the overlay's whole content in each state a user meets: idle, listening
// with the live transcript, answers (completed with folded evidence and sources, answering
// with the waiting text, failed, queued), the first-use tips and the header's states.
#include "OverlayTourSamples.h"
#include "Tour.h"

#include "coordinator/AppCoordinator.h"
#include "core/DesktopSession.h"
#include "core/RetrievedSource.h"
#include "core/TranscriptFragment.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayView.h"
#include "stores/OnboardingStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/Cancellation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

// Owns the mock coordinator the overlay shows, and outlives the view.
class Scene : public QWidget {
public:
    explicit Scene(const Context& context, const std::function<void(AppSettings&)>& settings = {})
    {
        AppCoordinator::Options options;
        options.mock = true;
        coordinator = std::make_unique<AppCoordinator>(options);
        coordinator->updateSettings([&](AppSettings& s) {
            s.language = context.language;
            s.background = context.background;
            s.listeningService = ListeningService::zipformer;
            if (settings)
                settings(s);
        });
        onboarding = std::make_unique<OnboardingStore>(coordinator->settingsDefaults(), context.dataFolder);
        links = new OverlayLinks(this);
        links->setOnboarding(onboarding.get());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OverlayView(*coordinator, coordinator->settingsDefaults(), links);
        layout->addWidget(view);
        setAttribute(Qt::WA_TranslucentBackground);
        resize(480, 820);
    }
    ~Scene() override { delete view; }

    void wait(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    void listen()
    {
        TaskHandle::start([c = QPointer(coordinator.get())](CancelToken) -> QCoro::Task<> {
            if (c) {
                auto starting = c->start();
                co_await std::move(starting);
            }
        });
        wait([this] { return coordinator->isRunning(); });
    }

    void say(const QString& id, Speaker speaker, const QString& text, qint64 at)
    {
        coordinator->transcript().ingest(
            TranscriptFragment{id, speaker, text, at, at + 1500, QDateTime::currentDateTimeUtc()});
    }

    void conversation()
    {
        say(QStringLiteral("t1"), Speaker::them, QStringLiteral("Thanks for joining. Could you walk us through the last system you designed?"), 0);
        say(QStringLiteral("y1"), Speaker::you, QStringLiteral("Sure — a billing pipeline that moved onto an event log."), 4000);
        say(QStringLiteral("t2"), Speaker::them, QStringLiteral("Why do you want to leave your current role?"), 12000);
    }

    SuggestionStore& ask(const QString& question)
    {
        const qsizetype before = coordinator->answers().size();
        coordinator->askText(question);
        wait([&] { return coordinator->answers().size() > before && !coordinator->answerIsRunning(); });
        return *coordinator->answers().constLast().store;
    }

    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<OnboardingStore> onboarding;
    OverlayLinks* links = nullptr;
    OverlayView* view = nullptr;
};

using namespace overlaySample;

void completed(SuggestionStore& store)
{
    store.begin(SuggestionMode::reply, question);
    store.setSources(sources());
    store.appendDelta(answerText);
    store.finish();
}

void tour(Scene& scene, OverlayTourState::Step step, bool typing = false)
{
    OnboardingState state = scene.onboarding->state();
    state.prefersTyping = typing;
    scene.onboarding->setState(state);
    OverlayTourState t;
    t.step = step;
    t.disposition = OverlayTourState::Disposition::active;
    scene.onboarding->setTour(t);
}

// Opens every "Sources" list of the cards shown.
void openSources(QWidget* root)
{
    for (QToolButton* toggle : root->findChildren<QToolButton*>(QStringLiteral("answer-sources-toggle")))
        toggle->setChecked(true);
}

void toBottom(QWidget* root)
{
    if (auto* scene = dynamic_cast<Scene*>(root))
        scene->view->conversation()->jumpToLatest();
}

Shot shot(const char* state, bool backgrounds, std::function<QWidget*(const Context&)> make)
{
    return Shot{QStringLiteral("overlay"), QString::fromLatin1(state), backgrounds, std::move(make), toBottom};
}

const Registrar registrar{
    shot("content-idle", true, [](const Context& c) { return new Scene(c); }),
    shot("content-listening", true,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->listen();
             s->conversation();
             s->coordinator->transcript().setPartialThem(QStringLiteral("And what would you change if"));
             s->links->setGate(RuviGateEvent::waitingSilence, 0.734);
             return s;
         }),
    shot("content-answers", true,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->conversation();
             completed(s->ask(QStringLiteral("Tell me about yourself.")));
             completed(s->ask(question));
             openSources(s);
             return s;
         }),
    shot("content-answering", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->conversation();
             completed(s->ask(QStringLiteral("Tell me about yourself.")));
             s->ask(question).begin(SuggestionMode::reply, question);
             return s;
         }),
    shot("content-failed-queued", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             SuggestionStore& failed = s->ask(question);
             failed.begin(SuggestionMode::reply, question);
             failed.appendDelta(QStringLiteral("I have learned a lot in my current team, and"));
             failed.fail(QStringLiteral("Service is temporarily unavailable (503)."));
             SuggestionStore& queued = s->ask(QStringLiteral("What are your salary expectations?"));
             queued.reset();
             queued.prepare(QStringLiteral("What are your salary expectations?"));
             return s;
         }),
    shot("content-tip-start", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             tour(*s, OverlayTourState::Step::start);
             return s;
         }),
    shot("content-tip-typing", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             tour(*s, OverlayTourState::Step::start, true);
             return s;
         }),
    shot("content-tip-answer", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             tour(*s, OverlayTourState::Step::answer);
             return s;
         }),
    shot("content-tip-visibility", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             tour(*s, OverlayTourState::Step::visibility);
             return s;
         }),
    shot("content-tip-capture", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             tour(*s, OverlayTourState::Step::captureExclusion);
             return s;
         }),
    shot("content-tip-capture-wanted", false,
         [](const Context& c) {
             auto* s = new Scene(c, [](AppSettings& settings) { settings.excludeOverlayFromCapture = true; });
             tour(*s, OverlayTourState::Step::captureExclusion);
             return s;
         }),
    shot("content-docking-unavailable", false,
         [](const Context& c) {
             auto* s = new Scene(c, [](AppSettings& settings) { settings.overlayEdgeHide = true; });
             s->links->setDockingUnavailable(DesktopSession::dockingUnavailableText(true));
             s->conversation();
             return s;
         }),
    shot("content-header-undocked-collapsed", false,
         [](const Context& c) {
             auto* s = new Scene(c, [](AppSettings& settings) {
                 settings.overlayEdgeHide = false;
                 settings.recapEnabled = false;
                 settings.scenario = ScenarioProfile::meeting;
                 settings.knowledgeMode = KnowledgeMode::knowledgeBaseOnly;
             });
             s->coordinator->setMicEnabled(false);
             s->conversation();
             s->view->transcriptPane()->setCollapsed(true);
             return s;
         }),
    shot("content-listening-on-device", false,
         [](const Context& c) {
             auto* s = new Scene(c, [](AppSettings& settings) { settings.listeningService = ListeningService::apple; });
             s->listen();
             s->conversation();
             return s;
         }),
};

} // namespace
} // namespace cw::tour

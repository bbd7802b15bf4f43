// Screenshots of the overlay's whole content in each state a user meets: idle, listening
// with the live transcript, answers (completed with folded evidence and sources, answering
// with the waiting text, failed, queued), the first-use tips, the header's states, a session
// the store could not write (and the ways out of it), a conversation an earlier run left
// behind, recovered or kept, the tray host gone, and a question that could not be taken.
#include "OverlayTourSamples.h"
#include "OverlayTourScene.h"
#include "Tour.h"

#include "app/AppShell.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/DesktopSession.h"
#include "core/RetrievedSource.h"
#include "core/TranscriptFragment.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayUnsavedSession.h"
#include "overlay/OverlayView.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionCheckpoint.h"
#include "stores/SessionRecord.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/Cancellation.h"
#include "support/Uuid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

using namespace overlaySample;

// Takes a store through a full answer in the same order as the completed card in the content tour;
// the state shots use it to overwrite whatever the mock service answered, so their cards always
// show the sample answer.
void completed(SuggestionStore& store)
{
    store.begin(SuggestionMode::reply, question);
    store.setSources(sources());
    store.appendDelta(answerText);
    store.finish();
}

// Reads the whole onboarding state, changes only prefersTyping and writes it back, so the other
// fields keep their values; it then marks the tip tour active at `step`, which is what makes the
// overlay show that tip.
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
    // Unlike card(), which opens a single toggle, this walks every card in the content, so each
    // card's list is open.
    for (QToolButton* toggle : root->findChildren<QToolButton*>(QStringLiteral("answer-sources-toggle")))
        toggle->setChecked(true);
}

// What a run that was killed mid-conversation leaves: the conversation's checkpoint, and when
// `refused`, something where its session's document would go, so the next start cannot store it.
void leaveCheckpoint(bool refused)
{
    // The same sessions folder that Scene::leaveUnsaved blocks.
    const QString folder = AppPaths::dataDirectory(true) + QStringLiteral("/sessions");
    const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-600);
    SessionRecord record(QUuid::createUuid(), started, started.addSecs(240),
                         {SessionLine{QUuid::createUuid(), Speaker::them, started.addSecs(5),
                                      QStringLiteral("Could you walk us through the last system you designed?"),
                                      std::nullopt}});
    record.schemaVersion = SessionRecord::currentSchemaVersion;
    {
        // The block ends the checkpoint object's life right after its write, before any blocking
        // path is made.
        SessionCheckpoint checkpoint(folder);
        checkpoint.write(record);
    }
    // mkpath makes "<id>.json" a directory with a child inside it, so the session's document
    // cannot be written as a file at that path.
    if (refused)
        QDir().mkpath(folder + QLatin1Char('/') + uuidText(record.id) + QStringLiteral(".json/inside"));
}

// Runs after the widget is built (the Shot's last field); roots that are not a Scene are left as
// they are, and a Scene's conversation is scrolled to its newest entry.
void toBottom(QWidget* root)
{
    if (auto* scene = dynamic_cast<Scene*>(root))
        scene->view->conversation()->jumpToLatest();
}

Shot shot(const char* state, bool backgrounds, std::function<QWidget*(const Context&)> make)
{
    // Every overlay state shot gets toBottom, so each one shows the end of its conversation.
    return Shot{QStringLiteral("overlay"), QString::fromLatin1(state), backgrounds, std::move(make), toBottom};
}

const Registrar registrar{
    shot("content-idle", true, [](const Context& c) { return new Scene(c); }),
    shot("content-listening", true,
         [](const Context& c) {
             // Listening starts before the lines arrive, so the transcript is shown as live; the
             // partial line and the gate event add what is still being heard.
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
             // The transcript comes first, so the answers follow the conversation; ask() waits for
             // each mock answer to end before completed() overwrites it.
             s->conversation();
             completed(s->ask(QStringLiteral("Tell me about yourself.")));
             completed(s->ask(question));
             openSources(s);
             return s;
         }),
    shot("content-answering", false,
         [](const Context& c) {
             // The second answer stays open: "Generating" with the header's Cancel.
             auto* s = new Scene(c, {}, std::make_shared<HeldReasoning>(1));
             s->conversation();
             completed(s->ask(QStringLiteral("Tell me about yourself.")));
             // ask() cannot be used here: it waits until no answer is running, which never happens
             // while HeldReasoning holds the second answer open.
             const qsizetype before = s->coordinator->answers().size();
             s->coordinator->askText(question);
             // Waits until the new answer is running and its first sentence has arrived, or until
             // wait()'s 5000 ms limit has passed.
             s->wait([s, before] {
                 return s->coordinator->answers().size() > before && s->coordinator->answerIsRunning()
                     && !s->coordinator->answers().constLast().store->text().isEmpty();
             });
             return s;
         }),
    shot("content-failed-queued", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             // Once the first answer has ended, its store is started over and failed, leaving a
             // partial answer with the error.
             SuggestionStore& failed = s->ask(question);
             failed.begin(SuggestionMode::reply, question);
             failed.appendDelta(QStringLiteral("I have learned a lot in my current team, and"));
             failed.fail(QStringLiteral("Service is temporarily unavailable (503)."));
             SuggestionStore& queued = s->ask(QStringLiteral("What are your salary expectations?"));
             // Reset and then prepared again, the second answer looks queued behind the failed
             // one.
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
             // The same start tip as above, but with prefersTyping set, so the typing variant of
             // the tip shows.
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
             // Scene applies this after setting language and background, so only the capture
             // setting changes.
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
             // The microphone is off, the transcript is folded and the settings above are set, so
             // the header shows those states at once.
             s->coordinator->setMicEnabled(false);
             s->conversation();
             s->view->transcriptPane()->setCollapsed(true);
             return s;
         }),
    shot("content-unsaved-session", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             // Returns once the failed write has ended, so the unsaved bar is already on screen.
             s->leaveUnsaved();
             return s;
         }),
    shot("content-unsaved-discard-confirm", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->leaveUnsaved();
             // The shot captures what a single click on Discard leaves; if the button is not
             // found, the plain unsaved bar is shown.
             if (auto* button = s->view->unsavedSession()->findChild<QPushButton*>(QStringLiteral("overlay-unsaved-discard")))
                 button->click();
             return s;
         }),
    shot("content-unsaved-discarded", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->leaveUnsaved();
             // Discards through the coordinator directly, with no confirmation step.
             s->coordinator->discardUnsavedSession();
             return s;
         }),
    shot("content-unsaved-saved-on-retry", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->leaveUnsaved();
             // Removes the file that leaveUnsaved put at the sessions path, so the write made by
             // Retry can succeed.
             QFile::remove(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
             if (auto* button = s->view->unsavedSession()->findChild<QPushButton*>(QStringLiteral("overlay-unsaved-retry")))
                 button->click();
             return s;
         }),
    shot("content-recovered", false,
         [](const Context& c) {
             // The checkpoint is written before the Scene is built, so its coordinator finds it
             // when it starts.
             leaveCheckpoint(false);
             return new Scene(c);
         }),
    shot("content-recovery-kept", false,
         [](const Context& c) {
             leaveCheckpoint(true);
             return new Scene(c);
         }),
    shot("content-unsaved-export-failed", false,
         [](const Context& c) {
             auto* s = new Scene(c);
             s->leaveUnsaved();
             OverlayUnsavedSession* bar = s->view->unsavedSession();
             // The chooser returns a path in a folder that does not exist instead of opening a
             // dialog, so the export fails at once.
             bar->setPathChooser([](QWidget*, const QString&) { return QStringLiteral("/nonexistent-folder/session.md"); });
             if (auto* button = bar->findChild<QPushButton*>(QStringLiteral("overlay-unsaved-export")))
                 button->click();
             return s;
         }),
    shot("content-tray-lost", false,
         [](const Context& c) {
             // The tray host went away while the program ran: the status line says where Quit
             // and History are now.
             auto* s = new Scene(c);
             // Puts the shell's tray-lost text on the status line without any tray actually being
             // lost.
             s->coordinator->setStatusMessage(AppShell::trayLostMessage());
             return s;
         }),
    shot("content-question-not-taken", false,
         [](const Context& c) {
             // The program is quitting (its last write may take seconds on a slow disk): a
             // question asked then is not taken, stays in the field, and the status line says why.
             auto* s = new Scene(c);
             s->conversation();
             completed(s->ask(question));
             // The shutdown runs as a task; the lambda given to wait() captures it by reference,
             // which holds because wait() returns before `quitting` leaves scope.
             TaskHandle quitting = TaskHandle::start(
                 [coordinator = QPointer(s->coordinator.get())](CancelToken) -> QCoro::Task<> {
                     if (coordinator) {
                         auto ending = coordinator->shutdown();
                         co_await std::move(ending);
                     }
                 });
             // Waits for the shutdown to end (at most 5000 ms), so the question typed next meets a
             // program that is quitting.
             s->wait([&quitting] { return !quitting.isRunning(); });
             if (auto* field = s->view->findChild<QLineEdit*>(QStringLiteral("manual-query")))
                 field->setText(QStringLiteral("What would you change in that pipeline today?"));
             if (auto* ask = s->view->findChild<QPushButton*>(QStringLiteral("overlay-ask")))
                 ask->click();
             return s;
         }),
};

} // namespace
} // namespace cw::tour

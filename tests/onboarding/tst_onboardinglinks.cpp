// The setup guide assembled as the application assembles it, over a real coordinator in
// mock mode: nothing here redraws the window by hand. Listening, indexing, downloads and
// the shortcuts change on the coordinator and its managers, and the guide follows.
#include "support/Gate.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include "coordinator/AppCoordinator.h"
#include "hotkeys/HotkeyStore.h"
#include "onboarding/CoordinatorAnswerHost.h"
#include "onboarding/OnboardingView.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingStore.h"
#include "support/CancelledError.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <stdexcept>

using namespace cw;
using namespace cw::test;

namespace {

using Kind = LocalModelKind;

// Builds a real coordinator in mock mode and the onboarding view over it, with each local model
// installation held at a gate so that a test decides when a download ends and how.
struct Guide {
    TempHome home;
    QTemporaryDir knowledge;
    // Each model's installation waits at its gate; opening one with an error fails it.
    std::map<Kind, Gate> gates{{Kind::embedding, Gate()}, {Kind::terminologySpeech, Gate()}};
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<CoordinatorAnswerHost> answer;
    std::unique_ptr<OnboardingView> view;

    explicit Guide(OnboardingStep step)
    {
        AppCoordinator::Options options;
        options.mock = true;
        options.mockKnowledgeDirectory = knowledge.path();
        // The callback captures the map by value; the tests open the gates in the member map and
        // expect that to release the waiting installations.
        auto gates = this->gates;
        options.localModelInstallation = [gates](Kind kind, QString, CancelToken) -> QCoro::Task<> {
            // map::at throws for a kind other than the two that have gates.
            QCoro::Task<> waiting = gates.at(kind).wait();
            co_await std::move(waiting);
        };
        coordinator = std::make_unique<AppCoordinator>(options);
        // Startup must finish before settings and onboarding state are changed below.
        cw::test::waitFor(coordinator->startupFinished());
        // English text, a local speech engine and local embeddings give the ready rows and
        // download names that the tests compare.
        coordinator->updateSettings([](AppSettings& s) {
            s.language = AppLanguage::english;
            s.listeningService = ListeningService::zipformer;
            s.embeddingService = EmbeddingService::local;
        });
        // Starts at the requested step with speech rather than typing, and with knowledge wanted,
        // so both the speech and knowledge rows have something to report.
        OnboardingState state = coordinator->onboarding().state();
        state.step = step;
        state.prefersTyping = false;
        state.wantsKnowledge = true;
        coordinator->onboarding().setState(state);

        // As the application's windows build it.
        answer = std::make_unique<CoordinatorAnswerHost>(*coordinator);
        // The trailing true is the reduce-motion flag, as in the panels tests, so pages swap
        // without a slide and lookups see the new page at once.
        view = std::make_unique<OnboardingView>(*coordinator, OnboardingView::Callbacks{[] {}, {}, {}}, true);
        // The key-editor factory returns a plain line edit named test-key-editor, which the
        // typed-input test fills on the analysis step.
        view->setAnswerPages({answer.get(),
                              [](bool, QWidget* parent) {
                                  auto* field = new QLineEdit(parent);
                                  field->setObjectName(QStringLiteral("test-key-editor"));
                                  return static_cast<QWidget*>(field);
                              },
                              {},
                              {}});
        view->setHotkeys(&coordinator->hotkeys());
        view->resize(1040, 700);
        view->show();
    }

    ~Guide()
    {
        // Held installations end with the test.
        for (auto& [kind, gate] : gates)
            if (!gate.isOpen())
                gate.open(std::make_exception_ptr(CancelledError()));
        // The view goes first, then the answer host, then the coordinator, because both of the
        // others are built over the coordinator.
        view.reset();
        answer.reset();
        coordinator.reset();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    // Visibility is checked relative to the view, so the answer does not depend on whether the
    // window is exposed.
    bool locked() const
    {
        auto* note = find<QLabel>(QStringLiteral("onboarding-locked-note"));
        return note && note->isVisibleTo(view.get());
    }
    QString detail(const char* row) const
    {
        // Rows replaced by a redraw linger hidden until deleted: only the shown ones count.
        for (QLabel* label : view->findChildren<QLabel*>(QStringLiteral("onboarding-ready-%1-detail").arg(QLatin1String(row))))
            if (label->isVisibleTo(view.get()))
                return label->text();
        // Empty while no shown row matches, which lets a QTRY comparison keep retrying until the
        // redraw lands.
        return QString();
    }
    // Waits for start, or for stop with false, to complete, so the lock has settled before the
    // next check.
    void listen(bool on) { cw::test::waitFor(on ? coordinator->start() : coordinator->stop(false)); }
};

} // namespace

class OnboardingLinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lockedNoteFollowsListeningAndIndexing()
    {
        Guide g(OnboardingStep::introduction);
        QVERIFY(!g.locked());
        g.listen(true);
        QVERIFY(g.locked());
        // While listening, the remote usage choice is disabled together with the locked note.
        QVERIFY(!g.find(QStringLiteral("onboarding-usage-remote"))->isEnabled());
        g.listen(false);
        QVERIFY(!g.locked());
        QVERIFY(g.find(QStringLiteral("onboarding-usage-remote"))->isEnabled());

        // The note stands while indexing runs and goes when the flag drops, whatever
        // messages the import sends on its way.
        const QString file = g.knowledge.filePath(QStringLiteral("notes.txt"));
        QFile notes(file);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("The latency of method B is 40 ms.");
        notes.close();
        // Records the lock each time indexing turns on; the comparison below expects exactly one
        // report, locked.
        QList<bool> lockedWhileIndexing;
        connect(g.coordinator.get(), &AppCoordinator::isIndexingChanged, this,
                [&](bool indexing) { if (indexing) lockedWhileIndexing.append(g.locked()); });
        g.coordinator->importDocuments({QUrl::fromLocalFile(file)});
        // Import runs asynchronously; this waits up to 30 s for indexing to end.
        QTRY_VERIFY_WITH_TIMEOUT(!g.coordinator->isIndexing(), 30000);
        QCOMPARE(lockedWhileIndexing, QList<bool>{true});
        QVERIFY(!g.locked());
    }

    void readyRowsFollowTheDownloads()
    {
        Guide g(OnboardingStep::ready);
        QTRY_COMPARE(g.detail("speech"), QStringLiteral("Open setup to prepare speech"));
        QTRY_COMPARE(g.detail("knowledge"), QStringLiteral("Local model not downloaded"));
        // Before anything is queued, the pending-download prompt shows; enqueueing hides it.
        QVERIFY(g.find(QStringLiteral("onboarding-download-pending"))->isVisibleTo(g.view.get()));

        g.coordinator->enqueueLocalModels({Kind::embedding, Kind::terminologySpeech});
        QTRY_COMPARE(g.detail("speech"), QStringLiteral("Queued for download"));
        QTRY_COMPARE(g.detail("knowledge"), QStringLiteral("Downloading / queued"));
        QVERIFY(!g.find(QStringLiteral("onboarding-download-pending"))->isVisibleTo(g.view.get()));

        // The embedding download fails; the speech model's begins. What the download button
        // started and why it failed is said under it, model by model.
        auto* failure = g.find<QLabel>(QStringLiteral("onboarding-download-failure"));
        QVERIFY(failure && !failure->isVisibleTo(g.view.get()));
        // An error opened at a gate fails that model's install, and the next queued model then
        // begins downloading.
        g.gates[Kind::embedding].open(std::make_exception_ptr(std::runtime_error("network down")));
        QTRY_COMPARE(g.detail("knowledge"), QStringLiteral("Download failed · review and retry"));
        QTRY_COMPARE(g.detail("speech"), QStringLiteral("Downloading · you can continue typing"));
        QTRY_VERIFY(failure->isVisibleTo(g.view.get()));
        QCOMPARE(failure->text(), QStringLiteral("BGE-M3: Model download failed. Check the network and retry."));
        g.gates[Kind::terminologySpeech].open(std::make_exception_ptr(std::runtime_error("network down")));
        QTRY_COMPARE(g.detail("speech"), QStringLiteral("Download failed · review and retry"));
        // The failure label lists one model per line with the latest failure first.
        QTRY_COMPARE(failure->text(), QStringLiteral("Zipformer + VAD: Model download failed. Check the network and "
                                                     "retry.\nBGE-M3: Model download failed. Check the network and retry."));
    }

    void readyNoteNamesTheUserShortcuts()
    {
        Guide g(OnboardingStep::ready);
        auto* note = g.find(QStringLiteral("onboarding-ready-note"));
        QVERIFY(note);
        const HotkeyCombo reply(1, HotkeyCombo::control | HotkeyCombo::shift); // Ctrl+Shift+S
        QVERIFY(g.coordinator->hotkeys().set(reply, SuggestionMode::reply));
        // The shortcut change may rebuild the note, so it is looked up again rather than reusing
        // the earlier pointer.
        QTRY_VERIFY(g.find(QStringLiteral("onboarding-ready-note")));
        QStringList texts;
        for (QLabel* label : g.find(QStringLiteral("onboarding-ready-note"))->findChildren<QLabel*>())
            texts << label->text();
        // On failure the texts are printed joined by | to show what the note actually said.
        QVERIFY2(texts.join(QLatin1Char(' ')).contains(reply.display()), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // What the user typed on a page stays when listening or indexing starts or stops.
    void typedInputSurvivesTheLock_data()
    {
        QTest::addColumn<OnboardingStep>("step");
        QTest::addColumn<QString>("field");
        // Each row names the step to open and the object name of the field typed into.
        QTest::newRow("practice question on the ready page") << OnboardingStep::ready << "onboarding-practice-question";
        QTest::newRow("half-typed key on the answer page") << OnboardingStep::analysis << "test-key-editor";
    }

    void typedInputSurvivesTheLock()
    {
        QFETCH(OnboardingStep, step);
        QFETCH(QString, field);
        Guide g(step);
        auto* input = g.find<QLineEdit>(field);
        QVERIFY(input);
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("half typ"));
        // A QPointer becomes null if a redraw deletes the field, which the check after the lock
        // catches.
        QPointer<QLineEdit> kept(input);
        g.listen(true);
        QVERIFY(g.locked());
        g.listen(false);
        QVERIFY(!g.locked());
        QVERIFY(kept);
        // The same object must still be the one found, so the page kept its widgets rather than
        // being rebuilt with an equal-looking field.
        QCOMPARE(g.find<QLineEdit>(field), kept.data());
        QCOMPARE(kept->text(), QStringLiteral("half typ"));
        QVERIFY(kept->isVisibleTo(g.view.get()));
    }
};

QTEST_MAIN(OnboardingLinksTest)
#include "tst_onboardinglinks.moc"

// Listening and its session in the application shell assembled as the program assembles it:
// a local engine whose runtime is missing ends the start with its reason, and a session the
// store cannot take survives the quit as a file.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "core/TranscriptFragment.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/OnboardingStore.h"
#include "overlay/OverlayUnsavedSession.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"
#include "stores/TranscriptStore.h"
#include "support/LocalModelFixtures.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

using namespace cw;

class ShellListeningTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;

    static QString log()
    {
        DebugLog::flush();
        QFile file(DebugLog::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    // One home for the whole run: the debug log keeps the file it first opened.
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }

    // The program installed without its inference runtime: the engine fails inside its
    // connect, and the start ends there instead of "loading" for ever over live captures.
    void missingRuntimeEndsTheStart()
    {
        const test::SmallModels models = test::SmallModels::make(QUrl(QStringLiteral("https://127.0.0.1/")));
        models.installDirectly(LocalModelKind::terminologySpeech, AppPaths::modelsDirectory(false));
        QTemporaryDir programFolder; // holds no cuewright-inference
        AppShell::Options options;
        options.programDirectory = programFolder.path();
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        c.updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::zipformer;
            s.mode = OperatingMode::remote;
        });

        test::waitFor(c.start());
        QVERIFY(!c.isRunning());
        QVERIFY(!c.isTransitioning());
        QCOMPARE(c.statusMessage(), QStringLiteral("Local runtime is missing. Reinstall the complete Cuewright app."));
        QVERIFY(!c.systemAudio().isCapturing());
        QVERIFY(!c.mic().isCapturing());
        QCOMPARE(c.speechRuntime(), CapabilityRuntimeState::failed);
        // Nothing overwrites the reason afterwards.
        QTest::qWait(200);
        QCOMPARE(c.statusMessage(), QStringLiteral("Local runtime is missing. Reinstall the complete Cuewright app."));
    }

    // The guide the shell opens names the user's shortcuts, and follows a change of them.
    void guideNamesTheUserShortcuts()
    {
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        OnboardingState state = shell.coordinator().onboarding().state();
        state.step = OnboardingStep::ready;
        shell.coordinator().onboarding().setState(state);
        const HotkeyCombo overlay(4, HotkeyCombo::control | HotkeyCombo::shift); // Ctrl+Shift+H
        QVERIFY(shell.coordinator().hotkeys().setToggleOverlay(overlay));
        shell.openOnboarding();
        QWidget* guide = shell.windows().onboardingWindow();
        QVERIFY(guide);
        const auto noteText = [guide] {
            QStringList texts;
            for (QWidget* note : guide->findChildren<QWidget*>(QStringLiteral("onboarding-ready-note")))
                if (note->isVisibleTo(guide))
                    for (QLabel* label : note->findChildren<QLabel*>())
                        texts << label->text();
            return texts.join(QLatin1Char(' '));
        };
        QTRY_VERIFY2(noteText().contains(overlay.display()), qPrintable(noteText()));
        const HotkeyCombo reply(1, HotkeyCombo::control | HotkeyCombo::shift); // Ctrl+Shift+S
        QVERIFY(shell.coordinator().hotkeys().set(reply, SuggestionMode::reply));
        QTRY_VERIFY2(noteText().contains(reply.display()), qPrintable(noteText()));
        guide->close();
    }

    // Quit with a pending session: the orderly end writes it where the user keeps documents.
    void quitExportsAPendingSession()
    {
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents")));
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        const QString sessions = AppPaths::dataDirectory(true) + QStringLiteral("/sessions");
        QDir(sessions).removeRecursively();
        QFile blocker(sessions);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        test::waitFor(c.start());
        c.transcript().ingest(TranscriptFragment{QStringLiteral("t1"), Speaker::them, QStringLiteral("Keep me safe."),
                                                 0, 1500, QDateTime::currentDateTimeUtc()});
        test::waitFor(c.stop(false));
        // The write fails on its own thread; the shell hears of it when it ends.
        QTRY_VERIFY(c.hasUnsavedSession());
        // The panel offers the way out meanwhile.
        auto* view = qobject_cast<OverlayView*>(shell.overlay()->findChild<OverlayView*>());
        QVERIFY(view);
        QVERIFY(view->unsavedSession()->isVisibleTo(view));

        const qsizetype before = log().size();
        shell.requestQuit(QStringLiteral("menu"));
        QTRY_VERIFY2(log().mid(before).contains(QStringLiteral("app.exit")), qPrintable(log()));
        QVERIFY(log().mid(before).contains(QStringLiteral("session.exported_on_quit")));
        QVERIFY(!c.hasUnsavedSession());
        const QDir documents(QDir::homePath() + QStringLiteral("/Documents"));
        const QStringList files = documents.entryList({QStringLiteral("Cuewright unsaved session *.md")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile exported(documents.filePath(files[0]));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(exported.readAll().contains("Keep me safe."));
    }

    // Quit while the stopped session is still being written: the orderly end waits for the
    // write and stores the session once, with nothing exported in its place.
    void quitDuringASaveStoresTheSessionOnce()
    {
        // A folder the sessions can go to (an earlier case may have blocked it).
        const QString sessions = AppPaths::dataDirectory(true) + QStringLiteral("/sessions");
        if (QFileInfo(sessions).isFile())
            QVERIFY(QFile::remove(sessions));
        QDir(QDir::homePath() + QStringLiteral("/Documents")).removeRecursively();
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents")));
        AppShell::Options options;
        options.mock = true;
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        const qsizetype stored = c.sessions().sessions().size();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c.sessions().setBackgroundWriteGate([released] { released.wait(); });
        test::waitFor(c.start());
        c.transcript().ingest(TranscriptFragment{QStringLiteral("t1"), Speaker::them, QStringLiteral("Store me once."),
                                                 0, 1500, QDateTime::currentDateTimeUtc()});
        test::waitFor(c.stop(false));
        QVERIFY(c.isSavingSession());
        QCOMPARE(c.sessions().sessions().size(), stored);
        // Let go; the coordinator has not heard the outcome when the quit begins.
        release.set_value();

        const qsizetype before = log().size();
        shell.requestQuit(QStringLiteral("menu"));
        QTRY_VERIFY2(log().mid(before).contains(QStringLiteral("app.exit saved=1")), qPrintable(log().mid(before)));
        QVERIFY(!log().mid(before).contains(QStringLiteral("session.exported_on_quit")));
        QVERIFY(!c.isSavingSession());
        QCOMPARE(c.sessions().sessions().size(), stored + 1);
        QCOMPARE(cw::test::storedRecords(c.sessions()).first().lines.first().content, QStringLiteral("Store me once."));
        QCOMPARE(cw::test::storedRecords(SessionStore(c.sessions().root())).size(), stored + 1);
        QVERIFY(QDir(QDir::homePath() + QStringLiteral("/Documents")).isEmpty());
    }

    // Stop while the answer streams, on a disk that takes its time: the answer's last piece
    // arrives while the session is being written, and the stored record ends up with the
    // whole answer all the same.
    void answerEndingDuringTheSaveIsStoredWhole()
    {
        const QString sessions = AppPaths::dataDirectory(true) + QStringLiteral("/sessions");
        if (QFileInfo(sessions).isFile())
            QVERIFY(QFile::remove(sessions));
        // The answer service's pace is the test's: each piece waits for this clock.
        auto pace = std::make_shared<ManualClock>();
        auto service = std::make_shared<test::FakeReasoningProvider>();
        service->deltas = {QStringLiteral("The launch moves "), QStringLiteral("to the second week of May.")};
        service->clock = pace;
        service->delayMs = 1000;
        AppShell::Options options;
        options.mock = true;
        options.configureCoordinator = [service](AppCoordinator::Options& o) { o.mockReasoning = service; };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        c.updateSettings([](AppSettings& s) {
            s.knowledgeMode = KnowledgeMode::general;
            s.automaticSuggestions = false;
        });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c.sessions().setBackgroundWriteGate([released] { released.wait(); });

        test::waitFor(c.start());
        QVERIFY(c.askText(QStringLiteral("When does the launch happen?")));
        const SuggestionStore& answer = *c.answers().last().store;
        QTRY_COMPARE(pace->pendingSleepers(), 1);
        pace->advance(1000);
        QTRY_COMPARE(answer.text(), QStringLiteral("The launch moves "));
        test::waitFor(c.stop(false));
        QVERIFY(c.isSavingSession());

        QTRY_COMPARE(pace->pendingSleepers(), 1);
        pace->advance(1000);
        QTRY_COMPARE(answer.state(), AnswerState::completed);
        release.set_value();
        QTRY_VERIFY(!c.isSavingSession());

        c.sessions().finishSaving();
        // Records started in the same second list in either order: the answer's own is read.
        std::optional<SessionAnswer> saved;
        for (const SessionRecord& record : cw::test::storedRecords(SessionStore(c.sessions().root())))
            for (const SessionAnswer& stored : record.answers.value_or(QList<SessionAnswer>()))
                if (stored.id == c.answers().last().id)
                    saved = stored;
        QVERIFY(saved);
        QCOMPARE(saved->state, QStringLiteral("completed"));
        QCOMPARE(saved->text, QStringLiteral("The launch moves to the second week of May."));
    }
};

QTEST_MAIN(ShellListeningTest)
#include "tst_shelllistening.moc"

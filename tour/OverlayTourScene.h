#pragma once
// The real overlay content the tour shows: a mock coordinator, the guide's store for the tips,
// and the overlay view, owned together so the view never outlives what it observes.
#include "Tour.h"

#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "core/TranscriptFragment.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayView.h"
#include "stores/OnboardingStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/Cancellation.h"
#include "support/Clock.h"
#include "core/ReasoningProvider.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace cw::tour {

// An answer service whose answers after the first `complete` ones stop after a first sentence
// and stay open, so a shot shows an answer being generated, with its Cancel.
class HeldReasoning : public ReasoningProvider {
public:
    explicit HeldReasoning(int complete) : m_complete(complete) {}
    AnswerStream stream(const AnswerRequest& request) override
    {
        const bool hold = m_calls++ >= m_complete && !request.sessionTitleInput && !request.translationText;
        return AnswerStream::start([hold](AnswerStream::Writer out) -> QCoro::Task<> {
            out.yield(QStringLiteral("I have learned a lot in my current team, and I am now looking for "));
            if (hold)
                co_await Clock::system()->sleep(3600 * 1000, out.token());
            else
                out.yield(QStringLiteral("**larger ownership** of product decisions."));
        });
    }

private:
    int m_calls = 0;
    int m_complete = 0;
};

// The sample day's clock: the wall time starts at a fixed moment and runs on from there as
// real time does (sleeps are real), so answer cards and question times read the same in every
// run while the mock conversation and held answers still move.
class SampleClock : public Clock {
public:
    SampleClock() { m_started.start(); }
    QDateTime now() const override
    {
        return QDateTime(QDate(2026, 3, 2), QTime(14, 5), Qt::LocalTime).toUTC().addMSecs(m_started.elapsed());
    }
    double uptime() const override { return Clock::system()->uptime(); }
    QCoro::Task<bool> sleep(qint64 milliseconds, CancelToken token = {}) override
    {
        return Clock::system()->sleep(milliseconds, std::move(token));
    }

private:
    QElapsedTimer m_started;
};

// Owns the mock coordinator the overlay shows, and outlives the view.
class Scene : public QWidget {
public:
    explicit Scene(const Context& context, const std::function<void(AppSettings&)>& settings = {},
                   std::shared_ptr<ReasoningProvider> reasoning = {})
    {
        AppCoordinator::Options options;
        options.mock = true;
        options.mockReasoning = std::move(reasoning);
        options.clock = clock;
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
            TranscriptFragment{id, speaker, text, at, at + 1500, clock->now()});
    }

    void conversation()
    {
        say(QStringLiteral("t1"), Speaker::them, QStringLiteral("Thanks for joining. Could you walk us through the last system you designed?"), 0);
        say(QStringLiteral("y1"), Speaker::you, QStringLiteral("Sure — a billing pipeline that moved onto an event log."), 4000);
        say(QStringLiteral("t2"), Speaker::them, QStringLiteral("Why do you want to leave your current role?"), 12000);
    }

    // Listens, hears the conversation and stops while the sessions folder cannot be written:
    // the session stays pending with the store's reason.
    void leaveUnsaved()
    {
        listen();
        conversation();
        const QString folder = AppPaths::dataDirectory(true) + QStringLiteral("/sessions");
        QDir(folder).removeRecursively();
        QFile blocker(folder);
        blocker.open(QIODevice::WriteOnly);
        TaskHandle::start([c = QPointer(coordinator.get())](CancelToken) -> QCoro::Task<> {
            if (c) {
                auto stopping = c->stop(false);
                co_await std::move(stopping);
            }
        });
        // The failure shows once the session's write has ended.
        wait([this] {
            return !coordinator->isRunning() && !coordinator->isTransitioning() && !coordinator->isSavingSession();
        });
    }

    SuggestionStore& ask(const QString& question)
    {
        const qsizetype before = coordinator->answers().size();
        coordinator->askText(question);
        wait([&] { return coordinator->answers().size() > before && !coordinator->answerIsRunning(); });
        return *coordinator->answers().constLast().store;
    }

    std::shared_ptr<SampleClock> clock = std::make_shared<SampleClock>();
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<OnboardingStore> onboarding;
    OverlayLinks* links = nullptr;
    OverlayView* view = nullptr;
};

} // namespace cw::tour

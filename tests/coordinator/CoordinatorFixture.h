#pragma once

#include "audio/FakeAudioServer.h"
#include "coordinator/AppCoordinator.h"
#include "stores/SessionStore.h"
#include "core/CredentialStorage.h"
#include "core/CredentialVault.h"
#include "core/LiveProvider.h"
#include "core/LocalModelKind.h"
#include "core/AppPaths.h"
#include "support/FakeLiveProvider.h"
#include "support/LocalModelFixtures.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace cw::test {

// A keyring in memory: every reference holds `key` (none when empty); counts its reads.
class MemoryCredentials final : public CredentialStorage {
public:
    explicit MemoryCredentials(QString key = {}) : key(std::move(key)) {}
    std::optional<QString> read(const QString&, const QString&, bool) override
    {
        ++reads;
        return key.isEmpty() ? std::nullopt : std::optional(key);
    }
    void save(const QString&, const QString&, const QString&, bool) override {}
    void clear(const QString&, const QString&) override {}

    QString key;
    std::atomic<int> reads = 0;
};

// Plays `frames` of a 440 Hz tone into a fake stream from a thread of its own, as the
// audio server would.
inline void playTone(const AudioServerConnection::Handlers& handlers, std::size_t frames, quint32 channels)
{
    std::vector<float> samples(frames * channels, 0.25f);
    std::thread([&] { handlers.onFrames(samples.data(), quint32(frames)); }).join();
}

inline void notifyStream(const AudioServerConnection::Handlers& handlers, AudioStreamNotice notice)
{
    std::thread([&] { handlers.onNotice(notice); }).join();
}

// A chat-completions stream (the answer service's reply) whose whole text is `text`.
// A question-detection environment whose download reports one transfer step (`fraction`,
// `status`) and then holds until it is cancelled; `bootstraps` counts the downloads begun.
inline RuviRuntimeEnvironment heldRuviDownload(bool supported, double fraction, QString status,
                                               std::shared_ptr<int> bootstraps = std::make_shared<int>(0))
{
    RuviRuntimeEnvironment environment;
    environment.platformSupported = [supported] { return supported; };
    environment.bootstrap = [fraction, status, bootstraps](QString, QString, RuviBootstrap::Progress progress,
                                                          RuviBootstrap::FileCallback,
                                                          CancelToken token) -> QCoro::Task<QString> {
        ++*bootstraps;
        progress(fraction, status);
        QCoro::Task<bool> holding = Clock::system()->sleep(600'000, token);
        co_await std::move(holding);
        throw CancelledError();
    };
    return environment;
}

inline QStringList chatStream(const QString& text)
{
    const auto chunk = [](const QJsonObject& delta, const QJsonValue& finish) {
        const QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", finish}};
        const QJsonObject body{{"choices", QJsonArray{choice}}};
        return QStringLiteral("data: ") + QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    return {chunk({{"content", text}}, QJsonValue::Null), QString(), chunk({}, QStringLiteral("stop")), QString(),
            QStringLiteral("data: [DONE]"), QString()};
}

// One coordinator over fake audio servers and scripted live providers, in a home of its own.
class CoordinatorHarness {
public:
    struct Built {
        LiveProviderRequest request;
        std::shared_ptr<FakeLiveProvider> provider;
    };

    TempHome home;
    std::shared_ptr<FakeAudioServer> systemServer = std::make_shared<FakeAudioServer>();
    std::shared_ptr<FakeAudioServer> micServer = std::make_shared<FakeAudioServer>();
    std::shared_ptr<MemoryCredentials> keyring = std::make_shared<MemoryCredentials>(QStringLiteral("sk-test-key"));
    std::unique_ptr<CredentialVault> vault =
        std::make_unique<CredentialVault>(keyring, DefaultsStore::standardSuite, std::nullopt);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
    // Events every new provider reports after connect().
    QList<LiveEvent> eventsOnConnect{LiveEvent::ready()};
    // Events every new provider reports inside connect().
    QList<LiveEvent> eventsInConnect;
    std::optional<LiveEvent> eventOnDisconnect = LiveEvent::closed(true);
    QList<Built> built;

    AppCoordinator::Options options(bool mock = false)
    {
        AppCoordinator::Options o;
        o.mock = mock;
        o.systemAudioConnector = systemServer->connector();
        o.micConnector = micServer->connector();
        o.clock = clock;
        o.vault = vault.get();
        o.liveProviderFactory = [this](const LiveProviderRequest& request) {
            auto provider = std::make_shared<FakeLiveProvider>();
            provider->eventsOnConnect = eventsOnConnect;
            provider->eventsInConnect = eventsInConnect;
            provider->eventOnDisconnect = eventOnDisconnect;
            built.append({request, provider});
            return std::shared_ptr<LiveProvider>(provider);
        };
        return o;
    }

    std::unique_ptr<AppCoordinator> make(AppCoordinator::Options o)
    {
        auto coordinator = std::make_unique<AppCoordinator>(std::move(o));
        cw::test::waitFor(coordinator->startupFinished());
        // Its saved sessions listed, as they are soon after a start.
        coordinator->sessions().finishLoading();
        return coordinator;
    }
    std::unique_ptr<AppCoordinator> make(bool mock = false) { return make(options(mock)); }

    // Marks the local speech models as installed (files of a few bytes: the providers here
    // are scripted, so only the installation marker matters).
    static void installSpeechModels(const QString& root)
    {
        const SmallModels models = SmallModels::make(QUrl(QStringLiteral("https://127.0.0.1/")));
        models.installDirectly(LocalModelKind::terminologySpeech, root);
        models.installDirectly(LocalModelKind::streamingSpeech, root);
    }

    // A fresh coordinator listening on the cloud engine (the key read is awaited).
    std::unique_ptr<AppCoordinator> makeCloud()
    {
        auto coordinator = make();
        coordinator->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        for (int waited = 0; waited < 5000 && !coordinator->cachedKey(); waited += 10)
            QTest::qWait(10);
        return coordinator;
    }

    // A fresh coordinator on a local engine with its model installed.
    std::unique_ptr<AppCoordinator> makeLocal()
    {
        installSpeechModels(AppPaths::modelsDirectory(false));
        return make();
    }

    static TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 startMS,
                                       const QDateTime& at)
    {
        return TranscriptFragment{id, speaker, text, startMS, startMS + 1000, at};
    }
};

} // namespace cw::test

/*
 * Adapts the application coordinator to the ServicesHost interface that the Services pages use.
 * Each of the coordinator's change signals is forwarded as the single changed() signal, so pages
 * simply read everything again. Most getters and actions forward straight to the coordinator, with
 * the analysis flag choosing between the analysis key and the live key. Credential work and
 * connection tests run as TaskHandle coroutines that hold the coordinator through a QPointer and
 * report their outcome to a Done callback. A message set by the page overrides the coordinator's
 * knowledge message until the coordinator's own message changes.
 */
#include "settings/CoordinatorServicesHost.h"

#include "coordinator/AppCoordinator.h"
#include "diagnostics/FileReveal.h"
#include "providers/AppleSpeechSupport.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "support/Cancellation.h"
#include "support/DefaultsStore.h"

#include <QFileInfo>

namespace cw {

namespace {

// Runs one coordinator operation and reports its outcome on the GUI thread.
std::function<void()> run(std::function<QCoro::Task<>(CancelToken)> operation, CredentialHost::Done done)
{
    // The coroutine catches every exception, so done is called after the operation returns or
    // throws: with a null pointer on success, or with the caught exception.
    TaskHandle handle = TaskHandle::start(
        [operation = std::move(operation), done = std::move(done)](CancelToken token) -> QCoro::Task<> {
            std::exception_ptr error;
            try {
                co_await operation(token);
            } catch (...) {
                error = std::current_exception();
            }
            done(error);
        });
    // The canceller captures the handle by value; mutable lets cancel() be called on that copy.
    return [handle]() mutable { handle.cancel(); };
}

// Starts one of the coordinator's operations that nobody waits for.
void detach(AppCoordinator& target, QCoro::Task<> (AppCoordinator::*operation)())
{
    // A coordinator destroyed before the task resumes is skipped instead of called. The token is
    // ignored and nothing awaits the result.
    TaskHandle::start([coordinator = QPointer(&target), operation](CancelToken) -> QCoro::Task<> {
        if (coordinator)
            co_await (coordinator.data()->*operation)();
    });
}

} // namespace

CoordinatorServicesHost::CoordinatorServicesHost(AppCoordinator& coordinator, QObject* parent)
    : ServicesHost(parent), m_coordinator(coordinator)
{
    // Every coordinator signal below collapses into one changed(), which pages answer by
    // refreshing.
    const auto notify = [this] { Q_EMIT changed(); };
    connect(&coordinator, &AppCoordinator::settingsChanged, this, notify);
    connect(&coordinator, &AppCoordinator::isRunningChanged, this, notify);
    connect(&coordinator, &AppCoordinator::isTransitioningChanged, this, notify);
    connect(&coordinator, &AppCoordinator::answerIsRunningChanged, this, notify);
    connect(&coordinator, &AppCoordinator::hasAPIKeyChanged, this, notify);
    connect(&coordinator, &AppCoordinator::isCheckingKeyChanged, this, notify);
    connect(&coordinator, &AppCoordinator::keyNeedsAuthorizationChanged, this, notify);
    connect(&coordinator, &AppCoordinator::keyStatusChanged, this, notify);
    connect(&coordinator, &AppCoordinator::hasAnalysisKeyChanged, this, notify);
    connect(&coordinator, &AppCoordinator::isCheckingAnalysisKeyChanged, this, notify);
    connect(&coordinator, &AppCoordinator::analysisKeyNeedsAuthorizationChanged, this, notify);
    connect(&coordinator, &AppCoordinator::analysisKeyStatusChanged, this, notify);
    connect(&coordinator, &AppCoordinator::answerCredentialRevisionChanged, this, notify);
    connect(&coordinator, &AppCoordinator::liveKeyCheckFeedbackChanged, this, notify);
    connect(&coordinator, &AppCoordinator::analysisKeyCheckFeedbackChanged, this, notify);
    connect(&coordinator, &AppCoordinator::embeddingVerificationChanged, this, notify);
    connect(&coordinator, &AppCoordinator::verifiedAnalysisSettingsChanged, this, notify);
    connect(&coordinator, &AppCoordinator::answerCredentialStateChanged, this, notify);
    connect(&coordinator, &AppCoordinator::knowledgeDocumentsChanged, this, notify);
    // A new message from the coordinator drops the page's own message, so the later of the two is
    // the one shown.
    connect(&coordinator, &AppCoordinator::knowledgeMessageChanged, this, [this] {
        m_pageMessage.reset();
        Q_EMIT changed();
    });
    connect(&coordinator, &AppCoordinator::knowledgeNoticesChanged, this, notify);
    connect(&coordinator, &AppCoordinator::isIndexingChanged, this, notify);
    connect(&coordinator, &AppCoordinator::indexingDocumentCountChanged, this, notify);
    connect(&coordinator, &AppCoordinator::indexingCompletedDocumentCountChanged, this, notify);
    connect(&coordinator, &AppCoordinator::indexingProgressChanged, this, notify);
    connect(&coordinator, &AppCoordinator::indexingDocumentIDChanged, this, notify);
    connect(&coordinator, &AppCoordinator::indexingSucceededChanged, this, notify);
    // Installing or removing a local model also counts as a change of the services state.
    connect(&coordinator.localModels(), &LocalModelManager::installedChanged, this, notify);
}

AppSettings CoordinatorServicesHost::settings() const { return m_coordinator.settings(); }
void CoordinatorServicesHost::updateSettings(const std::function<void(AppSettings&)>& change)
{
    m_coordinator.updateSettings(change);
}
bool CoordinatorServicesHost::isMock() const { return m_coordinator.isMock(); }
bool CoordinatorServicesHost::isRunning() const { return m_coordinator.isRunning(); }
bool CoordinatorServicesHost::isTransitioning() const { return m_coordinator.isTransitioning(); }
bool CoordinatorServicesHost::isIndexing() const { return m_coordinator.isIndexing(); }
bool CoordinatorServicesHost::answerIsRunning() const { return m_coordinator.answerIsRunning(); }

bool CoordinatorServicesHost::hasKey(bool analysis) const
{
    // true selects the analysis key's state and false the live key's; the next five methods follow
    // the same rule.
    return analysis ? m_coordinator.hasAnalysisKey() : m_coordinator.hasAPIKey();
}
bool CoordinatorServicesHost::isCheckingKey(bool analysis) const
{
    return analysis ? m_coordinator.isCheckingAnalysisKey() : m_coordinator.isCheckingKey();
}
bool CoordinatorServicesHost::keyNeedsAuthorization(bool analysis) const
{
    return analysis ? m_coordinator.analysisKeyNeedsAuthorization() : m_coordinator.keyNeedsAuthorization();
}
QString CoordinatorServicesHost::keyStatus(bool analysis) const
{
    return analysis ? m_coordinator.analysisKeyStatus() : m_coordinator.keyStatus();
}
std::optional<CredentialCheckFeedback> CoordinatorServicesHost::keyCheckFeedback(bool analysis) const
{
    return analysis ? m_coordinator.analysisKeyCheckFeedback() : m_coordinator.liveKeyCheckFeedback();
}
// Feedback for only the chosen key is cleared.
void CoordinatorServicesHost::clearKeyCheckFeedback(bool analysis) { m_coordinator.clearCredentialCheckFeedback(analysis); }
void CoordinatorServicesHost::refreshKeyState(bool analysis, bool interactive)
{
    if (analysis)
        m_coordinator.refreshAnalysisKeyState(interactive);
    else
        m_coordinator.refreshKeyState(interactive);
}
ServiceVerification CoordinatorServicesHost::embeddingVerification() const { return m_coordinator.embeddingVerification(); }
bool CoordinatorServicesHost::isAnalysisConnectionVerified() const { return m_coordinator.isAnalysisConnectionVerified(); }
QUuid CoordinatorServicesHost::answerCredentialRevision() const { return m_coordinator.answerCredentialRevision(); }

void CoordinatorServicesHost::saveCredential(const QString& key, bool analysis, Done done)
{
    // The coordinator is held through a QPointer because the task may outlive it. If the
    // coordinator is gone, nothing runs and done still receives a null error, which reads as
    // success.
    QPointer<AppCoordinator> coordinator(&m_coordinator);
    // The canceller that run returns is dropped here, so a save cannot be cancelled from this
    // host; removal below works the same way.
    run(
        [coordinator, key, analysis](CancelToken) -> QCoro::Task<> {
            if (coordinator)
                co_await coordinator->saveCredential(key, analysis);
        },
        std::move(done));
}

void CoordinatorServicesHost::removeCredential(bool analysis, Done done)
{
    QPointer<AppCoordinator> coordinator(&m_coordinator);
    run(
        [coordinator, analysis](CancelToken) -> QCoro::Task<> {
            if (coordinator)
                co_await coordinator->removeCredential(analysis);
        },
        std::move(done));
}

std::function<void()> CoordinatorServicesHost::testConnection(ConnectionTest test, Done done)
{
    QPointer<AppCoordinator> coordinator(&m_coordinator);
    // Unlike saving and removing, a test hands back its canceller and passes the token on, so a
    // page can stop a test that is running.
    return run(
        [coordinator, test](CancelToken token) -> QCoro::Task<> {
            if (!coordinator)
                co_return;
            // A test value outside the three cases runs nothing and reports success.
            switch (test) {
            case ConnectionTest::live: co_await coordinator->testLiveConnection(token); break;
            case ConnectionTest::embedding: co_await coordinator->testEmbeddingConnection(token); break;
            case ConnectionTest::analysis: co_await coordinator->testAnalysisConnection(token); break;
            }
        },
        std::move(done));
}

LocalModelManager& CoordinatorServicesHost::localModels() const { return m_coordinator.localModels(); }
AppleSpeechManager& CoordinatorServicesHost::appleSpeech() const { return m_coordinator.appleSpeech(); }
// Asks the speech support directly instead of going through the coordinator.
bool CoordinatorServicesHost::onDeviceSpeechAvailable() const { return AppleSpeechSupport::available(); }
QStringList CoordinatorServicesHost::activeProfessionalTerms() const { return m_coordinator.activeProfessionalTerms(); }

QList<KnowledgeDocument> CoordinatorServicesHost::knowledgeDocuments() const { return m_coordinator.knowledgeDocuments(); }
double CoordinatorServicesHost::indexingProgress() const { return m_coordinator.indexingProgress(); }
int CoordinatorServicesHost::indexingDocumentCount() const { return m_coordinator.indexingDocumentCount(); }
int CoordinatorServicesHost::indexingCompletedDocumentCount() const
{
    return m_coordinator.indexingCompletedDocumentCount();
}
std::optional<QString> CoordinatorServicesHost::indexingDocumentID() const { return m_coordinator.indexingDocumentID(); }
bool CoordinatorServicesHost::indexingSucceeded() const { return m_coordinator.indexingSucceeded(); }
QString CoordinatorServicesHost::knowledgeMessage() const
{
    // The page's own message, while set, wins over the coordinator's.
    return m_pageMessage.value_or(m_coordinator.knowledgeMessage());
}
void CoordinatorServicesHost::setKnowledgeMessage(const QString& message)
{
    m_pageMessage = message;
    // Emitting changed makes the pages show the new message at once.
    Q_EMIT changed();
}
QStringList CoordinatorServicesHost::knowledgeNotices() const { return m_coordinator.knowledgeNotices(); }
// The page does not wait for the coordinator to record that the notices were shown.
void CoordinatorServicesHost::knowledgeNoticesShown() { detach(m_coordinator, &AppCoordinator::knowledgeNoticesShown); }
bool CoordinatorServicesHost::knowledgeNeedsReindex() const { return m_coordinator.knowledgeNeedsReindex(); }

// Started and left running, like knowledgeNoticesShown; any result reaches the pages through the
// coordinator's signals.
void CoordinatorServicesHost::verifyEmbeddingIfNeeded() { detach(m_coordinator, &AppCoordinator::verifyEmbeddingIfNeeded); }

void CoordinatorServicesHost::importDocuments(const QList<QUrl>& files) { m_coordinator.importDocuments(files); }
void CoordinatorServicesHost::reindex(const KnowledgeDocument& document) { m_coordinator.reindex(document); }
void CoordinatorServicesHost::reindexAll() { m_coordinator.reindexAll(); }
void CoordinatorServicesHost::deleteDocument(const KnowledgeDocument& document) { m_coordinator.deleteDocument(document); }
void CoordinatorServicesHost::removeLocalModel(LocalModelKind kind) { m_coordinator.removeLocalModel(kind); }
void CoordinatorServicesHost::revealFile(const QString& path)
{
    // The stored copy may have gone from under the index; no file manager could show it.
    if (!QFileInfo(path).isFile()) {
        // The missing copy is reported on the page and no reveal is started.
        setKnowledgeMessage(missingCopyMessage);
        return;
    }
    // m_reveal, when set, takes the place of the real file reveal; otherwise cw::revealFile is
    // used.
    const Reveal reveal = m_reveal ? m_reveal
                                   : [](const QString& file, QObject* context, std::function<void(bool)> done) {
                                         cw::revealFile(file, context, std::move(done));
                                     };
    // The answer comes later, on this thread; a failure is said on the page.
    reveal(path, this, [self = QPointer(this)](bool shown) {
        // self is a QPointer, so a host destroyed before the answer comes is skipped; a successful
        // reveal leaves the message unchanged.
        if (self && !shown)
            self->setKnowledgeMessage(notShownMessage);
    });
}

QString CoordinatorServicesHost::documentFolder() const
{
    // An absent entry in the coordinator's defaults reads as an empty string.
    return m_coordinator.settingsDefaults().string(documentFolderKey).value_or(QString());
}

void CoordinatorServicesHost::setDocumentFolder(const QString& folder)
{
    // The folder is stored without emitting changed, unlike setKnowledgeMessage.
    m_coordinator.settingsDefaults().setString(documentFolderKey, folder);
}

} // namespace cw

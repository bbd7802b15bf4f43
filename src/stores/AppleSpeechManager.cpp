/*
 * Downloads and re-checks the on-device speech language asset and publishes the result through
 * property setters that always emit. install() starts one download at a time in m_task, with
 * m_busy as the guard. The static download coroutine holds only a QPointer to the manager and its
 * own share of the speech backend, so it can finish after the manager is gone and then simply
 * publishes nothing. refresh() runs on the caller's coroutine, and a revision token drops every
 * check but the newest.
 */
#include "stores/AppleSpeechManager.h"

#include "core/SidekinError.h"
#include "providers/AppleSpeechSupport.h"
#include "support/CancelledError.h"

namespace cw {

// A null speech backend falls back to onDeviceSpeech().
AppleSpeechManager::AppleSpeechManager(std::shared_ptr<OnDeviceSpeech> speech, QObject* parent)
    : QObject(parent), m_speech(speech ? std::move(speech) : onDeviceSpeech())
{
}

// The running download then sees a null self and publishes nothing.
AppleSpeechManager::~AppleSpeechManager() { m_task.cancel(); }

void AppleSpeechManager::install(AppleSpeechLanguage language)
{
    // A second request while a download runs is ignored without any message.
    if (m_busy)
        return;
    setBusy(true);
    // Clearing the earlier failure first keeps downloadFailed false for as long as the download
    // runs.
    setFailedLanguage(std::nullopt);
    setMessage(downloadingMessage);
    // The task captures a QPointer and the backend by value instead of this, so the coroutine does
    // not depend on the manager staying alive.
    m_task = TaskHandle::start([self = QPointer<AppleSpeechManager>(this), speech = m_speech, language](CancelToken token) {
        return download(self, speech, language, token);
    });
}

QCoro::Task<> AppleSpeechManager::download(QPointer<AppleSpeechManager> self, std::shared_ptr<OnDeviceSpeech> speech,
                                           AppleSpeechLanguage language, CancelToken token)
{
    QString outcome;
    bool failed = false;
    try {
        QCoro::Task<> installing = AppleSpeechSupport::install(language, token, speech);
        // A cancelled token surfaces here as CancelledError, which becomes cancelledMessage below.
        co_await std::move(installing);
        outcome = installedMessage;
    } catch (const CancelledError&) {
        outcome = cancelledMessage;
    } catch (const SidekinError& error) {
        // The speech layer's own sentence: where there is no on-device transcriber it names the
        // requirement, which no network can fix.
        failed = true;
        outcome = error.message();
    } catch (...) {
        failed = true;
        outcome = failedMessage;
    }
    // If the manager was destroyed during the install, none of the outcome is published.
    if (!self)
        co_return;
    // Only real failures record failedLanguage; a cancellation leaves it cleared, as install()
    // left it.
    if (failed)
        self->setFailedLanguage(language);
    self->setMessage(outcome);
    // Busy is cleared before the re-check, so a new install() may start while the check below is
    // still awaited.
    self->setBusy(false);

    // The installed state is re-read after every outcome, so it matches the system even after a
    // failure or a cancellation.
    QCoro::Task<bool> checking = AppleSpeechSupport::installed(language, speech);
    const bool installed = co_await std::move(checking);
    // The manager may be destroyed while the check is awaited, so self is tested again.
    if (!self)
        co_return;
    self->setInstalled(installed);
    self->setCheckedLanguage(language);
    // A newer download may have started since `busy` was cleared: its handle stays.
    if (self->m_task.token() == token)
        self->m_task = TaskHandle();
}

QCoro::Task<> AppleSpeechManager::refresh(AppleSpeechLanguage language)
{
    QPointer<AppleSpeechManager> self(this);
    // Each call takes a fresh revision. If a later refresh replaces it, this check's result is
    // dropped at the test below, even when it finishes last.
    const QUuid revision = QUuid::createUuid();
    m_revision = revision;
    QCoro::Task<bool> checking = AppleSpeechSupport::installed(language, m_speech);
    const bool installed = co_await std::move(checking);
    if (!self || m_revision != revision)
        co_return;
    setInstalled(installed);
    setCheckedLanguage(language);
    // While a download runs, installed and checkedLanguage are still published; only the message
    // is withheld.
    if (m_busy)
        co_return; // the download owns the status line
    // Without an on-device transcriber the requirement sentence is shown whatever installed says.
    if (!AppleSpeechSupport::available(m_speech))
        setMessage(AppleSpeechSupport::requirementMessage);
    else
        setMessage(installed ? installedMessage : notDownloadedMessage);
}

// The download coroutine catches the resulting CancelledError and publishes cancelledMessage.
void AppleSpeechManager::cancel() { m_task.cancel(); }

QCoro::Task<> AppleSpeechManager::shutdown()
{
    // A copy is taken so the wait does not depend on m_task, which the finishing download may
    // reset to an empty handle.
    TaskHandle task = m_task;
    task.cancel();
    QCoro::Task<> ended = task.finished();
    co_await std::move(ended);
}

// Every assignment notifies, also of an equal value: views re-read what they show.
void AppleSpeechManager::setInstalled(bool installed)
{
    m_installed = installed;
    Q_EMIT installedChanged(installed);
}

void AppleSpeechManager::setCheckedLanguage(std::optional<AppleSpeechLanguage> language)
{
    m_checkedLanguage = language;
    Q_EMIT checkedLanguageChanged(language);
}

void AppleSpeechManager::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void AppleSpeechManager::setFailedLanguage(std::optional<AppleSpeechLanguage> language)
{
    m_failedLanguage = language;
    Q_EMIT failedLanguageChanged(language);
}

void AppleSpeechManager::setMessage(const QString& message)
{
    m_message = message;
    Q_EMIT messageChanged(message);
}

} // namespace cw

#include "coordinator/AppCoordinator.h"

#include "core/DebugLog.h"
#include "core/ReasoningProvider.h"
#include "core/SidekinError.h"
#include "knowledge/KnowledgeIndex.h"
#include "stores/SessionCheckpoint.h"
#include "stores/SessionNaming.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <coroutine>

namespace cw {

// The open session as the store would write it; nothing when there is nothing to keep.
std::optional<SessionRecord> AppCoordinator::pendingSessionRecord() const
{
    if (!m_sessionStartedAt)
        return std::nullopt;
    const QDateTime startedAt = *m_sessionStartedAt;
    const QList<SessionAnswer> answers = sessionAnswers();
    const QList<SessionLine> lines = m_transcript->archiveSnapshot(startedAt);
    if (lines.isEmpty() && answers.isEmpty())
        return std::nullopt;
    QList<TranscriptFragment> fragments;
    for (const auto& fragment : m_transcript->fragmentRevisions())
        if (fragment.receivedAt >= startedAt)
            fragments.append(fragment);
    SessionRecord record(m_openSessionID, startedAt, m_clock->now(), lines);
    record.fragments = fragments;
    record.answers = answers;
    record.schemaVersion = SessionRecord::currentSchemaVersion;
    return record;
}

void AppCoordinator::closeSession()
{
    m_sessionStartedAt.reset();
    m_sessionWasVoice = false;
    m_sessionAnswerIDs.clear();
    setHasUnsavedSession(false);
    // Saved, exported, discarded or empty: nothing is left to recover.
    m_checkpointTask.cancel();
    m_checkpointTask = {};
    m_checkpointed.reset();
    m_checkpoint->remove();
    m_openSessionID = QUuid::createUuid();
}

void AppCoordinator::sessionOpened()
{
    if (m_checkpointTask.isRunning())
        return;
    m_checkpointTask = TaskHandle::start([self = QPointer(this), clock = m_clock](CancelToken token) -> QCoro::Task<> {
        for (;;) {
            const bool slept = co_await clock->sleep(checkpointIntervalMs, token);
            if (!slept || token.isCancelled() || !self)
                co_return;
            self->checkpointSession();
        }
    });
}

void AppCoordinator::checkpointSession()
{
    // The session is being written as a whole; the checkpoint goes once that is done.
    if (!m_sessionStartedAt || isSavingSession())
        return;
    const std::pair<qsizetype, int> state{m_transcript->fragmentRevisions().size(), m_answerRevision};
    if (m_checkpointed == state)
        return;
    const auto pending = pendingSessionRecord();
    if (!pending)
        return;
    m_checkpointed = state;
    // Only the record is built here; encoding and writing happen on the checkpoint's thread.
    m_checkpoint->write(*pending);
}

bool AppCoordinator::storeCheckpoints(const QStringList& paths)
{
    bool recovered = false;
    for (const QString& path : paths) {
        switch (m_sessions->recoverCheckpoint(path).outcome) {
        case SessionStore::Recovery::Outcome::recovered:
            recovered = true;
            m_keptCheckpoints.removeAll(path);
            break;
        case SessionStore::Recovery::Outcome::kept:
            if (!m_keptCheckpoints.contains(path))
                m_keptCheckpoints.append(path);
            break;
        case SessionStore::Recovery::Outcome::nothing:
        case SessionStore::Recovery::Outcome::unreadable: m_keptCheckpoints.removeAll(path); break;
        }
    }
    return recovered;
}

void AppCoordinator::recoverCheckpoints(const QStringList& paths)
{
    const bool recovered = storeCheckpoints(paths);
    if (m_keptCheckpoints.isEmpty()) {
        if (recovered)
            setRecoveryNotice(recoveredNotice);
        return;
    }
    DebugLog::log(QStringLiteral("session.recovery kept=%1").arg(m_keptCheckpoints.size()));
    setRecoveryNotice(keptNotice);
    const auto retry = [self = QPointer(this), clock = m_clock](CancelToken token) -> QCoro::Task<> {
        while (self && !self->m_keptCheckpoints.isEmpty()) {
            const bool slept = co_await clock->sleep(checkpointRetryIntervalMs, token);
            if (!slept || token.isCancelled() || !self)
                co_return;
            self->retryKeptCheckpoints();
        }
    };
    m_checkpointRetryTask = TaskHandle::start(retry);
}

void AppCoordinator::retryKeptCheckpoints()
{
    if (m_keptCheckpoints.isEmpty())
        return;
    const bool recovered = storeCheckpoints(m_keptCheckpoints);
    if (!m_keptCheckpoints.isEmpty())
        return;
    DebugLog::log(QStringLiteral("session.recovery done"));
    m_checkpointRetryTask.cancel();
    // Also after the user put the first notice away: the conversation's arrival is news.
    setRecoveryNotice(recovered ? std::optional(recoveredNotice) : std::nullopt);
}

void AppCoordinator::dismissRecoveryNotice() { setRecoveryNotice(std::nullopt); }

void AppCoordinator::setRecoveryNotice(const std::optional<QString>& notice)
{
    if (m_recoveryNotice == notice)
        return;
    m_recoveryNotice = notice;
    Q_EMIT recoveryNoticeChanged();
}

void AppCoordinator::saveSession()
{
    finishSavingSession();
    if (!m_sessionStartedAt)
        return;
    auto pending = pendingSessionRecord();
    if (!pending) {
        closeSession();
        return;
    }
    // A title is asked for once it is stored. The record goes out marked as waiting for it,
    // which spares rewriting the whole conversation on this thread right after.
    const bool name = m_sessionWasVoice && !m_isMock && !pending->namingInput().isEmpty();
    if (name)
        pending->namingState = SessionRecord::namingPending();
    // Only the record is built here. Until the write ends the session stays open, and every
    // step that would change or replace it waits for the outcome first.
    m_savingSession = true;
    m_sessions->saveInBackground(*pending,
                                 [this, name](std::optional<SessionRecord> saved) { sessionSaved(saved, name); });
}

bool AppCoordinator::isSavingSession() const
{
    return m_savingSession;
}

void AppCoordinator::finishSavingSession()
{
    // The store writes one thing at a time, so while the session is saved its write is the
    // one under way.
    if (m_savingSession)
        m_sessions->finishSaving();
}

namespace {

// Suspends a change of state (a start, a reset) among the steps that wait for the session's
// write; runAfterSessionWrite resumes it. A coordinator gone by then never resumes it.
template <typename Waiting>
struct Turn {
    Waiting& waiting;
    // Ahead of everything: the change has had its turn and waits for its own write.
    bool first;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> step)
    {
        typename Waiting::value_type entry{[step] { step.resume(); }, true};
        if (first)
            waiting.push_front(std::move(entry));
        else
            waiting.push_back(std::move(entry));
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> AppCoordinator::sessionWriteEnded()
{
    if (!m_savingSession && m_afterSessionWrite.empty())
        co_return;
    co_await Turn<decltype(m_afterSessionWrite)>{m_afterSessionWrite, false};
}

QCoro::Task<> AppCoordinator::storeOpenSession()
{
    QPointer self(this);
    auto ending = sessionWriteEnded();
    co_await std::move(ending);
    if (!self)
        co_return;
    saveSession();
    // What was asked behind this change stays behind it: the change goes on first once its
    // own write has ended, and the questions are taken up when the change is over.
    if (m_savingSession)
        co_await Turn<decltype(m_afterSessionWrite)>{m_afterSessionWrite, true};
}

void AppCoordinator::runAfterSessionWrite()
{
    while (!m_savingSession && !m_afterSessionWrite.empty()) {
        // A change of state that has had its turn (a start still starting its capture) holds
        // the questions behind it until it is over: each is then taken up as if asked after
        // it, in the session it opened, or in one of its own when it failed. A change still
        // waiting behind a question does not hold that question.
        const bool changeWaits = std::any_of(m_afterSessionWrite.begin(), m_afterSessionWrite.end(),
                                             [](const AfterSessionWrite& waiting) { return waiting.change; });
        if (m_isTransitioning && !changeWaits)
            return;
        const std::function<void()> step = std::move(m_afterSessionWrite.front().step);
        m_afterSessionWrite.pop_front();
        step();
    }
}

void AppCoordinator::sessionSaved(const std::optional<SessionRecord>& saved, bool name)
{
    m_savingSession = false;
    // What waited goes on from the event loop, once this outcome is applied: never inside the
    // step that delivered it (a stop, a quit), which goes on after it returns.
    if (!m_afterSessionWrite.empty())
        QMetaObject::invokeMethod(this, [this] { runAfterSessionWrite(); }, Qt::QueuedConnection);
    if (!saved) {
        // Kept open: the next save tries again, and the user can retry, export or discard.
        setHasUnsavedSession(true);
        setStatusMessage(m_sessions->lastError().value_or(QStringLiteral("Session history could not be saved.")));
        return;
    }
    // An answer that ended while the record was being written (a slow disk, a long call) is
    // in the record as it was when the save began; no later piece will write it again.
    QList<SessionAnswer> endedMeanwhile;
    for (const auto& answer : saved->answers.value_or(QList<SessionAnswer>())) {
        m_archivedAnswerSessions.insert(answer.id, saved->id);
        for (const auto& record : m_answers)
            if (record.id == answer.id && !record.store->isLoading())
                if (SessionAnswer now = archiveAnswer(record); now != answer)
                    endedMeanwhile.append(std::move(now));
    }
    updateArchivedAnswers(saved->id, endedMeanwhile);
    const bool wasPending = m_hasUnsavedSession;
    closeSession();
    // The status said the session could not be saved: it was, in the end.
    if (wasPending)
        setStatusMessage(QStringLiteral("The unsaved session was saved; you can start listening again."));
    if (name)
        nameSession(*saved, /*marked=*/true);
}

bool AppCoordinator::retryUnsavedSession()
{
    saveSession();
    finishSavingSession();
    return !m_sessionStartedAt;
}

void AppCoordinator::exportUnsavedSession(const QString& path)
{
    // A write under way may yet store the session; then there is nothing left to export.
    finishSavingSession();
    const auto pending = pendingSessionRecord();
    if (!pending) {
        closeSession();
        return;
    }
    m_sessions->exportSession(*pending, path); // throws with the reason
    closeSession();
    setStatusMessage(QStringLiteral("The unsaved session was exported; you can start listening again."));
}

std::optional<QString> AppCoordinator::exportUnsavedSessionOnQuit()
{
    saveSession();
    finishSavingSession();
    if (!m_sessionStartedAt)
        return std::nullopt;
    const auto pending = pendingSessionRecord();
    if (!pending) {
        closeSession();
        return std::nullopt;
    }
    // The program is ending and nobody can be asked: the conversation goes, readable, where
    // the user keeps documents (or the home folder), under a name that says what it is.
    const QString stem = QStringLiteral("Cuewright unsaved session ")
                         + pending->startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    for (const QString& folder : {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()}) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        QString path = QDir(folder).filePath(stem + QStringLiteral(".md"));
        for (int copy = 2; QFileInfo::exists(path); ++copy)
            path = QDir(folder).filePath(stem + QStringLiteral(" (%1).md").arg(copy));
        try {
            m_sessions->exportSession(*pending, path);
        } catch (const SidekinError&) {
            DebugLog::log(QStringLiteral("session.quit_export_failed"));
            continue;
        }
        DebugLog::log(QStringLiteral("session.exported_on_quit"));
        closeSession();
        return path;
    }
    return std::nullopt;
}

void AppCoordinator::discardUnsavedSession()
{
    finishSavingSession();
    if (!m_sessionStartedAt)
        return;
    closeSession();
    // Gone from History's future, so gone from the screen too.
    clearConversation();
    setStatusMessage(QStringLiteral("The unsaved session was discarded."));
}

QCoro::Task<> AppCoordinator::refreshKnowledge()
{
    if (!m_knowledge)
        co_return;
    QPointer self(this);
    QString failure;
    QList<KnowledgeDocument> documents;
    try {
        auto listing = m_knowledge->documents();
        documents = co_await std::move(listing);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        setKnowledgeMessage(failure);
        co_return;
    }
    setKnowledgeDocuments(documents);
    prepareLocalRetrieval();
}

// --- Titles ---------------------------------------------------------------------------------

void AppCoordinator::nameSession(const SessionRecord& record, bool marked)
{
    // One request per session: a second asks while the first is being marked or runs.
    if (m_namingGenerations.contains(record.id))
        return;
    const QUuid generation = QUuid::createUuid();
    m_namingGenerations.insert(record.id, generation);
    if (marked) {
        startTitleRequest(record, generation);
        return;
    }
    // No request is made before the stored record says it waits for its title. Saying so
    // rewrites the whole conversation, off this thread; a rename meanwhile calls it off.
    const bool marking = m_sessions->updateInBackground(
        record.id, [](SessionRecord& stored) { stored.namingState = SessionRecord::namingPending(); },
        [self = QPointer(this), record, generation](bool stored) {
            if (!self || self->m_namingGenerations.value(record.id) != generation)
                return;
            if (stored)
                self->startTitleRequest(record, generation);
            else
                self->m_namingGenerations.remove(record.id);
        });
    if (!marking)
        m_namingGenerations.remove(record.id);
}

void AppCoordinator::startTitleRequest(const SessionRecord& record, const QUuid& generation)
{
    // The settings and keys of this moment: a later change does not reach this request.
    TaskHandle task = TaskHandle::start([self = QPointer(this), id = record.id, generation, record,
                                         settings = m_settings, liveKey = m_cachedKey,
                                         analysisKey = m_cachedAnalysisKey](CancelToken token) {
        return requestTitle(self, id, generation, record, settings, liveKey, analysisKey, token);
    });
    // A request that could not even begin (no key) has already finished and cleared its entries.
    if (m_namingGenerations.value(record.id) == generation)
        m_namingTasks.insert(record.id, task);
}

QCoro::Task<> AppCoordinator::requestTitle(QPointer<AppCoordinator> self, QUuid sessionID, QUuid generation,
                                           SessionRecord record, AppSettings settings,
                                           std::optional<QString> liveKey, std::optional<QString> analysisKey,
                                           CancelToken token)
{
    if (!self)
        co_return;
    std::optional<QString> title;
    try {
        // The service answers are asked of: in mock runs the mock one, which needs no network.
        std::shared_ptr<ReasoningProvider> provider = self->answerProvider(settings, liveKey, analysisKey);
        auto generating = SessionNaming::generate(std::move(record), std::move(provider), titleTimeoutNanoseconds,
                                                  self->m_clock, token);
        QString text = co_await std::move(generating);
        if (!token.isCancelled())
            title = std::move(text);
    } catch (const std::exception&) {
        // Every failure shows only as the record's naming state.
    }
    if (!self || self->m_namingGenerations.value(sessionID) != generation)
        co_return;
    // The whole conversation is written again for its title: off this thread, like its save.
    if (title) {
        self->m_sessions->updateInBackground(sessionID, [title = *title](SessionRecord& stored) {
            stored.generatedTitle = title;
            stored.namingState = SessionRecord::namingNamed();
        });
    } else {
        self->m_sessions->updateInBackground(
            sessionID, [](SessionRecord& stored) { stored.namingState = SessionRecord::namingFailed(); });
    }
    if (self->m_namingGenerations.value(sessionID) == generation) {
        self->m_namingGenerations.remove(sessionID);
        self->m_namingTasks.remove(sessionID);
    }
}

void AppCoordinator::regenerateSessionTitle(const QUuid& sessionID)
{
    const auto& sessions = m_sessions->sessions();
    const auto listed = std::find_if(sessions.begin(), sessions.end(),
                                     [&](const SessionSummary& summary) { return summary.id == sessionID; });
    if (listed == sessions.end() || !listed->hasNamingInput || m_namingGenerations.contains(sessionID))
        return;
    // The request quotes the conversation, which is read from its file off this thread.
    m_sessions->load(sessionID, this, [this](std::optional<SessionRecord> record) {
        if (record && !record->namingInput().isEmpty())
            nameSession(*record);
    });
}

void AppCoordinator::renameSession(const QUuid& sessionID, const QString& title)
{
    if (!SessionNaming::clean(title))
        return;
    m_namingGenerations.remove(sessionID);
    if (auto task = m_namingTasks.take(sessionID); task.isValid())
        task.cancel();
    m_sessions->renameInBackground(sessionID, title);
}

} // namespace cw

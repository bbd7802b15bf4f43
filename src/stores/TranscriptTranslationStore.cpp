/*
 * Keeps translations for the transcript's recent lines and live previews, one streamed request at
 * a time. update and updatePreview feed refresh, which rebuilds the eligible list, prunes
 * translations and completion marks for lines no longer in it, fills cache hits and drops a
 * request whose line left or changed; pump then starts the newest untranslated line as a request
 * coroutine paired with a watchdog. Both coroutines hold only a QPointer and compare m_generation,
 * so after stop, timeOut or such a drop any later result of theirs is discarded. m_completed maps
 * line ids to the text already handled, so a line is retried only when its text changes.
 */
#include "stores/TranscriptTranslationStore.h"

#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace cw {

namespace {

// Each request ends in one of these; only `translated` and `failed` touch the store.
enum class Outcome { translated, failed, dropped };

bool tooLong(const QString& text)
{
    // The grapheme count runs only past 16000 UTF-16 units, since fewer units cannot hold more
    // graphemes.
    return text.size() > TranscriptTranslationStore::translationLimit
           && text::graphemeCount(text) > TranscriptTranslationStore::translationLimit;
}

AnswerRequest translationRequest(const QString& text, TranscriptTranslationStore::Language target)
{
    // Everything else keeps the request's defaults: interview scenario, reply mode, hybrid
    // knowledge, automatic language, no sources and no conversation.
    AnswerRequest request;
    request.translationText = text;
    request.translationTarget = TranscriptTranslationStore::prompt(target);
    return request;
}

} // namespace

QString TranscriptTranslationStore::prompt(Language language)
{
    switch (language) {
    case Language::simplified: return QStringLiteral("Simplified Chinese");
    case Language::traditional: return QStringLiteral("Traditional Chinese");
    case Language::english: return QStringLiteral("English");
    case Language::japanese: return QStringLiteral("Japanese");
    case Language::korean: return QStringLiteral("Korean");
    case Language::french: return QStringLiteral("French");
    case Language::german: return QStringLiteral("German");
    case Language::spanish: return QStringLiteral("Spanish");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

TranscriptTranslationStore::TranscriptTranslationStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock))
{
}

TranscriptTranslationStore::~TranscriptTranslationStore()
{
    // Both coroutines also check their QPointer, which turns null once the store is gone.
    m_task.cancel();
    m_timeoutTask.cancel();
}

void TranscriptTranslationStore::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void TranscriptTranslationStore::setTarget(Language target)
{
    if (m_target == target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
}

void TranscriptTranslationStore::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void TranscriptTranslationStore::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    Q_EMIT failedChanged();
}

void TranscriptTranslationStore::setValue(const QUuid& id, const Translation& translation)
{
    const auto it = m_values.constFind(id);
    // An unchanged translation emits nothing; otherwise valuesChanged fires for every streamed
    // delta.
    if (it != m_values.constEnd() && *it == translation)
        return;
    m_values.insert(id, translation);
    Q_EMIT valuesChanged();
}

void TranscriptTranslationStore::removeValue(const QUuid& id)
{
    if (m_values.remove(id))
        Q_EMIT valuesChanged();
}

void TranscriptTranslationStore::start(Language target, std::shared_ptr<ReasoningProvider> provider,
                                       const QList<TranscriptLine>& lines)
{
    // Stopping first draws a new generation and discards the previous provider, request and maps.
    stop();
    setTarget(target);
    m_provider = std::move(provider);
    setEnabled(true);
    // What was said before translation was turned on stays untranslated, but for the last line.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        m_completed.insert(lines[i].id, lines[i].content);
    // E.g. with 5 lines the first 4 were just marked done with their current text and are skipped
    // unless it changes, so refresh queues only the fifth.
    m_confirmed = lines;
    refresh();
}

void TranscriptTranslationStore::stop()
{
    // A new generation makes any running coroutine discard what it produces.
    m_generation = QUuid::createUuid();
    dropRequest();
    m_provider.reset();
    setEnabled(false);
    setBusy(false);
    setFailed(false);
    if (!m_values.isEmpty()) {
        m_values.clear();
        Q_EMIT valuesChanged();
    }
    m_completed.clear();
    m_confirmed.clear();
    m_lines.clear();
    m_previews.clear();
    m_cache.clear();
}

void TranscriptTranslationStore::resetSession()
{
    // Taken before stop(), which resets the provider and enabled flag.
    const bool wasEnabled = m_enabled;
    std::shared_ptr<ReasoningProvider> provider = m_provider;
    const Language target = m_target;
    stop();
    if (wasEnabled && provider)
        start(target, std::move(provider), {});
}

void TranscriptTranslationStore::update(const QList<TranscriptLine>& lines)
{
    if (!m_enabled)
        return;
    m_confirmed = lines;
    refresh();
}

void TranscriptTranslationStore::updatePreview(const QString& text, Speaker speaker)
{
    if (!m_enabled)
        return;
    const auto it = m_previews.find(speaker);
    if (text.isEmpty()) {
        if (it != m_previews.end())
            m_previews.erase(it);
    } else if (it == m_previews.end() || it->second.content != text) {
        // A changing preview keeps its id, so its entry in m_values stays keyed, but its time is
        // reset to now.
        const QUuid id = it != m_previews.end() ? it->second.id : QUuid::createUuid();
        m_previews[speaker] = TranscriptLine{id, speaker, m_clock->now(), text};
    }
    refresh();
}

std::optional<QString> TranscriptTranslationStore::text(const TranscriptLine& line) const
{
    const auto it = m_values.constFind(line.id);
    // A translation made for other wording of the line is not returned.
    if (it == m_values.constEnd() || it->source != line.content)
        return std::nullopt;
    return it->text;
}

std::optional<QString> TranscriptTranslationStore::previewText(const QString& text, Speaker speaker) const
{
    const auto it = m_previews.find(speaker);
    if (it == m_previews.end() || it->second.content != text)
        return std::nullopt;
    return this->text(it->second);
}

bool TranscriptTranslationStore::holds(const TranscriptLine& line) const
{
    // Matches id and text, so a line whose text changed since the request no longer counts.
    return std::any_of(m_lines.cbegin(), m_lines.cend(), [&](const TranscriptLine& eligible) {
        return eligible.id == line.id && eligible.content == line.content;
    });
}

void TranscriptTranslationStore::refresh()
{
    // E.g. 25 confirmed lines leave indexes 5 to 24, then the previews follow in order of their
    // time.
    m_lines = m_confirmed.mid(std::max<qsizetype>(0, m_confirmed.size() - recentLineCount));
    QList<TranscriptLine> previews;
    for (const auto& [speaker, line] : m_previews)
        previews.append(line);
    std::stable_sort(previews.begin(), previews.end(),
                     [](const TranscriptLine& a, const TranscriptLine& b) { return a.at < b.at; });
    m_lines += previews;

    // Ids of the eligible lines; values and completion marks of others are pruned, iterating a
    // copy of the keys since removeValue changes m_values.
    QSet<QUuid> eligible;
    for (const TranscriptLine& line : m_lines)
        eligible.insert(line.id);
    for (const QUuid& id : m_values.keys())
        if (!eligible.contains(id))
            removeValue(id);
    m_completed.removeIf([&](const auto& entry) { return !eligible.contains(entry.key()); });

    for (const TranscriptLine& line : m_lines) {
        const auto done = m_completed.constFind(line.id);
        if (done != m_completed.constEnd() && *done == line.content)
            continue;
        // A cache hit by identical source text is filled in and marked done without a request.
        const auto cached = m_cache.constFind(line.content);
        if (cached != m_cache.constEnd()) {
            setValue(line.id, Translation{line.content, *cached});
            m_completed.insert(line.id, line.content);
        }
    }

    // The running request is abandoned when its line left the list or its text changed.
    if (m_activeLine && !holds(*m_activeLine)) {
        m_generation = QUuid::createUuid();
        dropRequest();
        setBusy(false);
    }
    pump();
}

void TranscriptTranslationStore::pump()
{
    // One request at a time: a live task blocks starting another.
    if (m_task.isValid() || !m_enabled || !m_provider)
        return;
    // Searched from the end, so previews and the newest lines come first.
    const auto next = std::find_if(m_lines.crbegin(), m_lines.crend(), [&](const TranscriptLine& line) {
        const auto done = m_completed.constFind(line.id);
        return done == m_completed.constEnd() || *done != line.content;
    });
    if (next == m_lines.crend())
        return;
    const auto preview = m_previews.find(next->speaker);
    // `preview` is true when the chosen line is the speaker's current preview, which selects the
    // longer wait.
    const Request request{m_generation, m_target, *next,
                          preview != m_previews.end() && preview->second.id == next->id};
    setBusy(true);
    m_activeLine = request.line;

    // The watchdog and the request share one Request and so one generation.
    QPointer<TranscriptTranslationStore> self(this);
    // The closures only forward to plain coroutines, whose parameters live in their frames.
    m_timeoutTask = TaskHandle::start([self, request, clock = m_clock](CancelToken token) {
        return runWatchdog(self, request, clock, token);
    });
    m_task = TaskHandle::start([self, request, provider = m_provider, clock = m_clock](CancelToken token) {
        return runRequest(self, request, provider, clock, token);
    });
}

void TranscriptTranslationStore::dropRequest()
{
    m_task.cancel();
    m_timeoutTask.cancel();
    m_task = TaskHandle();
    m_timeoutTask = TaskHandle();
    m_activeLine.reset();
}

// Marked done even after a failure, so it is not retried until its text changes; pump then picks
// the next line.
void TranscriptTranslationStore::finishRequest(const Request& request)
{
    m_completed.insert(request.line.id, request.line.content);
    dropRequest();
    setBusy(false);
    pump();
}

void TranscriptTranslationStore::timeOut(const Request& request)
{
    // New generation first, so the abandoned stream discards anything it still yields.
    m_generation = QUuid::createUuid();
    dropRequest();
    removeValue(request.line.id);
    // Not tried again unless its text changes.
    m_completed.insert(request.line.id, request.line.content);
    setFailed(true);
    setBusy(false);
    pump();
}

QCoro::Task<> TranscriptTranslationStore::runWatchdog(QPointer<TranscriptTranslationStore> self, Request request,
                                                      std::shared_ptr<Clock> clock, CancelToken token)
{
    co_await clock->sleep(timeoutMs, token);
    // A finished request cancels its watchdog without a new generation: the token tells.
    if (token.isCancelled() || !self || self->m_generation != request.generation)
        co_return;
    self->timeOut(request);
}

QCoro::Task<> TranscriptTranslationStore::runRequest(QPointer<TranscriptTranslationStore> self, Request request,
                                                     std::shared_ptr<ReasoningProvider> provider,
                                                     std::shared_ptr<Clock> clock, CancelToken token)
{
    // Live text must hold still for a while before it is worth a request.
    co_await clock->sleep(request.preview ? previewDelayMs : lineDelayMs, token);
    // Cancelled, superseded or orphaned during the wait; the code that cancelled or superseded it
    // has already reset the request state.
    if (token.isCancelled() || !self || self->m_generation != request.generation)
        co_return;
    // The line left or changed while waiting: the slot is freed without marking it done or
    // changing generation, and pump chooses again.
    if (!self->holds(request.line)) {
        self->m_timeoutTask.cancel();
        self->m_timeoutTask = TaskHandle();
        self->m_activeLine.reset();
        self->m_task = TaskHandle();
        self->setBusy(false);
        self->pump();
        co_return;
    }

    const TranscriptLine& line = request.line;
    AnswerStream stream = provider->stream(translationRequest(line.content, request.target)).cancelOn(token);
    QString translated;
    Outcome outcome = Outcome::translated;
    try {
        while (std::optional<QString> delta = co_await stream.next()) {
            throwIfCancelled(token);
            translated += *delta;
            // Checked after each delta; e.g. output growing past 16000 graphemes ends as a
            // failure.
            if (tooLong(translated)) {
                outcome = Outcome::failed;
                break;
            }
            // The store vanished or moved on mid-stream; nothing more is written.
            if (!self || self->m_generation != request.generation) {
                outcome = Outcome::dropped;
                break;
            }
            // The growing translation is shown while the line still holds the same text.
            if (self->holds(line))
                self->setValue(line.id, Translation{line.content, translated});
        }
        // After a normal end, a blank result counts as a failure.
        if (outcome == Outcome::translated) {
            throwIfCancelled(token);
            if (!self || self->m_generation != request.generation)
                outcome = Outcome::dropped;
            else if (text::isBlank(translated))
                outcome = Outcome::failed;
        }
    } catch (...) {
        // Any exception from the stream or the cancellation checks lands here; a cancelled token
        // still returns silently below.
        outcome = Outcome::failed;
    }

    if (outcome == Outcome::dropped || !self || self->m_generation != request.generation || token.isCancelled())
        co_return;
    if (outcome == Outcome::failed) {
        // A partial translation already shown is removed before the flag is raised.
        self->removeValue(line.id);
        self->setFailed(true);
        self->finishRequest(request);
        co_return;
    }
    const QString translation = text::trimmed(translated);
    if (self->holds(line))
        self->setValue(line.id, Translation{line.content, translation});
    // Cleared wholesale at 80 entries, so the next insert leaves a cache of one.
    if (self->m_cache.size() >= cacheLimit)
        self->m_cache.clear();
    self->m_cache.insert(line.content, translation);
    // Success clears the failure flag and, via finishRequest, moves on to the next line.
    self->setFailed(false);
    self->finishRequest(request);
}

} // namespace cw

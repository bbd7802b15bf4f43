/*
 * Asks a reasoning provider for a short session title and cleans the reply. generate links the
 * caller's token to an internal naming token and runs nameSession. It also starts a timer task
 * that cancels naming once the timeout passes. nameSession streams the reply and stops on
 * cancellation or on a reply over replyLimit. clean then strips wrapping characters and rejects
 * empty, multiline or over-long titles, and every failure reaches the caller as an exception.
 */
#include "stores/SessionNaming.h"

#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <exception>
#include <limits>

namespace cw::SessionNaming {

namespace {

const QString kInvalidTitle = QStringLiteral("Invalid session title.");

bool isWrapping(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'\u201C':
    case u'\u201D':
    case u'#':
    case u'`':
    // The space is included so spaces between stacked wrappers, as in "“ Title ”", are peeled off
    // as well.
    case u' ':
        return true;
    default:
        return false;
    }
}

bool exceedsReplyLimit(const QString& text)
{
    // The size test runs first because a string never has more graphemes than UTF-16 units, so
    // only long replies pay for counting.
    return text.size() > replyLimit && text::graphemeCount(text) > replyLimit;
}

QCoro::Task<QString> nameSession(AnswerRequest request, std::shared_ptr<ReasoningProvider> provider,
                                 CancelToken naming)
{
    // Cancelling the naming ends the stream at once, even from a service that sends nothing.
    AnswerStream stream = provider->stream(request).cancelOn(naming);
    QString reply;
    while (std::optional<QString> delta = co_await stream.next()) {
        // Checked after every delta so a cancellation that arrives during the await stops the loop
        // before more text is added.
        throwIfCancelled(naming);
        reply += *delta;
        // Checked while streaming, so a runaway reply ends as soon as it passes the limit.
        if (exceedsReplyLimit(reply))
            throw SidekinError(kInvalidTitle);
    }
    // A time-out ends the stream early: what came so far is no title.
    throwIfCancelled(naming);
    const std::optional<QString> title = clean(reply);
    if (!title)
        throw SidekinError(kInvalidTitle);
    co_return *title;
}

QCoro::Task<> cancelAfter(std::shared_ptr<Clock> clock, qint64 milliseconds, CancelToken naming, CancelToken timer)
{
    // The sleep watches the timer token, so when generate cancels the timer the wait ends without
    // touching naming.
    co_await clock->sleep(milliseconds, timer);
    if (!timer.isCancelled())
        naming.cancel();
}

qint64 wholeMillisecondsAtLeast(quint64 nanoseconds)
{
    // Rounds up to whole milliseconds: 1,500,000 ns gives 2 ms and 0 ns gives 0.
    const quint64 milliseconds = nanoseconds / 1'000'000 + (nanoseconds % 1'000'000 ? 1 : 0);
    return qint64(std::min<quint64>(milliseconds, quint64(std::numeric_limits<qint64>::max())));
}

} // namespace

AnswerRequest request(const SessionRecord& record)
{
    // Everything not named here keeps the request's defaults: reply mode, hybrid knowledge,
    // automatic language, no sources and no conversation.
    AnswerRequest request;
    request.translationTarget = QStringLiteral("English");
    request.sessionTitleInput = record.namingInput();
    request.query = RetrievalQuery::formulate(QStringLiteral("Name this session"), QString(), std::nullopt);
    request.scenario = ScenarioProfile::meeting;
    return request;
}

QCoro::Task<QString> generate(SessionRecord record, std::shared_ptr<ReasoningProvider> provider,
                              quint64 timeoutNanoseconds, std::shared_ptr<Clock> clock, CancelToken caller)
{
    CancelToken naming;
    // Held until generate returns, so cancelling the caller's token cancels naming while the title
    // is awaited.
    const CancelToken::Registration callerLink = caller.onCancel([naming]() mutable { naming.cancel(); });
    QCoro::Task<QString> title = nameSession(request(record), std::move(provider), naming);
    const qint64 milliseconds = wholeMillisecondsAtLeast(timeoutNanoseconds);
    TaskHandle timer = TaskHandle::start(
        [clock, milliseconds, naming](CancelToken token) { return cancelAfter(clock, milliseconds, naming, token); });

    std::exception_ptr failure;
    QString result;
    // The failure is caught rather than left to propagate, so the timer is cancelled on success
    // and on failure alike before any rethrow.
    try {
        result = co_await std::move(title);
    } catch (...) {
        failure = std::current_exception();
    }
    timer.cancel();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

std::optional<QString> clean(const QString& text)
{
    const QString trimmed = text::trimmed(text);
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    // For example, `"# Weekly sync"` loses the quote, hash and space at the front and the quote at
    // the back, leaving "Weekly sync" with its inner space kept.
    while (begin < end && isWrapping(trimmed[begin]))
        ++begin;
    while (end > begin && isWrapping(trimmed[end - 1]))
        --end;
    const QString title = trimmed.mid(begin, end - begin);
    // The limit counts graphemes of the stripped title, and a newline anywhere inside rejects it.
    if (title.isEmpty() || title.contains(QLatin1Char('\n')) || text::graphemeCount(title) > titleLimit)
        return std::nullopt;
    return title;
}

} // namespace cw::SessionNaming

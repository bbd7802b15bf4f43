#include "core/MockReasoningProvider.h"

#include "support/TextUnits.h"

#include <QStringList>

namespace cw {

MockReasoningProvider::MockReasoningProvider(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

QString MockReasoningProvider::answerText(const AnswerRequest& request)
{
    const QString evidence = request.sources.isEmpty()
                                 ? QStringLiteral("No local evidence retrieved.")
                                 : text::graphemePrefix(request.sources.front().chunk.text, 300) + QStringLiteral(" [S1]");
    return QStringLiteral("## Core answer\nMock preview — ") + request.query.question
           + QStringLiteral("\n\n## Evidence\n") + evidence
           + QStringLiteral("\n\n## General context\nThis is deterministic demo output; no OpenAI request was made.\n");
}

AnswerStream MockReasoningProvider::stream(const AnswerRequest& request)
{
    const QStringList words = answerText(request).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return AnswerStream::start([clock = m_clock, words](AnswerStream::Writer out) -> QCoro::Task<> {
        for (const QString& word : words) {
            if (out.token().isCancelled())
                co_return;
            out.yield(word + QLatin1Char(' '));
            // A sleep cut short by cancellation is fine: the next turn sees the token.
            co_await clock->sleep(12, out.token());
        }
    });
}

} // namespace cw

/*
 * Builds the mock answer text and streams it word by word. answerText returns either a session
 * title or a fixed demonstration answer. stream splits that text once, then a coroutine yields
 * each word with a trailing space and waits 12 ms on the shared clock between words, stopping once
 * the token is cancelled.
 */
#include "core/MockReasoningProvider.h"

#include "support/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace cw {

MockReasoningProvider::MockReasoningProvider(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

QString MockReasoningProvider::titleText(const QString& namingInput)
{
    // The first question asked, else the first line heard: what a reader would name it after.
    const QJsonObject digest = QJsonDocument::fromJson(namingInput.toUtf8()).object();
    QString subject = digest.value(QStringLiteral("turns")).toArray().first().toObject()
                          .value(QStringLiteral("question")).toString();
    if (text::isBlank(subject))
        subject = digest.value(QStringLiteral("otherSpeech")).toArray().first().toString();
    // simplified collapses inner whitespace and line breaks to single spaces before the trim, so
    // the title stays on one line.
    subject = text::trimmed(subject.simplified());
    if (subject.isEmpty())
        return QStringLiteral("Mock title");
    // Counting graphemes keeps combined characters whole: a 60-grapheme subject keeps its first 48
    // and gains an ellipsis.
    if (text::graphemeCount(subject) > titleSubjectLimit)
        subject = text::graphemePrefix(subject, titleSubjectLimit) + QChar(0x2026);
    return QStringLiteral("Mock title — ") + subject;
}

QString MockReasoningProvider::answerText(const AnswerRequest& request)
{
    if (request.sessionTitleInput)
        return titleText(*request.sessionTitleInput);
    // Only the first source is quoted, up to 300 graphemes, and it is tagged [S1].
    const QString evidence = request.sources.isEmpty()
                                 ? QStringLiteral("No local evidence retrieved.")
                                 : text::graphemePrefix(request.sources.front().chunk.text, 300) + QStringLiteral(" [S1]");
    return QStringLiteral("## Core answer\nMock preview — ") + request.query.question
           + QStringLiteral("\n\n## Evidence\n") + evidence
           + QStringLiteral("\n\n## General context\nThis is deterministic demo output; no OpenAI request was made.\n");
}

AnswerStream MockReasoningProvider::stream(const AnswerRequest& request)
{
    // Splitting on spaces only leaves line breaks inside words, and SkipEmptyParts drops runs of
    // spaces, so each yield adds exactly one space.
    const QStringList words = answerText(request).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return AnswerStream::start([clock = m_clock, words](AnswerStream::Writer out) -> QCoro::Task<> {
        for (const QString& word : words) {
            // The token is checked before each word, so no word is yielded after cancellation is
            // seen.
            if (out.token().isCancelled())
                co_return;
            out.yield(word + QLatin1Char(' '));
            // A sleep cut short by cancellation is fine: the next turn sees the token.
            co_await clock->sleep(12, out.token());
        }
    });
}

} // namespace cw

#pragma once

#include <QString>
#include <QStringList>

// What a three-hour call says and is answered, for the benchmarks that play one: 3,000 final
// transcript lines, each after three partial updates, and an answer of about 2,000 characters
// streamed in a hundred pieces after every 50th line.
namespace cw::bench::longcall {

constexpr int finalLines = 3000;
constexpr int partialsPerLine = 3;
constexpr int answerEvery = 50;

inline const QStringList& spoken()
{
    static const QStringList lines{
        QStringLiteral("So tell me a little about the last system you designed."),
        QStringLiteral("We moved the billing pipeline onto an event log last year"),
        QStringLiteral("and the hardest part was keeping the consumers idempotent."),
        QStringLiteral("How did you handle retries when a downstream service was slow?"),
        QStringLiteral("Every consumer keeps its own offset, so a replay is always safe."),
    };
    return lines;
}

// The pieces of one answer; `ending` is appended to its text before it is cut.
inline QStringList answerDeltas(const QString& ending = {})
{
    QString text = QStringLiteral("## Suggested answer\n");
    while (text.size() < 1950)
        text += QStringLiteral("I led the migration of the **billing service** to an event log [S1], keeping every "
                               "consumer idempotent so that retries were safe. ");
    text += ending;
    QStringList deltas;
    const qsizetype piece = text.size() / 100 + 1;
    for (qsizetype at = 0; at < text.size(); at += piece)
        deltas.append(text.mid(at, piece));
    return deltas;
}

} // namespace cw::bench::longcall

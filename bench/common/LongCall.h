#pragma once

#include "coordinator/AppCoordinator.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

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

// The options of a mock coordinator whose answers stream `deltas` at a real service's pace
// (2 ms apart), with its knowledge base in `knowledgeDirectory`.
inline AppCoordinator::Options streamingOptions(const QStringList& deltas, const QString& knowledgeDirectory)
{
    auto reasoning = std::make_shared<cw::test::FakeReasoningProvider>();
    reasoning->deltas = deltas;
    reasoning->clock = Clock::system();
    reasoning->delayMs = 2;
    AppCoordinator::Options options;
    options.mock = true;
    options.mockReasoning = reasoning;
    options.mockKnowledgeDirectory = knowledgeDirectory;
    return options;
}

// `count` small text documents written into `folder` ("notes-N.txt", `text` with N for %1),
// as the addresses an import takes.
inline QList<QUrl> writeNotes(const QTemporaryDir& folder, int count, const QString& text)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QStringLiteral("notes-%1.txt").arg(i));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.arg(i).toUtf8());
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

} // namespace cw::bench::longcall

/*
 * Holds the one sample answer that both the answer-card shots and the overlay-state shots use, so
 * the cards read the same everywhere: the question, the two passages returned by sources(), and
 * the answer text shown once a store finishes.
 */
#pragma once
// The sample answer the overlay's tour shots show: one question, its answer with folded
// evidence, and the two passages it cites.
#include "core/RetrievedSource.h"

#include <QList>
#include <QString>

#include <tuple>

namespace cw::tour::overlaySample {

// Matches word for word the last line that Scene::conversation() puts in the transcript, so an
// answer asked with it follows that line.
inline const QString question = QStringLiteral("Why do you want to leave your current role?");

inline QList<RetrievedSource> sources()
{
    QList<RetrievedSource> list;
    // Each tuple is a document name, a chunk ordinal and a page; the loop makes one source per
    // tuple, so the list always has two entries in this order.
    for (auto [name, ordinal, page] : {std::tuple{"Resume.pdf", 0, 1}, std::tuple{"Handbook.pdf", 3, 4}}) {
        RetrievedSource s;
        // The ordinal fills the id's last digit, so the two sources get ids that differ only there
        // (0 and 3).
        s.chunk.id = QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(ordinal);
        s.chunk.documentName = QString::fromLatin1(name);
        s.chunk.ordinal = ordinal;
        s.chunk.page = page;
        list.append(s);
    }
    return list;
}

// Uses headings, bold, italics, a link and the markers [S1] and [S2], the same count of markers as
// sources() returns; its second heading is the evidence part that the completed cards fold.
inline const QString answerText = QStringLiteral(
    "## Suggested answer\n"
    "I have learned a lot in my current team, and I am now looking for **larger ownership** of "
    "product decisions [S1]. Your team's focus on *live collaboration* matches what I built last "
    "year, see [the write-up](https://example.com/write-up).\n"
    "## Evidence & notes\n"
    "Led the migration of the billing service [S1]; the handbook asks for two referees [S2].");

} // namespace cw::tour::overlaySample

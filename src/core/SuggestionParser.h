#pragma once

#include <QList>
#include <QString>

namespace cw {

// One titled part of an answer; the title is empty for text before the first heading.
struct SuggestionSection {
    QString title;
    QString content;

    bool operator==(const SuggestionSection&) const = default;
};

// Splits answer text (also a half-streamed one) into titled sections for display and finds
// which sources it cites.
namespace SuggestionParser {

// A line is a heading when it starts with "## " or "### " (after spaces and tabs), or when,
// stripped of "#", "*", ":", "：" and spaces at its ends, it is one of the known headings in
// any letter case ("Suggested answer", "**Evidence & notes**", "总结：", ...). A heading with
// nothing under it yields no section.
QList<SuggestionSection> sections(const QString& text);

// Whether a section of this title holds supporting material that the answer's views fold away
// or set under their label (the overlay's cards, History and the guide's practice answer): its
// title, lower-cased, contains "evidence", "notes", or a Chinese word for evidence, notes or
// remarks, in Simplified or Traditional script (a service answering in Traditional Chinese
// writes "備註").
bool isEvidence(const QString& title);

// The source numbers cited as [S n], each in 1...sourceCount, without repeats, ascending.
QList<int> citedIndices(const QString& text, int sourceCount);

} // namespace SuggestionParser

} // namespace cw

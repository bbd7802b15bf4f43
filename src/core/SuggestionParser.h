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

// The source numbers cited as [S n], each in 1...sourceCount, without repeats, ascending.
QList<int> citedIndices(const QString& text, int sourceCount);

} // namespace SuggestionParser

} // namespace cw

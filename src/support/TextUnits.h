#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace cw::text {

// "Characters" as a person sees them: extended grapheme clusters (ICU).
int graphemeCount(QStringView text);
// The first / last `count` grapheme clusters (the whole text when it has fewer; empty for count <= 0).
QString graphemePrefix(QStringView text, int count);
QString graphemeSuffix(QStringView text, int count);
// UTF-16 offset just after the first `count` clusters (text.size() when it has fewer).
qsizetype graphemeOffset(QStringView text, int count);

// Unicode White_Space (spaces, tabs and every line break).
bool isWhitespace(char32_t codePoint);
// Trims white space and line breaks from both ends.
QString trimmed(QStringView text);
bool isBlank(QStringView text);

// True when every UTF-16 unit is below 0x80: such text needs no ICU.
bool isAscii(QStringView text);
// The code point starting at `index` / ending just before `end` (a lone surrogate as is);
// `width` receives its length in UTF-16 units.
char32_t codePointAt(QStringView text, qsizetype index, qsizetype* width = nullptr);
char32_t codePointBefore(QStringView text, qsizetype end, qsizetype* width = nullptr);

// UTF-16 offsets of every cluster boundary, from 0 to text.size() inclusive ({0} for "").
QList<qsizetype> graphemeBoundaries(QStringView text);

// Full Unicode case mappings, independent of the user's locale (so "ß" upper-cases to "SS").
QString lowercased(QStringView text);
QString uppercased(QStringView text);
// Full case folding: the form two texts share when they differ only in case.
QString caseFolded(QStringView text);
// Full-width forms become their ordinary forms (and half-width ones their usual width):
// exactly the characters whose compatibility decomposition is tagged <wide> or <narrow>.
QString widthFolded(QStringView text);

// Every unpaired surrogate replaced by U+FFFD, so the text encodes as valid UTF-8 and JSON.
QString withoutLoneSurrogates(QStringView text);

// The text as shown in a wrapped label, where a line may break at any space and after any
// slash: a number and the byte unit after it ("76.4 MB", "3.20 MB/s") stay on one line, joined
// by a no-break space, and a word joiner after the slash of a rate keeps "MB/s" whole.
QString unitsKeptWhole(QStringView text);

} // namespace cw::text

#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace cw::LexicalTokenizer {

// Terms of mixed Latin and Chinese text, repeats kept: first every maximal run of word
// characters (a character whose first code point is alphabetic or numeric) of the
// lower-cased text, in order; then, for every run of CJK characters (any code point in
// U+3400..U+9FFF), the run itself when it is one character, else its overlapping
// two-character pieces. "Hello, 世界！" gives hello, 世界, 世界; "GPT4模型" gives gpt4模型, 模型.
QStringList terms(QStringView text);

// The terms joined by single spaces: what the full-text index stores for a passage.
QString indexedText(QStringView text);

// The terms without stop words ("the", "what", "请问", "什么", ...) and without terms of one
// character; repeats kept.
QStringList retrievalTerms(QStringView text);

// An FTS5 MATCH expression: the first 70 distinct retrieval terms, each a quoted string
// (inner quotes doubled), joined by " OR ". Empty when there is no term. Bind it as a
// parameter; quoting keeps FTS5 operators and column filters in the text inert.
QString matchQuery(QStringView text);

} // namespace cw::LexicalTokenizer

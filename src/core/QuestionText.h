#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace cw::questionText {

// Full Unicode lower-case mapping, character by character.
QString lowercased(QStringView text);

// Canonically equivalent texts (composed or decomposed accents) made equal: NFC.
QString canonical(const QString& text);

// The text lower-cased, keeping only letters, marks and numbers: two questions that differ
// only in case, spacing and punctuation share one key.
QString compactKey(QStringView text);

// Case- and width-folded, white space collapsed to single spaces, sentence punctuation and
// spaces trimmed at both ends: the form in which repeats and handled questions are compared.
QString comparisonForm(QStringView text);

// The lower-cased text cut at every character (grapheme cluster) that is neither alphabetic
// nor numeric; empty pieces are dropped.
QStringList words(QStringView text);
// The same pieces of an already lower-cased (and canonical) text, as views into it.
QList<QStringView> wordViews(QStringView lowered);

// Unicode general category P.
bool isPunctuation(char32_t codePoint);
// Trims punctuation (category P) at both ends.
QString trimmingPunctuation(QStringView text);

} // namespace cw::questionText

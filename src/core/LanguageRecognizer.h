#pragma once

#include <QStringView>

namespace cw {

// Judges the dominant written language of a short text by its scripts alone. Linux has no
// system language recogniser, and the only question ever asked is "is this Chinese?", which
// the scripts answer well: every Han character counts as one unit and every run of letters
// of another script as one word, so a Chinese sentence with a few English technical terms
// stays Chinese and an English sentence quoting a Chinese name stays English. Any kana
// means Japanese, which is not Chinese even when kanji dominate.
namespace LanguageRecognizer {

bool isDominantlyChinese(QStringView text);

} // namespace LanguageRecognizer

} // namespace cw

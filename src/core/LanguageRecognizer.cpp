/*
 * Walks the text one code point at a time, asking ICU for each one's script and letter properties,
 * and returns as soon as any kana appears.
 */
#include "core/LanguageRecognizer.h"

#include "support/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace cw::LanguageRecognizer {

bool isDominantlyChinese(QStringView text)
{
    int han = 0;
    int otherWords = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype width = 1;
        const UChar32 c = UChar32(text::codePointAt(text, i, &width));
        // Advancing by width - 1 here, plus ++i in the loop, moves past a whole surrogate pair.
        i += width - 1;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA)
            return false;
        if (script == USCRIPT_HAN && u_isalpha(c)) {
            ++han;
            inWord = false;
        } else if (u_isalpha(c) || (inWord && (U_GET_GC_MASK(c) & U_GC_M_MASK))) {
            if (!inWord)
                ++otherWords;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    // A tie, including empty text with zero of each, is not Chinese.
    return han > otherWords;
}

} // namespace cw::LanguageRecognizer

#include "core/LanguageRecognizer.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace cw::LanguageRecognizer {

bool isDominantlyChinese(QStringView text)
{
    int han = 0;
    int otherWords = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        UChar32 c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = UChar32(QChar::surrogateToUcs4(text[i], text[i + 1]));
            ++i;
        }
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
    return han > otherWords;
}

} // namespace cw::LanguageRecognizer

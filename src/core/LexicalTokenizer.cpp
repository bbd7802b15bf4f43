#include "core/LexicalTokenizer.h"

#include "support/TextUnits.h"

#include <unicode/uchar.h>

namespace cw::LexicalTokenizer {

namespace {

char32_t firstCodePoint(QStringView cluster)
{
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster.isEmpty() ? 0 : cluster[0].unicode();
}

bool isWordCharacter(QStringView cluster)
{
    const UChar32 c = UChar32(firstCodePoint(cluster));
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isCJK(QStringView cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        // Every code point of the range is in the basic plane, so surrogates never match.
        const char16_t unit = cluster[i].unicode();
        if (unit >= 0x3400 && unit <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

QStringList terms(QStringView text)
{
    QStringList result;

    const QString lowered = text::lowercased(text);
    const QList<qsizetype> bounds = text::graphemeBoundaries(lowered);
    qsizetype runStart = -1;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(lowered).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (isWordCharacter(cluster)) {
            if (runStart < 0)
                runStart = bounds[i];
        } else if (runStart >= 0) {
            result.append(lowered.mid(runStart, bounds[i] - runStart));
            runStart = -1;
        }
    }
    if (runStart >= 0)
        result.append(lowered.mid(runStart));

    // CJK characters have no case, so the lower-cased text holds the same runs.
    QList<QStringView> run;
    auto flush = [&] {
        if (run.size() == 1)
            result.append(run.front().toString());
        for (qsizetype k = 0; k + 1 < run.size(); ++k)
            result.append(run[k].toString() + run[k + 1].toString());
        run.clear();
    };
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(lowered).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (isCJK(cluster))
            run.append(cluster);
        else
            flush();
    }
    flush();
    return result;
}

} // namespace cw::LexicalTokenizer

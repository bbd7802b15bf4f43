#include "stores/SessionNaming.h"

#include "support/TextUnits.h"

namespace cw::SessionNaming {

namespace {

bool isWrapping(QChar c)
{
    switch (c.unicode()) {
    case u'"':
    case u'\'':
    case u'\u201C':
    case u'\u201D':
    case u'#':
    case u'`':
    case u' ':
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QString> clean(const QString& text)
{
    const QString trimmed = text::trimmed(text);
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    while (begin < end && isWrapping(trimmed[begin]))
        ++begin;
    while (end > begin && isWrapping(trimmed[end - 1]))
        --end;
    const QString title = trimmed.mid(begin, end - begin);
    if (title.isEmpty() || title.contains(QLatin1Char('\n')) || text::graphemeCount(title) > titleLimit)
        return std::nullopt;
    return title;
}

} // namespace cw::SessionNaming

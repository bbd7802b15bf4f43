/*
 * Produces an event's text. role picks a fixed label by kind and language. exported builds a
 * heading from the localized time and the role, adds the content, and for answers adds the stored
 * state, any warning and error, and each cited source as its label followed by its excerpt.
 */
#include "stores/SessionEvent.h"

#include "support/LocaleDates.h"

namespace cw {

QString SessionEvent::role(bool english) const
{
    switch (kind) {
    case Kind::room: return english ? QStringLiteral("Room speech") : QStringLiteral("现场语音");
    case Kind::nearby: return english ? QStringLiteral("Remote speech") : QStringLiteral("附近语音");
    case Kind::own: return english ? QStringLiteral("Your speech") : QStringLiteral("我的语音");
    case Kind::question:
        // A question counts as recognized only when its answer is attached and was started
        // automatically; a question without an answer is labeled manual.
        if (answer && answer->automatic)
            return english ? QStringLiteral("Recognized question") : QStringLiteral("识别的问题");
        return english ? QStringLiteral("Manual question") : QStringLiteral("手动提问");
    case Kind::answer: return english ? QStringLiteral("AI answer") : QStringLiteral("AI 回答");
    }
    // Reached only for a Kind value outside the listed enumerators, giving an empty label.
    return {};
}

QString SessionEvent::exported(bool markdown, bool english) const
{
    QString out;
    if (markdown)
        out += QStringLiteral("### ");
    // With markdown and English, an answer starts as "### [<time>] AI answer"; the time uses the
    // standard time style with no date.
    out += QLatin1Char('[') + dates::localized(at, dates::DateStyle::none, dates::TimeStyle::standardTime)
           + QStringLiteral("] ") + role(english);
    out += QStringLiteral("\n\n") + content;
    // Question events also carry the answer, but only answer events print its details.
    if (kind == Kind::answer && answer) {
        // The state is printed exactly as stored, whatever raw text it holds.
        out += QStringLiteral("\n\n") + (english ? QStringLiteral("Status: ") : QStringLiteral("状态：")) + answer->state;
        if (answer->warning)
            out += QLatin1Char('\n') + *answer->warning;
        if (answer->error)
            out += QLatin1Char('\n') + *answer->error;
        for (const SessionCitation& citation : answer->sources)
            out += QStringLiteral("\n\n") + citation.label() + QLatin1Char('\n') + citation.excerpt;
    }
    return out;
}

} // namespace cw

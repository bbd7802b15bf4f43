#include "updates/UpdateText.h"

#include "core/L10n.h"

#include <array>

namespace cw {

namespace {

// Fixed beginnings the update texts put before a version, a date or a reason.
constexpr std::array<const char16_t*, 5> kLeads{u"当前版本：", u"最新版本：", u"上次检查：", u"当前已是最新版本",
                                                u"发现新版本"};

} // namespace

QString updateText(AppLanguage language, const QString& simplified)
{
    if (usesChinese(language))
        return interfaceText(language, simplified);
    if (const auto english = L10n::english(simplified))
        return *english;
    for (const char16_t* lead : kLeads) {
        const QString prefix = QString::fromUtf16(lead);
        if (simplified.startsWith(prefix)) {
            if (const auto english = L10n::english(prefix))
            {
                // What follows the lead keeps its own separator (" · v1.2.0", " v1.3.0").
                const QString rest = simplified.mid(prefix.size());
                return *english + L10n::english(rest).value_or(rest);
            }
        }
    }
    return simplified;
}

} // namespace cw

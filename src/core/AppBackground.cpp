/*
 * Maps each background style to a short English label and a one-sentence English description of
 * how it looks.
 */
#include "core/AppBackground.h"

namespace cw {

QString label(AppBackground background)
{
    switch (background) {
    case AppBackground::glass: return QStringLiteral("Translucent glass");
    case AppBackground::frosted: return QStringLiteral("Soft frosted");
    case AppBackground::white: return QStringLiteral("Solid white");
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer;
    // the caller then gets an empty string.
    return {};
}

QString detail(AppBackground background)
{
    switch (background) {
    case AppBackground::glass: return QStringLiteral("Translucent glass lets more of your desktop show through.");
    case AppBackground::frosted:
        return QStringLiteral("Soft frosted keeps a hint of the background with a light veil for clearer text.");
    case AppBackground::white: return QStringLiteral("Solid white keeps dark text readable over any wallpaper.");
    }
    return {};
}

} // namespace cw

/*
 * Derives the transcript pane's font sizes, speaker-column width and viewport height from the
 * font-size setting, and builds its speaker labels, language names and button titles. The
 * functions are free and keep no state, so they can be called in any order. The row delegate and
 * the pane use them to size and label rows.
 */
#include "overlay/TranscriptPaneRules.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"

#include <algorithm>
#include <cmath>

namespace cw::TranscriptPaneRules {

qreal textSize(qreal setting)
{
    // Both infinities and NaN fall back to 12. Finite values are clamped, so 8 gives 11 and 40
    // gives 28.
    if (!std::isfinite(setting))
        return 12;
    return std::clamp(setting, 11.0, 28.0);
}

qreal labelSize(qreal setting)
{
    // NaN and values below 11 take the floor. For example, 11.5 gives max(10.5, 11) = 11 and 20
    // gives 19.
    if (!std::isfinite(setting) || setting < 11)
        return 11;
    if (setting >= 28)
        return 27;
    return std::max(setting - 1, 11.0);
}

qreal speakerWidth(qreal setting)
{
    // NaN and values below 11 give 35. For example, 12 gives max(33.6, 35) = 35, 20 gives 56, and
    // 28 or more gives 78.4.
    if (!std::isfinite(setting) || setting < 11)
        return 35;
    if (setting >= 28)
        return 28 * 2.8;
    return std::max(2.8 * setting, 35.0);
}

qreal viewportHeight(bool collapsed, qreal lineHeight)
{
    // For example, with a collapsed line height of 16 this gives 3 × 16 + 2 × 6 = 60. An expanded
    // pane ignores `lineHeight`.
    return collapsed ? 3 * lineHeight + 2 * rowSpacing : expandedViewportHeight;
}

QString speakerLabel(Speaker speaker, AppLanguage language)
{
    switch (speaker) {
    case Speaker::them: return L10n::text(QStringLiteral("Them"), language);
    case Speaker::you: return L10n::text(QStringLiteral("You"), language);
    case Speaker::room: return L10n::text(QStringLiteral("Room"), language);
    }
    // A value outside the three enumerators gives an empty label.
    return {};
}

Speaker partialThemSpeaker(OperatingMode mode)
{
    // In person, the other side's partial text is labelled Room, not Them.
    return mode == OperatingMode::inPerson ? Speaker::room : Speaker::them;
}

QString languageName(TranscriptTranslationStore::Language language)
{
    using L = TranscriptTranslationStore::Language;
    switch (language) {
    case L::simplified: return QStringLiteral("简体中文");
    case L::traditional: return QStringLiteral("繁體中文");
    case L::english: return QStringLiteral("English");
    case L::japanese: return QStringLiteral("日本語");
    case L::korean: return QStringLiteral("한국어");
    case L::french: return QStringLiteral("Français");
    case L::german: return QStringLiteral("Deutsch");
    case L::spanish: return QStringLiteral("Español");
    }
    // A value outside the listed languages gives an empty name.
    return {};
}

QString translationTitle(bool enabled, bool busy, TranscriptTranslationStore::Language target, AppLanguage language)
{
    if (!enabled)
        return ServiceGuide::text(QStringLiteral("Translate"), QStringLiteral("翻译"), language);
    // The busy prefix is shown only while translation is on. A disabled button ignores `busy`.
    return (busy ? QStringLiteral("… ") : QString()) + languageName(target);
}

QString collapseTitle(bool collapsed, AppLanguage language)
{
    return collapsed ? ServiceGuide::text(QStringLiteral("Expand transcript"), QStringLiteral("展开转写"), language)
                     : ServiceGuide::text(QStringLiteral("Collapse transcript"), QStringLiteral("折叠转写"), language);
}

QString collapseSymbol(bool collapsed)
{
    return collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up");
}

} // namespace cw::TranscriptPaneRules

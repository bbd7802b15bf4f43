/*
 * The settingspage functions map the page enum to its stored raw name, a lowercase id and a symbol
 * name. The settingsrules functions hold the settings window's pure text and enabling rules:
 * version footer, captions with the shortcut substituted, font-size bounds, shortcut rows, chunk
 * counts and guide address choice. RecorderDecision::decide classifies each key press while a
 * shortcut field records.
 */
#include "settings/SettingsRules.h"

#include "core/L10n.h"
#include "core/ReleaseVersion.h"
#include "core/ServiceGuide.h"

#include <cmath>

namespace cw {

namespace settingspage {

QList<SettingsPage> all()
{
    // fromRawValue searches this list, so a page left out of it could never be parsed back.
    return {SettingsPage::general, SettingsPage::services, SettingsPage::knowledge,
            SettingsPage::history, SettingsPage::shortcuts, SettingsPage::about};
}

QString rawValue(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("General");
    case SettingsPage::services: return QStringLiteral("Services");
    case SettingsPage::knowledge: return QStringLiteral("Knowledge");
    case SettingsPage::history: return QStringLiteral("History");
    case SettingsPage::shortcuts: return QStringLiteral("Shortcuts");
    case SettingsPage::about: return QStringLiteral("About");
    }
    return {};
}

std::optional<SettingsPage> fromRawValue(const QString& text)
{
    // The match is exact and case-sensitive: "Services" gives the page, but "services" gives
    // nullopt.
    for (SettingsPage page : all())
        if (rawValue(page) == text)
            return page;
    return std::nullopt;
}

// The id is the raw value in lower case, so "General" becomes "general".
QString id(SettingsPage page) { return rawValue(page).toLower(); }

QString icon(SettingsPage page)
{
    switch (page) {
    case SettingsPage::general: return QStringLiteral("slider.horizontal.3");
    case SettingsPage::services: return QStringLiteral("shippingbox");
    case SettingsPage::knowledge: return QStringLiteral("books.vertical");
    case SettingsPage::history: return QStringLiteral("clock.arrow.circlepath");
    case SettingsPage::shortcuts: return QStringLiteral("keyboard");
    case SettingsPage::about: return QStringLiteral("info.circle");
    }
    return {};
}

} // namespace settingspage

namespace settingsrules {

QString versionLine(const QString& version, AppLanguage language)
{
    // A version ReleaseVersion can parse shows as "v" plus its description; anything else shows
    // the translated "Unknown version".
    if (const auto parsed = ReleaseVersion::parse(version))
        return QStringLiteral("v") + parsed->description();
    return L10n::text(QStringLiteral("Unknown version"), language);
}

QString footer(bool isMock, const QString& version, AppLanguage language)
{
    // The mock notice replaces the version line whenever isMock is true, whatever the version.
    if (isMock)
        return L10n::text(QStringLiteral("MOCK — no API calls"), language);
    return versionLine(version, language);
}

// The History page gets 16 of padding; every other page gets 26.
int detailPadding(SettingsPage page) { return page == SettingsPage::history ? 16 : 26; }

QString backgroundCaption(AppBackground background, AppLanguage language)
{
    switch (background) {
    case AppBackground::glass:
        return L10n::text(QStringLiteral("Translucent glass lets more of your desktop show through."), language);
    case AppBackground::frosted:
        return L10n::text(
            QStringLiteral("Soft frosted keeps a hint of the background with a light veil for clearer text."), language);
    case AppBackground::white:
        return L10n::text(QStringLiteral("Solid white keeps dark text readable over any wallpaper."), language);
    }
    return {};
}

// The pickers stay locked while listening runs and while it is starting or stopping.
bool conversationPickersEnabled(bool isRunning, bool isTransitioning) { return !isRunning && !isTransitioning; }

bool captureWarningVisible(const AppSettings& settings) { return settings.excludeOverlayFromCapture; }

namespace {

// Translated first, so the translation must keep the placeholder.
QString withShortcut(const QString& english, const HotkeyCombo& combo, AppLanguage language)
{
    // The text is translated before the replacement, so a translation that drops {shortcut} shows
    // no shortcut.
    return L10n::text(english, language).replace(QStringLiteral("{shortcut}"), combo.display());
}

} // namespace

QString trayCaption(const HotkeyCombo& toggleOverlay, AppLanguage language)
{
    return withShortcut(QStringLiteral("When hidden, use {shortcut} or launch Cuewright again to open the floating "
                                     "window. You can turn the tray icon back on here."),
                        toggleOverlay, language);
}

double clampFontSize(double value)
{
    // NaN gives the minimum. Otherwise the value is rounded to the nearest whole size, with halves
    // away from zero, and then clamped, so 13.5 becomes 14 and infinities land on a bound.
    if (std::isnan(value))
        return minimumFontSize;
    return std::clamp(std::round(value), minimumFontSize, maximumFontSize);
}

QString fontSizeText(double value)
{
    // The value is truncated toward zero, not rounded, so 12.9 shows "12 pt".
    return QString::number(static_cast<int>(std::trunc(value))) + QStringLiteral(" pt");
}

QList<SuggestionMode> shortcutModes() { return {SuggestionMode::reply, SuggestionMode::recap, SuggestionMode::followUp}; }

bool shortcutRowEnabled(SuggestionMode mode, const AppSettings& settings)
{
    switch (mode) {
    case SuggestionMode::reply: return true;
    case SuggestionMode::recap: return settings.recapEnabled;
    case SuggestionMode::followUp: return settings.followUpEnabled;
    }
    // Reached only for a value outside the listed cases, whose row stays enabled.
    return true;
}

QString overlayNote(const HotkeyCombo& toggleOverlay, AppLanguage language)
{
    return withShortcut(QStringLiteral("{shortcut} shows/hides the overlay. Click the text box to type; Return submits "
                                     "a question even when listening is off."),
                        toggleOverlay, language);
}

QString conflictMessage(AppLanguage language)
{
    return ServiceGuide::text(
        QStringLiteral("This shortcut is already assigned to another action. Choose a different combination."),
        QStringLiteral("这个快捷键已用于其他操作，请选择其他组合。"), language);
}

QString authorAddress() { return QStringLiteral("https://github.com/cuewright"); }
QString repositoryAddress() { return QStringLiteral("https://github.com/cuewright/cuewright"); }

QString chunkCountText(qint64 count, AppLanguage language)
{
    // Only exactly 1 takes the singular, so 0 shows "0 chunks". The word is translated, but the
    // number is not localized.
    const QString word = count == 1 ? QStringLiteral("chunk") : QStringLiteral("chunks");
    return QString::number(count) + QLatin1Char(' ') + L10n::text(word, language);
}

QString guideAddress(AppLanguage language, const QStringList& preferredLanguages)
{
    const QString base = QStringLiteral("https://cuewright.github.io/guide/");
    // When usesTraditionalChinese holds, the zh-Hant path wins before the chosen language is
    // looked at.
    if (usesTraditionalChinese(language, preferredLanguages))
        return base + QStringLiteral("zh-Hant/");
    switch (language) {
    case AppLanguage::simplifiedChinese:
    // Both Chinese choices that reach here share the base path.
    case AppLanguage::traditionalChinese: return base;
    case AppLanguage::english: return base + QStringLiteral("en/");
    case AppLanguage::system: break;
    }
    // For the system language, the first preferred language decides: a "zh" prefix such as
    // "zh-Hans-CN" gives the base path, and an empty list or any other language gives the English
    // path.
    if (!preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QStringLiteral("zh")))
        return base;
    return base + QStringLiteral("en/");
}

} // namespace settingsrules

RecorderDecision RecorderDecision::decide(int qtKey, Qt::KeyboardModifiers modifiers, std::optional<HotkeyCombo> combo)
{
    // Escape cancels whatever modifiers are held.
    if (qtKey == Qt::Key_Escape)
        return {Kind::cancel, {}};
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        // Modifier and lock keys pressed alone keep recording while the user builds the
        // combination.
        return {Kind::keepRecording, {}};
    default: break;
    }
    // Only Shift, Control, Alt and Meta are kept; other flags such as the keypad modifier are
    // dropped from the test and from the stored combination.
    const Qt::KeyboardModifiers kept =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // A key with none of the kept modifiers is not accepted, but recording goes on.
    if (kept == Qt::NoModifier)
        return {Kind::keepRecording, {}};
    // Without a combo for the key the press is refused even though modifiers are held.
    if (!combo)
        return {Kind::refuse, {}};
    HotkeyCombo candidate = *combo;
    // The candidate keeps the key from combo, and its modifiers are replaced by the stored form of
    // the kept ones.
    candidate.modifiers = HotkeyCombo::storedModifiers(kept);
    return {Kind::candidate, candidate};
}

} // namespace cw

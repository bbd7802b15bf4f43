#include "app/TrayMenuModel.h"

#include "core/L10n.h"
#include "core/ReleaseVersion.h"

#include <array>

namespace cw {

namespace {

QString withShortcut(const QString& label, const QString& shortcut)
{
    return shortcut.isEmpty() ? label : label + QStringLiteral(" (") + shortcut + QLatin1Char(')');
}

// Standard entries recognised in English, Simplified or Traditional Chinese, so the titles can
// be switched between the languages any number of times.
const std::array<QString, 19> knownTitles{
    QStringLiteral("Edit"),     QStringLiteral("View"),       QStringLiteral("Window"),
    QStringLiteral("Help"),     QStringLiteral("Undo"),       QStringLiteral("Redo"),
    QStringLiteral("Cut"),      QStringLiteral("Copy"),       QStringLiteral("Paste"),
    QStringLiteral("Select All"), QStringLiteral("Close Window"), QStringLiteral("Minimize"),
    QStringLiteral("Zoom"),     QStringLiteral("Bring All to Front"), QStringLiteral("Hide Cuewright"),
    QStringLiteral("Hide Others"), QStringLiteral("Show All"), QStringLiteral("About Cuewright"),
    QStringLiteral("Check for Updates…"),
};

} // namespace

QString versionLine(const QString& version)
{
    if (const auto release = ReleaseVersion::parse(version))
        return QStringLiteral("v") + release->description();
    return QStringLiteral("版本未知");
}

QList<TrayMenuItem> trayMenuItems(const TrayMenuState& state)
{
    const auto L = [&](const QString& text) { return L10n::text(text, state.language); };
    using Kind = TrayMenuItem::Kind;
    QList<TrayMenuItem> items{
        {Kind::status, TrayAction::none, L(state.statusMessage), false},
        {Kind::action, TrayAction::toggleListening,
         L(state.isRunning ? QStringLiteral("Stop Listening") : QStringLiteral("Start Listening")),
         !state.isTransitioning},
        {Kind::action, TrayAction::generateAnswer, withShortcut(L(QStringLiteral("Generate answer")), state.replyShortcut),
         state.hasTranscript},
        {Kind::action, TrayAction::toggleMic,
         L(state.micEnabled ? QStringLiteral("Mute Mic (You)") : QStringLiteral("Unmute Mic (You)")), true},
        {Kind::action, TrayAction::toggleOverlay,
         withShortcut(L(QStringLiteral("Show / Hide Overlay")), state.overlayShortcut), true},
        {Kind::separator, TrayAction::none, QString(), false},
        {Kind::action, TrayAction::openHistory, L(QStringLiteral("History…")), true},
        {Kind::action, TrayAction::openSettings, L(QStringLiteral("Settings…")), true},
    };
    if (state.updateLabel)
        items.append({Kind::action, TrayAction::checkForUpdates, L(*state.updateLabel), state.updateEnabled});
    items.append({Kind::action, TrayAction::quit, L(QStringLiteral("Quit Cuewright")), true});
    items.append({Kind::separator, TrayAction::none, QString(), false});
    items.append({Kind::version, TrayAction::none, versionLine(state.version), false});
    return items;
}

std::optional<QString> localizedMenuTitle(const QString& title, AppLanguage language)
{
    for (const QString& english : knownTitles) {
        if (title == english || title == L10n::text(english, AppLanguage::simplifiedChinese)
            || title == L10n::text(english, AppLanguage::traditionalChinese))
            return L10n::text(english, language);
    }
    return std::nullopt;
}

} // namespace cw

/*
 * Turns a snapshot of the app's state into the tray menu as a flat list of items, translating
 * every label into the state's language. The order is fixed: status line,
 * listening/answer/mic/overlay actions, separator, history and settings, an optional update entry,
 * quit, separator, version line.
 */
#include "app/TrayMenuModel.h"

#include "core/L10n.h"
#include "core/ReleaseVersion.h"


namespace cw {

namespace {

QString withShortcut(const QString& label, const QString& shortcut)
{
    // The shortcut is added after translation, so it is never translated. A label "Generate
    // answer" with shortcut "Ctrl+R" gives "Generate answer (Ctrl+R)"; an empty shortcut leaves
    // the bare label.
    return shortcut.isEmpty() ? label : label + QStringLiteral(" (") + shortcut + QLatin1Char(')');
}

QString updateTitle(TrayUpdateEntry entry)
{
    switch (entry) {
    case TrayUpdateEntry::check: return QStringLiteral("Check for Updates…");
    case TrayUpdateEntry::download: return QStringLiteral("Download New Version");
    case TrayUpdateEntry::restart: return QStringLiteral("Restart and Update");
    }
    // Reached only for a value outside the three cases; the entry then gets an empty title.
    return {};
}

} // namespace

QString versionLine(const QString& version)
{
    // A version that ReleaseVersion::parse accepts is shown with a "v" before its description;
    // anything else shows the fixed fallback text, which is not passed through L10n.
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
    // The update entry appears only when state.update holds a value; its title follows that value
    // and it is enabled per state.updateEnabled.
    if (state.update)
        items.append({Kind::action, TrayAction::checkForUpdates, L(updateTitle(*state.update)), state.updateEnabled});
    items.append({Kind::action, TrayAction::quit, L(QStringLiteral("Quit Cuewright")), true});
    items.append({Kind::separator, TrayAction::none, QString(), false});
    items.append({Kind::version, TrayAction::none, versionLine(state.version), false});
    return items;
}

QString trayToolTip(bool updateAvailable, AppLanguage language)
{
    // The tooltip mentions an update only while one is available.
    return L10n::text(updateAvailable ? QStringLiteral("Cuewright — update available") : QStringLiteral("Cuewright"),
                      language);
}

} // namespace cw

#pragma once

#include "core/AppLanguage.h"

#include <QList>
#include <QString>

#include <optional>

namespace cw {

// What the tray menu's entries do; the shell maps each to its operation.
enum class TrayAction { none, toggleListening, generateAnswer, toggleMic, toggleOverlay, openHistory, openSettings,
                        checkForUpdates, quit };

// What the update entry offers: a check, the download of a newer version, or the restart that
// installs the downloaded one.
enum class TrayUpdateEntry { check, download, restart };

// Everything the tray menu shows, read from the coordinator, the shortcut store and the update
// controller at the moment the menu is drawn.
struct TrayMenuState {
    QString statusMessage;
    bool isRunning = false;
    bool isTransitioning = false;
    bool hasTranscript = false;
    bool micEnabled = true;
    QString replyShortcut;   // display text of the reply shortcut
    QString overlayShortcut; // display text of the overlay shortcut
    // The update entry and its enablement; absent while no update controller is connected.
    std::optional<TrayUpdateEntry> update;
    bool updateEnabled = false;
    QString version;
    AppLanguage language = AppLanguage::english;
};

struct TrayMenuItem {
    enum class Kind { status, action, separator, version };
    Kind kind = Kind::action;
    TrayAction action = TrayAction::none;
    QString label;
    bool enabled = false;

    bool operator==(const TrayMenuItem&) const = default;
};

// The entries of the tray menu, top to bottom, labels already in the state's language.
QList<TrayMenuItem> trayMenuItems(const TrayMenuState& state);

// "v" and the release version, or "版本未知" when the text is not a release version.
QString versionLine(const QString& version);

// The tray icon's tooltip: the product's name, and that an update is available while one is.
QString trayToolTip(bool updateAvailable, AppLanguage language);

} // namespace cw

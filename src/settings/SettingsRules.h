#pragma once

#include "core/AppSettings.h"
#include "core/SuggestionMode.h"
#include "hotkeys/HotkeyCombo.h"

#include <QList>
#include <QString>

#include <optional>

namespace cw {

// The pages of the settings window, in sidebar order.
enum class SettingsPage { general, services, knowledge, history, shortcuts, about };

namespace settingspage {
QList<SettingsPage> all();
// "General", ... : the untranslated title.
QString rawValue(SettingsPage page);
// Exact, case-sensitive match of a raw value.
std::optional<SettingsPage> fromRawValue(const QString& text);
QString id(SettingsPage page);
QString icon(SettingsPage page);
} // namespace settingspage

// What the settings window shows, derived from the settings and the application's state
// without any widget.
namespace settingsrules {

// The sidebar footer: "MOCK — no API calls" in mock runs, else "v" and the version's three
// numbers, or "版本未知" in every language for a version that does not parse.
QString footer(bool isMock, const QString& version, AppLanguage language);
// Detail pane padding: the History page is tighter.
int detailPadding(SettingsPage page);

QString backgroundCaption(AppBackground background, AppLanguage language);
bool conversationPickersEnabled(bool isRunning, bool isTransitioning);
// Capture exclusion cannot be applied under X11, so whenever it is wanted the page says so.
bool captureWarningVisible(const AppSettings& settings);
// The tray caption with the overlay shortcut's display text in place of "{shortcut}".
QString trayCaption(const HotkeyCombo& toggleOverlay, AppLanguage language);
// Text sizes are whole points between these bounds.
constexpr double minimumFontSize = 11;
constexpr double maximumFontSize = 28;
double clampFontSize(double value);
QString fontSizeText(double value);

// Knowledge page: a document's size, "1 chunk" or "18 chunks".
QString chunkCountText(qint64 count, AppLanguage language);

// Shortcuts page.
QList<SuggestionMode> shortcutModes();
bool shortcutRowEnabled(SuggestionMode mode, const AppSettings& settings);
QString overlayNote(const HotkeyCombo& toggleOverlay, AppLanguage language);
QString conflictMessage(AppLanguage language);

// About page: which product guide page the language leads to.
QString guideAddress(AppLanguage language, const QStringList& preferredLanguages);
QString authorAddress();
QString repositoryAddress();
QString versionLine(const QString& version, AppLanguage language);

} // namespace settingsrules

// What the shortcut field does with one key press while it records.
struct RecorderDecision {
    enum class Kind {
        cancel,        // Escape: stop, the combination unchanged
        keepRecording, // a modifier alone, or a key without Shift/Control/Alt/Super
        candidate,     // offer `combo` to the owner
        refuse,        // a key no global shortcut can use here
    };
    Kind kind = Kind::keepRecording;
    HotkeyCombo combo;

    // `combo` is what the one key table made of the press (nullopt for a key outside it).
    static RecorderDecision decide(int qtKey, Qt::KeyboardModifiers modifiers, std::optional<HotkeyCombo> combo);
};

} // namespace cw

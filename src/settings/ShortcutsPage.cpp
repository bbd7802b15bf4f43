/*
 * Builds the Shortcuts page: a recorder row for the overlay toggle, a divider, then one row per
 * mode from shortcutModes, followed by the conflict, hint and overlay-note captions. A recorded
 * combination goes through onRecorded to acceptOverlay or acceptMode, which write it to the host's
 * HotkeyStore, tell the host on success and record whether it was refused. A reset button either
 * stores the default combination or asks the host to reset it. The conflict flag persists until
 * the next accept, reset or refusal. setConflict always ends in refresh, which rewrites every
 * text, combination, accessible name and enabled state from the host. Host changes reach refresh
 * through RefreshWhenShown.
 */
#include "settings/ShortcutsPage.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "hotkeys/HotkeyStore.h"
#include "settings/KeyRecorder.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsSection.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/Icons.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

ShortcutsPage::ShortcutsPage(SettingsHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(18);
    m_title = settingsstyle::headline(this);
    page->addWidget(m_title);

    // Only the overlay row's reset button gets an object name; the mode rows pass an empty
    // identifier and leave theirs unnamed.
    m_overlay = makeRow(QStringLiteral("macwindow"), QStringLiteral("shortcut-toggle-overlay"),
                        QStringLiteral("reset-shortcut-toggle-overlay"));
    // The recorder gets back whether the store took the combination.
    m_overlay.recorder->onRecorded = [this](const HotkeyCombo& combo) { return acceptOverlay(combo); };
    connect(m_overlay.reset, &QPushButton::clicked, this, [this] {
        // Resetting goes through the same path as recording, so a default that the store refuses
        // shows the conflict message. The announcement follows that refresh, so it reads current
        // text.
        acceptOverlay(HotkeyStore::defaultToggleOverlay);
        tellReset(m_overlay);
    });
    page->addWidget(m_overlay.row);
    page->addWidget(settingsstyle::divider(this));

    for (SuggestionMode mode : settingsrules::shortcutModes()) {
        Row row = makeRow(systemImage(mode), QStringLiteral("shortcut-") + rawValue(mode), {});
        row.recorder->onRecorded = [this, mode](const HotkeyCombo& combo) { return acceptMode(combo, mode); };
        connect(row.reset, &QPushButton::clicked, this, [this, mode] {
            // A reset the host cannot carry out turns the conflict message on; a successful one
            // clears it.
            setConflict(!m_host.resetHotkey(mode));
            // The row is looked up when clicked, not captured: the local `row` is copied into
            // m_modes only after this connection is made.
            tellReset(m_modes.at(mode));
        });
        // Only mode rows have a disabled note, shown when the tool is off in General.
        row.disabledNote = settingsstyle::caption(this);
        row.disabledNote->setObjectName(QStringLiteral("shortcut-disabled-") + rawValue(mode));
        page->addWidget(row.row);
        page->addWidget(row.disabledNote);
        m_modes[mode] = row;
    }

    m_conflictLabel = settingsstyle::caption(this);
    m_conflictLabel->setObjectName(QStringLiteral("shortcut-conflict"));
    QPalette palette = m_conflictLabel->palette();
    // The conflict caption uses the failure colour instead of the caption's usual secondary
    // colour.
    palette.setColor(QPalette::WindowText, Theme::failureText(false));
    m_conflictLabel->setPalette(palette);
    page->addWidget(m_conflictLabel);
    m_hint = settingsstyle::caption(this);
    page->addWidget(m_hint);
    m_overlayNote = settingsstyle::caption(this);
    m_overlayNote->setObjectName(QStringLiteral("shortcut-overlay-note"));
    page->addWidget(m_overlayNote);
    page->addStretch();

    connect(&host, &SettingsHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    refresh();
}

ShortcutsPage::Row ShortcutsPage::makeRow(const QString& symbol, const QString& identifier,
                                          const QString& resetIdentifier)
{
    Row row;
    row.row = new QWidget(this);
    auto* layout = new QHBoxLayout(row.row);
    layout->setContentsMargins(0, 0, 0, 0);
    row.label = new QLabel(row.row);
    // A fixed label width keeps every row's recorder in the same column.
    row.label->setFixedWidth(160);
    auto* icon = new QLabel(row.row);
    icon->setPixmap(Icons::icon(symbol).pixmap(16, 16));
    icon->setFixedSize(16, 16); // every row's label starts at the same place
    layout->addWidget(icon);
    layout->addWidget(row.label);
    row.recorder = new KeyRecorder(row.row);
    row.recorder->setObjectName(identifier);
    row.recorder->setFixedSize(140, 28);
    // The keyboard layout is read from the host once, when the row is built.
    row.recorder->setKeyboardLayout(m_host.keyboardLayout());
    // Each row reports the start and end of recording to the host.
    row.recorder->onRecordingChanged = [this](bool recording) { m_host.hotkeyRecordingChanged(recording); };
    // A key that no global shortcut can use shows the same conflict message as a refused
    // combination.
    row.recorder->onRefused = [this] { setConflict(true); };
    layout->addWidget(row.recorder);
    row.reset = new QPushButton(row.row);
    if (!resetIdentifier.isEmpty())
        row.reset->setObjectName(resetIdentifier);
    layout->addWidget(row.reset);
    layout->addStretch();
    return row;
}

bool ShortcutsPage::acceptOverlay(const HotkeyCombo& combo)
{
    const bool accepted = m_host.hotkeys().setToggleOverlay(combo);
    // Only an accepted combination notifies the host. The conflict flag is set either way, so a
    // successful recording clears an earlier conflict.
    if (accepted)
        m_host.hotkeysChanged();
    setConflict(!accepted);
    return accepted;
}

bool ShortcutsPage::acceptMode(const HotkeyCombo& combo, SuggestionMode mode)
{
    const bool accepted = m_host.hotkeys().set(combo, mode);
    if (accepted)
        m_host.hotkeysChanged();
    setConflict(!accepted);
    return accepted;
}

void ShortcutsPage::tellReset(const Row& row)
{
    // Reset keeps the keyboard and only the field beside it changes: what the shortcut is now,
    // or why it could not go back to its default.
    AccessibleControls::announce(window(), m_conflict ? m_conflictLabel->text() : row.recorder->accessibleName());
}

void ShortcutsPage::setConflict(bool conflict)
{
    // Every conflict change triggers a full refresh, so the caption's visibility and the texts
    // that tellReset reads are current.
    m_conflict = conflict;
    refresh();
}

void ShortcutsPage::refresh()
{
    // The settings are read into a local copy once per refresh; every row is judged against that
    // one copy.
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    auto tr = [language](const QString& english) { return L10n::text(english, language); };
    const HotkeyStore& store = m_host.hotkeys();
    // Four buttons say "Reset": each is heard with what it resets.
    auto resetName = [&tr](const QString& action) {
        // The translated template's placeholder is replaced with the row's translated label, so
        // each reset button is named after its own action.
        return tr(QStringLiteral("Reset {action}")).replace(QStringLiteral("{action}"), action);
    };

    m_title->setText(tr(QStringLiteral("Global shortcuts")));
    m_overlay.label->setText(tr(QStringLiteral("Show / Hide Overlay")));
    m_overlay.recorder->setLanguage(language);
    // The recorder's action is taken from the label, so the label's text must be set first.
    m_overlay.recorder->setAction(m_overlay.label->text());
    m_overlay.recorder->setCombo(store.toggleOverlay());
    m_overlay.reset->setText(tr(QStringLiteral("Reset")));
    AccessibleText::setName(m_overlay.reset, resetName(m_overlay.label->text()));
    for (auto& [mode, row] : m_modes) {
        const bool enabled = settingsrules::shortcutRowEnabled(mode, settings);
        row.label->setText(tr(label(mode)));
        row.recorder->setLanguage(language);
        row.recorder->setAction(row.label->text());
        row.recorder->setCombo(store.combo(mode));
        row.reset->setText(tr(QStringLiteral("Reset")));
        AccessibleText::setName(row.reset, resetName(row.label->text()));
        // Recording stops before the row is disabled, so a tool turned off in mid-recording does
        // not leave its field capturing keys.
        if (!enabled)
            row.recorder->stopRecording();
        row.row->setEnabled(enabled);
        row.disabledNote->setText(tr(QStringLiteral("Enable this tool in General to use its shortcut.")));
        row.disabledNote->setVisible(!enabled);
    }
    m_conflictLabel->setText(settingsrules::conflictMessage(language));
    // The message text is always updated, but it is only visible while a conflict is recorded.
    m_conflictLabel->setVisible(m_conflict);
    // The hint passes its English and Chinese texts directly to ServiceGuide::text instead of
    // going through L10n.
    m_hint->setText(ServiceGuide::text(
        QStringLiteral("Click a shortcut and press a new key combination. Escape cancels; Reset restores its default."),
        QStringLiteral("点击快捷键后按下新的组合键，按 Esc 取消；点击“重置”恢复默认。"), language));
    // The note is rebuilt from the current overlay combination, so it follows a newly recorded or
    // reset shortcut.
    m_overlayNote->setText(settingsrules::overlayNote(store.toggleOverlay(), language));
}

} // namespace cw

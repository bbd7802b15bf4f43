#pragma once

#include "core/SuggestionMode.h"
#include "platform/GlobalKeyGrabber.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QKeyEvent;

namespace cw {

class HotkeyStore;

// Turns the shortcuts of a HotkeyStore into desktop-wide shortcuts: one per enabled answer
// mode and one for the overlay toggle, each running its action on the GUI thread. While the
// overlay has the keyboard, its key presses are matched here too (handleOverlayKey), so a
// shortcut another program holds still works there. Registration is suspended while a new
// shortcut is being recorded. GUI thread only.
class HotkeyManager : public QObject {
    Q_OBJECT

public:
    // The identifier of each action's shortcut.
    static constexpr std::uint32_t replyID = 1;
    static constexpr std::uint32_t toggleOverlayID = 2;
    static constexpr std::uint32_t recapID = 3;
    static constexpr std::uint32_t followUpID = 4;

    static inline const QString registrationFailedMessage = QStringLiteral(
        "A global shortcut is already in use or unavailable. Choose another in Settings → Shortcuts.");
    // Said once, instead of the message above for each shortcut, where the session gives no
    // desktop-wide shortcuts at all (Wayland): choosing other combinations cannot help there.
    static inline const QString unavailableMessage = QStringLiteral(
        "Global shortcuts need an X11 session. Log in to an X11 (Xorg) session to use them; until then, launch "
        "Cuewright again to bring back the floating window.");

    using GrabberFactory = std::function<std::unique_ptr<GlobalKeyGrabber>()>;

    // Registers nothing yet. The grabber is made at the first registration.
    explicit HotkeyManager(QObject* parent = nullptr);
    explicit HotkeyManager(GrabberFactory grabberFactory, QObject* parent = nullptr);
    ~HotkeyManager() override;

    // Receives the message for the user each time a shortcut cannot be registered, or once
    // for the life of the manager when the session has no global shortcuts.
    std::function<void(const QString&)> onError;

    // Keeps the store and both actions (replacing earlier ones) and registers.
    // (`register` itself is a reserved word.)
    void registerHotkeys(HotkeyStore* store, std::function<void(SuggestionMode)> onSuggest,
                         std::function<void()> onToggleOverlay);
    // Registers again from the store.
    void reload();
    // The modes that get a shortcut, in registration order; an equal list changes nothing.
    void setEnabledModes(const QList<SuggestionMode>& modes);
    // While true, no shortcut is registered and the overlay's keys are not matched.
    void setRecording(bool recording);
    // Gives back every shortcut; the grabber stays for the next registration.
    void unregisterAll();

    // A key press in the overlay: true when it matched a shortcut and is consumed (an
    // automatic repeat is consumed without running the action again).
    bool handleOverlayKey(const QKeyEvent& event);

    // Installed on the overlay's window (QWindow, so it sees keys before any child widget):
    // key presses that match a shortcut go no further.
    bool eventFilter(QObject* watched, QEvent* event) override;

    const QList<SuggestionMode>& enabledModes() const { return m_enabledModes; }
    bool isRecording() const { return m_isRecording; }
    // The identifiers registered by the last rebuild, in registration order.
    const std::vector<std::uint32_t>& registeredIDs() const { return m_refs; }

private:
    void rebuild();
    void add(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action);
    void installHandler();
    void hotKeyPressed(int id);

    GrabberFactory m_grabberFactory;
    std::vector<std::uint32_t> m_refs;
    std::map<std::uint32_t, std::function<void()>> m_handlers;
    std::unique_ptr<GlobalKeyGrabber> m_grabber;
    bool m_monitorActive = false;
    QPointer<HotkeyStore> m_store;
    QList<SuggestionMode> m_enabledModes{SuggestionMode::reply, SuggestionMode::recap, SuggestionMode::followUp};
    std::function<void(SuggestionMode)> m_onSuggest;
    std::function<void()> m_onToggleOverlay;
    bool m_isRecording = false;
    bool m_unavailableReported = false;
};

} // namespace cw

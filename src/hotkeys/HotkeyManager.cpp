/*
 * Registers the store's shortcuts with a global key grabber and dispatches their presses to stored
 * actions. Every change goes through rebuild: a new store or new actions, reload, the enabled
 * modes, or recording. rebuild releases all grabs and handlers and adds them again from the store.
 * Nothing is registered until registerHotkeys has supplied a store and both actions. Grabber
 * presses are queued and looked up in m_handlers by identifier. Overlay key events are matched
 * against the store directly and run the same handlers.
 */
#include "hotkeys/HotkeyManager.h"

#include "core/DebugLog.h"
#include "hotkeys/HotkeyKeyTable.h"
#include "hotkeys/HotkeyStore.h"
#include "platform/KeyboardLayout.h"

#include <QKeyEvent>
#include <QMetaObject>

#include <utility>

namespace cw {

namespace {

// Returns 0 for a value outside the enum; no handler is ever stored under 0.
std::uint32_t identifier(SuggestionMode mode)
{
    switch (mode) {
    case SuggestionMode::reply: return HotkeyManager::replyID;
    case SuggestionMode::recap: return HotkeyManager::recapID;
    case SuggestionMode::followUp: return HotkeyManager::followUpID;
    }
    return 0;
}

} // namespace

HotkeyManager::HotkeyManager(QObject* parent)
    : HotkeyManager([] { return makeGlobalKeyGrabber(); }, parent)
{
}

HotkeyManager::HotkeyManager(GrabberFactory grabberFactory, QObject* parent)
    : QObject(parent), m_grabberFactory(std::move(grabberFactory))
{
}

HotkeyManager::~HotkeyManager() = default;

void HotkeyManager::registerHotkeys(HotkeyStore* store, std::function<void(SuggestionMode)> onSuggest,
                                    std::function<void()> onToggleOverlay)
{
    m_store = store;
    m_onSuggest = std::move(onSuggest);
    m_onToggleOverlay = std::move(onToggleOverlay);
    rebuild();
}

void HotkeyManager::reload() { rebuild(); }

void HotkeyManager::setEnabledModes(const QList<SuggestionMode>& modes)
{
    if (modes == m_enabledModes)
        return;
    m_enabledModes = modes;
    rebuild();
}

void HotkeyManager::setRecording(bool recording)
{
    // Rebuilds even when the flag is unchanged, so setting true and then false re-registers from
    // the store.
    m_isRecording = recording;
    rebuild();
}

void HotkeyManager::unregisterAll()
{
    // Cleared first, so overlay keys stop matching while nothing is registered. Clearing
    // m_handlers also leaves any queued grabber press with nothing to run.
    m_monitorActive = false;
    if (m_grabber)
        m_grabber->releaseAll();
    m_refs.clear();
    m_handlers.clear();
}

void HotkeyManager::rebuild()
{
    // Stops here before registerHotkeys has run, and also once the QPointer has cleared itself
    // because the store was destroyed.
    if (!m_store || !m_onSuggest || !m_onToggleOverlay)
        return;
    unregisterAll();
    // The recorder must receive the presses that are shortcuts now.
    if (m_isRecording)
        return;
    // The grabber is made on the first rebuild that registers and kept across later rebuilds.
    if (!m_grabber)
        installHandler();
    for (const SuggestionMode mode : std::as_const(m_enabledModes)) {
        const HotkeyCombo combo = m_store->combo(mode);
        add(identifier(mode), combo.keyCode, combo.modifiers, [this, mode] {
            if (m_onSuggest)
                m_onSuggest(mode);
        });
    }
    // The toggle is registered after the modes, whatever m_enabledModes holds.
    const HotkeyCombo toggle = m_store->toggleOverlay();
    add(toggleOverlayID, toggle.keyCode, toggle.modifiers, [this] {
        if (m_onToggleOverlay)
            m_onToggleOverlay();
    });
    m_monitorActive = true;
}

void HotkeyManager::installHandler()
{
    m_grabber = m_grabberFactory();
    if (!m_grabber)
        return;
    // The reason is only logged; the grabber is kept, and add reports each failed grab.
    if (const auto reason = m_grabber->unavailableReason())
        DebugLog::log(QStringLiteral("hotkey.unavailable reason=%1").arg(*reason));
    connect(m_grabber.get(), &GlobalKeyGrabber::activated, this, [this](int id) {
        // The action runs after the key event has been handled, and it is looked up then:
        // a rebuild in between decides which action, if any, runs.
        QMetaObject::invokeMethod(this, [this, id] { hotKeyPressed(id); }, Qt::QueuedConnection);
    });
}

void HotkeyManager::hotKeyPressed(int id)
{
    // The grabber's int is converted back to the unsigned identifier given in add.
    const auto it = m_handlers.find(std::uint32_t(id));
    if (it == m_handlers.end())
        return;
    // A copy: the action may rebuild, which replaces the handlers.
    const auto action = it->second;
    action();
}

void HotkeyManager::add(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action)
{
    // The action stays even when registration fails: the overlay still reaches it.
    m_handlers[id] = std::move(action);
    // Without a grabber, every shortcut counts as unavailable.
    int status = GlobalKeyGrabber::unavailable;
    if (m_grabber) {
        const auto position = HotkeyKeyTable::positionName(keyCode);
        // A number outside the table has no place to grab and reports unknownKey.
        status = position ? m_grabber->grab(int(id), *position, HotkeyCombo(keyCode, modifiers).qtModifiers())
                          : GlobalKeyGrabber::unknownKey;
    }
    // Status 0 is success, and only successful grabs are listed in m_refs.
    if (status == 0) {
        m_refs.push_back(id);
        return;
    }
    DebugLog::log(QStringLiteral("hotkey.registration_failed status=%1 id=%2").arg(status).arg(id));
    if (status == GlobalKeyGrabber::unavailable) {
        // std::exchange sets the flag and returns its old value, so the unavailable message goes
        // out at most once per manager, even across rebuilds.
        if (!std::exchange(m_unavailableReported, true) && onError)
            onError(unavailableMessage);
        return;
    }
    if (onError)
        onError(registrationFailedMessage);
}

bool HotkeyManager::handleOverlayKey(const QKeyEvent& event)
{
    if (!m_store || !m_monitorActive || event.type() != QEvent::KeyPress)
        return false;
    // The layout is fetched only for events with a scan code, the only case in which combo uses
    // it.
    const auto layout = event.nativeScanCode() != 0 ? systemKeyboardLayout() : nullptr;
    const auto combo = HotkeyKeyTable::combo(event, layout.get());
    if (!combo)
        return false;
    std::uint32_t id = 0;
    // The toggle is checked first, so it wins over a mode with the same combo. Among modes, the
    // first enabled match wins.
    if (*combo == m_store->toggleOverlay()) {
        id = toggleOverlayID;
    } else {
        for (const SuggestionMode mode : std::as_const(m_enabledModes)) {
            if (m_store->combo(mode) == *combo) {
                id = identifier(mode);
                break;
            }
        }
    }
    // id stays 0 when nothing matched, and 0 has no handler, so the key passes on.
    const auto it = m_handlers.find(id);
    if (it == m_handlers.end())
        return false;
    if (event.isAutoRepeat())
        return true;
    // The action is copied for the same reason as in hotKeyPressed: it may rebuild and replace
    // m_handlers.
    const auto action = it->second;
    action();
    return true;
}

bool HotkeyManager::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses reach the matcher; every other event goes to QObject's default, which
    // filters nothing.
    if (event->type() == QEvent::KeyPress && handleOverlayKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace cw

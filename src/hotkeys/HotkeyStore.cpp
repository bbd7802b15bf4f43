#include "hotkeys/HotkeyStore.h"

#include "core/DebugLog.h"
#include "hotkeys/HotkeyKeyTable.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"


namespace cw {

namespace {

constexpr std::uint32_t controlOption = HotkeyCombo::control | HotkeyCombo::option;

std::optional<HotkeyStore::Combos> decodeCombos(const QByteArray& document)
{
    const auto object = json::parseObject(document);
    if (!object)
        return std::nullopt;
    HotkeyStore::Combos stored;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Every member must be a combo, also one of no mode, or the document is not ours.
        const auto combo = HotkeyCombo::fromJson(it.value());
        if (!combo)
            return std::nullopt;
        if (const auto mode = fromRawValue<SuggestionMode>(QStringView(it.key())))
            stored[*mode] = *combo;
    }
    return stored;
}

QByteArray encodeCombos(const HotkeyStore::Combos& combos)
{
    QJsonObject object;
    for (const auto& [mode, combo] : combos)
        object.insert(rawValue(mode), combo.toJson());
    return json::compact(object);
}

} // namespace

const HotkeyStore::Combos HotkeyStore::defaultCombos{
    {SuggestionMode::reply, HotkeyCombo(49, controlOption)},
    {SuggestionMode::recap, HotkeyCombo(1, controlOption)},
    {SuggestionMode::followUp, HotkeyCombo(7, controlOption)},
};

const HotkeyCombo HotkeyStore::defaultToggleOverlay(4, HotkeyCombo::option);

HotkeyStore::HotkeyStore(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_combos(defaultCombos), m_toggleOverlay(defaultToggleOverlay)
{
    if (const auto document = m_defaults.data(toggleOverlayKey)) {
        if (const auto object = json::parseObject(*document)) {
            if (const auto combo = HotkeyCombo::fromJson(QJsonValue(*object)))
                m_toggleOverlay = combo->normalized();
        }
    }
    if (const auto document = m_defaults.data(combosKey)) {
        if (const auto stored = decodeCombos(*document)) {
            for (const auto& [mode, combo] : *stored)
                m_combos[mode] = combo.normalized();
        }
    }
    // A damaged or hand-edited file must not grab a bare key from every application, nor
    // leave an action without a shortcut of its own. The rules see the combos as the grab
    // will hold them: a bit that is no modifier would otherwise make two equal shortcuts
    // look different.
    QList<HotkeyCombo> all{m_toggleOverlay};
    for (const auto& [mode, combo] : m_combos)
        all.append(combo);
    bool usable = true;
    for (qsizetype i = 0; i < all.size(); ++i) {
        usable = usable && isUsable(all[i]);
        for (qsizetype j = i + 1; j < all.size(); ++j)
            usable = usable && all[i] != all[j];
    }
    if (!usable) {
        m_combos = defaultCombos;
        m_toggleOverlay = defaultToggleOverlay;
        m_storedSetRefused = true;
        DebugLog::log(QStringLiteral("hotkey.stored_refused"));
    }
}

bool HotkeyStore::isUsable(const HotkeyCombo& combo)
{
    return (combo.modifiers & HotkeyCombo::modifierMask) != 0 && HotkeyKeyTable::positionName(combo.keyCode).has_value();
}

HotkeyCombo HotkeyStore::combo(SuggestionMode mode) const
{
    const auto it = m_combos.find(mode);
    return it != m_combos.end() ? it->second : defaultCombos.at(mode);
}

bool HotkeyStore::set(const HotkeyCombo& requested, SuggestionMode mode)
{
    const HotkeyCombo combo = requested.normalized();
    if (combo == m_toggleOverlay)
        return false;
    for (const auto& [other, taken] : m_combos)
        if (other != mode && taken == combo)
            return false;
    Combos updated = m_combos;
    updated[mode] = combo;
    if (!store(combosKey, encodeCombos(updated)))
        return false;
    m_combos = std::move(updated);
    Q_EMIT combosChanged();
    return true;
}

bool HotkeyStore::setToggleOverlay(const HotkeyCombo& requested)
{
    const HotkeyCombo combo = requested.normalized();
    for (const auto& [mode, taken] : m_combos)
        if (taken == combo)
            return false;
    if (!store(toggleOverlayKey, json::compact(combo.toJson())))
        return false;
    m_toggleOverlay = combo;
    Q_EMIT toggleOverlayChanged();
    return true;
}

bool HotkeyStore::reset(SuggestionMode mode) { return set(defaultCombos.at(mode), mode); }

bool HotkeyStore::resetToggleOverlay() { return setToggleOverlay(defaultToggleOverlay); }

// A shortcut that could not be stored would be back to the old one at the next start while
// the interface shows the new one; so it is refused now, and memory keeps what disk has.
bool HotkeyStore::store(const QString& key, const QByteArray& document)
{
    const auto previous = m_defaults.data(key);
    m_defaults.setData(key, document);
    if (m_defaults.sync())
        return true;
    if (previous)
        m_defaults.setData(key, *previous);
    else
        m_defaults.remove(key);
    DebugLog::log(QStringLiteral("hotkey.save_failed key=%1").arg(key));
    return false;
}

} // namespace cw

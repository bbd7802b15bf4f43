/*
 * Holds one process-wide answer to whether motion is reduced. It combines the desktop's GNOME
 * setting, read through GIO, with an optional app override; the override wins, and an unknown
 * desktop means animations run. setOverride and refresh both go through update, which stores the
 * new pair and emits reduceMotionChanged only when the effective value changes. The desktop reads
 * look up the schema and key before any GSettings object is created.
 */
#include "ui/MotionPreference.h"

#include <gio/gio.h>

namespace cw {

MotionPreference& MotionPreference::shared()
{
    // Created on first use and never deleted, so it stays valid until the process ends.
    static MotionPreference* instance = new MotionPreference;
    return *instance;
}

MotionPreference::MotionPreference() : m_desktop(readDesktopSetting()) {}

bool MotionPreference::reduceMotion() const
{
    if (m_override)
        return *m_override;
    return m_desktop.value_or(false);
}

void MotionPreference::setOverride(std::optional<bool> reduceMotion) { update(m_desktop, reduceMotion); }

void MotionPreference::refresh() { update(readDesktopSetting(), m_override); }

void MotionPreference::update(std::optional<bool> desktop, std::optional<bool> override)
{
    // Comparing the effective value before and after means no signal when only the hidden part
    // changes, e.g. the desktop flips while an override is set.
    const bool before = reduceMotion();
    m_desktop = desktop;
    m_override = override;
    if (reduceMotion() != before)
        Q_EMIT reduceMotionChanged(reduceMotion());
}

namespace {

std::optional<bool> readFrom(GSettingsSchemaSource* source)
{
    // g_settings_new() aborts the process on an unknown schema, so look the schema and the key
    // up first and build the settings object from the schema we found.
    if (!source)
        return std::nullopt;
    // TRUE also searches the source's parents.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    std::optional<bool> result;
    if (g_settings_schema_has_key(schema, "enable-animations")) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, "enable-animations");
        // The key is read as a boolean only when its type really is boolean. The stored value says
        // whether animations are enabled, so it is negated into reduce-motion.
        const bool isBoolean = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN);
        g_settings_schema_key_unref(key);
        if (isBoolean) {
            GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
            result = !g_settings_get_boolean(settings, "enable-animations");
            g_object_unref(settings);
        }
    }
    g_settings_schema_unref(schema);
    return result;
}

} // namespace

std::optional<bool> MotionPreference::readDesktopSetting() { return readFrom(g_settings_schema_source_get_default()); }

std::optional<bool> MotionPreference::readDesktopSetting(const QString& schemaDirectory)
{
    GError* error = nullptr;
    // With no parent source and not trusted, only this folder's compiled schemas are seen.
    GSettingsSchemaSource* source =
        g_settings_schema_source_new_from_directory(schemaDirectory.toLocal8Bit().constData(), nullptr, FALSE, &error);
    if (error)
        g_error_free(error);
    if (!source)
        return std::nullopt;
    const auto result = readFrom(source);
    g_settings_schema_source_unref(source);
    return result;
}

} // namespace cw

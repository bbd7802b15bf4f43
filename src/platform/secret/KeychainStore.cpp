#include "platform/secret/KeychainStore.h"

#include "core/CredentialReference.h"
#include "core/DebugLog.h"
#include "core/KeychainAccessError.h"
#include "core/SidekinError.h"
#include "support/TextUnits.h"

#include <QStringDecoder>

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <vector>

namespace cw {

namespace {

using Status = KeychainAccessError::Status;

// Every call of the process goes through this one lock, so calls never overlap and a
// prompt one call shows is finished before the next call starts.
std::mutex accessLock;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;
using Table = std::unique_ptr<GHashTable, TableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

const SecretSchema* schema()
{
    // Items are matched on their attributes only, not on the schema name, so a copy of
    // a key stored by another tool under the same service and account is found (and
    // cleared) too.
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "com.cuewright.Credential";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &value;
}

bool serviceIsGone(const GError* error)
{
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
        }
    }
    // The session bus itself is missing or went away.
    return error->domain == G_IO_ERROR
           && (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND
               || error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_BROKEN_PIPE);
}

QString describe(const GError* error)
{
    return QString::fromUtf8(g_quark_to_string(error->domain)) + QLatin1Char(' ') + QString::number(error->code);
}

// How the store named a failure: the Secret Service's own name for an error it sent over
// D-Bus, else our word for one of the library's own failures on this side (a time-out, a
// reply that makes no sense); empty when there is neither. The library's message is English
// prose the user cannot act on inside a translated sentence: it goes to the debug log.
QString failureName(const GError* error)
{
    if (g_dbus_error_is_remote_error(error)) {
        gchar* name = g_dbus_error_get_remote_error(error);
        const QString result = QString::fromUtf8(name);
        g_free(name);
        return result;
    }
    if (error->message && *error->message)
        DebugLog::log(QStringLiteral("keyring.failure ") + describe(error) + QStringLiteral(": ")
                      + text::trimmed(QString::fromUtf8(error->message)));
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_TIMED_OUT: return QStringLiteral("timed out");
        case G_IO_ERROR_PERMISSION_DENIED: return QStringLiteral("access denied");
        case G_IO_ERROR_CANCELLED: return QStringLiteral("cancelled");
        default: break;
        }
    } else if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT: return QStringLiteral("timed out");
        case G_DBUS_ERROR_ACCESS_DENIED:
        case G_DBUS_ERROR_AUTH_FAILED: return QStringLiteral("access denied");
        default: break;
        }
    } else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_PROTOCOL) {
        return QStringLiteral("invalid reply");
    }
    return {};
}

[[noreturn]] void fail(GError* raw, bool connecting = false)
{
    const Error error(raw);
    const KeychainAccessError failure = KeychainStore::failure(error.get(), connecting);
    // Forget the cached connection so a Secret Service started later is found.
    if (failure.status() == Status::unavailable)
        secret_service_disconnect();
    throw failure;
}

Object<SecretService> connect()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        if (!error)
            throw KeychainAccessError(Status::unavailable);
        fail(error, true);
    }
    return Object<SecretService>(service);
}

Table attributes(const QString& service, const QString& account)
{
    Table table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return table;
}

// Every item of this service and account, in every keyring, locked or not.
ItemList search(SecretService* secrets, GHashTable* attributes)
{
    GError* error = nullptr;
    GList* items = secret_service_search_sync(secrets, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        g_list_free_full(items, g_object_unref);
        fail(error);
    }
    return ItemList(items);
}

// Unlocks the locked ones among `objects` (items or collections) or throws: without
// interaction as locked, with it as dismissed when the user declines the prompt.
void unlock(SecretService* secrets, const std::vector<gpointer>& objects, bool interactive)
{
    GList* locked = nullptr;
    for (gpointer object : objects) {
        const bool isLocked = SECRET_IS_ITEM(object) ? secret_item_get_locked(SECRET_ITEM(object))
                                                     : secret_collection_get_locked(SECRET_COLLECTION(object));
        if (isLocked)
            locked = g_list_append(locked, object);
    }
    if (!locked)
        return;
    const guint wanted = g_list_length(locked);
    if (!interactive) {
        g_list_free(locked);
        throw KeychainAccessError(Status::locked);
    }
    GError* error = nullptr;
    // The Secret Service shows its own prompt here and returns when the user answers.
    const gint unlocked = secret_service_unlock_sync(secrets, locked, nullptr, nullptr, &error);
    g_list_free(locked);
    if (error)
        fail(error);
    if (unlocked < gint(wanted))
        throw KeychainAccessError(Status::dismissed);
}

std::vector<gpointer> asVector(GList* list)
{
    std::vector<gpointer> result;
    for (GList* l = list; l; l = l->next)
        result.push_back(l->data);
    return result;
}

std::optional<QString> utf8Text(SecretValue* value)
{
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    if (!data || length == 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

KeychainAccessError KeychainStore::failure(const GError* error, bool connecting)
{
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainAccessError(Status::locked, describe(error));
    if (serviceIsGone(error) || (connecting && error->domain == G_IO_ERROR))
        return KeychainAccessError(Status::unavailable, describe(error));
    return KeychainAccessError(Status::failed, describe(error), failureName(error));
}

QString KeychainStore::account() { return loginUserName(); }

std::optional<QString> KeychainStore::read(const QString& service, const QString& account, bool interactive)
{
    std::lock_guard lock(accessLock);
    const Object<SecretService> secrets = connect();
    const Table query = attributes(service, account);
    const ItemList items = search(secrets.get(), query.get());
    if (!items)
        return std::nullopt;

    SecretItem* item = nullptr;
    for (GList* l = items.get(); l && !item; l = l->next)
        if (!secret_item_get_locked(SECRET_ITEM(l->data)))
            item = SECRET_ITEM(l->data);
    if (!item) {
        item = SECRET_ITEM(items.get()->data);
        unlock(secrets.get(), {item}, interactive);
    }

    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error))
        fail(error ? error : g_error_new_literal(SECRET_ERROR, SECRET_ERROR_PROTOCOL, "no secret"));
    const Value value(secret_item_get_secret(item));
    if (!value)
        return std::nullopt;
    return utf8Text(value.get());
}

void KeychainStore::save(const QString& secret, const QString& service, const QString& account, bool interactive)
{
    const QString key = text::trimmed(secret);
    if (key.isEmpty())
        throw SidekinError(QStringLiteral("API key cannot be empty."));
    const QByteArray bytes = key.toUtf8();

    std::lock_guard lock(accessLock);
    const Object<SecretService> secrets = connect();
    const Table query = attributes(service, account);
    const ItemList items = search(secrets.get(), query.get());
    const Value value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));

    if (items) {
        // Check every item first, so a locked one stops the save before any is changed.
        const std::vector<gpointer> all = asVector(items.get());
        unlock(secrets.get(), all, interactive);
        for (gpointer item : all) {
            GError* error = nullptr;
            if (!secret_item_set_secret_sync(SECRET_ITEM(item), value.get(), nullptr, &error))
                fail(error);
        }
        return;
    }

    const QByteArray label = (QStringLiteral("Cuewright API key (") + service + QStringLiteral(", ") + account
                              + QLatin1Char(')')).toUtf8();
    GError* error = nullptr;
    Object<SecretCollection> collection(
        secret_collection_for_alias_sync(secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error)
        fail(error);
    if (!collection) {
        // No default keyring yet: making one needs the user (a new keyring password).
        if (!interactive)
            throw KeychainAccessError(Status::locked);
        if (!secret_service_store_sync(secrets.get(), schema(), query.get(), SECRET_COLLECTION_DEFAULT,
                                       label.constData(), value.get(), nullptr, &error))
            fail(error);
        return;
    }
    unlock(secrets.get(), {collection.get()}, interactive);
    Object<SecretItem> created(secret_item_create_sync(collection.get(), schema(), query.get(), label.constData(),
                                                       value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (error)
        fail(error);
}

void KeychainStore::clear(const QString& service, const QString& account)
{
    std::lock_guard lock(accessLock);
    const Object<SecretService> secrets = connect();
    const Table query = attributes(service, account);
    const ItemList items = search(secrets.get(), query.get());
    if (!items)
        return;
    const std::vector<gpointer> all = asVector(items.get());
    unlock(secrets.get(), all, true);
    for (gpointer item : all) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(SECRET_ITEM(item), nullptr, &error)) {
            // Gone already (deleted by someone else meanwhile) is what we wanted.
            if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
                g_error_free(error);
                continue;
            }
            fail(error);
        }
    }
}

} // namespace cw

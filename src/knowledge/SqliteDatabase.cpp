/*
 * Thin owning wrappers over the SQLite C API: SqliteDatabase holds one connection handle, and
 * SqliteStatement holds one statement prepared against it. A statement built on a closed database,
 * or from SQL that fails to prepare, holds a null pointer. Every later bind, step, reset or column
 * call on it then returns false, SQLITE_MISUSE, an empty view or 0 without touching SQLite.
 * Closing uses sqlite3_close_v2, so a connection with statements still alive is only released once
 * the last of them is finalized.
 */
#include "knowledge/SqliteDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace cw {

SqliteStatement::SqliteStatement(SqliteDatabase& database, std::string_view sql)
{
    if (!database.isOpen())
        return;
    // Only the first statement in `sql` is compiled; the explicit length means the text need not
    // be null-terminated.
    if (sqlite3_prepare_v2(database.handle(), sql.data(), int(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
        // Finalizing a null statement is a no-op in SQLite, so this is harmless when preparation
        // produced nothing.
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(m_statement); }

// The moved-from statement is left null, so its destructor finalizes nothing.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        // The statement this object already held is finalized before it takes the other's, so it
        // cannot leak.
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

bool SqliteStatement::bind(int position, QStringView text)
{
    if (!m_statement)
        return false;
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which matters because `utf8` is destroyed when
    // this call returns.
    return sqlite3_bind_text64(m_statement, position, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                               SQLITE_UTF8)
           == SQLITE_OK;
}

bool SqliteStatement::bindBlob(int position, QByteArrayView bytes)
{
    if (!m_statement)
        return false;
    // A null pointer would bind NULL rather than an empty blob.
    static const char empty = 0;
    const void* data = bytes.isEmpty() ? &empty : bytes.data();
    return sqlite3_bind_blob64(m_statement, position, data, sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT)
           == SQLITE_OK;
}

bool SqliteStatement::bind(int position, qint64 value)
{
    return m_statement && sqlite3_bind_int64(m_statement, position, value) == SQLITE_OK;
}

bool SqliteStatement::bindInt32(int position, int value)
{
    return m_statement && sqlite3_bind_int(m_statement, position, value) == SQLITE_OK;
}

int SqliteStatement::step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_MISUSE; }

bool SqliteStatement::reset()
{
    if (!m_statement)
        return false;
    // sqlite3_reset's return value repeats the last step's error, so it is ignored. Success
    // depends on clearing the bindings, which sets every parameter back to NULL.
    sqlite3_reset(m_statement);
    return sqlite3_clear_bindings(m_statement) == SQLITE_OK;
}

QByteArrayView SqliteStatement::bytes(int column) const
{
    if (!m_statement)
        return {};
    // Blob first, then its size: the documented order that keeps the pointer valid.
    const void* data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // A NULL column and an empty blob both come back as an empty view.
    if (!data || size <= 0)
        return {};
    return QByteArrayView(static_cast<const char*>(data), size);
}

qint64 SqliteStatement::integer(int column) const
{
    return m_statement ? sqlite3_column_int64(m_statement, column) : 0;
}

SqliteDatabase::~SqliteDatabase() { close(); }

bool SqliteDatabase::open(const QString& path, int flags)
{
    // Opening first closes any connection already held, so one object never owns two handles.
    close();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails; it must still be closed to free
        // its memory.
        if (handle)
            sqlite3_close_v2(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void SqliteDatabase::close()
{
    if (m_handle)
        sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

bool SqliteDatabase::setBusyTimeout(int milliseconds)
{
    return m_handle && sqlite3_busy_timeout(m_handle, milliseconds) == SQLITE_OK;
}

bool SqliteDatabase::executeFixed(const char* sql)
{
    return m_handle && sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

qint64 SqliteDatabase::lastInsertRowId() const { return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0; }

} // namespace cw

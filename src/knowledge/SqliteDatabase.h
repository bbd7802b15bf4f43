#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace cw {

class SqliteDatabase;

// One prepared statement, finalized when it goes. Values only ever reach SQL through
// bind(): texts as UTF-8 and blobs as bytes, both copied by SQLite before the call returns.
class SqliteStatement {
public:
    SqliteStatement() = default;
    SqliteStatement(SqliteDatabase& database, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when preparing failed; every other call then fails too.
    bool isValid() const { return m_statement != nullptr; }

    // Parameter positions count from 1. Each returns false when SQLite refuses the value.
    bool bind(int position, QStringView text);
    bool bindBlob(int position, QByteArrayView bytes);
    bool bind(int position, qint64 value);
    bool bindInt32(int position, int value);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Ready to run again with new bindings.
    bool reset();

    // Column values of the current row (index from 0). The bytes of a blob or text column
    // stay valid until the next step, reset or destruction.
    QByteArrayView bytes(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

// One SQLite connection, closed when it goes.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens `path` with sqlite3_open_v2 flags; false (and no connection) on failure.
    bool open(const QString& path, int flags);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    sqlite3* handle() const { return m_handle; }

    bool setBusyTimeout(int milliseconds);

    // Runs fixed SQL of one or more statements without parameters (a schema, "COMMIT").
    // Never pass text that holds outside input: use SqliteStatement and bind() for that.
    bool executeFixed(const char* sql);

    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(*this, sql); }
    qint64 lastInsertRowId() const;

private:
    sqlite3* m_handle = nullptr;
};

} // namespace cw

#pragma once

// Waiting for what a SessionStore does off the calling thread: the first reading of its
// folder, and the reading of a record's file when it is opened.

#include "stores/SessionStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <optional>

namespace cw::test {

// The store once its folder has been read.
inline SessionStore& loaded(SessionStore& store)
{
    store.finishLoading();
    return store;
}

// A listed record as read from its file; nullopt when it cannot be read (or after 10 s).
inline std::optional<SessionRecord> storedRecord(SessionStore& store, const QUuid& id)
{
    std::optional<std::optional<SessionRecord>> read;
    QObject context;
    store.load(id, &context, [&read](std::optional<SessionRecord> record) { read = std::move(record); });
    QElapsedTimer waited;
    waited.start();
    while (!read && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return read ? *read : std::nullopt;
}

// Every listed record, as read from its file, in the list's order (newest first).
inline QList<SessionRecord> storedRecords(SessionStore& store)
{
    store.finishLoading();
    QList<SessionRecord> records;
    for (const SessionSummary& summary : store.sessions())
        if (auto record = storedRecord(store, summary.id))
            records.append(std::move(*record));
    return records;
}

inline QList<SessionRecord> storedRecords(SessionStore&& store) { return storedRecords(store); }

} // namespace cw::test

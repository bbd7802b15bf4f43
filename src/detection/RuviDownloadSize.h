#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace cw {

// What the pinned runtime downloads, read from the "pins.json" of the runtime resources.
struct RuviDownloadSize {
    struct Asset {
        qint64 size = 0;
    };
    Asset python;
    Asset source;
    QList<Asset> wheels;
    QList<Asset> model;

    // Absent when the file is missing, unreadable or not of this shape; never an error.
    static std::optional<RuviDownloadSize> load(const QString& resources);
    static std::optional<RuviDownloadSize> decode(const QByteArray& json);

    // Sum of every asset's size; absent when the wheel or model list is empty, when a size
    // is 0 or negative, or when the sum overflows.
    std::optional<qint64> totalBytes() const;
};

// The folder of the runtime resources shipped with the application ("pins.json",
// "response-model.json", "worker.py").
QString defaultRuviResources();

} // namespace cw

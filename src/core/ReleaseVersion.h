#pragma once

#include <QString>

#include <optional>

namespace cw {

// A semantic version: major.minor[.patch][-prerelease][+build]; build metadata is dropped.
struct ReleaseVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    std::optional<QString> prerelease;

    // Trims white space, drops one leading "v"/"V"; nullopt for anything but a version
    // (leading zeros, four numbers, a major above 9999, numbers past 64 bits).
    static std::optional<ReleaseVersion> parse(const QString& text);

    bool isStable() const { return !prerelease.has_value(); }
    // "1.4.0": the pre-release tag is not shown.
    QString description() const;
    QString display() const { return QStringLiteral("v") + description(); }

    bool operator==(const ReleaseVersion&) const = default;
};

} // namespace cw

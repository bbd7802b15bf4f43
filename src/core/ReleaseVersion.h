#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

// A semantic version: major.minor[.patch][-prerelease][+build]; build metadata is dropped.
// Stored inside the update cache, so its JSON form is a persisted format.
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

    // Equality covers all four fields, the tag compared as text: rc.01 and rc.1 differ,
    // although neither is below the other.
    bool operator==(const ReleaseVersion&) const = default;
    // Semantic-versioning precedence; the other orderings follow from it.
    friend bool operator<(const ReleaseVersion& left, const ReleaseVersion& right) { return left.precedes(right); }
    friend bool operator>(const ReleaseVersion& left, const ReleaseVersion& right) { return right.precedes(left); }
    friend bool operator<=(const ReleaseVersion& left, const ReleaseVersion& right) { return !right.precedes(left); }
    friend bool operator>=(const ReleaseVersion& left, const ReleaseVersion& right) { return !left.precedes(right); }

    // {"major", "minor", "patch", "prerelease"}; "prerelease" only when present. Decoding
    // checks types, not ranges: only the parser enforces the version's form.
    QJsonObject toJson() const;
    static std::optional<ReleaseVersion> fromJson(const QJsonValue& value);

private:
    bool precedes(const ReleaseVersion& other) const;
};

} // namespace cw

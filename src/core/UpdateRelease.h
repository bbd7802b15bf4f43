#pragma once

#include "core/ReleaseVersion.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace cw {

// One offered update. Stored inside the update cache, so its JSON form is a persisted format.
struct UpdateRelease {
    ReleaseVersion version;
    QString notes;                     // plain text, already through plainNotes()
    bool supportsInAppInstall = false; // false: the user is sent to the releases page

    QString display() const { return version.display(); }

    // Release notes (HTML from the feed) as plain text for display. Absent notes give a
    // fixed sentence; entities are decoded with "&amp;" last, so "&amp;lt;" stays "&lt;".
    static QString plainNotes(const std::optional<QString>& html);

    // The product's public releases page (a fixed HTTPS address ending in "/releases").
    static const QUrl& officialPage();

    bool operator==(const UpdateRelease&) const = default;

    // {"version", "notes", "supportsInAppInstall"}, all three required on decoding.
    QJsonObject toJson() const;
    static std::optional<UpdateRelease> fromJson(const QJsonValue& value);
};

} // namespace cw

#pragma once

#include "core/AppLanguage.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// One indexed passage of a user's document: what retrieval finds and an answer cites.
struct SourceChunk {
    QString id;           // upper-case UUID drawn when the passage is cut
    QString documentID;
    QString documentName; // the document's name when it was cut
    qint64 ordinal = 0;   // position in the document's passages, from 0
    std::optional<qint64> page;
    QString text;
    QList<float> vector;  // empty until embedded
    QString embeddingModel;

    bool operator==(const SourceChunk&) const = default;

    // The label answer prompts quote: "Handbook.pdf · p.3 · chunk 12", "notes.md · chunk 1".
    QString sourceLabel() const;

    // The label the interface shows beside a cited source: the English label, or in Chinese
    // "Handbook.pdf · 第 3 页 · 片段 12" (only the page segment takes the Traditional form).
    // `system` follows the user's first preferred language.
    QString displayLabel(AppLanguage language) const;
    QString displayLabel(AppLanguage language, const QStringList& preferredLanguages) const;

    // The stored record: keys are the field names; "page" is left out when absent. Fails
    // (nullopt) when a vector element is not finite, which JSON cannot hold.
    std::optional<QJsonObject> toJson() const;
    // Unknown keys are ignored; a missing or null "page" reads as absent; any other key
    // missing or of the wrong type makes the record unreadable.
    static std::optional<SourceChunk> fromJson(const QJsonObject& object);
};

} // namespace cw

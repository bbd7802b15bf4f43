#pragma once

#include "core/TranscriptFragment.h"
#include "stores/SessionAnswer.h"
#include "stores/SessionEvent.h"
#include "stores/SessionLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace cw {

// One finished conversation as stored and listed in the session history. Everything but
// the four first fields is optional so that records written by older versions read (and
// are written back) as they are.
struct SessionRecord {
    // Values of `namingState`.
    static QString namingPending() { return QStringLiteral("pending"); }
    static QString namingNamed() { return QStringLiteral("named"); }
    static QString namingFailed() { return QStringLiteral("failed"); }
    static QString namingManual() { return QStringLiteral("manual"); }

    static constexpr qint64 currentSchemaVersion = 2;

    QUuid id; // also names the session's files
    QDateTime startedAt;
    QDateTime endedAt;
    QList<SessionLine> lines;
    std::optional<QList<TranscriptFragment>> fragments;
    std::optional<qint64> schemaVersion;
    std::optional<QList<SessionAnswer>> answers; // absent only in the oldest records
    std::optional<QString> generatedTitle;
    std::optional<QString> namingState;

    SessionRecord() = default;
    SessionRecord(QUuid id, QDateTime startedAt, QDateTime endedAt, QList<SessionLine> lines);

    bool operator==(const SessionRecord&) const = default;

    // The generated or user-given title, else the preview.
    QString title() const;
    // One line of at most 72 characters: the first question, else the first spoken line,
    // else the start time.
    QString preview() const;
    double duration() const; // seconds, never negative
    QString durationLabel() const; // "59 sec", "1 min"; always English
    int lineCount() const { return int(lines.size()); }
    // Lines plus a question and a reply per answer.
    int messageCount() const;
    bool isLegacy() const { return !answers.has_value(); }

    // The history search: every whitespace-separated term occurs somewhere in the title,
    // transcript, questions, answers or cited passages, ignoring case and accents.
    bool matches(const QString& query) const;
    // The same in parts, for a list that keeps each record's text folded rather than the
    // record: a term is found when it is contained in searchForm(title()) or in searchBody(),
    // every term of the query in its searchTerms() form.
    static QString searchForm(QStringView text);
    static QStringList searchTerms(const QString& query);
    // Transcript, questions, answers and cited passages, folded.
    QString searchBody() const;
    // The same texts as they are written, one an item.
    QStringList searchParts() const;

    // The compact JSON digest that the title request sends; empty when there is nothing to
    // name.
    QString namingInput() const;

    // Lines and answer events in time order.
    QList<SessionEvent> timeline() const;
    // The whole session as text (Markdown or plain), with Chinese event labels.
    QString exportText(bool markdown) const;
    QString transcriptDocument() const { return exportText(false); }
    // The events alone, plain text.
    QString plainText() const;
    // "Cuewright-2026-01-05-093000.txt", local time.
    QString exportFilename() const;

    QJsonObject toJson() const;
    static std::optional<SessionRecord> fromJson(const QJsonObject& object);
};

} // namespace cw

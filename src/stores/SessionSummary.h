#pragma once

#include "stores/SessionRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace cw {

// What the session list needs of a stored session, without its lines: what a row and the
// detail header show, what the menu's choices depend on and what the search looks in. A
// record's lines are read from its file when the session is opened; a long history stays
// small in memory this way (a few kilobytes per session, most of it the words the search
// looks for).
//
// A plain value, made from a record on whichever thread read or wrote it.
struct SessionSummary {
    QUuid id;
    QDateTime startedAt;
    QDateTime endedAt;
    std::optional<QString> generatedTitle;
    std::optional<QString> namingState;
    // The record's preview when it comes from a question or a line; absent when the preview
    // is the start time, which is written in the locale of the moment it is shown.
    std::optional<QString> previewText;
    int lineCount = 0;
    std::optional<int> answerCount; // absent in the oldest records, which kept no answers
    bool hasNamingInput = false;
    // Tells two versions of a record apart by what its timeline shows (lines, answers, times),
    // whatever happens to its title.
    quint64 contentStamp = 0;
    // The record's searchForm(title()) as UTF-8, and the words of its searchBody(), each once,
    // one a line, compressed.
    QByteArray searchTitle;
    QByteArray searchBody;

    bool operator==(const SessionSummary&) const = default;

    static SessionSummary of(const SessionRecord& record);

    // Takes copies of its own of the texts it holds: a summary made on a reading thread is
    // kept in memory the calling thread allocates (the reading threads' memory, where the
    // records were parsed, can then be handed back whole).
    void detach();

    // The same values as the record's members of these names.
    QString title() const;
    QString preview() const;
    double duration() const;
    QString durationLabel() const;
    int messageCount() const { return lineCount + 2 * answerCount.value_or(0); }
    bool isLegacy() const { return !answerCount.has_value(); }

    // The query's terms as matches() takes them (SessionRecord::searchTerms in UTF-8).
    static QList<QByteArray> searchTerms(const QString& query);
    // SessionRecord::matches of the record this summarises; no term matches every session.
    bool matches(const QList<QByteArray>& terms) const;
};

} // namespace cw

// Nothing in a summary points into itself: a new session at the top of a long history moves
// the others along as memory rather than one by one.
Q_DECLARE_TYPEINFO(cw::SessionSummary, Q_RELOCATABLE_TYPE);

#pragma once

#include "core/Speaker.h"
#include "core/TranscriptFragment.h"
#include "stores/SessionLine.h"
#include "stores/TranscriptLine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace cw {

// The live transcript of the current conversation. Fragments of one speaker that follow
// each other closely are merged into one line; a revised fragment rewrites the line that
// holds it. `lines` shows the newest lines, the archive keeps every line since the last
// clear() for the session record, and each side has one partial text for words still
// being recognised (`you` in partialYou, `them` and `room` in partialThem).
//
// GUI thread only. Every lookup an ingest needs is indexed, so its cost does not grow
// with the length of the conversation.
class TranscriptStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<cw::TranscriptLine> lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(QString partialThem READ partialThem WRITE setPartialThem NOTIFY partialThemChanged)
    Q_PROPERTY(QString partialYou READ partialYou WRITE setPartialYou NOTIFY partialYouChanged)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY hasContentChanged)

public:
    // A fragment that starts this long or longer after the speaker's previous one ends
    // begins a new line, and so does one following a line of this many characters.
    static constexpr qint64 mergeGapMS = 1600;
    static constexpr int mergeLineLimit = 1800;

    explicit TranscriptStore(QObject* parent = nullptr);

    // The newest Config::transcriptLineLimit lines of the archive, oldest first.
    const QList<TranscriptLine>& lines() const { return m_lines; }
    // Every line since the last clear(), oldest first.
    const QList<TranscriptLine>& archivedLines() const { return m_archived; }
    // Every distinct revision of every fragment since the last clear(), in arrival order.
    const QList<TranscriptFragment>& fragmentRevisions() const { return m_revisions; }
    const QString& partialThem() const { return m_partialThem; }
    const QString& partialYou() const { return m_partialYou; }
    bool hasContent() const;

    void setPartialThem(const QString& text);
    void setPartialYou(const QString& text);

    // A new fragment, or a revision of one already taken (same id).
    void ingest(const TranscriptFragment& fragment);

    // Archived lines from `since` on, with the ids of the fragments in each.
    QList<SessionLine> archiveSnapshot(const QDateTime& since) const;
    // The visible lines of the last 90 s (else the last four) as "Speaker: text" lines.
    QString recentContext(const QDateTime& now) const;

    void clear();

    void setPartial(const QString& text, Speaker speaker);
    void clearPartial(Speaker speaker);
    void appendDelta(const QString& text, Speaker speaker);
    // Moves the speaker's partial text into the transcript as a line of its own.
    void commitPartial(Speaker speaker, const QDateTime& now);
    // Appends a line made of `text`, trimmed; nothing for a blank text.
    void commit(const QString& text, Speaker speaker, const QDateTime& now);

Q_SIGNALS:
    void linesChanged();
    void partialThemChanged();
    void partialYouChanged();
    void hasContentChanged();

private:
    // Whether a fragment of `speaker` starting at `startMS` continues the last line.
    bool mergesIntoLastLine(Speaker speaker, qint64 startMS) const;
    void appendLine(TranscriptLine line);
    void replaceLine(qsizetype index, TranscriptLine line);
    void publishLines();
    void refreshHasContent();
    QString& partialSlot(Speaker speaker);

    QList<TranscriptLine> m_archived;
    QList<TranscriptLine> m_lines;
    QList<TranscriptFragment> m_revisions;
    QString m_partialThem;
    QString m_partialYou;
    std::array<std::optional<qint64>, 3> m_lastFragmentEnd{};
    QHash<QUuid, QList<TranscriptFragment>> m_fragmentsByLine;
    QHash<QString, QUuid> m_fragmentLine;
    // Indexes that keep ingest independent of the archive's length.
    QHash<QUuid, qsizetype> m_lineIndex;          // line id -> position in m_archived
    QHash<QString, qsizetype> m_latestRevision;   // fragment id -> position in m_revisions
    bool m_hasContent = false;
};

} // namespace cw

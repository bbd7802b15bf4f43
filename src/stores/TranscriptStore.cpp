/*
 * Builds the live transcript from recognised fragments passed to ingest and from per-side partial
 * text that commitPartial or commit turns into lines. Every line goes into the archive and the
 * visible list together, and the visible list stays the archive's tail, which replaceLine relies
 * on. ingest keeps its hashes in step so a revised fragment finds and rebuilds its line without
 * scanning the archive. Each change ends by re-deriving hasContent.
 */
#include "stores/TranscriptStore.h"

#include "core/Config.h"
#include "support/TextUnits.h"

#include <QStringList>

namespace cw {

namespace {

std::size_t slot(Speaker speaker)
{
    return std::size_t(speaker);
}

} // namespace

TranscriptStore::TranscriptStore(QObject* parent) : QObject(parent) {}

bool TranscriptStore::hasContent() const
{
    return !m_lines.isEmpty() || !m_partialThem.isEmpty() || !m_partialYou.isEmpty();
}

void TranscriptStore::setPartialThem(const QString& text)
{
    if (m_partialThem == text)
        return;
    m_partialThem = text;
    Q_EMIT partialThemChanged();
    refreshHasContent();
}

void TranscriptStore::setPartialYou(const QString& text)
{
    if (m_partialYou == text)
        return;
    m_partialYou = text;
    Q_EMIT partialYouChanged();
    refreshHasContent();
}

QString& TranscriptStore::partialSlot(Speaker speaker)
{
    // Any speaker other than `you` shares the `them` slot.
    return speaker == Speaker::you ? m_partialYou : m_partialThem;
}

void TranscriptStore::setPartial(const QString& text, Speaker speaker)
{
    if (speaker == Speaker::you)
        setPartialYou(text);
    else
        setPartialThem(text);
}

void TranscriptStore::clearPartial(Speaker speaker)
{
    setPartial(QString(), speaker);
}

void TranscriptStore::appendDelta(const QString& text, Speaker speaker)
{
    setPartial(partialSlot(speaker) + text, speaker);
}

void TranscriptStore::commitPartial(Speaker speaker, const QDateTime& now)
{
    // Copied before clearing: a reference would see the emptied slot and commit nothing.
    const QString taken = partialSlot(speaker);
    clearPartial(speaker);
    commit(taken, speaker, now);
}

void TranscriptStore::commit(const QString& text, Speaker speaker, const QDateTime& now)
{
    const QString content = text::trimmed(text);
    if (content.isEmpty())
        return;
    appendLine(TranscriptLine{QUuid::createUuid(), speaker, now, content});
    publishLines();
}

bool TranscriptStore::mergesIntoLastLine(Speaker speaker, qint64 startMS) const
{
    // Only the newest archived line can be continued, and only by its own speaker.
    if (m_archived.isEmpty() || m_archived.constLast().speaker != speaker)
        return false;
    const std::optional<qint64>& end = m_lastFragmentEnd[slot(speaker)];
    // No earlier fragment end for this speaker, or an overlapping start, never merges; e.g.
    // previous end 10000 ms: start 11500 passes the gap test (gap 1500), start 11600 does not (gap
    // 1600).
    if (!end || startMS < *end)
        return false;
    // startMS >= end, so the unsigned difference is exact even across the whole range.
    if (quint64(startMS) - quint64(*end) >= quint64(mergeGapMS))
        return false;
    const QString& content = m_archived.constLast().content;
    // A line of fewer UTF-16 units than the limit cannot hold that many characters.
    return content.size() < mergeLineLimit || text::graphemeOffset(content, mergeLineLimit - 1) >= content.size();
}

void TranscriptStore::ingest(const TranscriptFragment& fragment)
{
    // Revision record: only distinct revisions are kept.
    const auto latest = m_latestRevision.constFind(fragment.id);
    // Recorded when the id is new or differs from its latest stored revision; an identical resend
    // is still processed below.
    if (latest == m_latestRevision.constEnd() || !(m_revisions.at(*latest) == fragment)) {
        m_latestRevision.insert(fragment.id, m_revisions.size());
        m_revisions.append(fragment);
    }

    // A known fragment rewrites its own line, wherever that line is now.
    const auto lineID = m_fragmentLine.constFind(fragment.id);
    // If a lookup misses, the fragment is handled as new.
    if (lineID != m_fragmentLine.constEnd()) {
        const auto position = m_lineIndex.constFind(*lineID);
        auto parts = m_fragmentsByLine.find(*lineID);
        if (position != m_lineIndex.constEnd() && parts != m_fragmentsByLine.end()) {
            QList<TranscriptFragment>& list = *parts;
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i].id != fragment.id)
                    continue;
                list[i] = fragment;
                // Rebuilt from all its fragments in joining order, so a revision keeps its place;
                // id and start time stay.
                TranscriptLine line = m_archived.at(*position);
                line.content.clear();
                for (const TranscriptFragment& part : list)
                    line.content += part.text;
                replaceLine(*position, std::move(line));
                publishLines();
                // Revisions leave m_lastFragmentEnd as it was.
                return;
            }
        }
    }

    if (mergesIntoLastLine(fragment.speaker, fragment.startMS)) {
        // Text is appended with no separator; id and start time stay.
        TranscriptLine line = m_archived.constLast();
        line.content += fragment.text;
        replaceLine(m_archived.size() - 1, std::move(line));
    } else {
        // A new line is timed by the fragment's arrival, not by startMS.
        appendLine(TranscriptLine{QUuid::createUuid(), fragment.speaker, fragment.receivedAt, fragment.text});
    }

    const QUuid& holder = m_archived.constLast().id;
    m_fragmentsByLine[holder].append(fragment);
    m_fragmentLine.insert(fragment.id, holder);
    // The speaker's next fragment measures its gap from this end.
    m_lastFragmentEnd[slot(fragment.speaker)] = fragment.endMS;
    publishLines();
}

void TranscriptStore::appendLine(TranscriptLine line)
{
    m_lineIndex.insert(line.id, m_archived.size());
    m_archived.append(line);
    m_lines.append(std::move(line));
    // E.g. with a limit of 3, a fourth append drops the oldest from m_lines only.
    if (m_lines.size() > Config::transcriptLineLimit)
        m_lines.removeFirst();
}

void TranscriptStore::replaceLine(qsizetype index, TranscriptLine line)
{
    // E.g. 10 archived and 3 visible give firstVisible 7: index 8 updates m_lines[1], index 5 only
    // the archive.
    const qsizetype firstVisible = m_archived.size() - m_lines.size();
    if (index >= firstVisible)
        m_lines[index - firstVisible] = line;
    m_archived[index] = std::move(line);
}

void TranscriptStore::publishLines()
{
    Q_EMIT linesChanged();
    refreshHasContent();
}

void TranscriptStore::refreshHasContent()
{
    const bool now = hasContent();
    // hasContentChanged fires only when the value flips.
    if (now == m_hasContent)
        return;
    m_hasContent = now;
    Q_EMIT hasContentChanged();
}

QList<SessionLine> TranscriptStore::archiveSnapshot(const QDateTime& since) const
{
    QList<SessionLine> out;
    for (const TranscriptLine& line : m_archived) {
        if (line.at < since)
            continue;
        QStringList ids;
        // Lines made by commit have no fragments and get an empty id list.
        const auto parts = m_fragmentsByLine.constFind(line.id);
        if (parts != m_fragmentsByLine.constEnd()) {
            ids.reserve(parts->size());
            for (const TranscriptFragment& fragment : *parts)
                ids.append(fragment.id);
        }
        out.append(SessionLine::from(line, ids));
    }
    return out;
}

QString TranscriptStore::recentContext(const QDateTime& now) const
{
    // E.g. now 100000 ms and a 90 s window give a cutoff of 10000.
    const qint64 cutoff = now.toMSecsSinceEpoch() - qint64(Config::suggestionContextWindow * 1000);
    QList<const TranscriptLine*> chosen;
    for (const TranscriptLine& line : m_lines)
        if (line.at.toMSecsSinceEpoch() >= cutoff)
            chosen.append(&line);
    // Nothing recent: the last four visible lines, e.g. indexes 6 to 9 of 10, or all of fewer.
    if (chosen.isEmpty())
        for (qsizetype i = std::max<qsizetype>(0, m_lines.size() - 4); i < m_lines.size(); ++i)
            chosen.append(&m_lines[i]);
    QString out;
    for (const TranscriptLine* line : chosen) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += rawValue(line->speaker) + QStringLiteral(": ") + line->content;
    }
    return out;
}

void TranscriptStore::clear()
{
    m_fragmentsByLine.clear();
    m_fragmentLine.clear();
    // The next fragment of any speaker then starts a new line.
    m_lastFragmentEnd = {};
    m_archived.clear();
    m_lines.clear();
    m_revisions.clear();
    m_lineIndex.clear();
    m_latestRevision.clear();
    // Published first; the partial setters emit only for sides that still held text.
    publishLines();
    setPartialThem(QString());
    setPartialYou(QString());
}

} // namespace cw

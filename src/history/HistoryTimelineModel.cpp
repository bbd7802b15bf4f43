/*
 * Exposes a session's timeline as list rows: an optional notice first, then one row per event,
 * with event() and id() shifting past the notice. rowOf() maps an id back to its row through a
 * hash built on first use, and data() gives each row its id and a spoken text made from role, time
 * and content.
 */
#include "history/HistoryTimelineModel.h"

#include "core/SuggestionParser.h"
#include "ui/MarkdownView.h"

#include <QTextDocumentFragment>

namespace cw {

namespace {

const QString noticeID = QStringLiteral("notice");

// An answer as it reads on screen: its sections' titles and texts without their marks.
QString shownText(const QString& answer)
{
    // Each section contributes its title, when it has one, and its content turned from Markdown
    // into HTML and then into plain text.
    QStringList parts;
    for (const SuggestionSection& section : SuggestionParser::sections(answer)) {
        if (!section.title.isEmpty())
            parts.append(section.title);
        parts.append(QTextDocumentFragment::fromHtml(MarkdownRender::toHtml(section.content)).toPlainText());
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace

HistoryTimelineModel::HistoryTimelineModel(const SessionRecord& session, HistoryTimelineRules rules, QObject* parent)
    : QAbstractListModel(parent)
    , m_rules(std::move(rules))
    , m_notice(m_rules.notice(session))
    , m_events(session.timeline())
{
}

int HistoryTimelineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The notice, when present, adds one row in front of the events.
    return int(m_events.size()) + (m_notice ? 1 : 0);
}

const SessionEvent* HistoryTimelineModel::event(int row) const
{
    const int at = row - (m_notice ? 1 : 0);
    // Rows past the end, and the notice row, give no event.
    if (at < 0 || at >= m_events.size())
        return nullptr;
    return &m_events.at(at);
}

QString HistoryTimelineModel::id(int row) const
{
    if (m_notice && row == 0)
        return noticeID;
    const SessionEvent* item = event(row);
    return item ? item->id : QString();
}

int HistoryTimelineModel::rowOf(const QString& id) const
{
    // Rows never change after construction, so the hash is built once and never refreshed; if two
    // rows share an id, the later row is the one kept.
    if (m_rows.isEmpty()) {
        m_rows.reserve(rowCount());
        for (int row = 0; row < rowCount(); ++row)
            m_rows.insert(this->id(row), row);
    }
    return m_rows.value(id, -1);
}

QVariant HistoryTimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SessionEvent* item = event(index.row());
    switch (role) {
    case IdRole:
        return id(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // After the range check, only the notice row has no event.
        if (!item)
            return *m_notice;
        // What a screen reader says of an item: who, when and what, as the row shows it (an
        // answer's text without its Markdown marks).
        return m_rules.role(*item) + QStringLiteral(", ") + m_rules.time(*item) + QStringLiteral(": ")
             + (item->kind == SessionEvent::Kind::answer ? shownText(item->content) : item->content);
    default:
        return {};
    }
}

} // namespace cw

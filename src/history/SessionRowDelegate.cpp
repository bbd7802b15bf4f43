#include "history/SessionRowDelegate.h"

#include "history/SessionListModel.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <optional>

namespace cw {

namespace {

constexpr int rowPadding = 9;
constexpr int rowSpacing = 5;
constexpr int rowGap = 4; // between two rows

QFont captionFont() { return Fonts::ui(11); }
QFont caption2Font() { return Fonts::ui(10); }
QFont titleFont() { return Fonts::ui(13, QFont::Medium); }

// Title text cut to two lines.
QString twoLines(const QString& title, const QFont& font, int width, int* height)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(title, font);
    layout.beginLayout();
    QString out;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
        if (lines == 2) {
            const QString rest = title.mid(line.textStart());
            out += metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        out += title.mid(line.textStart(), line.textLength());
        if (line.textStart() + line.textLength() < title.size())
            out += QChar(QChar::LineSeparator);
    }
    layout.endLayout();
    if (height)
        *height = qMax(1, lines) * metrics.lineSpacing();
    return out.trimmed();
}

} // namespace

namespace {

// What measuring rows needs of the fonts, worked out once per application font and shared by
// every list (the history window and the settings page show the same titles): the heights of
// the small lines, and per row width how many lines each title takes.
struct RowMetrics {
    QFont font; // the application's, when they were worked out
    bool valid = false;
    quint64 generation = 0;
    int caption = 0;
    int caption2 = 0;
    int titleLine = 0;
    std::optional<QFontMetrics> title;
    QHash<int, QHash<QString, int>> lines;
    QHash<char16_t, int> advances; // of single characters in the title's font

    // The title's width from its characters' widths, which a long history measures in a
    // fraction of the time shaping each title takes; nullopt for text whose characters are
    // drawn together (marks, surrogate pairs, joiners), which is shaped.
    std::optional<int> summedWidth(const QString& text)
    {
        int width = 0;
        for (const QChar c : text) {
            if (c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Format)
                return std::nullopt;
            auto found = advances.constFind(c.unicode());
            if (found == advances.cend())
                found = advances.insert(c.unicode(), title->horizontalAdvance(c));
            width += *found;
        }
        return width;
    }
};

RowMetrics& rowMetrics()
{
    static RowMetrics metrics;
    // The desktop's font changed: every title is measured again.
    if (!metrics.valid || QGuiApplication::font() != metrics.font) {
        metrics.valid = true;
        metrics.font = QGuiApplication::font();
        ++metrics.generation;
        metrics.caption = QFontMetrics(captionFont()).height();
        metrics.caption2 = QFontMetrics(caption2Font()).height();
        metrics.title.emplace(titleFont());
        metrics.titleLine = metrics.title->lineSpacing();
        metrics.lines.clear();
        metrics.advances.clear();
    }
    return metrics;
}

} // namespace

SessionRowDelegate::SessionRowDelegate(std::function<QString(const QModelIndex&)> time, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_time(std::move(time))
{
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = qMax(40, option.rect.width() > 0 ? option.rect.width() : defaultWidth);
    const Heights& heights = fontHeights();
    if (index.data(SessionListModel::kindRole).toInt() == SessionListModel::headingRow)
        return {width, 12 + heights.caption + 3};
    const int titleHeight = titleLines(index.data(Qt::DisplayRole).toString(), width - 2 * rowPadding) * heights.titleLine;
    const int height = rowPadding * 2 + heights.caption + rowSpacing + titleHeight + rowSpacing + heights.caption2;
    return {width, height + rowGap};
}

void SessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (index.data(SessionListModel::kindRole).toInt() == SessionListModel::headingRow) {
        painter->setFont(Fonts::ui(11, QFont::DemiBold));
        painter->setPen(Theme::textSecondary(false));
        painter->drawText(rect.adjusted(9, 12, -9, -3), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const QRect box = rect.adjusted(0, 0, 0, -rowGap);
    if (option.state & QStyle::State_Selected) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.12);
        QPainterPath path;
        path.addRoundedRect(QRectF(box), 8, 8);
        painter->fillPath(path, fill);
        // The list has the keyboard: the row the arrow keys move from is ringed. The stroke
        // lies inside the row: only the row is painted again when the keyboard leaves it, and
        // what fell outside would stay on the rows beside it.
        if (option.state & QStyle::State_HasFocus) {
            constexpr qreal stroke = 1.5;
            QColor ring = Theme::accent();
            ring.setAlphaF(0.6);
            QPainterPath inside;
            inside.addRoundedRect(QRectF(box).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 8 - stroke / 2,
                                  8 - stroke / 2);
            painter->setPen(QPen(ring, stroke));
            painter->drawPath(inside);
        }
    }
    const int inner = box.width() - 2 * rowPadding;
    int y = box.top() + rowPadding;
    painter->setFont(captionFont());
    painter->setPen(Theme::textSecondary(false));
    const int captionHeight = QFontMetrics(captionFont()).height();
    painter->drawText(QRect(box.left() + rowPadding, y, inner, captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      m_time(index));
    y += captionHeight + rowSpacing;
    const QString text = index.data(Qt::DisplayRole).toString();
    const int lines = titleLines(text, inner);
    // Drawn in the lines it was measured to take.
    const QString shownTitle = lines == 1 ? rowMetrics().title->elidedText(text, Qt::ElideRight, inner)
                                          : title(text, inner).first;
    const int titleHeight = lines * fontHeights().titleLine;
    painter->setFont(titleFont());
    painter->setPen(Theme::textPrimary(false));
    painter->drawText(QRect(box.left() + rowPadding, y, inner, titleHeight), Qt::AlignLeft | Qt::AlignTop, shownTitle);
    y += titleHeight + rowSpacing;
    painter->setFont(caption2Font());
    painter->setPen(Theme::textSecondary(false));
    painter->drawText(QRect(box.left() + rowPadding, y, inner, QFontMetrics(caption2Font()).height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(SessionListModel::detailsRole).toString());
    painter->restore();
}

const SessionRowDelegate::Heights& SessionRowDelegate::fontHeights() const
{
    const RowMetrics& metrics = rowMetrics();
    if (m_generation != metrics.generation) {
        m_generation = metrics.generation;
        m_heights = {metrics.caption, metrics.caption2, metrics.titleLine};
        m_titles.clear();
    }
    return m_heights;
}

int SessionRowDelegate::titleLines(const QString& text, int width) const
{
    // A long history's rows are measured while the list is idle, and laying out each title as
    // text would cost a frame every few hundred rows: a title wider than the row takes two
    // lines (it is cut there), which its width alone tells.
    RowMetrics& metrics = rowMetrics();
    auto widthLines = metrics.lines.find(width);
    if (widthLines == metrics.lines.end()) {
        if (metrics.lines.size() >= 4)
            metrics.lines.clear();
        widthLines = metrics.lines.insert(width, {});
    }
    auto found = widthLines->constFind(text);
    if (found == widthLines->cend()) {
        if (widthLines->size() > 50000)
            widthLines->clear();
        // Kerning moves a title by a pixel or two: only a close call is shaped.
        std::optional<int> textWidth = metrics.summedWidth(text);
        if (!textWidth || qAbs(*textWidth - width) <= 4)
            textWidth = metrics.title->horizontalAdvance(text);
        found = widthLines->insert(text, *textWidth <= width ? 1 : 2);
    }
    return *found;
}

const std::pair<QString, int>& SessionRowDelegate::title(const QString& text, int width) const
{
    // Kept per title and width: the list asks at one width while measuring and another while
    // painting, so one width at a time would lay out the whole history again on every change.
    auto widthTitles = m_titles.find(width);
    if (widthTitles == m_titles.end()) {
        if (m_titles.size() >= 4)
            m_titles.clear();
        widthTitles = m_titles.insert(width, {});
    }
    auto& titles = *widthTitles;
    auto found = titles.constFind(text);
    if (found == titles.cend()) {
        if (titles.size() > 20000)
            titles.clear();
        int height = 0;
        QString cut = twoLines(text, titleFont(), width, &height);
        found = titles.insert(text, {std::move(cut), height});
    }
    return *found;
}

} // namespace cw

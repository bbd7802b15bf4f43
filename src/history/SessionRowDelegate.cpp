#include "history/SessionRowDelegate.h"

#include "history/SessionListModel.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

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

SessionRowDelegate::SessionRowDelegate(std::function<std::optional<QUuid>()> selected,
                                       std::function<QString(const QModelIndex&)> time, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_selected(std::move(selected))
    , m_time(std::move(time))
{
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = qMax(40, option.rect.width() > 0 ? option.rect.width() : defaultWidth);
    const Heights& heights = fontHeights();
    if (index.data(SessionListModel::kindRole).toInt() == SessionListModel::headingRow)
        return {width, 12 + heights.caption + 3};
    const int titleHeight = title(index.data(Qt::DisplayRole).toString(), width - 2 * rowPadding).second;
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
    const auto selected = m_selected();
    if (selected && index.data(SessionListModel::idRole).toUuid() == *selected) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.12);
        QPainterPath path;
        path.addRoundedRect(QRectF(box), 8, 8);
        painter->fillPath(path, fill);
        // The list has the keyboard: the row the arrow keys move from is ringed.
        if (option.state & QStyle::State_HasFocus) {
            QColor ring = Theme::accent();
            ring.setAlphaF(0.6);
            painter->setPen(QPen(ring, 1.5));
            painter->drawPath(path);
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
    const auto& [shownTitle, titleHeight] = title(index.data(Qt::DisplayRole).toString(), inner);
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
    // Worked out once per application font rather than per row.
    const QFont font = QGuiApplication::font();
    if (!m_heightsFont || *m_heightsFont != font) {
        m_heightsFont = font;
        m_heights = {QFontMetrics(captionFont()).height(), QFontMetrics(caption2Font()).height()};
        m_titles.clear();
    }
    return m_heights;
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

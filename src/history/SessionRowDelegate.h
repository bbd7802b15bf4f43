#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

namespace cw {

// Paints the history list's rows (SessionListModel): day headings, and sessions as three
// lines (time, title cut to two lines, duration and messages) in a rounded box, filled for
// the selected session. Nothing is built per row, so a long history costs its visible rows.
// A row's height depends on its title's lines, which are laid out once per title and width,
// and on the application's font: a new one measures every title again.
class SessionRowDelegate : public QStyledItemDelegate {
public:
    // `time` writes a row's first line. `parent` is the view it paints.
    SessionRowDelegate(std::function<QString(const QModelIndex&)> time, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The width rows take when the view has not given one yet.
    static constexpr int defaultWidth = 158;

private:
    struct Heights {
        int caption = 0;
        int caption2 = 0;
        int titleLine = 0;
    };
    const Heights& fontHeights() const;
    // How many lines (one or two) a title takes at a width, and the title cut to them.
    int titleLines(const QString& text, int width) const;
    const std::pair<QString, int>& title(const QString& text, int width) const;

    std::function<QString(const QModelIndex&)> m_time;
    mutable QHash<int, QHash<QString, std::pair<QString, int>>> m_titles;
    mutable quint64 m_generation = 0;
    mutable Heights m_heights;
};

} // namespace cw

#pragma once

#include "core/AppLanguage.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QFont>
#include <QTextLayout>

#include <memory>
#include <optional>

namespace cw {

// How every row of the transcript pane looks: the text and speaker fonts, the width of the
// speaker column, the scheme and the interface language of the speaker names.
struct TranscriptRowLook {
    QFont text;
    QFont label;
    int speakerWidth = 35;
    bool dark = false;
    AppLanguage language = AppLanguage::english;
};

// Paints one row of the transcript pane (a TranscriptListModel row): the speaker's name in
// its column, the text beside it, and the translation under it on a row of its own; the
// partial text of a side in the quieter colour. A row is laid out for the width asked,
// measured and painted from the same layout; nothing is kept between calls.
class TranscriptRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT

public:
    // Between the speaker's column and the text, and between a line and its translation.
    static constexpr int textGap = 6;
    static constexpr int translationGap = 3;

    // One line of a row: the name in its column and the wrapped text beside it, with their
    // places relative to the row.
    struct Part {
        QString name;
        QColor nameColour;
        QRect nameRect;
        std::unique_ptr<QTextLayout> text;
        QColor textColour;
        QRect textRect;
        int height = 0;
    };
    struct Layout {
        Part line;
        std::optional<Part> translation;
        int height = 0;
        // The part (0 the line, 1 the translation) or nullptr.
        const Part* part(int which) const { return which == 0 ? &line : translation ? &*translation : nullptr; }
    };

    explicit TranscriptRowDelegate(QObject* parent = nullptr);

    void setLook(const TranscriptRowLook& look) { m_look = look; }
    const TranscriptRowLook& look() const { return m_look; }
    Layout layout(const QModelIndex& index, int width) const;
    // The text a part shows, as laid out (line breaks as line separators).
    static QString shown(const QString& text);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Part part(const QString& name, const QColor& nameColour, const QString& text, const QColor& textColour, int top,
              int width) const;

    TranscriptRowLook m_look;
};

} // namespace cw

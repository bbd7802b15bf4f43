/*
 * Lays out and paints one transcript row: the speaker name in a fixed column and word-wrapped text
 * beside it, plus an optional translation block below. layout() builds both parts from the model's
 * display, speaker, partial and translation roles. It uses the fonts, colours and language in the
 * look set by setLook. sizeHint and paint each call layout() afresh with the option's width. The
 * height a view reserves therefore matches what is drawn, as long as the look does not change
 * between the two calls.
 */
#include "overlay/TranscriptRowDelegate.h"

#include "core/L10n.h"
#include "core/Speaker.h"
#include "overlay/TranscriptListModel.h"
#include "overlay/TranscriptPaneRules.h"
#include "ui/RowInteraction.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextCharFormat>
#include <QtMath>

namespace cw {

TranscriptRowDelegate::TranscriptRowDelegate(QObject* parent) : QAbstractItemDelegate(parent) {}

QString TranscriptRowDelegate::shown(const QString& text)
{
    // A line break starts a new line of the same paragraph: no spacing is added, as between
    // the lines of a plain-text label.
    QString out = text;
    // CRLF is replaced first so that it becomes one separator. Replacing the bare characters first
    // would turn it into two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return out;
}

// Builds one part with rectangles relative to the row, whose top edge is `top`. Its height is the
// taller of the name and the wrapped text.
TranscriptRowDelegate::Part TranscriptRowDelegate::part(const QString& name, const QColor& nameColour,
                                                        const QString& text, const QColor& textColour, int top,
                                                        int width) const
{
    Part part;
    part.name = name;
    part.nameColour = nameColour;
    part.textColour = textColour;
    // The name is one line at the top of its column, as tall as its font's line.
    const int nameHeight =
        QFontMetrics(m_look.label).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, name).height();
    // The text wraps at word boundaries across the rest of the row, each line a whole number
    // of pixels (its leading included, even a negative one) below the one before, the last
    // one as tall as its font: the way a plain-text label lays out its text.
    const int textX = m_look.speakerWidth + textGap;
    // A row narrower than the speaker column plus the gap lays the text out at width 0 instead of
    // a negative width.
    const int textWidth = std::max(0, width - textX);
    part.text = std::make_unique<QTextLayout>(shown(text), m_look.text);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    part.text->setTextOption(option);
    qreal y = 0;
    qreal bottom = 0;
    part.text->beginLayout();
    // Each line is placed at whole-pixel offsets. For example, with lines measuring 15.4 the
    // second line starts at 16. If the last line is 15.4 tall, bottom is 31.4 and the text height
    // is 32.
    for (QTextLine line = part.text->createLine(); line.isValid(); line = part.text->createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        bottom = y + line.height();
        y += qCeil(line.ascent() + line.descent() + line.leading());
    }
    part.text->endLayout();
    const int textHeight = qCeil(bottom);
    // A one-line text in a font smaller than the label's still gets the full name height.
    part.height = std::max(nameHeight, textHeight);
    part.nameRect = QRect(0, top, m_look.speakerWidth, nameHeight);
    part.textRect = QRect(textX, top, textWidth, textHeight);
    return part;
}

TranscriptRowDelegate::Layout TranscriptRowDelegate::layout(const QModelIndex& index, int width) const
{
    // The speaker is stored in the model as an int and converted back to the enum.
    const auto speaker = Speaker(index.data(TranscriptListModel::SpeakerRole).toInt());
    const bool partial = index.data(TranscriptListModel::PartialRole).toBool();
    const QVariant translation = index.data(TranscriptListModel::TranslationRole);
    Layout layout;
    // Your own lines are named in the accent colour and every other speaker in the success colour.
    // A partial text is drawn in the secondary colour.
    layout.line = part(TranscriptPaneRules::speakerLabel(speaker, m_look.language),
                       speaker == Speaker::you ? Theme::accentText(m_look.dark) : Theme::successText(m_look.dark),
                       index.data().toString(),
                       partial ? Theme::textSecondary(m_look.dark) : Theme::textPrimary(m_look.dark), 0, width);
    layout.height = layout.line.height;
    // The translation starts translationGap below the line. For example, a 32-pixel line and a
    // 16-pixel translation give a translation top of 35 and a row height of 51.
    if (translation.isValid()) {
        layout.translation = part(L10n::text(QStringLiteral("Tr."), m_look.language), Theme::accentText(m_look.dark),
                                  translation.toString(), Theme::accentText(m_look.dark),
                                  layout.height + translationGap, width);
        layout.height += translationGap + layout.translation->height;
    }
    return layout;
}

QSize TranscriptRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row takes the view's full width and the height of a fresh layout at that width.
    return {option.rect.width(), layout(index, option.rect.width()).height};
}

void TranscriptRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout row = layout(index, option.rect.width());
    const RowInteraction::State state = RowInteraction::stateFor(option);
    // Highlight colours follow whether the view's window is active.
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    // The painter state is saved so that the clip, font and pen changes here do not leak to other
    // rows.
    painter->save();
    // Part 0 is the line and part 1 is the translation; a row without a translation skips part 1.
    for (int which = 0; which < 2; ++which) {
        const Part* part = row.part(which);
        if (!part)
            continue;
        const QRect name = part->nameRect.translated(option.rect.topLeft());
        // The name is clipped to its column so a long label cannot overlap the text. Clipping is
        // turned off again before the text is drawn.
        painter->setClipRect(name);
        painter->setFont(m_look.label);
        painter->setPen(part->nameColour);
        painter->drawText(name, Qt::AlignLeft | Qt::AlignTop, part->name);
        painter->setClipping(false);
        QList<QTextLayout::FormatRange> selections;
        // Only the part named by the interaction state gets a selection, and an empty selection is
        // ignored. The offsets index the shown text, after the line-break replacement.
        if (state.text == which && state.selectionStart != state.selectionEnd) {
            QTextLayout::FormatRange selected;
            selected.start = state.selectionStart;
            selected.length = state.selectionEnd - state.selectionStart;
            selected.format.setBackground(option.palette.brush(group, QPalette::Highlight));
            selected.format.setForeground(option.palette.brush(group, QPalette::HighlightedText));
            selections.append(selected);
        }
        // The text layout draws characters without their own foreground format in the painter's
        // pen, so this pen sets the text colour.
        painter->setPen(part->textColour);
        part->text->draw(painter, option.rect.topLeft() + part->textRect.topLeft(), selections);
    }
    painter->restore();
}

} // namespace cw

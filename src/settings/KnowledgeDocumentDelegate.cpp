/*
 * Paints each knowledge document as a row. The row shows the name, a status line, the chunk text,
 * an optional error and three action buttons: Re-index and Show local copy at the left, Delete at
 * the right. layout computes every rectangle from the font, the model index and the width, and
 * both sizeHint and paint call it, so a row's measured height and its drawing agree. The buttons
 * are hidden QPushButtons used only as stamps: their text, font, size hint and style are used to
 * measure and draw the buttons. An optional m_actionState callback supplies each button's state. A
 * ready status is drawn as rich text with a check symbol from one cached QTextDocument.
 */
#include "settings/KnowledgeDocumentDelegate.h"

#include "core/L10n.h"
#include "settings/KnowledgeDocumentModel.h"
#include "ui/AppStyle.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

namespace cw {

namespace {

// The name's font, from the list's font, as a headline; the rest are captions (captionFont).
QFont headlineFont(QFont font)
{
    // Only boldness is added; family and size stay those of the list's font.
    font.setBold(true);
    return font;
}

// A wrapped caption's height at `width`, as a plain-text label measures it.
int captionHeight(const QFont& font, const QString& text, int width)
{
    // Measures against a 2000-pixel-tall box so the wrapped height is not cut off; a negative
    // width is clamped to 0.
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 0), 2000), Qt::AlignLeft | Qt::TextWordWrap, text).height();
}

// A plain-text label's text: wrapped, from the left, centred in its height.
void drawCaption(QPainter* painter, const QFont& font, const QColor& colour, const QRect& rect, const QString& text,
                 int flags = Qt::TextWordWrap)
{
    painter->setFont(font);
    painter->setPen(colour);
    // Vertical centring is always applied; the name passes 0 for flags to turn wrapping off.
    painter->drawText(rect, int(Qt::AlignLeft | Qt::AlignVCenter) | flags, text);
}

} // namespace

KnowledgeDocumentDelegate::KnowledgeDocumentDelegate(QWidget* view) : QAbstractItemDelegate(view)
{
    for (int action = 0; action < actionCount; ++action) {
        // Each stamp is parented to the view but stays hidden. It exists only to be measured and
        // drawn from.
        auto* stamp = new QPushButton(view);
        stamp->hide();
        AppStyle::setLink(stamp, action == remove ? Theme::failureText(false) : Theme::accentText(false));
        // Polishing here lets the first size hint and font already reflect the application style.
        stamp->ensurePolished();
        m_stamps[size_t(action)] = stamp;
    }
    // The labels are English until a caller sets another language.
    setLanguage(AppLanguage::english);
}

KnowledgeDocumentDelegate::~KnowledgeDocumentDelegate() = default;

void KnowledgeDocumentDelegate::setLanguage(AppLanguage language)
{
    // The texts are listed in action order, Re-index, Show local copy, Delete, because each stamp
    // is indexed by its action.
    const QString texts[] = {L10n::text(QStringLiteral("Re-index"), language),
                             L10n::text(QStringLiteral("Show local copy"), language),
                             L10n::text(QStringLiteral("Delete"), language)};
    for (int action = 0; action < actionCount; ++action)
        m_stamps[size_t(action)]->setText(texts[action]);
}

QString KnowledgeDocumentDelegate::actionText(Action action) const { return m_stamps[size_t(action)]->text(); }

// Keeps one document, keyed by the symbol HTML and the font key joined by a separator character. A
// change to either rebuilds it, while a width change only resets its text width. The returned
// pointer stays owned by the delegate.
QTextDocument* KnowledgeDocumentDelegate::readyDocument(const QFont& font, const QString& text, int width) const
{
    const QString html = symbolText(QStringLiteral("checkmark.square.fill"), Theme::success(), text);
    const QString key = html + QLatin1Char('\x1f') + font.key();
    if (!m_ready || key != m_readyKey) {
        // Filled and set up as a label fills the document of its rich text.
        m_ready = std::make_unique<QTextDocument>();
        m_ready->setDefaultFont(font);
        m_ready->setHtml(html);
        QTextOption option = m_ready->defaultTextOption();
        option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::WordWrap);
        m_ready->setDefaultTextOption(option);
        QTextFrameFormat frame = m_ready->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_ready->rootFrame()->setFrameFormat(frame);
        m_readyKey = key;
    }
    // Sets the width only when it differs, avoiding a needless relayout when layout and paint ask
    // for the same width.
    if (m_ready->textWidth() != width)
        m_ready->setTextWidth(width);
    return m_ready.get();
}

// Stacks the sections downward from the top margin, adding each section's height and a gap. For
// example, a 16-pixel name puts the status row at margin + 16 + gap. The final y plus the bottom
// margin is the row height.
KnowledgeDocumentDelegate::Layout KnowledgeDocumentDelegate::layout(const QFont& font, const QModelIndex& index,
                                                                    int width) const
{
    const auto kind = KnowledgeDocumentModel::StatusKind(index.data(KnowledgeDocumentModel::StatusKindRole).toInt());
    const QFont caption = captionFont(font);
    Layout layout;
    int y = margin;
    // One line: the name does not wrap.
    const int nameHeight =
        QFontMetrics(headlineFont(font)).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, index.data().toString()).height();
    layout.name = QRect(0, y, width, nameHeight);
    y += nameHeight + gap;

    const bool building = kind == KnowledgeDocumentModel::StatusKind::building;
    // A building row reserves room at the left for the spinner and narrows the status text by the
    // same amount.
    const int statusX = building ? spinnerSize + spinnerGap : 0;
    const int statusWidth = std::max(0, width - statusX);
    const QString status = index.data(KnowledgeDocumentModel::StatusRole).toString();
    // A ready status is measured with the same rich-text document that paint draws, rounded up, so
    // the drawn text fits its row.
    const int statusHeight = kind == KnowledgeDocumentModel::StatusKind::ready
                                 ? qCeil(readyDocument(caption, status, statusWidth)->size().height())
                                 : captionHeight(caption, status, statusWidth);
    // The row is at least as tall as the spinner. The spinner is centred in it: with a 30-pixel
    // status row and a 20-pixel spinner it sits 5 pixels down.
    const int statusRow = std::max(statusHeight, building ? spinnerSize : 0);
    layout.status = QRect(statusX, y, statusWidth, statusRow);
    if (building)
        layout.spinner = QRect(0, y + (statusRow - spinnerSize) / 2, spinnerSize, spinnerSize);
    y += statusRow + gap;

    const int chunksHeight = captionHeight(caption, index.data(KnowledgeDocumentModel::ChunksRole).toString(), width);
    layout.chunks = QRect(0, y, width, chunksHeight);
    y += chunksHeight + gap;

    const QVariant error = index.data(KnowledgeDocumentModel::ErrorRole);
    // The error section exists only when ErrorRole returns a valid value; otherwise the rectangle
    // stays empty and paint skips it.
    if (error.isValid()) {
        const int errorHeight = captionHeight(caption, error.toString(), width);
        layout.error = QRect(0, y, width, errorHeight);
        y += errorHeight + gap;
    }

    // "Re-index" and "Show local copy" from the left, "Delete" at the right end.
    const QSize sizes[] = {m_stamps[reindex]->sizeHint(), m_stamps[reveal]->sizeHint(), m_stamps[remove]->sizeHint()};
    // All three buttons share the tallest stamp's height so they line up on one row.
    const int buttons = std::max({sizes[0].height(), sizes[1].height(), sizes[2].height()});
    layout.actions[reindex] = QRect(0, y, sizes[0].width(), buttons);
    layout.actions[reveal] = QRect(sizes[0].width() + gap, y, sizes[1].width(), buttons);
    layout.actions[remove] = QRect(width - sizes[2].width(), y, sizes[2].width(), buttons);
    y += buttons + margin;
    layout.height = y;
    return layout;
}

QSize KnowledgeDocumentDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The row's width is taken as given; only the height comes from the layout.
    return {option.rect.width(), layout(option.font, index, option.rect.width()).height};
}

void KnowledgeDocumentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Recomputed with the same font and width as sizeHint, so the rectangles match the height the
    // view reserved.
    const Layout row = layout(option.font, index, option.rect.width());
    const QPoint origin = option.rect.topLeft();
    const QFont caption = captionFont(option.font);
    // A disabled row uses the Disabled group; otherwise an active window uses Active and any other
    // window uses Inactive.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
    const QColor secondary = Theme::textSecondary(false);
    painter->save();

    painter->save();
    // The clip keeps a long, unwrapped name from painting past its rectangle.
    painter->setClipRect(row.name.translated(origin));
    drawCaption(painter, headlineFont(option.font), option.palette.color(group, QPalette::WindowText),
                row.name.translated(origin), index.data().toString(), 0);
    painter->restore();

    const QString status = index.data(KnowledgeDocumentModel::StatusRole).toString();
    const QRect statusRect = row.status.translated(origin);
    if (KnowledgeDocumentModel::StatusKind(index.data(KnowledgeDocumentModel::StatusKindRole).toInt())
        == KnowledgeDocumentModel::StatusKind::ready) {
        QTextDocument* document = readyDocument(caption, status, statusRect.width());
        const qreal used = document->documentLayout()->documentSize().height();
        // Centres the rich text vertically; for example, a 20-pixel row and a 14-pixel document
        // give a 3-pixel offset, and a taller document gives 0.
        const qreal offset = std::max((statusRect.height() - used) / 2, qreal(0));
        const QRect area =
            QRectF(statusRect.x(), statusRect.y() + offset, statusRect.width(), statusRect.height()).toAlignedRect();
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        context.palette.setColor(QPalette::Text, Theme::successText(false));
        painter->save();
        painter->translate(area.topLeft());
        // The clip is set after the translation, so it is given in the document's own coordinates
        // starting at 0,0.
        painter->setClipRect(QRect(QPoint(0, 0), area.size()));
        document->documentLayout()->draw(painter, context);
        painter->restore();
    } else {
        drawCaption(painter, caption, secondary, statusRect, status);
    }
    drawCaption(painter, caption, secondary, row.chunks.translated(origin),
                index.data(KnowledgeDocumentModel::ChunksRole).toString());
    if (!row.error.isEmpty())
        drawCaption(painter, caption, Theme::failureText(false), row.error.translated(origin),
                    index.data(KnowledgeDocumentModel::ErrorRole).toString());

    for (int action = 0; action < actionCount; ++action) {
        QPushButton* stamp = m_stamps[size_t(action)];
        QStyleOptionButton button;
        button.initFrom(stamp);
        button.features = QStyleOptionButton::Flat;
        button.text = stamp->text();
        button.rect = row.actions[size_t(action)].translated(origin);
        // The stamp's own enabled, focus, hover and pressed states are cleared. Only the row's
        // active state and whatever m_actionState returns are applied, so without a callback every
        // button is drawn disabled.
        button.state &= ~(QStyle::State_Enabled | QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Sunken);
        button.state |= option.state & QStyle::State_Active;
        if (m_actionState)
            button.state |= m_actionState(index, Action(action));
        // Switching the palette group makes a disabled button take the disabled colours instead of
        // the red or accent link colour.
        if (!(button.state & QStyle::State_Enabled))
            button.palette.setCurrentColorGroup(QPalette::Disabled);
        painter->setFont(stamp->font());
        // Drawn through the stamp's style with the stamp as the widget, so the painted button
        // looks like the link-styled stamp.
        stamp->style()->drawControl(QStyle::CE_PushButton, &button, painter, stamp);
    }
    painter->restore();
}

} // namespace cw

/*
 * Builds, lays out and paints one timeline entry (an event of a session, or a one-line notice) as
 * a list of positioned parts rather than child widgets. The constructor fills the parts in a fixed
 * order; for an event the dot, role, time and copy button always come first, and any other texts,
 * headings and disclosures follow. `layOut` must run for a width before `paint` or any hit test,
 * because every part's rectangle and the entry's height come from it. Buttons are measured and
 * drawn through the shared `HistoryMessageButtons`, with each part's state supplied by the caller.
 * `hit`, `positionIn` and `selectedText` turn points into clicks and selections within the
 * numbered texts.
 */
#include "history/HistoryMessage.h"

#include "core/SuggestionParser.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <map>

namespace cw {

namespace historymessage {

// Tints not listed here get the secondary text colour.
QColor tintColor(HistoryTimelineRules::Tint tint)
{
    switch (tint) {
    case HistoryTimelineRules::Tint::green: return Theme::successText(false);
    case HistoryTimelineRules::Tint::blue: return Theme::accentText(false);
    case HistoryTimelineRules::Tint::secondary: break;
    }
    return Theme::textSecondary(false);
}

// Drawn once per colour: every item of a long session has one.
const QPixmap& dot(const QColor& color)
{
    // The cache is keyed by the colour's RGBA value, so equal colours built separately share one
    // pixmap. It lives for the whole program and grows by one entry per distinct colour.
    static QHash<QRgb, QPixmap> dots;
    auto found = dots.find(color.rgba());
    if (found == dots.end()) {
        // The pixmap is 5 by 5 pixels at a device pixel ratio of 1. `paint` scales it when the
        // screen's ratio differs.
        QPixmap circle(5, 5);
        circle.fill(Qt::transparent);
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 5, 5));
        found = dots.insert(color.rgba(), circle);
    }
    return *found;
}

const QPixmap& noticeIcon()
{
    // Made on the first call and then kept, so later calls reuse the tint chosen at that first
    // call.
    static const QPixmap icon = Icons::tinted(QStringLiteral("info.circle"), 12, Theme::textSecondary(false), 2);
    return icon;
}

const QIcon& chevron(bool open)
{
    // Both icons are loaded once, on the first call.
    static const QIcon closed = Icons::icon(QStringLiteral("chevron.right"));
    static const QIcon opened = Icons::icon(QStringLiteral("chevron.down"));
    return open ? opened : closed;
}

// A label's text is laid out by its direction: right-to-left text sits at the right.
Qt::LayoutDirection directionOf(const QString& text) { return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight; }

// The alignment a plain label draws with, and measures with (without the centring).
int plainFlags(const QString& text, bool wrap)
{
    // visualAlignment turns AlignLeft into AlignRight for right-to-left text, so such a role or
    // heading is drawn against the right edge.
    int flags = int(QStyle::visualAlignment(directionOf(text), Qt::AlignLeft | Qt::AlignVCenter))
              | Qt::TextExpandTabs;
    if (wrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// A question's or an answer's rounded frame: a fill (and for an answer a line) along a
// rounded rectangle. The shape is drawn once, small, and laid out in nine pieces: its corners
// as drawn, its sides and middle stretched from one row or column, which is what a large one
// has there. Drawing the shape itself at full size costs a few milliseconds for a long answer.
constexpr int frameCorner = 10; // past the rounding and the line's half width

// The rectangle is inset by half a point so that the 1-point line falls on pixel centres. Any
// framed entry that is not a question gets the faint text-coloured fill and the border line.
void drawFrameShape(QPainter& painter, const QRectF& rect, bool question)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    QColor fill = question ? Theme::accent() : Theme::textPrimary(false);
    fill.setAlphaF(question ? 0.045 : 0.025);
    painter.fillPath(shape, fill);
    if (!question) {
        QColor border = Theme::textPrimary(false);
        border.setAlphaF(0.07);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);
    }
}

// Drawn at the screen's pixel density, once for each.
const QImage& frameImage(bool question, int density)
{
    // There is one image per pair of (question, density). At density 2 the image is 21 × 2 = 42
    // pixels square.
    static std::map<std::pair<bool, int>, QImage> images;
    QImage& image = images[{question, density}];
    if (image.isNull()) {
        // The 21 points are made of two 10-point corners plus one row and one column that get
        // stretched.
        const int size = 2 * frameCorner + 1;
        image = QImage(size * density, size * density, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(density);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawFrameShape(painter, QRectF(0, 0, size, size), question);
    }
    return image;
}

void paintFrame(QPainter& painter, const QRect& rect, bool question)
{
    const int c = frameCorner;
    // When there is no paint device, the code assumes a density of 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Pieces meet on whole pixels only at a whole density; elsewhere the shape is drawn as it is.
    if (rect.width() <= 2 * c || rect.height() <= 2 * c || ratio != std::floor(ratio)) {
        // Example: a frame 20 points wide has no middle to stretch, and a density of 1.5 would
        // split pixels between pieces. In both cases the whole shape is drawn directly.
        painter.save();
        drawFrameShape(painter, rect, question);
        painter.restore();
        return;
    }
    const int d = int(ratio); // the image's pixels per point
    const QImage& image = frameImage(question, d);
    const int w = rect.width() - 2 * c; // the stretched middle
    const int h = rect.height() - 2 * c;
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.right() - c + 1;
    const int b = rect.bottom() - c + 1;
    // Example with density 2 and a rect of (0, 0, 200, 100): w=180, h=80, r=190, b=90, m=20, e=22.
    // The near corners come from image pixels 0–19, the middle from pixel column or row 20 only,
    // and the far corners from pixels 22–41.
    const int m = c * d;       // where the middle row and column begin in the image
    const int e = (c + 1) * d; // where the far corners begin
    const struct {
        QRect target; // in points
        QRect source; // in the image's pixels
    } pieces[] = {
        {{l, t, c, c}, {0, 0, m, m}},     {{l + c, t, w, c}, {m, 0, 1, m}},     {{r, t, c, c}, {e, 0, m, m}},
        {{l, t + c, c, h}, {0, m, m, 1}}, {{l + c, t + c, w, h}, {m, m, 1, 1}}, {{r, t + c, c, h}, {e, m, m, 1}},
        {{l, b, c, c}, {0, e, m, m}},     {{l + c, b, w, c}, {m, e, 1, m}},     {{r, b, c, c}, {e, e, m, m}},
    };
    // drawImage scales each source piece to its target. The one-pixel middle strips are stretched
    // to the full side length, and the corners are copied one to one.
    for (const auto& piece : pieces)
        painter.drawImage(piece.target, image, piece.source);
}

} // namespace historymessage

using namespace historymessage;

// Lets the single shared button measure and draw each disclosure with its own title and chevron,
// without changing the button's own text or icon.
void HistoryMessageButton::initStyleOption(QStyleOptionToolButton* option, const QString& text, const QIcon& icon) const
{
    initStyleOption(option);
    option->text = text;
    option->icon = icon;
    // As the button sets them up from its own text: a text shows in the button's style.
    option->toolButtonStyle = text.isEmpty() && toolButtonStyle() != Qt::ToolButtonTextOnly ? Qt::ToolButtonIconOnly
                                                                                            : toolButtonStyle();
}

// Example for text beside an icon: with a 12×12 icon, text measuring 50×15 and a space 3 wide, the
// text becomes 56 wide. The width is then 12 + 4 + 56 = 72 and the height 15, before the style
// adds its margins.
QSize HistoryMessageButton::sizeHint(const QString& text, const QIcon& icon) const
{
    // What QToolButton::sizeHint measures, with this text.
    ensurePolished();
    QStyleOptionToolButton option;
    initStyleOption(&option, text, icon);
    const QFontMetrics metrics = fontMetrics();
    int width = 0;
    int height = 0;
    if (option.toolButtonStyle != Qt::ToolButtonTextOnly) {
        width = option.iconSize.width();
        height = option.iconSize.height();
    }
    if (option.toolButtonStyle != Qt::ToolButtonIconOnly) {
        // TextShowMnemonic measures a doubled "&&" as a single "&", matching how the button draws
        // it.
        QSize textSize = metrics.size(Qt::TextShowMnemonic, text);
        textSize.setWidth(textSize.width() + metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
        if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
            height += 4 + textSize.height();
            width = std::max(width, textSize.width());
        } else if (option.toolButtonStyle == Qt::ToolButtonTextBesideIcon) {
            width += 4 + textSize.width();
            height = std::max(height, textSize.height());
        } else {
            width = textSize.width();
            height = textSize.height();
        }
    }
    option.rect.setSize(QSize(width, height));
    // The menu indicator is added only after option.rect has been sized, as QToolButton does.
    if (popupMode() == QToolButton::MenuButtonPopup)
        width += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this);
    return style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(width, height), this);
}

// One piece of the entry. Its kind decides which fields are used; rect is relative to the entry's
// top-left corner.
struct HistoryMessage::Part {
    // pixmap covers the dot or notice icon, plain is a non-selectable label text, document is a
    // selectable text, copy is the copy button, and toggle is a disclosure button.
    enum class Kind { pixmap, plain, document, copy, toggle };
    Kind kind = Kind::plain;
    bool wrap = true;
    int spacing = 0; // above it in the stack
    QRect rect;
    QString text;
    QFont font;
    QColor color; // invalid: the palette's text colour
    QPixmap pixmap;
    std::unique_ptr<QTextDocument> document;
    int index = -1; // a disclosure's number, or a text's
    // Default-constructed, so it stays invalid until layOut first measures the text; after that it
    // is reused at every width.
    QSize natural; // of an unwrapped text, the same at every width
};

// `open` holds the numbers of the expanded disclosures. Content under a closed disclosure is not
// built at all, so these parts depend on `open` as it was when the entry was made.
HistoryMessage::HistoryMessage(const SessionEvent& event, const HistoryTimelineRules& rules, const QSet<int>& open)
    : m_framed(HistoryTimelineRules::framed(event.kind))
    , m_question(event.kind == SessionEvent::Kind::question)
    , m_open(open)
{
    const QColor color = tintColor(HistoryTimelineRules::tint(event.kind));
    auto dotPart = std::make_unique<Part>();
    dotPart->kind = Part::Kind::pixmap;
    dotPart->pixmap = dot(color);
    m_parts.push_back(std::move(dotPart));
    addPlain(rules.role(event), Fonts::ui(11, QFont::Medium), color, 0);
    addPlain(rules.time(event), Fonts::ui(11), Theme::textSecondary(false), 0);
    // Parts 1 and 2 are the role and the time, which share the single header row.
    m_parts[1]->wrap = false;
    m_parts[2]->wrap = false;
    auto copy = std::make_unique<Part>();
    copy->kind = Part::Kind::copy;
    m_parts.push_back(std::move(copy));

    // Any kind other than an answer becomes one plain-text document, 8 below the header. Questions
    // use medium weight.
    if (event.kind != SessionEvent::Kind::answer) {
        addDocument(event.content, false,
                    Fonts::ui(13, event.kind == SessionEvent::Kind::question ? QFont::Medium : QFont::Normal),
                    Theme::textPrimary(false), 8);
        return;
    }
    // An answer is split into sections. Evidence sections become a collapsed "Evidence & notes"
    // disclosure, and every other section becomes an optional heading plus its Markdown rendered
    // as HTML.
    for (const SuggestionSection& section : SuggestionParser::sections(event.content)) {
        if (SuggestionParser::isEvidence(section.title)) {
            // The count is read before addToggle increments it, so `number` equals the index that
            // this disclosure receives.
            const int number = m_toggles;
            addToggle(rules.rules().text(QStringLiteral("Evidence & notes")), 8);
            if (m_open.contains(number))
                addDocument(MarkdownRender::toHtml(section.content), true, Fonts::ui(13), {}, 6);
            continue;
        }
        if (!section.title.isEmpty())
            addPlain(section.title, Fonts::ui(12, QFont::DemiBold), Theme::textPrimary(false), 8);
        addDocument(MarkdownRender::toHtml(section.content), true, Fonts::ui(13), {}, 8);
    }
    // Without answer details, only the sections are shown.
    if (!event.answer)
        return;
    const SessionAnswer& answer = *event.answer;
    if (const auto status = rules.status(answer))
        addPlain(*status, Fonts::ui(11), Theme::textSecondary(false), 8);
    // Stored in English, as the overlay showed them: read in the interface language.
    if (answer.warning)
        addPlain(rules.rules().text(*answer.warning), Fonts::ui(11), Theme::warningText(false), 8);
    if (answer.error)
        addPlain(rules.rules().text(*answer.error), Fonts::ui(11), Theme::failureText(false), 8);
    // The sources disclosure is numbered after any evidence disclosures above it.
    if (!answer.sources.isEmpty()) {
        const int number = m_toggles;
        addToggle(rules.sourcesLabel(int(answer.sources.size())), 8);
        if (m_open.contains(number)) {
            // Below the button, after the list's own margin; the sources 10 apart.
            int spacing = 6 + 8;
            // Each source adds two documents, its label and its excerpt, so the text numbers
            // advance by two per source. The first source sits 14 below the button, and later ones
            // sit 10 apart.
            for (const SessionCitation& citation : answer.sources) {
                addDocument(citation.label(), false, Fonts::ui(11, QFont::DemiBold), Theme::textPrimary(false), spacing);
                addDocument(citation.excerpt, false, Fonts::ui(12), Theme::textSecondary(false), 10);
                spacing = 10;
            }
        }
    }
}

// A notice has only the icon and one unwrapped line, with no copy button. m_notice makes layOut
// place them on a single row.
HistoryMessage::HistoryMessage(const QString& notice)
    : m_notice(true)
{
    auto icon = std::make_unique<Part>();
    icon->kind = Part::Kind::pixmap;
    icon->pixmap = noticeIcon();
    m_parts.push_back(std::move(icon));
    addPlain(notice, Fonts::ui(11), Theme::textSecondary(false), 0);
    m_parts.back()->wrap = false;
}

HistoryMessage::~HistoryMessage() = default;

// Plain parts get no text number, so hit passes over them and they cannot be selected.
void HistoryMessage::addPlain(const QString& text, const QFont& font, const QColor& color, int spacing)
{
    auto part = std::make_unique<Part>();
    part->kind = Part::Kind::plain;
    part->text = text;
    part->font = font;
    part->color = color;
    part->spacing = spacing;
    m_parts.push_back(std::move(part));
}

// Each document gets the next text number in the order made. That number is what hit, selection,
// textRect and text use to find it.
void HistoryMessage::addDocument(const QString& text, bool rich, const QFont& font, const QColor& color, int spacing)
{
    auto part = std::make_unique<Part>();
    part->kind = Part::Kind::document;
    part->font = font;
    part->color = color;
    part->spacing = spacing;
    part->index = m_texts++;
    // Set up as a selectable label sets up its own: the text's alignment and wrapping, no margin.
    part->document = std::make_unique<QTextDocument>();
    QTextDocument& document = *part->document;
    // The document is never edited, so no undo history is kept.
    document.setUndoRedoEnabled(false);
    document.setDefaultFont(font);
    if (rich)
        document.setHtml(text);
    else
        document.setPlainText(text);
    QTextOption option = document.defaultTextOption();
    option.setAlignment(rich ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    document.setDefaultTextOption(option);
    // The root frame's margin is set to zero so that the laid-out height is the text alone, with
    // none of QTextDocument's default margin.
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(0);
    document.rootFrame()->setFrameFormat(frame);
    m_parts.push_back(std::move(part));
}

void HistoryMessage::addToggle(const QString& title, int spacing)
{
    auto part = std::make_unique<Part>();
    part->kind = Part::Kind::toggle;
    // A button's text marks its shortcut with "&": a literal one is doubled.
    part->text = QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
    part->spacing = spacing;
    // Disclosures are numbered separately from texts, in the order they are added.
    part->index = m_toggles++;
    m_parts.push_back(std::move(part));
}

// A call with an unchanged width returns at once; otherwise every rect and m_height are worked out
// again from the top.
void HistoryMessage::layOut(int width, const HistoryMessageButtons& buttons)
{
    if (width == m_width)
        return;
    m_width = width;
    const auto unwrapped = [](Part& part) {
        // Measured only once, because an unwrapped text's size does not depend on the width.
        // AlignVCenter is dropped so that the box is the text's own height.
        if (!part.natural.isValid())
            part.natural = QFontMetrics(part.font)
                               .boundingRect(QRect(0, 0, 2000, 2000), plainFlags(part.text, false) & ~Qt::AlignVCenter, part.text)
                               .size();
        return part.natural;
    };
    // The icon and the text share one row as tall as the taller of the two. The text starts 6 past
    // the icon and gets the remaining width, never less than zero.
    if (m_notice) {
        Part& icon = *m_parts[0];
        Part& text = *m_parts[1];
        const QSize iconSize = icon.pixmap.deviceIndependentSize().toSize();
        const QSize textSize = unwrapped(text);
        const int row = std::max(iconSize.height(), textSize.height());
        icon.rect = QRect(0, 0, iconSize.width(), row);
        text.rect = QRect(iconSize.width() + 6, 0, std::max(0, width - iconSize.width() - 6), row);
        m_height = row + 4; // the notice keeps a little room below it
        return;
    }

    // A framed entry keeps 12 on every side. For example, a width of 400 leaves content = 376.
    const int inset = m_framed ? 12 : 0;
    const int content = std::max(0, width - 2 * inset);
    // The header: dot, role and time from the left, 6 apart, their texts centred on the row's
    // height, and the copy button at its top right.
    Part& dotPart = *m_parts[0];
    Part& role = *m_parts[1];
    Part& time = *m_parts[2];
    Part& copy = *m_parts[3];
    const QSize roleSize = unwrapped(role);
    const QSize timeSize = unwrapped(time);
    const QSize copySize = buttons.copy->sizeHint();
    // The header is at least 5 high so the dot fits. With a role 14 high, a time 14 high and a
    // copy button 22 high, it is 22.
    const int header = std::max({5, roleSize.height(), timeSize.height(), copySize.height()});
    dotPart.rect = QRect(inset, inset, 5, header);
    // The role starts after the 5-wide dot plus a 6 gap. The time starts 6 past the role's right
    // edge, where right() + 1 is the role's end.
    role.rect = QRect(inset + 5 + 6, inset, roleSize.width(), header);
    time.rect = QRect(role.rect.right() + 1 + 6, inset, timeSize.width(), header);
    copy.rect = QRect(width - inset - copySize.width(), inset, copySize.width(), copySize.height());

    int y = inset + header;
    // From part 4 onward, parts are stacked downward, each after its own spacing. This relies on
    // the four header parts coming first.
    for (size_t i = 4; i < m_parts.size(); ++i) {
        Part& part = *m_parts[i];
        y += part.spacing;
        int height = 0;
        switch (part.kind) {
        case Part::Kind::plain:
            // Wrapped at the content width; only the height is measured, with the width taken as
            // the full content width.
            height = QFontMetrics(part.font)
                         .boundingRect(QRect(0, 0, content, 2000), plainFlags(part.text, true) & ~Qt::AlignVCenter, part.text)
                         .height();
            part.rect = QRect(inset, y, content, height);
            break;
        case Part::Kind::document: {
            // Setting the text width wraps the document. Its height is rounded up, so a layout of
            // 53.2 gives 54.
            part.document->setTextWidth(content);
            const qreal used = part.document->documentLayout()->documentSize().height();
            height = qCeil(used);
            // As tall as its text rounded up: a label centring its text there keeps it at the top.
            part.rect = QRect(inset, y, content, height);
            break;
        }
        case Part::Kind::toggle: {
            // The size is measured with the chevron that will be drawn, and the width is capped at
            // the content width.
            const QSize size = buttons.toggle->sizeHint(part.text, chevron(m_open.contains(part.index)));
            part.rect = QRect(inset, y, std::min(content, size.width()), size.height());
            height = size.height();
            break;
        }
        // The dot and copy parts were already placed in the header, so they add nothing here.
        case Part::Kind::pixmap:
        case Part::Kind::copy:
            break;
        }
        y += height;
    }
    // The bottom inset matches the top one.
    m_height = y + inset;
}

// Draws relative to `origin`; the painter's state is saved and restored so the caller gets it back
// unchanged. It uses the sizes from the last layOut.
void HistoryMessage::paint(QPainter& painter, const QPoint& origin, const QWidget& view,
                           const HistoryMessageButtons& buttons, const State& state) const
{
    painter.save();
    painter.translate(origin);
    if (m_framed)
        paintFrame(painter, QRect(0, 0, m_width, m_height), m_question);
    QStyle* style = view.style();
    const QPalette& palette = view.palette();
    for (const auto& owned : m_parts) {
        const Part& part = *owned;
        switch (part.kind) {
        case Part::Kind::pixmap: {
            // As a label shows a picture: at its own size, made for the screen's pixel density.
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            // A pixmap made for another density is scaled through QIcon to the screen's ratio at
            // the same logical size.
            const QPixmap shown = part.pixmap.devicePixelRatio() == ratio
                                    ? part.pixmap
                                    : QIcon(part.pixmap).pixmap(part.pixmap.deviceIndependentSize().toSize(), ratio);
            style->drawItemPixmap(&painter, part.rect, Qt::AlignLeft | Qt::AlignVCenter, shown);
            break;
        }
        case Part::Kind::plain: {
            // The part's own colour replaces WindowText in a copy of the view's palette.
            QPalette colours = palette;
            colours.setColor(QPalette::WindowText, part.color);
            painter.setFont(part.font);
            // The direction is forced from the text itself, so a right-to-left heading keeps its
            // order inside a left-to-right view and the reverse.
            const int flags = plainFlags(part.text, part.wrap)
                            | (directionOf(part.text) == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
            style->drawItemText(&painter, part.rect, flags, colours, true, part.text, QPalette::WindowText);
            break;
        }
        case Part::Kind::document: {
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = palette;
            // An invalid colour, as given to rendered Markdown, falls back to the view's
            // WindowText.
            context.palette.setColor(QPalette::Text, part.color.isValid() ? part.color : palette.color(QPalette::WindowText));
            // Only the text whose number matches gets a highlight, and only for a non-empty range.
            // Positions are clamped to 0..characterCount() − 1, because the count includes the
            // closing paragraph separator.
            if (state.selectedText == part.index && state.selectionAnchor != state.selectionPosition) {
                const int last = part.document->characterCount() - 1;
                QTextCursor cursor(part.document.get());
                cursor.setPosition(std::clamp(state.selectionAnchor, 0, last));
                cursor.setPosition(std::clamp(state.selectionPosition, 0, last), QTextCursor::KeepAnchor);
                // Inactive highlight colours are used while the view does not have focus.
                const QPalette::ColorGroup group = state.focused ? QPalette::Active : QPalette::Inactive;
                QAbstractTextDocumentLayout::Selection selection;
                selection.cursor = cursor;
                selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
                selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
                context.selections.append(selection);
            }
            painter.save();
            painter.translate(part.rect.topLeft());
            // The clip keeps the document's drawing inside its own rounded-up rect.
            painter.setClipRect(QRect(QPoint(0, 0), part.rect.size()), Qt::IntersectClip);
            part.document->documentLayout()->draw(&painter, context);
            painter.restore();
            break;
        }
        case Part::Kind::copy:
        case Part::Kind::toggle: {
            // The shared button's own hover, press and focus flags are cleared below and replaced
            // by this part's state from `state`, so each disclosure is drawn independently.
            HistoryMessageButton* button = part.kind == Part::Kind::copy ? buttons.copy : buttons.toggle;
            const bool open = part.kind == Part::Kind::toggle && m_open.contains(part.index);
            const bool hovered = part.kind == Part::Kind::copy ? state.copyHovered : state.toggleHovered == part.index;
            const bool pressed = part.kind == Part::Kind::copy ? state.copyPressed : state.togglePressed == part.index;
            const bool focused = part.kind == Part::Kind::copy ? state.copyFocused : state.toggleFocused == part.index;
            QStyleOptionToolButton option;
            if (part.kind == Part::Kind::toggle)
                button->initStyleOption(&option, part.text, chevron(open));
            else
                button->initStyleOption(&option);
            option.rect = part.rect;
            // As the button itself would be: raised under the pointer, sunk while pressed, on when open,
            // ringed when reached with the keyboard.
            option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On | QStyle::State_Raised
                              | QStyle::State_HasFocus);
            if (hovered)
                option.state |= QStyle::State_MouseOver;
            if (pressed) {
                option.state |= QStyle::State_Sunken;
                option.activeSubControls |= QStyle::SC_ToolButton;
            }
            if (open)
                option.state |= QStyle::State_On;
            if (!open && !pressed)
                option.state |= QStyle::State_Raised;
            if (focused)
                option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
            // The button is passed as the widget so the style uses that button's properties.
            style->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, button);
            break;
        }
        }
    }
    painter.restore();
}

// Linear search by text number; it returns null for an unknown number, and each caller then yields
// an empty result.
const HistoryMessage::Part* HistoryMessage::textPart(int text) const
{
    for (const auto& part : m_parts)
        if (part->kind == Part::Kind::document && part->index == text)
            return part.get();
    return nullptr;
}

// The first part containing the point wins. Points on the dot, role, time or a heading produce a
// default-constructed Hit.
HistoryMessage::Hit HistoryMessage::hit(const QPoint& point) const
{
    Hit out;
    for (const auto& owned : m_parts) {
        const Part& part = *owned;
        if (!part.rect.contains(point))
            continue;
        switch (part.kind) {
        case Part::Kind::copy:
            out.kind = Hit::Kind::copy;
            return out;
        case Part::Kind::toggle:
            out.kind = Hit::Kind::toggle;
            out.index = part.index;
            return out;
        case Part::Kind::document: {
            const QPointF inside = point - part.rect.topLeft();
            out.kind = Hit::Kind::text;
            out.index = part.index;
            // FuzzyHit gives the nearest character position even between lines, and anchorAt gives
            // the link under the point, if any.
            out.position = part.document->documentLayout()->hitTest(inside, Qt::FuzzyHit);
            out.link = part.document->documentLayout()->anchorAt(inside);
            return out;
        }
        case Part::Kind::pixmap:
        case Part::Kind::plain:
            break;
        }
    }
    return out;
}

// Used while dragging a selection: a point above the text maps to its start, a point below maps to
// its last position, and a point beside it is clamped into the rect, so it maps to that line's
// end.
int HistoryMessage::positionIn(int text, const QPoint& point) const
{
    const Part* part = textPart(text);
    if (!part)
        return 0;
    const QRect area = part->rect;
    const QPoint inside(std::clamp(point.x(), area.left(), area.right()), std::clamp(point.y(), area.top(), area.bottom()));
    if (point.y() < area.top())
        return 0;
    if (point.y() > area.bottom())
        return part->document->characterCount() - 1;
    // max guards against hitTest returning −1 when nothing is found.
    return std::max(0, part->document->documentLayout()->hitTest(inside - area.topLeft(), Qt::FuzzyHit));
}

// Clamps the same way as paint, so the copied text matches the highlighted range.
QString HistoryMessage::selectedText(int text, int anchor, int position) const
{
    const Part* part = textPart(text);
    if (!part)
        return {};
    const int last = part->document->characterCount() - 1;
    QTextCursor cursor(part->document.get());
    cursor.setPosition(std::clamp(anchor, 0, last));
    cursor.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
    return cursor.selection().toPlainText();
}

// A notice has no copy part, so it gets an empty rect.
QRect HistoryMessage::copyRect() const
{
    for (const auto& part : m_parts)
        if (part->kind == Part::Kind::copy)
            return part->rect;
    return {};
}

QRect HistoryMessage::toggleRect(int index) const
{
    for (const auto& part : m_parts)
        if (part->kind == Part::Kind::toggle && part->index == index)
            return part->rect;
    return {};
}

// Reverses the doubling from addToggle: "Evidence && notes" reads back as "Evidence & notes".
QString HistoryMessage::toggleTitle(int index) const
{
    for (const auto& part : m_parts)
        if (part->kind == Part::Kind::toggle && part->index == index)
            return QString(part->text).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return {};
}

QString HistoryMessage::text(int text) const
{
    const Part* part = textPart(text);
    return part ? part->document->toPlainText() : QString();
}

// Unlike text(), this keeps the document's own characters, such as paragraph separators and
// non-breaking spaces, without converting them.
QString HistoryMessage::characters(int text) const
{
    const Part* part = textPart(text);
    return part ? part->document->toRawText() : QString();
}

// The rect is relative to the entry's top-left corner; an unknown number gives an empty rect.
QRect HistoryMessage::textRect(int text) const
{
    const Part* part = textPart(text);
    return part ? part->rect : QRect();
}

} // namespace cw

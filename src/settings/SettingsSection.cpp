/*
 * Builds the titled card that settings pages group their controls in, plus the small label and
 * line helpers the pages share. The constructor stacks a heading row, with a fixed 16-pixel icon
 * and a bold title from headline, above a card whose inner vertical layout pages fill through
 * content(). setTitle only changes the heading's text. caption, asCaption and divider give their
 * widgets the shared look by copying the widget's palette, changing only the text colour and
 * setting it back, so every other palette role stays as it was.
 */
#include "settings/SettingsSection.h"

#include "ui/CardFrame.h"
#include "ui/ColumnSizeHint.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"
#include "ui/SymbolText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cw {

SettingsSection::SettingsSection(const QString& icon, int spacing, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(Icons::icon(icon).pixmap(16, 16));
    iconLabel->setFixedSize(16, 16); // every section's title starts at the same place
    m_title = settingsstyle::headline(this);
    heading->addWidget(iconLabel);
    heading->addWidget(m_title);
    heading->addStretch();
    layout->addLayout(heading);
    // The card's fill is the primary text colour at 3.5% opacity, a faint tint over the page
    // rather than a separate colour.
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.035);
    auto* card = new ColumnFilling<CardFrame>(fill, 10, this);
    card->setObjectName(QStringLiteral("settings-card"));
    // The content layout belongs to the card, so items that pages add get the 10-pixel inset and
    // the caller's spacing between them.
    m_content = new QVBoxLayout(card);
    m_content->setContentsMargins(10, 10, 10, 10);
    m_content->setSpacing(spacing);
    layout->addWidget(card);
}

QSize SettingsSection::sizeHint() const { return columnSizeHint(*this); }

void SettingsSection::setTitle(const QString& title) { m_title->setText(title); }

namespace settingsstyle {

// Wrapping is on by default; a caller that passes false, such as a single-line footer, gets a
// label that keeps its text on one line.
QLabel* caption(QWidget* parent, bool wrap)
{
    auto* label = new MeasuredLabel(parent);
    // Captions sit in the columns of cards and pages, whose width the window sets.
    label->setFillsColumn(true);
    return asCaption(label, wrap);
}

QLabel* asCaption(QLabel* label, bool wrap)
{
    label->setWordWrap(wrap);
    // The caption font is derived from the label's current font, so family and other attributes
    // carry over.
    label->setFont(captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    label->setPalette(palette);
    return label;
}

QLabel* headline(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Only the weight changes: the headline keeps the label's default family and size.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // A plain frame draws its line in the palette's WindowText colour, which is why the separator
    // colour is set on that role.
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Theme::separator(false));
    line->setPalette(palette);
    return line;
}

} // namespace settingsstyle

} // namespace cw

/*
 * Gives the diagnostics sheets one set of text styles and one frame. The fonts come from Fonts::ui
 * at fixed logical sizes: 22 bold, 13, 12 and 10, plus the system's fixed-width font at 10 pixels.
 * frame makes a QDialog a modal, fixed-size, light sheet and returns the inner column that content
 * goes into. label makes the wrapping, plain-text labels placed in that column.
 */
#include "settings/SheetText.h"

#include "ui/Fonts.h"
#include "ui/AppStyle.h"
#include "ui/ButtonKeys.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"
#include "ui/WindowBackgroundView.h"

#include <QDialog>
#include <QVBoxLayout>

#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QStyle>

namespace cw::sheet {

QFont titleFont()
{
    return Fonts::ui(22, QFont::Bold);
}

QFont bodyFont()
{
    return Fonts::ui(13);
}

QFont calloutFont()
{
    return Fonts::ui(12);
}

QFont captionFont()
{
    return Fonts::ui(10);
}

QFont monospacedCaptionFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel size replaces the system font's own size, so the monospaced caption matches the
    // 10-pixel caption whatever the desktop sets.
    font.setPixelSize(10);
    return font;
}

QPalette lightPalette(const QStyle* style)
{
    // The style is ignored: every sheet gets the same light palette on a white base.
    Q_UNUSED(style);
    return Theme::lightPalette(Qt::white);
}

QVBoxLayout* frame(QDialog* sheet, const QString& title, QSize size, int spacing)
{
    sheet->setWindowTitle(title);
    sheet->setFixedSize(size);
    sheet->setModal(true);
    // Return on the sheet's check boxes and other buttons presses them, not its default button.
    ButtonKeys::install(sheet);
    AppStyle::setFixedPalette(sheet, lightPalette(sheet->style()));
    // The outer layout has no margins, so the white background fills the whole dialog; the
    // 24-pixel inset goes on the inner column instead.
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new WindowBackgroundView(AppBackground::white, false, sheet);
    outer->addWidget(background);
    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(Theme::Spacing::wide, Theme::Spacing::wide, Theme::Spacing::wide, Theme::Spacing::wide);
    column->setSpacing(spacing);
    return column;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary)
{
    auto* label = new MeasuredLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text format shows diagnostic text literally, so characters such as < or & are never
    // read as rich-text markup.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary ? Theme::textSecondary(false) : Theme::textPrimary(false));
    label->setPalette(palette);
    return label;
}

} // namespace cw::sheet

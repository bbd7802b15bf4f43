#include "OnboardingAnswerText.h"

#include "core/L10n.h"
#include "core/SuggestionParser.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QTextBlock>
#include <QTextDocument>

namespace cw::OnboardingAnswerText {
namespace {

void append(Rendered& out, const QString& text, const QTextCharFormat& format, bool styled)
{
    if (text.isEmpty())
        return;
    if (styled)
        out.formats.append({int(out.text.size()), int(text.size()), format});
    out.text += text;
}

// The section's inline Markdown through the same rendering the answer cards use, read back
// as text and the styles the rich text gave each run.
void appendMarkdown(Rendered& out, const QString& markdown)
{
    QTextDocument document;
    document.setHtml(MarkdownRender::toHtml(markdown));
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out.text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text = fragment.text();
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            const QTextCharFormat rich = fragment.charFormat();
            QTextCharFormat format;
            bool styled = false;
            if (rich.fontWeight() > QFont::Normal) {
                format.setFontWeight(rich.fontWeight());
                styled = true;
            }
            if (rich.fontItalic() || rich.fontStrikeOut() || rich.fontUnderline()) {
                format.setFontItalic(rich.fontItalic());
                format.setFontStrikeOut(rich.fontStrikeOut());
                format.setFontUnderline(rich.fontUnderline());
                styled = true;
            }
            if (rich.fontFixedPitch() || rich.hasProperty(QTextFormat::FontFamilies)) {
                format.setFontFixedPitch(rich.fontFixedPitch());
                if (rich.hasProperty(QTextFormat::FontFamilies))
                    format.setProperty(QTextFormat::FontFamilies, rich.property(QTextFormat::FontFamilies));
                styled = true;
            }
            // Only addresses that may open are links at all (the rendering leaves others as
            // their label).
            if (rich.isAnchor() && !rich.anchorHref().isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(rich.anchorHref());
                format.setForeground(Theme::accentText(false));
                styled = true;
            }
            append(out, text, format, styled);
        }
    }
}

} // namespace

Rendered render(const QString& answer, AppLanguage language)
{
    Rendered out;
    QTextCharFormat label;
    label.setForeground(Theme::textSecondary(false));
    label.setFontWeight(QFont::DemiBold);
    label.setProperty(OnboardingTextPages::keepWithNextProperty, true);
    for (const SuggestionSection& section : SuggestionParser::sections(answer)) {
        // A blank line between sections, as the cards space them.
        if (!out.text.isEmpty())
            out.text += QStringLiteral("\n\n");
        // The page cannot fold a section away: the supporting ones come under the label the
        // card folds them under.
        if (SuggestionParser::isEvidence(section.title)) {
            append(out, L10n::text(QStringLiteral("Evidence & notes"), language), label, true);
            out.text += QLatin1Char('\n');
        }
        appendMarkdown(out, section.content);
    }
    return out;
}

QString linkAt(const OnboardingTextPages::Formats& formats, int position)
{
    if (position < 0)
        return {};
    for (const QTextLayout::FormatRange& range : formats)
        if (range.format.isAnchor() && position >= range.start && position < range.start + range.length)
            return range.format.anchorHref();
    return {};
}

} // namespace cw::OnboardingAnswerText

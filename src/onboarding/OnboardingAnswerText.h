#pragma once

#include "OnboardingTextPages.h"

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// The practice answer as the floating window shows an answer: its sections without their
// headings, supporting sections under "Evidence & notes", and the inline Markdown of each
// drawn as strong, emphasis, code or a link, never as the raw marks. The result is plain text
// with styled ranges, so the pager measures and draws exactly what is shown.
namespace OnboardingAnswerText {

struct Rendered {
    QString text;
    OnboardingTextPages::Formats formats;
};

Rendered render(const QString& answer, AppLanguage language);

// The web address of the link covering `position` of a rendered text; empty outside links.
QString linkAt(const OnboardingTextPages::Formats& formats, int position);

} // namespace OnboardingAnswerText

} // namespace cw

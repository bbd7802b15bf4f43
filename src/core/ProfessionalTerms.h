#pragma once

#include "core/ListeningService.h"

#include <QString>
#include <QStringList>

namespace cw::ProfessionalTerms {

// Product names, technical words and names of people the recognisers should favour.
QStringList examples();
inline constexpr int maximumActiveTerms = 100;

// The term list of what the user typed: one term per line, trimmed, composed (NFC), blank
// lines dropped, and a term repeated in another letter case dropped (the first spelling wins).
QStringList clean(const QString& text);

// The hint terms the hotword-capable local model can spell with its vocabulary
// (`tokensFile`, one entry per line, the token first): the first 100 cleaned terms,
// upper-cased, split at punctuation, symbols and white space, the pieces joined by single
// spaces; a term with a character that is not a one-character token is left out. An
// unreadable tokens file gives no hints.
QStringList recognitionTerms(const QStringList& terms, const QString& tokensFile);

// Only the Zipformer engine takes hotwords.
bool supportsNativeEnhancement(ListeningService service);

} // namespace cw::ProfessionalTerms

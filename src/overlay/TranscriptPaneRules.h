#pragma once

#include "core/AppLanguage.h"
#include "core/OperatingMode.h"
#include "core/Speaker.h"
#include "stores/TranscriptTranslationStore.h"

#include <QString>

namespace cw {

// The transcript pane's derived sizes, labels and titles, without widgets.
namespace TranscriptPaneRules {

// Sizes in logical pixels from the transcript font-size setting S.
qreal textSize(qreal setting);     // S clamped to 11...28; 12 when S is not finite
qreal labelSize(qreal setting);    // 11 below 11, 27 from 28 on, otherwise max(S - 1, 11)
qreal speakerWidth(qreal setting); // 35 below 11, 78.4 from 28 on, otherwise max(2.8 S, 35)
inline constexpr qreal expandedViewportHeight = 90;
inline constexpr int rowSpacing = 6; // between two rows of the pane
// Three rows of one line with the spacing between them while collapsed, so the newest three
// lines show whole; 90 while expanded. `lineHeight` is the height of one line of the text font.
qreal viewportHeight(bool collapsed, qreal lineHeight);

// Whether the pane keeps the newest text in view: always while collapsed, otherwise while
// the follow switch is on. Checked on first show, on either flag changing and on new text.
inline bool followsLatest(bool collapsed, bool follow) { return collapsed || follow; }

// The label of a row: Them, You or Room; a partial text of the other side is Room in person.
QString speakerLabel(Speaker speaker, AppLanguage language);
Speaker partialThemSpeaker(OperatingMode mode);

// The display names of the translation languages, the same in every interface language.
QString languageName(TranscriptTranslationStore::Language language);
// The translation button's title: the target (after "… " while busy) when on, else "Translate".
QString translationTitle(bool enabled, bool busy, TranscriptTranslationStore::Language target, AppLanguage language);
QString collapseTitle(bool collapsed, AppLanguage language);
QString collapseSymbol(bool collapsed);

} // namespace TranscriptPaneRules

} // namespace cw

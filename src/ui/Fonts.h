#pragma once

#include "core/AppLanguage.h"

#include <QFont>
#include <QStringList>

namespace cw {

// Fonts: the desktop's interface font everywhere (Chinese falls back to an installed CJK face
// through fontconfig), and the brand title's heavy italic.
namespace Fonts {

// The interface font at `pointSize` logical pixels and `weight`. Only the size and weight are
// its own: the faces stay the application's, so a widget given this font follows a change of
// the interface language's faces.
QFont ui(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The brand face: "Avenir Next" Heavy Italic where installed, otherwise the heaviest italic
// of the interface font family the system can give, the same in every interface language.
QFont brandTitle(qreal pixelSize);
// Figures of equal width for numbers that change in place.
QFont digits(qreal pixelSize, QFont::Weight weight = QFont::DemiBold);

// Orders the application font's faces for the interface language and sets it, so every
// window follows. Punctuation Chinese shares with Latin text (“ ” ‘ ’ … — ·) is drawn by the
// first face that has it: in Chinese that is the CJK face (Traditional's own in Traditional
// Chinese), as a Chinese desktop draws it; elsewhere the Latin face comes first.
void setInterfaceLanguage(AppLanguage language);
// The application font's faces in the order they have outside Chinese, for what must look the
// same in every interface language (the brand name, the dots of a hidden key): a CJK face put
// first draws Latin letters and symbols in its own shapes and at full width.
QStringList languageNeutralFamilies();
// `families` in the order for the interface: the first installed CJK face moved to the front
// for Chinese, unchanged otherwise.
QStringList familiesFor(const QStringList& families, bool chinese, bool traditional);

} // namespace Fonts

} // namespace cw

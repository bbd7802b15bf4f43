#pragma once

#include <QString>
#include <QStringList>

namespace cw {

// Some local streaming speech models write English in capitals only. This turns such text
// into sentence case and restores the usual spelling of technical terms and of "I".
class TranscriptCasing {
public:
    // Text with any lower-case letter (or without letters) comes back unchanged.
    static QString format(const QString& text, const QStringList& terms);

    static const QStringList& builtInTerms();
};

} // namespace cw

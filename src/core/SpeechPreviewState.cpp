/*
 * Implements the preview state. A result clears the volatile parts it overlaps or shares a start
 * with. A final result moves the committed point and may return one part. preview() renders what
 * is left.
 */
#include "core/SpeechPreviewState.h"

#include "support/TextUnits.h"

#include <QStringList>

#include <algorithm>

namespace cw {

std::optional<SpeechPreviewState::Part> SpeechPreviewState::accept(qint64 startMS, qint64 endMS, const QString& text,
                                                                    bool final)
{
    if (m_committedThrough >= endMS || endMS < startMS)
        return std::nullopt;

    // An overlap test alone misses zero-length parts: for a part at 100–100 and a result at
    // 100–100, 100 < 100 fails, so equal starts are matched explicitly.
    m_parts.removeIf([&](const Part& part) {
        return (part.startMS < endMS && startMS < part.endMS) || part.startMS == startMS;
    });
    // A new part never reaches back into time already committed.
    const qint64 start = std::max(startMS, m_committedThrough);

    if (final) {
        m_committedThrough = endMS;
        // Every part ending at or before the final's end goes, even one that did not overlap it;
        // parts ending later survive.
        m_parts.removeIf([&](const Part& part) { return part.endMS <= endMS; });
        if (text::isBlank(text))
            return std::nullopt;
        return Part{start, endMS, text};
    }
    // Empty volatile text still clears its stretch but adds nothing.
    if (!text.isEmpty())
        m_parts.append(Part{start, endMS, text});
    return std::nullopt;
}

QString SpeechPreviewState::preview() const
{
    // Sorts a copy so parts() keeps arrival order.
    QList<Part> ordered = m_parts;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Part& a, const Part& b) { return a.startMS < b.startMS; });
    QStringList texts;
    texts.reserve(ordered.size());
    for (const Part& part : ordered)
        texts.append(part.text);
    return texts.join(QLatin1Char(' '));
}

} // namespace cw

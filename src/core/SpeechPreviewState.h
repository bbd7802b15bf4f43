#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace cw {

// The on-device transcriber reports time-stamped results, first volatile (still changing)
// and later final. This keeps the volatile results of the utterance in progress, lets newer
// results replace older ones for the same stretch of time, turns each final result into one
// committed part exactly once, and renders the volatile parts as one preview line. Times are
// milliseconds on the transcriber's own time line.
class SpeechPreviewState {
public:
    struct Part {
        qint64 startMS = 0;
        qint64 endMS = 0;
        QString text;
        bool operator==(const Part&) const = default;
    };

    SpeechPreviewState() = default;
    explicit SpeechPreviewState(qint64 committedThrough) : m_committedThrough(committedThrough) {}

    // Takes one result and returns the part to commit, if any: a final result with text that
    // is not blank (its text as given, untrimmed). A result ending at or before the committed
    // point, or ending before it starts, changes nothing.
    std::optional<Part> accept(qint64 startMS, qint64 endMS, const QString& text, bool final);

    // The volatile parts in time order (equal starts in arrival order), joined by a space.
    QString preview() const;

    qint64 committedThrough() const { return m_committedThrough; }
    // The volatile parts in the order they were added.
    const QList<Part>& parts() const { return m_parts; }

private:
    qint64 m_committedThrough = -1;
    QList<Part> m_parts;
};

} // namespace cw

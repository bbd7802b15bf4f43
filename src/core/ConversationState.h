#pragma once

#include "core/QuestionPhase.h"
#include "core/Speaker.h"
#include "core/TranscriptFragment.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace cw {

// The rolling memory of the current conversation that question detection works on: the
// recent fragments of every speaker, the question phase shown to the user, and what is
// remembered of the questions already taken up. A plain value owned by the coordinator;
// copies are independent (callers probe a copy with a provisional fragment appended).
class ConversationState {
public:
    static constexpr int fragmentLimit = 2400;

    struct Handled {
        QString text;
        QDateTime at;
        bool operator==(const Handled&) const = default;
    };

    // What the question-detection model receives beside the text it scores.
    struct Turn {
        Speaker speaker = Speaker::them;
        QString text;
        bool handled = false;
        QJsonObject toJson() const;
    };
    struct Context {
        Speaker currentSpeaker = Speaker::them;
        QList<Turn> recentTurns;
        QJsonObject toJson() const;
    };

    ConversationState() = default;
    // The list is taken as given, without the fragment limit.
    ConversationState(QList<TranscriptFragment> fragments, QuestionPhase phase,
                      std::optional<QString> previousQuestion);

    const QList<TranscriptFragment>& fragments() const { return m_fragments; }
    QuestionPhase phase() const { return m_phase; }
    const std::optional<QString>& previousQuestion() const { return m_previousQuestion; }
    const QList<Handled>& handled() const { return m_handled; }
    const std::optional<QString>& lastQuestionFragmentID() const { return m_lastQuestionFragmentID; }
    const std::optional<QDateTime>& lastTriggerAt() const { return m_lastTriggerAt; }

    // Takes one final fragment; true when the state changed. Rejects inverted times and
    // revisions that change speaker or start, move the end backwards or add no text.
    bool append(const TranscriptFragment& fragment);
    // Records that a question is being taken up (speaker absent for a typed question).
    void begin(const QString& question, std::optional<Speaker> speaker, const QDateTime& now);
    // Records the end of an answer; a failed one may be asked again at once.
    void finish(bool success, const QString& question);
    void reset();
    std::optional<QString> latestFragmentID(std::optional<Speaker> speaker) const;

    // The question of `speaker` to answer now, or nothing; always moves the phase and
    // forgets handled questions older than the handled window.
    std::optional<QString> candidate(Speaker speaker, const QDateTime& now, double cooldown, bool force,
                                     bool semanticDetection);
    // The recent conversation as "Speaker: text" lines, cut to the last `limit` characters.
    QString context(int limit = 7000) const;
    // Compact JSON for the question-detection model, or an empty text when it cannot be
    // made small enough.
    QString ruviContext(Speaker speaker, const QDateTime& now, bool force) const;

    // A remembered question first, the candidate second.
    static bool similar(const QString& remembered, const QString& candidate);

    bool operator==(const ConversationState& other) const;

private:
    // Positions in m_fragments of the fragments that make up the speaker's candidate text.
    std::vector<qsizetype> candidateFragments(Speaker speaker, const QDateTime& now, bool force) const;
    // Positions that repeat removal keeps, restricted to `positions` (all of `speaker`).
    std::vector<qsizetype> keptAfterRepeatRemoval(Speaker speaker, const std::vector<qsizetype>& positions) const;
    bool isCandidatePosition(qsizetype position, const std::vector<qsizetype>& positions) const;

    QList<TranscriptFragment> m_fragments;
    QuestionPhase m_phase = QuestionPhase::listening;
    std::optional<QString> m_previousQuestion;
    QList<Handled> m_handled;
    std::optional<QString> m_lastQuestionFragmentID;
    std::optional<QDateTime> m_lastTriggerAt;
    // append never admits a second fragment with a known id; only a list handed to the
    // constructor can break that, and then the lookups fall back to full scans.
    bool m_uniqueIDs = true;
    // qHash of every fragment's id, position for position. Most appended fragments are new,
    // which takes a look at every stored one: comparing these small numbers stays in the
    // cache where reading each stored id would not.
    std::vector<size_t> m_idHashes;
};

} // namespace cw

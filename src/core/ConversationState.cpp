/*
 * Keeps a bounded list of transcript fragments together with the questions already taken up, and
 * derives from them the next question candidate and two context texts. append() stores or revises
 * fragments by id and keeps m_idHashes index-aligned with m_fragments. candidate() gathers the
 * speaker's latest utterance through candidateFragments and keptAfterRepeatRemoval, then filters
 * it by length, unfinished ending, similarity to handled questions and cooldown, setting m_phase
 * for each outcome. begin() and finish() bracket the handling of a question. m_uniqueIDs chooses
 * between newest-first scans and first-match scans for ids that repeat.
 */
#include "core/ConversationState.h"

#include "core/QuestionText.h"
#include "support/JsonText.h"
#include "support/TextUnits.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

namespace cw {

namespace {

constexpr qsizetype groupWindow = 12;
constexpr qint64 groupGapMS = 1601;
// Handled questions older than 180 s are pruned and no longer block duplicates.
constexpr qint64 handledWindowMS = 180 * 1000;
// The candidate text keeps only its last 2200 graphemes.
constexpr int candidateLength = 2200;
constexpr int minimumLength = 5;
// Repeats are dropped only when their comparison form is longer than 4 graphemes.
constexpr int repeatThreshold = 4;
constexpr int similarKeyLength = 21;
constexpr qsizetype similarMinimumWords = 4;
// Word-set overlap (shared / union) must exceed this for two texts to count as similar.
constexpr double similarOverlap = 0.88;
constexpr qsizetype contextFragments = 100;
constexpr qsizetype detectionFragments = 80;
// Byte limit for the JSON built by ruviContext.
constexpr qsizetype detectionBytes = 60000;

const std::array<QStringView, 11> unfinishedEndings{
    u" and", u" or", u" because", u" if", u" but", u" the", u" of", u" with", u"以及", u"因为", u"如果",
};

// A silence of this length or more between two fragments starts a new utterance. Times
// come from providers; a difference beyond 64 bits is still a gap in the right direction.
bool startsNewGroup(qint64 previousEnd, qint64 start)
{
    qint64 gap = 0;
    // Example: start = INT64_MAX and previousEnd = -1 overflow, and start > previousEnd still
    // reports a new group.
    if (__builtin_sub_overflow(start, previousEnd, &gap))
        return start > previousEnd;
    return gap >= groupGapMS;
}

// Identifier comparison for the scans over the whole list. A provider's identifiers
// usually share their length and prefix and differ at the end, so the last unit is
// compared before the rest.
bool sameID(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
    // Equal data pointers mean the two strings share storage, so there is nothing to compare.
    if (n == 0 || a.constData() == b.constData())
        return true;
    if (a.constData()[n - 1] != b.constData()[n - 1])
        return false;
    return std::memcmp(a.constData(), b.constData(), std::size_t(n) * sizeof(QChar)) == 0;
}

// A text prepared for the similarity test; the candidate is compared with every handled
// question, so its key and word set are made once. Word sets are sorted, distinct views
// into the lower-cased text.
struct Comparable {
    // The key and its length are made eagerly. The word set is made lazily because similarTexts
    // often returns before it needs words.
    explicit Comparable(const QString& text)
        : text(text), key(questionText::compactKey(text)), keyLength(text::graphemeCount(key))
    {
    }
    const std::vector<QStringView>& words() const
    {
        if (!wordsMade) {
            lowered = questionText::canonical(questionText::lowercased(text));
            const QList<QStringView> pieces = questionText::wordViews(lowered);
            wordSet.assign(pieces.begin(), pieces.end());
            std::sort(wordSet.begin(), wordSet.end());
            wordSet.erase(std::unique(wordSet.begin(), wordSet.end()), wordSet.end());
            wordsMade = true;
        }
        return wordSet;
    }
    // A reference: a Comparable must not outlive the string it was built from.
    const QString& text;
    QString key;
    int keyLength;
    mutable bool wordsMade = false;
    // Owns the lower-cased text that the views in wordSet point into.
    mutable QString lowered;
    mutable std::vector<QStringView> wordSet;
};

bool similarTexts(const Comparable& remembered, const Comparable& candidate)
{
    // Identical compact keys count as similar whatever their length.
    if (remembered.key == candidate.key)
        return true;
    // Short texts are never similar unless their keys match exactly.
    if (std::min(remembered.keyLength, candidate.keyLength) < similarKeyLength)
        return false;
    const auto& a = remembered.words();
    // The remembered text needs more than 4 distinct words, so a short question cannot absorb
    // candidates through a few shared words.
    if (qsizetype(a.size()) <= similarMinimumWords)
        return false;
    const auto& b = candidate.words();
    qsizetype shared = 0;
    // Merge walk over the two sorted sets counts the intersection in linear time.
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    const qsizetype united = qsizetype(a.size() + b.size()) - shared;
    // Example: 20 and 20 words with 19 shared gives 19 / 21 ≈ 0.905, which is similar; 18 shared
    // gives 18 / 22 ≈ 0.82, which is not.
    return double(shared) / double(std::max<qsizetype>(united, 1)) > similarOverlap;
}

// Writes one turn as compact JSON with keys in the order handled, speaker, text. ruviContext
// relies on each turn being a self-contained byte range.
void appendEncodedTurn(QByteArray& out, const ConversationState::Turn& turn)
{
    static const QByteArray them = json::quoted(rawValue(Speaker::them));
    static const QByteArray you = json::quoted(rawValue(Speaker::you));
    static const QByteArray room = json::quoted(rawValue(Speaker::room));
    out.append(turn.handled ? "{\"handled\":true,\"speaker\":" : "{\"handled\":false,\"speaker\":");
    switch (turn.speaker) {
    case Speaker::them: out.append(them); break;
    case Speaker::you: out.append(you); break;
    case Speaker::room: out.append(room); break;
    }
    out.append(",\"text\":");
    out.append(json::quoted(turn.text, true));
    out.append('}');
}

} // namespace

QJsonObject ConversationState::Turn::toJson() const
{
    return QJsonObject{
        {QStringLiteral("speaker"), rawValue(speaker)},
        {QStringLiteral("text"), text},
        {QStringLiteral("handled"), handled},
    };
}

QJsonObject ConversationState::Context::toJson() const
{
    QJsonArray turns;
    for (const Turn& turn : recentTurns)
        turns.append(turn.toJson());
    return QJsonObject{
        {QStringLiteral("currentSpeaker"), rawValue(currentSpeaker)},
        {QStringLiteral("recentTurns"), turns},
    };
}

// Builds the hashes parallel to m_fragments and clears m_uniqueIDs at the first id that repeats.
ConversationState::ConversationState(QList<TranscriptFragment> fragments, QuestionPhase phase,
                                     std::optional<QString> previousQuestion)
    : m_fragments(std::move(fragments)), m_phase(phase), m_previousQuestion(std::move(previousQuestion))
{
    QSet<QString> seen;
    seen.reserve(m_fragments.size());
    m_idHashes.reserve(std::size_t(m_fragments.size()));
    for (const TranscriptFragment& fragment : std::as_const(m_fragments)) {
        m_idHashes.push_back(qHash(fragment.id));
        if (m_uniqueIDs && seen.contains(fragment.id))
            m_uniqueIDs = false;
        seen.insert(fragment.id);
    }
}

// m_idHashes and m_uniqueIDs are left out because they are derived from the fragments.
bool ConversationState::operator==(const ConversationState& other) const
{
    return m_fragments == other.m_fragments && m_phase == other.m_phase
        && m_previousQuestion == other.m_previousQuestion && m_handled == other.m_handled
        && m_lastQuestionFragmentID == other.m_lastQuestionFragmentID && m_lastTriggerAt == other.m_lastTriggerAt;
}

bool ConversationState::append(const TranscriptFragment& fragment)
{
    // A fragment that ends before it starts is rejected and changes nothing.
    if (fragment.endMS < fragment.startMS)
        return false;

    // The first fragment with this id; with unique ids the newest-first scan finds the
    // same one sooner, since providers revise what they have just sent.
    const size_t idHash = qHash(fragment.id);
    const auto matches = [&](qsizetype i) {
        return m_idHashes[std::size_t(i)] == idHash && sameID(m_fragments[i].id, fragment.id);
    };
    qsizetype found = -1;
    if (m_uniqueIDs) {
        for (qsizetype i = m_fragments.size() - 1; i >= 0; --i)
            if (matches(i)) {
                found = i;
                break;
            }
    } else {
        for (qsizetype i = 0; i < m_fragments.size(); ++i)
            if (matches(i)) {
                found = i;
                break;
            }
    }

    // A revision is taken only with the same speaker and start, an end no earlier and changed
    // text. It replaces the fragment in place, so its hash and position stay.
    if (found >= 0) {
        const TranscriptFragment& stored = m_fragments[found];
        if (stored.speaker != fragment.speaker || stored.startMS != fragment.startMS
            || fragment.endMS < stored.endMS || stored.text == fragment.text)
            return false;
        m_fragments[found] = fragment;
        return true;
    }

    const qsizetype before = m_fragments.size();
    m_fragments.append(fragment);
    m_idHashes.push_back(idHash);
    // Both vectors lose the same oldest entries to keep index alignment. Example: with a full
    // list, excess is 1 and index 0 goes from each.
    if (before >= fragmentLimit) {
        const qsizetype excess = m_fragments.size() - fragmentLimit;
        m_fragments.remove(0, excess);
        m_idHashes.erase(m_idHashes.begin(), m_idHashes.begin() + excess);
    }
    // Only a new fragment from someone other than "you" moves the phase to forming; revisions
    // leave the phase alone.
    if (fragment.speaker != Speaker::you)
        m_phase = QuestionPhase::forming;
    return true;
}

void ConversationState::begin(const QString& question, std::optional<Speaker> speaker, const QDateTime& now)
{
    m_handled.append(Handled{question, now});
    m_previousQuestion = question;
    m_lastTriggerAt = now;
    if (speaker)
        m_lastQuestionFragmentID = latestFragmentID(speaker);
    m_phase = QuestionPhase::working;
}

void ConversationState::finish(bool success, const QString& question)
{
    if (!success) {
        // A failed question is forgotten (every entry with that text) and the cooldown cleared.
        // m_previousQuestion and the fragment marker stay.
        m_handled.removeIf([&](const Handled& entry) { return entry.text == question; });
        m_lastTriggerAt.reset();
    }
    m_phase = QuestionPhase::listening;
}

void ConversationState::reset() { *this = ConversationState(); }

std::optional<QString> ConversationState::latestFragmentID(std::optional<Speaker> speaker) const
{
    if (!speaker)
        return std::nullopt;
    for (qsizetype i = m_fragments.size() - 1; i >= 0; --i)
        if (m_fragments[i].speaker == *speaker)
            return m_fragments[i].id;
    return std::nullopt;
}

std::vector<qsizetype> ConversationState::candidateFragments(Speaker speaker, const QDateTime& now,
                                                             bool force) const
{
    // The speaker's fragments after the one the last question was taken from (unless that
    // is the newest). Only the last groupWindow + 1 of them can matter to the group below.
    std::vector<qsizetype> list;
    // Newest first over the speaker's fragments, stopping at the last question's fragment unless
    // it is the first one found, and at 13 entries; the list is then reversed to ascending order.
    if (m_uniqueIDs) {
        for (qsizetype i = m_fragments.size() - 1; i >= 0; --i) {
            const TranscriptFragment& fragment = m_fragments[i];
            if (fragment.speaker != speaker)
                continue;
            if (!list.empty() && m_lastQuestionFragmentID && sameID(fragment.id, *m_lastQuestionFragmentID))
                break;
            list.push_back(i);
            if (qsizetype(list.size()) > groupWindow)
                break;
        }
        std::reverse(list.begin(), list.end());
    } else {
        // With repeated ids, the cut is the first fragment carrying the marker. The list is
        // dropped up to and including it unless it is the newest.
        qsizetype cut = -1;
        for (qsizetype i = 0; i < m_fragments.size(); ++i) {
            const TranscriptFragment& fragment = m_fragments[i];
            if (fragment.speaker != speaker)
                continue;
            if (cut < 0 && m_lastQuestionFragmentID && sameID(fragment.id, *m_lastQuestionFragmentID))
                cut = qsizetype(list.size());
            list.push_back(i);
        }
        if (cut >= 0 && cut < qsizetype(list.size()) - 1)
            list.erase(list.begin(), list.begin() + cut + 1);
    }

    // The utterance group: back from the newest to the first long silence, at most
    // groupWindow fragments. Indices are signed: with fewer than two fragments the walk is empty.
    const qsizetype n = qsizetype(list.size());
    // Example: n = 20 gives a default start of 8. h runs from 19 down to 8, and a gap found at h =
    // 15 leaves a group of 5 fragments.
    qsizetype start = std::max<qsizetype>(0, n - groupWindow);
    for (qsizetype h = n - 1; h >= std::max<qsizetype>(1, n - groupWindow); --h) {
        if (startsNewGroup(m_fragments[list[h - 1]].endMS, m_fragments[list[h]].startMS)) {
            start = h;
            break;
        }
    }
    list.erase(list.begin(), list.begin() + start);

    // Unless forced, leading fragments matching a question handled in the last 180 s are skipped.
    // At least one fragment always remains.
    if (!force && list.size() >= 2) {
        // A group that opens with a question already taken up starts after it.
        QSet<QString> handledForms;
        for (const Handled& entry : m_handled)
            if (entry.at.msecsTo(now) <= handledWindowMS)
                handledForms.insert(questionText::comparisonForm(entry.text));
        if (!handledForms.isEmpty()) {
            qsizetype drop = 0;
            while (qsizetype(list.size()) - drop >= 2
                   && handledForms.contains(questionText::comparisonForm(m_fragments[list[drop]].text)))
                ++drop;
            list.erase(list.begin(), list.begin() + drop);
        }
    }
    return list;
}

// Both branches of candidateFragments produce ascending positions, which makes binary search
// valid. With repeated ids, any fragment sharing a candidate's id counts.
bool ConversationState::isCandidatePosition(qsizetype position, const std::vector<qsizetype>& positions) const
{
    if (m_uniqueIDs)
        return std::binary_search(positions.begin(), positions.end(), position);
    const QString& id = m_fragments[position].id;
    return std::any_of(positions.begin(), positions.end(),
                       [&](qsizetype p) { return sameID(m_fragments[p].id, id); });
}

std::vector<qsizetype> ConversationState::keptAfterRepeatRemoval(Speaker speaker,
                                                                 const std::vector<qsizetype>& positions) const
{
    // Repeat removal runs over the other speakers' fragments and the candidate fragments.
    // A fragment is only ever dropped after a kept one of its own speaker, so the last kept
    // fragment always has the speaker of the list element just before: the other speakers'
    // fragments are barriers and only runs of candidate fragments need comparing.
    std::vector<qsizetype> kept;
    if (positions.empty())
        return kept;
    qsizetype runLast = -1; // last kept candidate fragment of the current run
    QString runLastForm;
    bool runLastFormKnown = false;
    // Drops i when its form equals the run's last kept form and is long enough. The last kept form
    // is computed only when first needed and then cached.
    auto visit = [&](qsizetype i) {
        if (runLast >= 0) {
            const QString form = questionText::comparisonForm(m_fragments[i].text);
            if (!runLastFormKnown) {
                runLastForm = questionText::comparisonForm(m_fragments[runLast].text);
                runLastFormKnown = true;
            }
            if (form == runLastForm && text::graphemeCount(form) > repeatThreshold)
                return;
            runLastForm = form;
        } else {
            runLastFormKnown = false;
        }
        runLast = i;
        kept.push_back(i);
    };

    if (m_uniqueIDs) {
        // Candidate fragments are the speaker's newest ones, so only other speakers'
        // fragments lie between two of them.
        qsizetype previous = -2;
        // An index gap means another speaker's fragment lies between, which ends the run. Example:
        // 4, 5, 7 compares 5 with 4, and 7 starts afresh.
        for (qsizetype p : positions) {
            if (p != previous + 1)
                runLast = -1;
            visit(p);
            previous = p;
        }
        return kept;
    }
    // Other speakers' fragments end a run. The speaker's non-candidate fragments are skipped
    // without ending it.
    for (qsizetype i = 0; i < m_fragments.size(); ++i) {
        if (m_fragments[i].speaker != speaker) {
            runLast = -1;
            continue;
        }
        if (isCandidatePosition(i, positions))
            visit(i);
    }
    return kept;
}

std::optional<QString> ConversationState::candidate(Speaker speaker, const QDateTime& now, double cooldown,
                                                    bool force, bool semanticDetection)
{
    const TranscriptFragment* newest = nullptr;
    for (qsizetype i = m_fragments.size() - 1; i >= 0 && !newest; --i)
        if (m_fragments[i].speaker == speaker)
            newest = &m_fragments[i];
    // With no fragment from this speaker there is nothing to ask.
    if (!newest) {
        m_phase = QuestionPhase::waiting;
        return std::nullopt;
    }

    // Unless forced, a "them" question counts as answered when the newest "you" fragment arrived
    // after it. Only that newest "you" fragment is checked.
    if (speaker == Speaker::them && !force) {
        for (qsizetype i = m_fragments.size() - 1; i >= 0; --i) {
            if (m_fragments[i].speaker != Speaker::you)
                continue;
            if (m_fragments[i].receivedAt > newest->receivedAt) {
                m_phase = QuestionPhase::answered;
                return std::nullopt;
            }
            break;
        }
    }

    const std::vector<qsizetype> kept = keptAfterRepeatRemoval(speaker, candidateFragments(speaker, now, force));
    QString joined;
    for (qsizetype i : kept)
        joined.append(m_fragments[i].text);
    // Fragments are joined without separators, then cut to the last 2200 graphemes and trimmed.
    const QString text = text::trimmed(text::graphemeSuffix(joined, candidateLength));

    // Semantic detection needs only non-empty text; otherwise at least 5 graphemes are required.
    if (semanticDetection ? text.isEmpty() : text::graphemeCount(text) < minimumLength) {
        m_phase = QuestionPhase::waiting;
        return std::nullopt;
    }

    // Example: "what about this and?" lower-cased and stripped of punctuation ends in " and", so
    // it waits. The leading space keeps a word like "band" from matching.
    if (!semanticDetection && !force) {
        const QString bare = questionText::trimmingPunctuation(questionText::lowercased(text));
        for (QStringView ending : unfinishedEndings)
            if (bare.endsWith(ending)) {
                m_phase = QuestionPhase::waiting;
                return std::nullopt;
            }
    }

    // Pruning happens even when forced, before the duplicate test.
    m_handled.removeIf([&](const Handled& entry) { return entry.at.msecsTo(now) > handledWindowMS; });

    if (!force) {
        const Comparable comparable(text);
        for (const Handled& entry : std::as_const(m_handled))
            if (similarTexts(Comparable(entry.text), comparable)) {
                m_phase = QuestionPhase::duplicate;
                return std::nullopt;
            }
        // cooldown is in seconds. Example: cooldown 3 with the last trigger 2500 ms ago gives 3 >
        // 2.5, so it waits.
        if (m_lastTriggerAt && cooldown > double(m_lastTriggerAt->msecsTo(now)) / 1000.0) {
            m_phase = QuestionPhase::waiting;
            return std::nullopt;
        }
    }

    // The candidate is not recorded here; begin() records it once it is taken up.
    m_phase = m_previousQuestion ? QuestionPhase::followUp : QuestionPhase::complete;
    return text;
}

// Formats the last 100 fragments as "speaker: text" lines, dropping same-speaker repeats and
// joining consecutive fragments of one speaker without a separator. The result keeps only the last
// `limit` graphemes.
QString ConversationState::context(int limit) const
{
    struct Entry {
        Speaker speaker;
        QString text;
    };
    QList<Entry> entries;
    const qsizetype first = std::max<qsizetype>(0, m_fragments.size() - contextFragments);
    qsizetype lastKept = -1;
    QString lastKeptForm;
    bool lastKeptFormKnown = false;
    for (qsizetype i = first; i < m_fragments.size(); ++i) {
        const TranscriptFragment& fragment = m_fragments[i];
        // The last kept fragment has the speaker of the fragment just before (see
        // keptAfterRepeatRemoval), so only a same-speaker neighbour can make a repeat.
        if (i > first && m_fragments[i - 1].speaker == fragment.speaker) {
            const QString form = questionText::comparisonForm(fragment.text);
            if (!lastKeptFormKnown)
                lastKeptForm = questionText::comparisonForm(m_fragments[lastKept].text);
            if (form == lastKeptForm && text::graphemeCount(form) > repeatThreshold) {
                lastKeptFormKnown = true;
                continue;
            }
            lastKeptForm = form;
            lastKeptFormKnown = true;
        } else {
            lastKeptFormKnown = false;
        }
        lastKept = i;
        if (!entries.isEmpty() && entries.last().speaker == fragment.speaker)
            entries.last().text.append(fragment.text);
        else
            entries.append(Entry{fragment.speaker, fragment.text});
    }

    QString lines;
    for (const Entry& entry : std::as_const(entries)) {
        if (!lines.isEmpty())
            lines.append(QLatin1Char('\n'));
        lines.append(rawValue(entry.speaker));
        lines.append(QLatin1String(": "));
        lines.append(entry.text);
    }
    return text::graphemeSuffix(lines, limit);
}

// Returns JSON with currentSpeaker and recentTurns over the last 80 fragments that are not
// candidates. Turns at or before the last question's fragment are marked handled, and the oldest
// turns are dropped until the JSON fits detectionBytes.
QString ConversationState::ruviContext(Speaker speaker, const QDateTime& now, bool force) const
{
    const std::vector<qsizetype> positions = candidateFragments(speaker, now, force);

    // Takes the newest occurrence with unique ids (there is only one) and the first occurrence
    // otherwise, matching append's lookup.
    qsizetype handledUpTo = -1;
    if (m_lastQuestionFragmentID) {
        if (m_uniqueIDs) {
            for (qsizetype i = m_fragments.size() - 1; i >= 0; --i)
                if (sameID(m_fragments[i].id, *m_lastQuestionFragmentID)) {
                    handledUpTo = i;
                    break;
                }
        } else {
            for (qsizetype i = 0; i < m_fragments.size(); ++i)
                if (sameID(m_fragments[i].id, *m_lastQuestionFragmentID)) {
                    handledUpTo = i;
                    break;
                }
        }
    }

    // Compact JSON is the concatenation of its parts: the turns are encoded once, one after
    // the other, and the oldest are left out until the whole fits.
    QByteArray body;
    std::vector<qsizetype> starts;
    for (qsizetype i = std::max<qsizetype>(0, m_fragments.size() - detectionFragments); i < m_fragments.size(); ++i) {
        if (isCandidatePosition(i, positions))
            continue;
        const TranscriptFragment& fragment = m_fragments[i];
        if (!starts.empty())
            body.append(',');
        // Each offset points at the turn's '{', past the comma before it, so slicing from any
        // start yields valid turns without a leading comma.
        starts.push_back(body.size());
        appendEncodedTurn(body, Turn{fragment.speaker, fragment.text, handledUpTo >= 0 && i <= handledUpTo});
    }

    QByteArray head("{\"currentSpeaker\":");
    head.append(json::quoted(rawValue(speaker), true));
    head.append(",\"recentTurns\":[");
    const QByteArray tail("]}");

    std::size_t firstTurn = 0;
    auto sizeFrom = [&](std::size_t first) {
        // Example: head 40, tail 2, body 100 bytes and starts {0, 30, 61}: sizeFrom(1) = 42 + 70 =
        // 112.
        return head.size() + tail.size() + (first < starts.size() ? body.size() - starts[first] : 0);
    };
    while (sizeFrom(firstTurn) > detectionBytes && firstTurn < starts.size())
        ++firstTurn;
    // Reached only when head and tail alone exceed the limit, which yields an empty string.
    if (sizeFrom(firstTurn) > detectionBytes)
        return {};

    QByteArray out;
    out.reserve(sizeFrom(firstTurn));
    out.append(head);
    if (firstTurn < starts.size())
        out.append(body.constData() + starts[firstTurn], body.size() - starts[firstTurn]);
    out.append(tail);
    return QString::fromUtf8(out);
}

// The same test candidate() applies against handled questions.
bool ConversationState::similar(const QString& remembered, const QString& candidate)
{
    return similarTexts(Comparable(remembered), Comparable(candidate));
}

} // namespace cw

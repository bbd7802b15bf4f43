/*
 * Checks how a ConversationState picks the question to ask from a transcript: text normalisation
 * (comparisonForm, compactKey, words), candidate selection with the phase it leaves behind, the
 * similarity test, the plain-text context and the JSON context with its byte limit. Fixtures are
 * TranscriptFragment lists whose receive times are offsets from one fixed instant. A step-by-step
 * reference in the anonymous namespace is run side by side with the real state on seeded random
 * conversations. candidate() changes the state's phase and handled list, so those are compared
 * too. begin and finish are called between readings the way the application does, to move the
 * state on.
 */
#include "core/ConversationState.h"
#include "core/QuestionText.h"
#include "support/JsonText.h"
#include "support/TextUnits.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <limits>

using namespace cw;

namespace {

// Fixed base instant. Every receivedAt and every "now" is an offset from it, so no result depends
// on the wall clock.
const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

// startMS and endMS are the provider's own times and only feed the gap rule. receivedOffsetMS only
// sets receivedAt, which is what the "answered" check compares.
TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 start, qint64 end,
                            qint64 receivedOffsetMS = 0)
{
    // Aggregate order: id, speaker, text, start, end, receivedAt.
    return TranscriptFragment{id, speaker, text, start, end, t0.addMSecs(receivedOffsetMS)};
}

// Fragments of one speaker, back to back, 100 ms apart, received in order.
ConversationState stateOf(const QList<TranscriptFragment>& fragments)
{
    // Each fragment goes through append in list order. A refused one stops the run with qFatal, so
    // a fixture can never quietly lose a fragment and still pass.
    ConversationState state;
    for (const auto& f : fragments)
        if (!state.append(f))
            qFatal("fixture fragment rejected");
    return state;
}

// The question pipeline's read side written out step by step, without the shortcuts the
// real one takes to stay fast at the fragment limit. Random conversations are checked
// against it.
namespace reference {

using questionText::comparisonForm;

// Drops a fragment when its comparison form matches the last kept fragment's form, both have the
// same speaker, and the form has more than four graphemes. The match is against the last kept
// entry, so a run of three equal long fragments becomes one. A fragment of another speaker in
// between breaks the run. "Yes." has the three-grapheme form "yes", so its repeats stay.
QList<TranscriptFragment> withoutAdjacentRepeats(const QList<TranscriptFragment>& list)
{
    QList<TranscriptFragment> result;
    for (const auto& f : list) {
        const QString form = comparisonForm(f.text);
        if (text::graphemeCount(form) > 4 && !result.isEmpty() && result.last().speaker == f.speaker
            && comparisonForm(result.last().text) == form)
            continue;
        result.append(f);
    }
    return result;
}

// Candidate window for one speaker. Only that speaker's fragments count. If the remembered
// question fragment is among them and is not the newest, only later ones are kept. If it is the
// newest or missing, the whole list stays. Next, at most the last twelve are kept, starting after
// the newest long gap among them. Unless forced, leading fragments equal to a handled text from
// the last 180 seconds are then removed.
QList<TranscriptFragment> candidateFragments(const ConversationState& state, Speaker speaker, const QDateTime& now,
                                             bool force)
{
    QList<TranscriptFragment> list;
    for (const auto& f : state.fragments())
        if (f.speaker == speaker)
            list.append(f);
    // When the remembered fragment is the speaker's newest, nothing follows it, so the same text
    // is read again. That is how a question just handled can come back as a duplicate.
    if (state.lastQuestionFragmentID()) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == *state.lastQuestionFragmentID()) {
                index = i;
                break;
            }
        if (index >= 0 && index != list.size() - 1)
            list = list.mid(index + 1);
    }
    const qsizetype n = list.size();
    // Default start keeps the last twelve. Example: with thirteen fragments and no long gap, n is
    // 13, start is 1, and the oldest is dropped.
    qsizetype start = std::max<qsizetype>(0, n - 12);
    for (qsizetype h = n - 1; h >= std::max<qsizetype>(1, n - 12); --h)
        if (list[h].startMS - list[h - 1].endMS >= 1601) {
            start = h;
            break;
        }
    list = list.mid(start);
    if (!force) {
        // A handled text counts while it is at most 180000 ms old; the boundary is inclusive.
        QSet<QString> forms;
        for (const auto& h : state.handled())
            if (h.at.msecsTo(now) <= 180000)
                forms.insert(comparisonForm(h.text));
        // The size check keeps at least one fragment, so the newest is never removed this way even
        // if it was handled.
        while (list.size() >= 2 && forms.contains(comparisonForm(list.first().text)))
            list.removeFirst();
    }
    return list;
}

// What the real call must reproduce: its return value, the phase it leaves, and the handled list
// after it.
struct Outcome {
    std::optional<QString> text;
    QuestionPhase phase;
    QList<ConversationState::Handled> handled;
};

// The checks run in a fixed order: no speech, answered, text assembly, length, unfinished ending,
// pruning of old handled entries, duplicate, cooldown. The order matters because the early returns
// leave the handled list unpruned, while later ones return it pruned.
Outcome candidate(const ConversationState& state, Speaker speaker, const QDateTime& now, double cooldown, bool force,
                  bool semantic)
{
    // Working copy of the handled list. It is pruned only once the text has passed the length and
    // ending checks.
    QList<ConversationState::Handled> handled = state.handled();
    const auto& all = state.fragments();
    std::optional<TranscriptFragment> newest;
    std::optional<TranscriptFragment> newestYou;
    // "Newest" means last in list order, not latest by receivedAt. Both the speaker's newest
    // fragment and the user's newest are taken in one pass.
    for (const auto& f : all) {
        if (f.speaker == speaker)
            newest = f;
        if (f.speaker == Speaker::you)
            newestYou = f;
    }
    if (!newest)
        return {std::nullopt, QuestionPhase::waiting, handled};
    // Counts as answered only for Speaker::them and only without force, when the user's newest
    // fragment arrived strictly later. Example: receivedAt offsets 0 and 1000 give answered; equal
    // offsets of 0 do not.
    if (speaker == Speaker::them && !force && newestYou && newestYou->receivedAt > newest->receivedAt)
        return {std::nullopt, QuestionPhase::answered, handled};

    // Selection goes by id, so with repeated ids every fragment carrying a candidate id joins the
    // text. Other speakers' fragments are kept here so they can break repeat runs, then left out
    // when joining.
    QSet<QString> ids;
    for (const auto& f : candidateFragments(state, speaker, now, force))
        ids.insert(f.id);
    QList<TranscriptFragment> list;
    for (const auto& f : all)
        if (f.speaker != speaker || ids.contains(f.id))
            list.append(f);
    // Texts are joined with nothing in between, so spacing comes from the fragments themselves.
    // Two separated repeats give "What is your name?What is your name?".
    QString joined;
    for (const auto& f : withoutAdjacentRepeats(list))
        if (f.speaker == speaker)
            joined += f.text;
    // Keeps the last 2200 graphemes of the joined text, then trims white space at both ends.
    const QString text = text::trimmed(text::graphemeSuffix(joined, 2200));
    if (semantic ? text.isEmpty() : text::graphemeCount(text) < 5)
        return {std::nullopt, QuestionPhase::waiting, handled};
    if (!semantic && !force) {
        // The ending is tested after lowercasing and trimming end punctuation, so "What is the
        // capital of?" ends in " of". The leading space means "band" does not match " and".
        const QString bare = questionText::trimmingPunctuation(text.toLower());
        for (const char* ending : {" and", " or", " because", " if", " but", " the", " of", " with"})
            if (bare.endsWith(QLatin1String(ending)))
                return {std::nullopt, QuestionPhase::waiting, handled};
        for (const char16_t* ending : {u"以及", u"因为", u"如果"})
            if (bare.endsWith(QStringView(ending)))
                return {std::nullopt, QuestionPhase::waiting, handled};
    }
    // Entries older than 180000 ms are dropped. An entry exactly 180 seconds old stays.
    handled.removeIf([&](const auto& h) { return h.at.msecsTo(now) > 180000; });
    if (!force) {
        // Force skips both the duplicate and the cooldown checks. The cooldown is in seconds and
        // waits only while it is strictly greater than the elapsed time. Example: cooldown 10
        // waits at 5 s and passes at 10 s.
        for (const auto& h : handled)
            if (ConversationState::similar(h.text, text))
                return {std::nullopt, QuestionPhase::duplicate, handled};
        if (state.lastTriggerAt() && cooldown > state.lastTriggerAt()->msecsTo(now) / 1000.0)
            return {std::nullopt, QuestionPhase::waiting, handled};
    }
    // The phase is followUp whenever a previous question exists, including a forced repeat of the
    // same text.
    return {text, state.previousQuestion() ? QuestionPhase::followUp : QuestionPhase::complete, handled};
}

// Takes the last 100 fragments, removes adjacent repeats, and merges each run of one speaker into
// a single "Speaker: text" line. It then keeps the last limit graphemes of the joined lines. The
// cut can fall mid-line: limit 10 gives "hem: Nice.". A limit of 0 gives an empty string.
QString context(const ConversationState& state, int limit)
{
    const auto list = withoutAdjacentRepeats(state.fragments().mid(std::max<qsizetype>(0, state.fragments().size() - 100)));
    QStringList lines;
    std::optional<Speaker> current;
    for (const auto& f : list) {
        if (current == f.speaker) {
            lines.last() += f.text;
        } else {
            lines.append(rawValue(f.speaker) + ": " + f.text);
            current = f.speaker;
        }
    }
    return text::graphemeSuffix(lines.join('\n'), limit);
}

// Recent turns are the last 80 fragments minus those whose ids are in the candidate window. Each
// turn is marked handled when it sits at or before the first fragment carrying the remembered id.
// The oldest turns are dropped one at a time until the encoding is at most 60000 bytes. If even
// that fails, the result is an empty string.
QString ruviContext(const ConversationState& state, Speaker speaker, const QDateTime& now, bool force)
{
    QSet<QString> ids;
    for (const auto& f : candidateFragments(state, speaker, now, force))
        ids.insert(f.id);
    const auto& all = state.fragments();
    qsizetype handledAt = -1;
    for (qsizetype i = 0; i < all.size() && state.lastQuestionFragmentID(); ++i)
        if (all[i].id == *state.lastQuestionFragmentID()) {
            handledAt = i;
            break;
        }
    ConversationState::Context context{speaker, {}};
    for (qsizetype i = std::max<qsizetype>(0, all.size() - 80); i < all.size(); ++i)
        if (!ids.contains(all[i].id))
            context.recentTurns.append({all[i].speaker, all[i].text, handledAt >= 0 && i <= handledAt});
    // The size is counted in bytes of the encoded UTF-8, not in characters of the texts.
    QByteArray encoded = json::compact(context.toJson(), true);
    while (encoded.size() > 60000 && !context.recentTurns.isEmpty()) {
        context.recentTurns.removeFirst();
        encoded = json::compact(context.toJson(), true);
    }
    return encoded.size() > 60000 ? QString() : QString::fromUtf8(encoded);
}

} // namespace reference

} // namespace

// Data-driven QtTest cases. Each *_data slot adds rows, and the matching slot runs once per row,
// reading the row with QFETCH.
class QuestionCandidatesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparisonForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("form");
        // The rows show that only leading and trailing punctuation is trimmed, inner white space
        // collapses to one space, and width and case fold fully (ß to ss). Decomposed accents end
        // composed.
        QTest::newRow("case, spaces, end punctuation") << "  Hello,   World!?  " << "hello, world";
        QTest::newRow("full width and ideographic space") << u"ＡＢＣ\u3000ｄｅｆ。"_qs << "abc def";
        QTest::newRow("full-width marks trimmed") << u"？！什么！？"_qs << u"什么"_qs;
        QTest::newRow("ellipsis") << u"…well… "_qs << "well";
        QTest::newRow("full folding") << u"STRASSE Straße"_qs << "strasse strasse";
        QTest::newRow("every white space") << u"Line\nbreak\u00A0here\u2003now"_qs << "line break here now";
        QTest::newRow("half-width katakana") << u"ｶﾀｶﾅ"_qs << u"カタカナ"_qs;
        QTest::newRow("only punctuation") << " . ! ? " << "";
        // Inner marks stay, so "a.b?c" is unchanged.
        QTest::newRow("inner punctuation stays") << "a.b?c" << "a.b?c";
        QTest::newRow("decomposed accents compose") << u"Cafe\u0301 ole\u0301!"_qs << u"caf\u00E9 ol\u00E9"_qs;
    }
    void comparisonForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, form);
        QCOMPARE(questionText::comparisonForm(text), form);
    }

    void compactKeyAndWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("words");
        // compactKey keeps only letters and digits, lowercased and joined. words yields the same
        // content as a list of pieces, and the rows fix where each script is split.
        QTest::newRow("ascii") << "What's TCP/IP, v2.0?" << "whatstcpipv20"
                               << QStringList{"what", "s", "tcp", "ip", "v2", "0"};
        QTest::newRow("chinese") << u"你好，世界！"_qs << u"你好世界"_qs << QStringList{u"你好"_qs, u"世界"_qs};
        QTest::newRow("letter number") << u"Chapter Ⅻ"_qs << u"chapterⅻ"_qs << QStringList{"chapter", u"ⅻ"_qs};
        // A combining mark stays with its letter; composed and decomposed forms are one.
        QTest::newRow("combining mark") << u"E\u0301cole normale"_qs << u"\u00E9colenormale"_qs
                                        << QStringList{u"\u00E9cole"_qs, "normale"};
        QTest::newRow("composed") << u"\u00C9cole normale"_qs << u"\u00E9colenormale"_qs
                                  << QStringList{u"\u00E9cole"_qs, "normale"};
        // Text with no letters or digits gives an empty key and no words.
        QTest::newRow("nothing") << " -- " << "" << QStringList{};
    }
    void compactKeyAndWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QStringList, words);
        QCOMPARE(questionText::compactKey(text), key);
        QCOMPARE(questionText::words(text), words);
    }

    void candidate_data()
    {
        QTest::addColumn<QList<TranscriptFragment>>("fragments");
        // Speaker and phase are stored as int and cast back in candidate(). A null QString in
        // "expected" means no candidate is returned. Every row reads at t0 with cooldown 0.
        QTest::addColumn<int>("speaker");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("semantic");
        QTest::addColumn<QString>("expected"); // null: absent
        QTest::addColumn<int>("phase");

        const int them = int(Speaker::them);
        const int room = int(Speaker::room);
        const int waiting = int(QuestionPhase::waiting);
        const int complete = int(QuestionPhase::complete);
        const int answered = int(QuestionPhase::answered);
        // Null, not empty: the check in candidate() uses isNull.
        const QString none;

        QTest::newRow("no speech of the speaker")
            << QList{fragment("y", Speaker::you, "Hello there", 0, 100)} << them << false << false << none << waiting;
        // After end punctuation is trimmed, the text ends in " of", so it counts as unfinished
        // unless the model judges or force is set.
        const QList unfinished{fragment("t", Speaker::them, "What is the capital of?", 0, 100)};
        QTest::newRow("unfinished ending") << unfinished << them << false << false << none << waiting;
        QTest::newRow("unfinished, judged by the model")
            << unfinished << them << false << true << "What is the capital of?" << complete;
        QTest::newRow("unfinished, forced") << unfinished << them << true << false << "What is the capital of?" << complete;
        QTest::newRow("unfinished chinese")
            << QList{fragment("t", Speaker::them, u"我们讨论一下如果"_qs, 0, 100)} << them << false << false << none << waiting;
        QTest::newRow("ending needs its space")
            << QList{fragment("t", Speaker::them, "Who plays in the band", 0, 100)} << them << false << false
            << "Who plays in the band" << complete;
        const QList four{fragment("t", Speaker::them, "Why?", 0, 100)};
        QTest::newRow("four characters") << four << them << false << false << none << waiting;
        // Force does not lift the five-grapheme minimum.
        QTest::newRow("four characters, forced") << four << them << true << false << none << waiting;
        QTest::newRow("four characters, by the model") << four << them << false << true << "Why?" << complete;
        QTest::newRow("five grapheme clusters")
            << QList{fragment("t", Speaker::them, u"ok e\u0301e\u0301"_qs, 0, 100)} << them << false << false
            << u"ok e\u0301e\u0301"_qs << complete;
        // The model path still refuses text that is empty after trimming.
        QTest::newRow("blank, by the model")
            << QList{fragment("t", Speaker::them, " \n ", 0, 100)} << them << false << true << none << waiting;

        // The user's fragment is received 1000 ms later, so the question counts as answered.
        const QList userSpoke{fragment("t", Speaker::them, "What is TCP?", 0, 900, 0),
                              fragment("y", Speaker::you, "A protocol", 1000, 1500, 1000)};
        QTest::newRow("user answered") << userSpoke << them << false << false << none << answered;
        QTest::newRow("user answered, forced") << userSpoke << them << true << false << "What is TCP?" << complete;
        // The answered rule applies only to Speaker::them, so room speech is still taken.
        QTest::newRow("user answered, room asks")
            << QList{fragment("r", Speaker::room, "What is TCP?", 0, 900, 0),
                     fragment("y", Speaker::you, "A protocol", 1000, 1500, 1000)}
            << room << false << false << "What is TCP?" << complete;
        // Equal receive times do not count as answered, because the comparison is strict.
        QTest::newRow("user at the same moment")
            << QList{fragment("t", Speaker::them, "What is TCP?", 0, 900, 0),
                     fragment("y", Speaker::you, "A protocol", 1000, 1500, 0)}
            << them << false << false << "What is TCP?" << complete;

        // 2600 minus 1000 is 1600, under the 1601 threshold, so both fragments join.
        QTest::newRow("gap of 1600 ms joins")
            << QList{fragment("a", Speaker::them, "Tell me", 0, 1000), fragment("b", Speaker::them, " about TCP", 2600, 3000)}
            << them << false << false << "Tell me about TCP" << complete;
        QTest::newRow("gap of 1601 ms splits")
            << QList{fragment("a", Speaker::them, "Tell me", 0, 1000), fragment("b", Speaker::them, " about TCP", 2601, 3000)}
            << them << false << false << "about TCP" << complete;
        QTest::newRow("overlap joins")
            << QList{fragment("a", Speaker::them, "Tell me", 0, 1000), fragment("b", Speaker::them, " about TCP", 500, 3000)}
            << them << false << false << "Tell me about TCP" << complete;
        // Provider times are outside input: a difference beyond 64 bits is still a long gap.
        QTest::newRow("times at the ends of the range split")
            << QList{fragment("a", Speaker::them, "Tell me", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min()),
                     fragment("b", Speaker::them, " about TCP", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max())}
            << them << false << false << "about TCP" << complete;
        // Reversed extremes give a hugely negative gap, which joins like an overlap.
        QTest::newRow("times at the ends of the range, reversed")
            << QList{fragment("a", Speaker::them, "Tell me", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()),
                     fragment("b", Speaker::them, " about TCP", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min())}
            << them << false << false << "Tell me about TCP" << complete;
        // Thirteen fragments, 50 ms long with 50 ms gaps, so no gap splits them. The
        // twelve-fragment window drops "w01 ", and the trailing space is trimmed from the result.
        QList<TranscriptFragment> thirteen;
        QString lastTwelve;
        for (int i = 1; i <= 13; ++i) {
            // Two-digit zero-padded words, "w01 " to "w13 ".
            const QString word = QStringLiteral("w%1 ").arg(i, 2, 10, QLatin1Char('0'));
            thirteen.append(fragment(QString::number(i), Speaker::them, word, i * 100, i * 100 + 50));
            if (i > 1)
                lastTwelve += word;
        }
        QTest::newRow("at most twelve fragments") << thirteen << them << false << false << lastTwelve.trimmed() << complete;
        // Gaps are measured only between the speaker's own fragments. All receive offsets are 0,
        // so the user's "Mm" is not an answer.
        QTest::newRow("other speakers do not split")
            << QList{fragment("a", Speaker::them, "Tell me", 0, 1000), fragment("y", Speaker::you, "Mm", 1000, 1100),
                     fragment("b", Speaker::them, " about TCP", 1200, 3000)}
            << them << false << false << "Tell me about TCP" << complete;

        // Both forms are "what is your name", longer than four graphemes, so the second fragment
        // is dropped.
        QTest::newRow("immediate repeat once")
            << QList{fragment("a", Speaker::them, "What is your name?", 0, 900),
                     fragment("b", Speaker::them, "what is  your name", 1000, 1900)}
            << them << false << false << "What is your name?" << complete;
        // The user's fragment breaks the repeat run. It is received at 1 and the last question at
        // 2, so the question is not answered either.
        QTest::newRow("repeat after the user stays")
            << QList{fragment("a", Speaker::them, "What is your name?", 0, 900, 0),
                     fragment("y", Speaker::you, "Sorry?", 1000, 1200, 1),
                     fragment("b", Speaker::them, "What is your name?", 1300, 1900, 2)}
            << them << false << false << "What is your name?What is your name?" << complete;
        // The form "yes" is only three graphemes, so both fragments stay. The trailing space is
        // trimmed to give "Yes. Yes.".
        QTest::newRow("short repeats stay")
            << QList{fragment("a", Speaker::them, "Yes. ", 0, 100), fragment("b", Speaker::them, "Yes. ", 200, 300)}
            << them << false << false << "Yes. Yes." << complete;
        // The full-width text folds to "what is tcp", so the later half-width fragment is the one
        // dropped.
        QTest::newRow("repeat in full width")
            << QList{fragment("a", Speaker::them, u"ＷＨＡＴ ＩＳ ＴＣＰ？"_qs, 0, 100),
                     fragment("b", Speaker::them, "what is tcp", 200, 300)}
            << them << false << false << u"ＷＨＡＴ ＩＳ ＴＣＰ？"_qs << complete;
        QTest::newRow("white space trimmed")
            << QList{fragment("a", Speaker::room, u"  \n Explain TCP \u3000\t"_qs, 0, 100)} << room << false << false
            << "Explain TCP" << complete;

        // 300 ten-character words plus four more give 3004 characters. Only the last 2200 survive,
        // and the expected value is computed with the same helpers.
        QString longText;
        for (int i = 0; i < 300; ++i)
            longText += QStringLiteral("question%1 ").arg(i % 10);
        QTest::newRow("last 2200 characters")
            << QList{fragment("a", Speaker::them, longText + u"終わり？"_qs, 0, 100)} << them << false << false
            << text::trimmed(text::graphemeSuffix(longText + u"終わり？"_qs, 2200)) << complete;
    }
    // The call runs on the state itself, so phase() afterwards reflects this reading.
    void candidate()
    {
        QFETCH(QList<TranscriptFragment>, fragments);
        QFETCH(int, speaker);
        QFETCH(bool, force);
        QFETCH(bool, semantic);
        QFETCH(QString, expected);
        QFETCH(int, phase);
        ConversationState state = stateOf(fragments);
        const auto result = state.candidate(Speaker(speaker), t0, 0, force, semantic);
        QCOMPARE(result.has_value(), !expected.isNull());
        if (result)
            QCOMPARE(*result, expected);
        QCOMPARE(int(state.phase()), phase);
    }

    // After begin and finish(true) there is one handled entry. At exactly 180 s it is still inside
    // the window, so the same text reads as a duplicate. Force returns it anyway as followUp and
    // leaves the entry in place. At 180001 ms the entry is pruned and the text is offered again.
    void handledQuestionIsDuplicateFor180Seconds()
    {
        ConversationState state = stateOf({fragment("a", Speaker::them, "How do you handle conflicts in a team?", 0, 900)});
        const auto question = state.candidate(Speaker::them, t0, 0, false, false);
        QCOMPARE(question, std::optional<QString>("How do you handle conflicts in a team?"));
        state.begin(*question, Speaker::them, t0);
        state.finish(true, *question);

        // The remembered fragment is the newest, so the text is found again and recognised.
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(180), 0, false, false), std::nullopt);
        QCOMPARE(state.phase(), QuestionPhase::duplicate);
        QCOMPARE(state.handled().size(), 1);
        // Forcing asks anyway and still keeps the entry inside the window.
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(180), 0, true, false), question);
        QCOMPARE(state.phase(), QuestionPhase::followUp);
        QCOMPARE(state.handled().size(), 1);

        QCOMPARE(state.candidate(Speaker::them, t0.addMSecs(180001), 0, false, false), question);
        QCOMPARE(state.phase(), QuestionPhase::followUp);
        QCOMPARE(state.handled().size(), 0);
    }

    // After finish(false), the same text one second later is neither a duplicate nor held back by
    // a 30-second cooldown, and it comes back as a follow-up.
    void failedAnswerMayBeAskedAgain()
    {
        ConversationState state = stateOf({fragment("a", Speaker::them, "What is TCP?", 0, 900)});
        state.begin("What is TCP?", Speaker::them, t0);
        state.finish(false, "What is TCP?");
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(1), 30, false, false), std::optional<QString>("What is TCP?"));
        QCOMPARE(state.phase(), QuestionPhase::followUp);
    }

    // Fragment "b" is received 10 ms after t0, and its leading space is trimmed away in the
    // result. The remembered fragment hides "What is TCP?" from the candidate.
    void cooldownAndNewSpeechAfterAQuestion()
    {
        ConversationState state = stateOf({fragment("a", Speaker::them, "What is TCP?", 0, 900)});
        state.begin("What is TCP?", Speaker::them, t0);
        state.finish(true, "What is TCP?");
        state.append(fragment("b", Speaker::them, " And what about UDP?", 1000, 1900, 10));

        // Only speech after the remembered fragment forms the next candidate.
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(5), 10, false, false), std::nullopt);
        QCOMPARE(state.phase(), QuestionPhase::waiting);
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(5), 10, true, false),
                 std::optional<QString>("And what about UDP?"));
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(10), 10, false, false),
                 std::optional<QString>("And what about UDP?"));
        QCOMPARE(state.phase(), QuestionPhase::followUp);
    }

    void handledOpeningIsSkipped()
    {
        // A typed question keeps no fragment, so the handled text itself is left out.
        ConversationState state = stateOf({fragment("a", Speaker::them, "What is TCP? ", 0, 900),
                                           fragment("b", Speaker::them, "And how about UDP?", 1000, 1900)});
        // The handled text "what is tcp" equals the comparison form of "What is TCP? ", so that
        // leading fragment is skipped unless forced.
        state.begin("what is tcp", std::nullopt, t0);
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(1), 0, false, false),
                 std::optional<QString>("And how about UDP?"));
        QCOMPARE(state.candidate(Speaker::them, t0.addSecs(1), 0, true, false),
                 std::optional<QString>("What is TCP? And how about UDP?"));
        // The newest fragment is never dropped this way.
        ConversationState alone = stateOf({fragment("a", Speaker::them, "What is TCP?", 0, 900)});
        // The lone fragment stays because the newest is never skipped. It is then caught by the
        // similarity check instead.
        alone.begin("What is TCP", std::nullopt, t0);
        QCOMPARE(alone.candidate(Speaker::them, t0.addSecs(1), 0, false, false), std::nullopt);
        QCOMPARE(alone.phase(), QuestionPhase::duplicate);
    }

    void similar_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("similar");
        // Texts with the same compact key are similar whatever their punctuation, case or spacing.
        QTest::newRow("same key, short") << "What's up?" << "whats   UP" << true;
        QTest::newRow("same key, chinese punctuation") << u"你好，吗？"_qs << u"你好吗"_qs << true;
        // Four of six distinct words shared is not enough.
        QTest::newRow("short, shared words") << "tell me about tcp now" << "tell me about tcp later" << false;
        // Overlap of the word sets must be above 0.88: 22 of 25 is not, 23 of 26 is.
        QStringList words;
        // Twenty-six distinct words, "word0" to "word25", used to build prefixes of chosen
        // lengths.
        for (int i = 0; i < 26; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        QTest::newRow("overlap 0.88") << words.mid(0, 22).join(' ') << words.mid(0, 25).join(' ') << false;
        QTest::newRow("overlap 0.885") << words.mid(0, 23).join(' ') << words.mid(0, 26).join(' ') << true;
        // Repeating "word0" and separating with commas leave the sets unchanged, so the 23-of-26
        // result holds.
        QTest::newRow("overlap counts distinct words")
            << words.mid(0, 23).join(' ') + " word0 word0" << words.mid(0, 26).join(", ") << true;
        // Word order does not matter here: the same fifteen words, reordered, are similar.
        QTest::newRow("reordered words")
            << "the design of the payment system you built could you walk me through it"
            << "could you walk me through it the design of the payment system you built" << true;
        // These rows pin that two four-word texts with the same words reordered are not similar.
        QTest::newRow("four words at most")
            << "Kubernetesclusterautoscaling versusmanualscaling tradeoffs explained"
            << "explained tradeoffs versusmanualscaling Kubernetesclusterautoscaling" << false;
        QTest::newRow("different")
            << "How would you design a rate limiter for an API gateway" << "What is your favourite programming language"
            << false;
    }
    void similar()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, candidate);
        QFETCH(bool, similar);
        QCOMPARE(ConversationState::similar(remembered, candidate), similar);
    }

    void context_data()
    {
        QTest::addColumn<QList<TranscriptFragment>>("fragments");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        const QList conversation{
            fragment("1", Speaker::them, "What is your name?", 0, 100),
            fragment("2", Speaker::them, "What is your name?", 200, 300),
            fragment("3", Speaker::you, "I am ", 400, 500),
            fragment("4", Speaker::you, "Ana.", 600, 700),
            fragment("5", Speaker::them, "Nice.", 800, 900),
            fragment("6", Speaker::you, "Yes?", 1000, 1100),
            fragment("7", Speaker::them, "Nice.", 1200, 1300),
        };
        QTest::newRow("repeat once, runs merged")
            << conversation << 7000 << "Them: What is your name?\nYou: I am Ana.\nThem: Nice.\nYou: Yes?\nThem: Nice.";
        // A limit of 10 keeps the last ten graphemes, which start inside the "Them" label.
        QTest::newRow("cut inside a line") << conversation << 10 << "hem: Nice.";
        QTest::newRow("limit zero") << conversation << 0 << "";
        QList<TranscriptFragment> many;
        // 105 one-fragment turns that alternate speakers, so no lines merge. Only fragments 5 to
        // 104 fall in the last 100.
        for (int i = 0; i < 105; ++i)
            many.append(fragment(QString::number(i), i % 2 ? Speaker::room : Speaker::you, QString::number(i), i, i));
        QStringList lines;
        for (int i = 5; i < 105; ++i)
            lines.append((i % 2 ? "Room: " : "You: ") + QString::number(i));
        QTest::newRow("last 100 fragments") << many << 7000 << lines.join('\n');
    }
    void context()
    {
        QFETCH(QList<TranscriptFragment>, fragments);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        const ConversationState state = stateOf(fragments);
        QCOMPARE(state.context(limit), expected);
    }

    // For Them, fragment 3 starts 4900 ms after fragment 1 ends, so the window is fragments 3 and
    // 4 and they are left out of the turns. The expected strings show "/" written as "\/", and
    // quotes and newlines escaped.
    void ruviContextText()
    {
        ConversationState state = stateOf({
            fragment("1", Speaker::them, "See https://example.com/a", 0, 100, 0),
            fragment("2", Speaker::you, u"Ça va — \"bien\"\n"_qs, 200, 300, 1),
            fragment("3", Speaker::them, "Next one", 5000, 5100, 2),
            fragment("4", Speaker::them, "What is TCP?", 5200, 5300, 3),
        });
        const char* expectedThem = "{\"currentSpeaker\":\"Them\",\"recentTurns\":["
                                   "{\"handled\":false,\"speaker\":\"Them\",\"text\":\"See https:\\/\\/example.com\\/a\"},"
                                   "{\"handled\":false,\"speaker\":\"You\",\"text\":\"Ça va — \\\"bien\\\"\\n\"}]}";
        QCOMPARE(state.ruviContext(Speaker::them, t0, false), QString::fromUtf8(expectedThem));
        // After begin, turns at or before the remembered fragment carry handled true. For You, the
        // candidate window holds the user's own fragment, so it is absent from the turns.
        state.begin("What is TCP?", Speaker::you, t0);
        state.append(fragment("5", Speaker::room, "Hm", 6000, 6100, 4));
        const char* expectedYou = "{\"currentSpeaker\":\"You\",\"recentTurns\":["
                                  "{\"handled\":true,\"speaker\":\"Them\",\"text\":\"See https:\\/\\/example.com\\/a\"},"
                                  "{\"handled\":false,\"speaker\":\"Them\",\"text\":\"Next one\"},"
                                  "{\"handled\":false,\"speaker\":\"Them\",\"text\":\"What is TCP?\"},"
                                  "{\"handled\":false,\"speaker\":\"Room\",\"text\":\"Hm\"}]}";
        QCOMPARE(state.ruviContext(Speaker::you, t0, false), QString::fromUtf8(expectedYou));
        const char* expectedEmpty = "{\"currentSpeaker\":\"Room\",\"recentTurns\":[]}";
        // An empty state still yields the speaker and an empty turn array.
        QCOMPARE(ConversationState().ruviContext(Speaker::room, t0, true), QString::fromUtf8(expectedEmpty));
    }

    void ruviContextByteLimit_data()
    {
        QTest::addColumn<int>("lastTextBytes");
        QTest::addColumn<int>("turnsKept");
        // Three turns of another speaker, then the candidate. Sizes are chosen so that the
        // whole encoding is exactly 60,000 bytes when the last turn's text has 19,919.
        QTest::newRow("exactly 60000 bytes") << 19919 << 3;
        // One more byte pushes the encoding past 60000, so the oldest turn is dropped.
        QTest::newRow("one byte over") << 19920 << 2;
        // No single turn fits, so every turn is removed and only the small empty-array encoding is
        // left.
        QTest::newRow("one turn alone too large") << 70000 << 0;
    }
    void ruviContextByteLimit()
    {
        QFETCH(int, lastTextBytes);
        QFETCH(int, turnsKept);
        // Each of the first two texts is 19954 characters.
        const QString big(20000 - 46, QLatin1Char('x'));
        // "/" is written as two bytes, "é" as two: the limit counts encoded bytes.
        const QString slashes(10, QLatin1Char('/'));
        // Forty x's are swapped for ten slashes (written as "\/", 20 bytes) and ten é (20 bytes in
        // UTF-8). The first turn therefore encodes to the same byte length as the second.
        const QString accents(10, QChar(0xE9));
        ConversationState state = stateOf({
            fragment("1", Speaker::you, big.left(big.size() - 40) + slashes + accents, 0, 1),
            fragment("2", Speaker::you, big, 2, 3),
            fragment("3", Speaker::you, QString(lastTextBytes, QLatin1Char('y')), 4, 5),
            fragment("4", Speaker::them, "Why?", 6, 7),
        });
        // The result must parse as a JSON object, stay within the limit, and equal the reference's
        // output.
        const QString encoded = state.ruviContext(Speaker::them, t0, false);
        const auto object = json::parseObject(encoded.toUtf8());
        QVERIFY(object);
        QCOMPARE(object->value("recentTurns").toArray().size(), turnsKept);
        QVERIFY(encoded.toUtf8().size() <= 60000);
        if (turnsKept == 3)
            QCOMPARE(encoded.toUtf8().size(), 60000);
        QCOMPARE(encoded, reference::ruviContext(state, Speaker::them, t0, false));
    }

    void duplicatedIdsFollowTheIdentifiers()
    {
        // A list handed in from outside may repeat an id: every fragment with a candidate's
        // id belongs to the candidate text, wherever it is.
        ConversationState state({fragment("r", Speaker::them, "Well, ", 0, 100), fragment("s", Speaker::them, "skipped ", 200, 300),
                                 fragment("y", Speaker::you, "Hm", 400, 500),
                                 fragment("r", Speaker::them, "what is TCP?", 5000, 6000)},
                                QuestionPhase::listening, std::nullopt);
        QCOMPARE(state.candidate(Speaker::them, t0, 0, true, false), std::optional<QString>("Well, what is TCP?"));
        const char* expected = "{\"currentSpeaker\":\"Them\",\"recentTurns\":["
                               "{\"handled\":false,\"speaker\":\"Them\",\"text\":\"skipped \"},"
                               "{\"handled\":false,\"speaker\":\"You\",\"text\":\"Hm\"}]}";
        // Both "r" fragments are candidate ids, so only "skipped " and the user's "Hm" remain as
        // turns.
        QCOMPARE(state.ruviContext(Speaker::them, t0, true), QString::fromUtf8(expected));
    }

    void matchesStepByStepReading_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("duplicateIds");
        // Sixty fixed seeds keep every run reproducible. Every fourth seed uses repeated ids.
        for (quint32 seed = 1; seed <= 60; ++seed)
            QTest::addRow("seed %u", seed) << seed << (seed % 4 == 0);
    }
    void matchesStepByStepReading()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, duplicateIds);
        QRandomGenerator random(seed);
        // The phrases include equal and near-equal texts, unfinished endings, blanks, short texts
        // and CJK, so every branch of the reading gets exercised.
        const QStringList phrases{
            "What is TCP?", "what is tcp", " Tell me", " about your last project", "Yes.", "Yes.",
            " and how does it scale", u"为什么这样"_qs, u"ＷＨＡＴ ＩＳ ＴＣＰ？"_qs, "ok", " of", " because",
            " Could you explain the tradeoffs of HTTP/2?", "  ", u"如果"_qs, "Why?", " and why",
        };
        // The gaps straddle the 1601 ms threshold and include an overlap of -200.
        const qint64 gaps[] = {0, 300, 1599, 1600, 1601, 4000, -200};

        QList<TranscriptFragment> list;
        qint64 clock = 0;
        qint64 received = 0;
        // Between 5 and 74 fragments.
        const int count = 5 + int(random.bounded(70));
        for (int i = 0; i < count; ++i) {
            const Speaker speaker = Speaker(random.bounded(3));
            clock += gaps[random.bounded(int(std::size(gaps)))];
            received += random.bounded(3) * 500;
            // With repeated ids, values are drawn from 0 to count/2, so clashes are likely.
            const QString id = duplicateIds ? QString::number(random.bounded(count / 2 + 1)) : QString::number(i);
            const qint64 length = random.bounded(900);
            list.append(fragment(id, speaker, phrases[random.bounded(int(phrases.size()))], clock, clock + length, received));
            clock += length;
        }
        ConversationState state;
        if (duplicateIds) {
            // Lists with repeated ids go through the constructor as a whole, not through append.
            state = ConversationState(list, QuestionPhase::listening, std::nullopt);
        } else {
            for (const auto& f : list)
                state.append(f);
        }

        QDateTime now = t0;
        for (int step = 0; step < 12; ++step) {
            // Each step moves time forward by under 120 s, so over twelve steps handled entries
            // cross the 180-second window.
            now = now.addMSecs(random.bounded(120000));
            for (int s = 0; s < 3; ++s) {
                for (int flags = 0; flags < 4; ++flags) {
                    const bool force = flags & 1;
                    const bool semantic = flags & 2;
                    const double cooldown = random.bounded(2) ? 0.0 : 20.0;
                    // candidate changes phase and handled, so each call runs on a copy while the
                    // reference reads the untouched state. Every speaker is tried under all four
                    // flag combinations.
                    ConversationState copy = state;
                    const auto got = copy.candidate(Speaker(s), now, cooldown, force, semantic);
                    const auto want = reference::candidate(state, Speaker(s), now, cooldown, force, semantic);
                    QCOMPARE(got, want.text);
                    QCOMPARE(copy.phase(), want.phase);
                    QCOMPARE(copy.handled(), want.handled);
                }
                QCOMPARE(state.ruviContext(Speaker(s), now, false), reference::ruviContext(state, Speaker(s), now, false));
                QCOMPARE(state.ruviContext(Speaker(s), now, true), reference::ruviContext(state, Speaker(s), now, true));
            }
            // The middle limit cuts lines partway, and 7000 keeps the whole context.
            for (int limit : {0, 15, 7000})
                QCOMPARE(state.context(limit), reference::context(state, limit));

            // Move on: take up a question, end an answer, or hear a little more.
            switch (random.bounded(4)) {
            // A forced, model-judged probe on a copy finds a text without disturbing the state. If
            // none is found, a random phrase is used. Two times in three the question is tied to a
            // speaker; otherwise it starts like a typed question with no fragment.
            case 0: {
                const Speaker s = Speaker(random.bounded(3));
                ConversationState probe = state;
                const auto q = probe.candidate(s, now, 0, true, true);
                state.begin(q.value_or(phrases[random.bounded(int(phrases.size()))]),
                            random.bounded(3) ? std::optional(s) : std::nullopt, now);
                break;
            }
            case 1:
                // Finishes one of the handled texts, with a random success flag.
                if (!state.handled().isEmpty())
                    state.finish(random.bounded(2), state.handled()[random.bounded(int(state.handled().size()))].text);
                break;
            // Cases 2 and 3 add one 400 ms fragment with id "n" plus the step number, so its id is
            // unique among the added fragments.
            default:
                clock += gaps[random.bounded(int(std::size(gaps)))];
                received += 700;
                state.append(fragment(QStringLiteral("n%1").arg(step), Speaker(random.bounded(3)),
                                      phrases[random.bounded(int(phrases.size()))], clock, clock + 400, received));
                clock += 400;
            }
        }
    }
};

// Runs the tests without creating a GUI application. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(QuestionCandidatesTest)
#include "tst_questioncandidates.moc"

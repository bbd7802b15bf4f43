/*
 * Tests ConversationState, transcript fragments and the raw text of question phases with Qt Test,
 * mostly as data-driven rows. Most cases build a state, push fragments through append and compare
 * the resulting fragment list and phase. Other cases follow how begin and finish keep the handled
 * list and trigger fields, check the fragment cap, check JSON output and parsing, and check that a
 * copied state can be probed without touching the one it came from. The helpers build every
 * fragment from one fixed UTC reference time, so fragments made twice from the same arguments
 * compare equal.
 */
#include "core/ConversationState.h"
#include "core/QuestionPhase.h"
#include "core/TranscriptFragment.h"
#include "support/JsonText.h"

#include <QJsonDocument>
#include <QTest>

using namespace cw;

namespace {

// Fixed UTC reference time. Receipt times and trigger times are offsets from it, which keeps
// equality checks and the serialised receivedAt text deterministic.
const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

// receivedOffsetMS defaults to zero, so building a fragment twice from the same arguments gives
// equal values. The expected lists in append_data depend on this when they rebuild fragment "c".
TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 start, qint64 end,
                            qint64 receivedOffsetMS = 0)
{
    return TranscriptFragment{id, speaker, text, start, end, t0.addMSecs(receivedOffsetMS)};
}

// Collects fragment ids in stored order, so a whole list can be compared in one line.
QStringList ids(const ConversationState& state)
{
    QStringList out;
    for (const auto& f : state.fragments())
        out.append(f.id);
    return out;
}

} // namespace

class ConversationStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A phase of -1 marks input that must not parse. The rows show that parsing is exact: a
    // different letter case, the enumerator name and the empty string are all rejected.
    void phaseRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("phase"); // -1: no phase
        QTest::newRow("listening") << "Listening" << int(QuestionPhase::listening);
        QTest::newRow("forming") << "Possible question forming" << int(QuestionPhase::forming);
        QTest::newRow("complete") << "Question ready" << int(QuestionPhase::complete);
        QTest::newRow("working") << "Assistance in progress" << int(QuestionPhase::working);
        QTest::newRow("followUp") << "Follow-up question" << int(QuestionPhase::followUp);
        QTest::newRow("duplicate") << "Already handled" << int(QuestionPhase::duplicate);
        QTest::newRow("answered") << "User has already answered" << int(QuestionPhase::answered);
        QTest::newRow("waiting") << "Waiting for complete context" << int(QuestionPhase::waiting);
        QTest::newRow("case differs") << "listening" << -1;
        QTest::newRow("case name") << "followUp" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void phaseRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(int, phase);
        // For the rows that parse, rawValue must give back the input text, so both directions of
        // the mapping are checked against the same table.
        const auto parsed = fromRawValue<QuestionPhase>(QStringView(raw));
        if (phase < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(int(*parsed), phase);
        QCOMPARE(rawValue(*parsed), raw);
    }

    void fragmentJsonText()
    {
        // endMS is 2^53 + 1, which a double cannot hold exactly, so the expected text proves that
        // 64-bit values pass through unrounded. The text keeps its leading space, and its quotes
        // come out escaped.
        const TranscriptFragment f{QStringLiteral("item/7"), Speaker::room, QStringLiteral(" Wie geht's? \"ok\""),
                                   -5, 9007199254740993LL, t0.addSecs(61)};
        // Keys come out in alphabetical order because QJsonObject sorts them. receivedAt is t0
        // plus 61 seconds, written in UTC with a Z suffix.
        QCOMPARE(json::compact(f.toJson()),
                 QByteArray("{\"endMS\":9007199254740993,\"id\":\"item/7\",\"receivedAt\":\"2026-01-01T09:01:01Z\","
                            "\"speaker\":\"Room\",\"startMS\":-5,\"text\":\" Wie geht's? \\\"ok\\\"\"}"));
        // Round trip: the compact text is parsed again and must rebuild an equal fragment.
        const auto back = TranscriptFragment::fromJson(*json::parseObject(json::compact(f.toJson())));
        QVERIFY(back);
        QCOMPARE(*back, f);
    }

    void fragmentJsonRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        // ok deliberately lacks its closing brace. Only the "valid" row appends one; every other
        // row breaks exactly one rule of an otherwise valid object.
        const QByteArray ok = R"({"id":"a","speaker":"Them","text":"x","startMS":1,"endMS":2,"receivedAt":"2026-01-01T09:00:00Z")";
        QTest::newRow("valid") << QByteArray(ok + "}");
        QTest::newRow("no receivedAt")
            << QByteArray(R"({"id":"a","speaker":"Them","text":"x","startMS":1,"endMS":2})");
        QTest::newRow("no id") << QByteArray(R"({"speaker":"Them","text":"x","startMS":1,"endMS":2,"receivedAt":"2026-01-01T09:00:00Z"})");
        QTest::newRow("unknown speaker")
            << QByteArray(R"({"id":"a","speaker":"them","text":"x","startMS":1,"endMS":2,"receivedAt":"2026-01-01T09:00:00Z"})");
        QTest::newRow("start as text")
            << QByteArray(R"({"id":"a","speaker":"Them","text":"x","startMS":"1","endMS":2,"receivedAt":"2026-01-01T09:00:00Z"})");
        QTest::newRow("fractional end")
            << QByteArray(R"({"id":"a","speaker":"Them","text":"x","startMS":1,"endMS":2.5,"receivedAt":"2026-01-01T09:00:00Z"})");
        QTest::newRow("text as number")
            << QByteArray(R"({"id":"a","speaker":"Them","text":3,"startMS":1,"endMS":2,"receivedAt":"2026-01-01T09:00:00Z"})");
        QTest::newRow("date without zone")
            << QByteArray(R"({"id":"a","speaker":"Them","text":"x","startMS":1,"endMS":2,"receivedAt":"2026-01-01T09:00:00"})");
    }
    void fragmentJsonRejects()
    {
        QFETCH(QByteArray, json);
        const auto object = json::parseObject(json);
        QVERIFY(object);
        // The expected outcome comes from the data tag: only the row tagged "valid" may parse, so
        // any new row with another tag becomes a rejection case.
        QCOMPARE(TranscriptFragment::fromJson(*object).has_value(), QByteArray(QTest::currentDataTag()) == "valid");
    }

    void append_data()
    {
        QTest::addColumn<QList<TranscriptFragment>>("before");
        QTest::addColumn<TranscriptFragment>("incoming");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<TranscriptFragment>>("after");
        QTest::addColumn<int>("phase");

        // b ends at 2500, before every new fragment starts at 3000 or later.
        const auto a = fragment("a", Speaker::them, "What is", 1000, 2000);
        const auto b = fragment("b", Speaker::you, "Hm", 2100, 2500);
        const QList<TranscriptFragment> ab{a, b};
        const int listening = int(QuestionPhase::listening);
        const int forming = int(QuestionPhase::forming);

        // End 4999 before start 5000 is refused; a zero-length fragment (5000 to 5000) is accepted
        // in the next row. A new fragment from them moves the phase to forming.
        QTest::newRow("end before start") << ab << fragment("c", Speaker::them, "x", 5000, 4999) << false << ab << listening;
        QTest::newRow("end equals start")
            << ab << fragment("c", Speaker::them, "x", 5000, 5000) << true
            << QList<TranscriptFragment>{a, b, fragment("c", Speaker::them, "x", 5000, 5000)} << forming;
        auto longer = a;
        longer.text = "What is TCP";
        longer.endMS = 2600;
        // A fragment with a known id replaces the stored one in place when its speaker and start
        // match and its text differs. Its end must not be earlier, so 2600 and the unchanged 2000
        // both pass.
        QTest::newRow("revision in place") << ab << longer << true << QList<TranscriptFragment>{longer, b} << listening;
        auto sameEnd = a;
        sameEnd.text = "What is TCP";
        QTest::newRow("revision same end") << ab << sameEnd << true << QList<TranscriptFragment>{sameEnd, b} << listening;
        auto sameText = a;
        sameText.endMS = 2500;
        // Unchanged text is refused even though the end grew from 2000 to 2500, so a revision must
        // change the text.
        QTest::newRow("revision same text") << ab << sameText << false << ab << listening;
        auto earlierEnd = longer;
        earlierEnd.endMS = 1999;
        // 1999 is earlier than the stored end of 2000. A changed start or speaker is refused as
        // well, and the fragment is not added under a new position either.
        QTest::newRow("revision earlier end") << ab << earlierEnd << false << ab << listening;
        auto otherStart = longer;
        otherStart.startMS = 999;
        QTest::newRow("revision other start") << ab << otherStart << false << ab << listening;
        auto otherSpeaker = longer;
        otherSpeaker.speaker = Speaker::room;
        QTest::newRow("revision other speaker") << ab << otherSpeaker << false << ab << listening;
        // A new fragment from you leaves the phase at listening, while one from room or them moves
        // it to forming.
        QTest::newRow("new you") << ab << fragment("c", Speaker::you, "Yes", 3000, 3100) << true
                                 << QList<TranscriptFragment>{a, b, fragment("c", Speaker::you, "Yes", 3000, 3100)}
                                 << listening;
        QTest::newRow("new room") << ab << fragment("c", Speaker::room, "Yes", 3000, 3100) << true
                                  << QList<TranscriptFragment>{a, b, fragment("c", Speaker::room, "Yes", 3000, 3100)}
                                  << forming;
        QTest::newRow("new them into empty") << QList<TranscriptFragment>{} << a << true << QList<TranscriptFragment>{a}
                                             << forming;
    }
    void append()
    {
        QFETCH(QList<TranscriptFragment>, before);
        QFETCH(TranscriptFragment, incoming);
        QFETCH(bool, accepted);
        QFETCH(QList<TranscriptFragment>, after);
        QFETCH(int, phase);
        // Every row starts from the listening phase, so the expected phase shows only what that
        // one append did.
        ConversationState state(before, QuestionPhase::listening, std::nullopt);
        QCOMPARE(state.append(incoming), accepted);
        QCOMPARE(state.fragments(), after);
        QCOMPARE(int(state.phase()), phase);
    }

    void appendRevisesFirstOfDuplicatedIds()
    {
        // A list handed in from outside may repeat an id; the oldest one is revised.
        const auto first = fragment("x", Speaker::them, "one", 0, 10);
        const auto second = fragment("x", Speaker::them, "two", 50, 60);
        // The constructor keeps both entries with id "x" as given.
        ConversationState state({first, second}, QuestionPhase::waiting, std::nullopt);
        auto revised = first;
        revised.text = "one more";
        QVERIFY(state.append(revised));
        QCOMPARE(state.fragments(), (QList<TranscriptFragment>{revised, second}));
        // The revision keeps the phase as it was (waiting): a revision does not move the phase.
        QCOMPARE(state.phase(), QuestionPhase::waiting);
    }

    void fragmentCap()
    {
        ConversationState state;
        // The cap is 2400. Appending 2401 fragments pushes out the first one, which leaves ids 2
        // to 2401.
        for (int i = 1; i <= 2401; ++i)
            QVERIFY(state.append(fragment(QString::number(i), Speaker::them, "t", i * 10, i * 10 + 5)));
        QCOMPARE(state.fragments().size(), 2400);
        QCOMPARE(state.fragments().first().id, QStringLiteral("2"));
        QCOMPARE(state.fragments().last().id, QStringLiteral("2401"));
        // A revision of the oldest still present is found after the shift.
        auto revised = state.fragments().first();
        revised.text = "tt";
        QVERIFY(state.append(revised));
        QCOMPARE(state.fragments().first().text, QStringLiteral("tt"));
        QCOMPARE(state.fragments().size(), 2400);

        // A longer list given to the constructor stays as given until the next append.
        QList<TranscriptFragment> many;
        for (int i = 0; i < 2405; ++i)
            many.append(fragment(QString::number(i), Speaker::you, "t", i, i));
        // 2405 fragments plus one append is 2406, so six are dropped (ids 0 to 5) and id "6" comes
        // first. Each of these fragments has equal start and end, which append accepts.
        ConversationState big(many, QuestionPhase::listening, std::nullopt);
        QCOMPARE(big.fragments().size(), 2405);
        QVERIFY(big.append(fragment("new", Speaker::you, "t", 9000, 9000)));
        QCOMPARE(big.fragments().size(), 2400);
        QCOMPARE(big.fragments().first().id, QStringLiteral("6"));
        QCOMPARE(big.fragments().last().id, QStringLiteral("new"));
    }

    void beginAndFinish()
    {
        ConversationState state;
        state.append(fragment("t1", Speaker::them, "What is TCP?", 0, 900));
        state.append(fragment("y1", Speaker::you, "It is", 1000, 1500, 1));
        state.append(fragment("t2", Speaker::them, "And UDP?", 2000, 2500, 2));

        // The remembered fragment is the latest one from the given speaker (t2), not the one whose
        // text matches the question (t1).
        state.begin("What is TCP?", Speaker::them, t0);
        QCOMPARE(state.phase(), QuestionPhase::working);
        QCOMPARE(state.previousQuestion(), std::optional<QString>("What is TCP?"));
        QCOMPARE(state.lastQuestionFragmentID(), std::optional<QString>("t2"));
        QCOMPARE(state.lastTriggerAt(), std::optional<QDateTime>(t0));

        // No speaker: the remembered fragment stays.
        state.begin("typed", std::nullopt, t0.addSecs(5));
        QCOMPARE(state.lastQuestionFragmentID(), std::optional<QString>("t2"));
        // A speaker without fragments: it is forgotten.
        state.begin("What is TCP?", Speaker::room, t0.addSecs(6));
        QCOMPARE(state.lastQuestionFragmentID(), std::nullopt);
        // Each begin adds an entry to handled. Repeats and case variants of the same question are
        // kept, so four begins give four entries.
        state.begin("what is tcp?", Speaker::them, t0.addSecs(7));
        QCOMPARE(state.handled().size(), 4);

        // A successful finish goes back to listening but keeps both the handled entries and the
        // last trigger time.
        state.finish(true, "What is TCP?");
        QCOMPARE(state.phase(), QuestionPhase::listening);
        QCOMPARE(state.handled().size(), 4);
        QCOMPARE(state.lastTriggerAt(), std::optional<QDateTime>(t0.addSecs(7)));

        // A failure forgets every entry of exactly that text, nothing else.
        state.begin("x", std::nullopt, t0.addSecs(8));
        // The two entries that read exactly "What is TCP?" (at t0 and t0+6s) go away. The
        // lowercase entry stays, because matching is case-sensitive.
        state.finish(false, "What is TCP?");
        QCOMPARE(state.phase(), QuestionPhase::listening);
        QCOMPARE(state.lastTriggerAt(), std::nullopt);
        QCOMPARE(state.handled(), (QList<ConversationState::Handled>{{"typed", t0.addSecs(5)},
                                                                      {"what is tcp?", t0.addSecs(7)},
                                                                      {"x", t0.addSecs(8)}}));
        // previousQuestion keeps the text of the last begin, not the text that was passed to
        // finish.
        QCOMPARE(state.previousQuestion(), std::optional<QString>("x"));

        state.reset();
        // reset must give a state equal in every field to a default-constructed one.
        QVERIFY(state == ConversationState());
        QCOMPARE(state.phase(), QuestionPhase::listening);
    }

    void latestFragmentID()
    {
        ConversationState state;
        QCOMPARE(state.latestFragmentID(Speaker::them), std::nullopt);
        state.append(fragment("t1", Speaker::them, "a", 0, 1));
        state.append(fragment("y1", Speaker::you, "b", 2, 3));
        state.append(fragment("t2", Speaker::them, "c", 4, 5));
        QCOMPARE(state.latestFragmentID(Speaker::them), std::optional<QString>("t2"));
        QCOMPARE(state.latestFragmentID(Speaker::you), std::optional<QString>("y1"));
        QCOMPARE(state.latestFragmentID(Speaker::room), std::nullopt);
        // With no speaker there is never a match, even when fragments exist.
        QCOMPARE(state.latestFragmentID(std::nullopt), std::nullopt);
    }

    void copiesAreIndependent()
    {
        // The coordinator probes a copy with a provisional fragment and throws it away.
        ConversationState state;
        state.append(fragment("t1", Speaker::them, "Tell me about", 0, 500));
        ConversationState probe = state;
        probe.append(fragment("partial", Speaker::them, " your last project?", 600, 1200));
        // The two fragments from them are joined as they are. The second one starts with a space,
        // which gives the single space in the result.
        QCOMPARE(probe.candidate(Speaker::them, t0, 0, false, false),
                 std::optional<QString>("Tell me about your last project?"));
        QCOMPARE(ids(state), QStringList{"t1"});
        // The original still has only t1, and its phase is forming from its own append alone.
        QCOMPARE(state.phase(), QuestionPhase::forming);
    }
};

// Runs the tests with a QCoreApplication, without a GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ConversationStateTest)
#include "tst_conversationstate.moc"

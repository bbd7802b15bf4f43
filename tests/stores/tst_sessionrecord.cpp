/*
 * Checks SessionRecord's stored JSON form, how it reads legacy and malformed documents, and the
 * text it derives: preview and title, duration label, message counts, search matching and the
 * namingInput digest sent for naming. decode and encode mirror parsing and writing, so byte
 * comparisons check the exact stored text. validDocument is the baseline that
 * rejectsMalformedDocuments spoils one substring at a time. initTestCase fixes an English locale
 * in UTC so dates and labels format the same way on every run. The zone test switches zones and
 * sets UTC back at its end.
 */
#include "SessionFixtures.h"

#include "stores/SessionRecord.h"
#include "support/DateText.h"
#include "support/LocalZoneCache.h"
#include "support/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using namespace cw;
using namespace cw::test;

namespace {

// Yields nullopt both when the bytes are not a JSON object and when fromJson rejects the object,
// so tests see one failure path.
std::optional<SessionRecord> decode(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    return object ? SessionRecord::fromJson(*object) : std::nullopt;
}

// This pretty form is what writesTheStoredForm compares byte for byte: sorted keys, absent
// optionals left out and slashes escaped.
QByteArray encode(const SessionRecord& record)
{
    return json::pretty(record.toJson(), true);
}

// Only createdAt and question vary, with fresh ids each call, so the sorting and sampling tests
// depend on time and question alone.
SessionAnswer answerAt(const QDateTime& createdAt, const QString& question)
{
    return SessionAnswer{QUuid::createUuid(), QUuid::createUuid(), false, createdAt, std::nullopt, std::nullopt,
                         question, QStringLiteral("reply"), QStringLiteral("completed"), std::nullopt, std::nullopt,
                         {}, std::nullopt};
}

// Parses namingInput() back into JSON so tests can inspect its fields; an empty namingInput gives
// an empty object.
QJsonObject digest(const SessionRecord& record)
{
    return QJsonDocument::fromJson(record.namingInput().toUtf8()).object();
}

// A valid stored document to spoil one field at a time.
const QByteArray validDocument = R"({
  "answers" : [
    {
      "automatic" : true,
      "createdAt" : "2026-03-01T09:30:05Z",
      "id" : "bbbbbbbb-0000-0000-0000-000000000001",
      "question" : "Q",
      "questionID" : "CCCCCCCC-0000-0000-0000-000000000001",
      "sources" : [
        {"documentID" : "d", "documentName" : "Handbook", "excerpt" : "e", "index" : 1, "ordinal" : 0, "page" : 3}
      ],
      "state" : "completed",
      "text" : "A"
    }
  ],
  "endedAt" : "2026-03-01T09:32:05Z",
  "fragments" : [
    {"endMS" : 900, "id" : "f1", "receivedAt" : "2026-03-01T09:30:05Z", "speaker" : "Them", "startMS" : 0, "text" : "Q"}
  ],
  "id" : "11111111-2222-3333-4444-555555555555",
  "lines" : [
    {"at" : "2026-03-01T09:30:05Z", "content" : "Q", "fragmentIDs" : ["f1"], "id" : "AAAAAAAA-0000-0000-0000-000000000001", "speaker" : "Them"}
  ],
  "schemaVersion" : 2,
  "startedAt" : "2026-03-01T09:30:00Z"
})";

} // namespace

class SessionRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useEnglishLocaleIn("UTC"); }

    void writesTheStoredForm()
    {
        // The line id is given in lower case yet written in upper case. The record has no answers,
        // fragments or schema version, so none of those keys appear.
        SessionRecord record(uuid("11111111-2222-3333-4444-555555555555"), utc(9, 30, 0), utc(9, 32, 5),
                             {SessionLine{uuid("aaaaaaaa-0000-0000-0000-00000000000f"), Speaker::room, utc(9, 30, 5),
                                          QStringLiteral("a/b"), std::nullopt}});
        // Absent optionals are left out, never null; slashes escaped as "\/", as stored session
        // files have always had them.
        QCOMPARE(encode(record), QByteArray(R"({
  "endedAt" : "2026-03-01T09:32:05Z",
  "id" : "11111111-2222-3333-4444-555555555555",
  "lines" : [
    {
      "at" : "2026-03-01T09:30:05Z",
      "content" : "a\/b",
      "id" : "AAAAAAAA-0000-0000-0000-00000000000F",
      "speaker" : "Room"
    }
  ],
  "startedAt" : "2026-03-01T09:30:00Z"
})"));
    }

    // Writing a record looks the local zone up once and reuses its offsets between zone
    // changes. The document and its text must come out exactly as when every date asks Qt
    // on its own, also for lines on both sides of a change, in a skipped or repeated hour,
    // and in zones that move by half an hour or never.
    void datesAcrossZoneChangesAreWrittenAsBefore_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("America/New_York") << QByteArray("America/New_York");
        QTest::newRow("Australia/Lord_Howe") << QByteArray("Australia/Lord_Howe");
        QTest::newRow("Asia/Shanghai") << QByteArray("Asia/Shanghai");
    }

    void datesAcrossZoneChangesAreWrittenAsBefore()
    {
        QFETCH(QByteArray, zone);
        // Switching the process zone makes every Qt::LocalTime date below follow this zone; UTC is
        // set back at the end so later tests keep their fixed dates.
        useEnglishLocaleIn(zone.constData());
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        // Every change of 2026 (none in Shanghai: a plain stretch instead).
        QList<qint64> changes;
        // Collects each transition whose UTC moment falls in 2026; nextTransition returns an
        // invalid moment when none is left, which ends the loop.
        for (auto t = tz.nextTransition(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
             t.atUtc.isValid() && t.atUtc.date().year() == 2026; t = tz.nextTransition(t.atUtc))
            changes.append(t.atUtc.toMSecsSinceEpoch());
        // A zone without changes gets 1 March as the centre of its stretch, so the same pattern of
        // dates is still tested.
        if (changes.isEmpty())
            changes.append(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());

        QList<QDateTime> dates;
        // For each change, 60 hours every 7 minutes give 515 moments, and 3 days of 144 ten-minute
        // wall times give 432 more, so a zone with two changes yields 1 894 dates. The switch
        // between UTC and local follows the size of the whole list, so it carries on across
        // changes.
        for (const qint64 change : changes) {
            // Moments every seven minutes from 30 hours before to 30 hours after, alternately
            // as local and as UTC dates...
            for (qint64 at = change - 30 * 3600'000; at < change + 30 * 3600'000; at += 7 * 60'000)
                dates.append(QDateTime::fromMSecsSinceEpoch(at, dates.size() % 2 ? Qt::UTC : Qt::LocalTime));
            // ...and local wall times every ten minutes of the days around it, built from
            // their fields, the skipped or repeated ones included.
            const QDate day = QDateTime::fromMSecsSinceEpoch(change, Qt::LocalTime).date();
            for (int d = -1; d <= 1; ++d)
                for (int minute = 0; minute < 24 * 60; minute += 10)
                    dates.append(QDateTime(day.addDays(d), QTime(minute / 60, minute % 60), Qt::LocalTime));
        }
        // Every index divisible by 3 is 'you' and the rest 'them', so both speakers appear on each
        // side of the zone changes.
        QList<SessionLine> lines;
        for (qsizetype i = 0; i < dates.size(); ++i)
            lines.append(SessionLine{QUuid::createUuid(), i % 3 ? Speaker::them : Speaker::you, dates[i],
                                     QStringLiteral("Line %1").arg(i), std::nullopt});
        SessionRecord record(uuid("11111111-2222-3333-4444-555555555555"), dates.first(), dates.last(), lines);
        // The answer takes the middle date, so an answer's createdAt also goes through the zone
        // conversion.
        record.answers = QList<SessionAnswer>{answerAt(dates[dates.size() / 2], QStringLiteral("Asked?"))};

        // Before: each date converted by Qt itself, outside any reuse.
        SessionRecord inUtc = record;
        // The reference copy holds each date already converted by QDateTime::toUTC, so encoding it
        // cannot depend on any reuse of local offsets.
        inUtc.startedAt = record.startedAt.toUTC();
        inUtc.endedAt = record.endedAt.toUTC();
        for (SessionLine& line : inUtc.lines)
            line.at = line.at.toUTC();
        for (SessionAnswer& answer : *inUtc.answers)
            answer.createdAt = answer.createdAt.toUTC();
        // Builds the expected export text from public pieces: the title, start and end in ISO
        // form, the duration and message count, a blank line, then the timeline events joined by
        // blank lines, ending with a newline.
        QString text = record.title() + QLatin1Char('\n') + dates::isoText(record.startedAt) + QStringLiteral(" — ")
                       + dates::isoText(record.endedAt) + QLatin1Char('\n') + record.durationLabel()
                       + QStringLiteral(" · %1 messages\n\n").arg(record.messageCount());
        QStringList events;
        for (const SessionEvent& event : record.timeline())
            events << event.exported(false, false);
        text += events.join(QStringLiteral("\n\n")) + QLatin1Char('\n');

        // The zone cache must not already be active here, so both encode(record) and exportText
        // set up their own lookup.
        QVERIFY(!dates::LocalZoneCache::active());
        // Equal bytes show the reused offsets match Qt's own conversion for every date, including
        // skipped and repeated hours.
        QCOMPARE(encode(record), encode(inUtc));
        QCOMPARE(record.exportText(false), text);
        useEnglishLocaleIn("UTC");
    }

    // Sets the optional fields too: fragments, a generated title, the naming state, a warning and
    // a citation without a page, so a lossless round trip covers them. A record with answers is
    // not legacy.
    void roundTripsEveryField()
    {
        SessionRecord record = sampleRecord();
        record.fragments = QList<TranscriptFragment>{
            {QStringLiteral("f1"), Speaker::them, QStringLiteral("How do you size the cache?"), 0, 1400, utc(9, 30, 5)}};
        record.generatedTitle = QStringLiteral("Cache sizing");
        record.namingState = SessionRecord::namingNamed();
        record.answers->first().warning = QStringLiteral("Partial evidence.");
        record.answers->first().sources.append(
            SessionCitation{2, QStringLiteral("doc-2"), QStringLiteral("Notes"), std::nullopt, 0, QStringLiteral("x")});
        const auto back = decode(encode(record));
        QVERIFY(back);
        QCOMPARE(*back, record);
        QVERIFY(!back->isLegacy());
    }

    // Fractions are dropped, not rounded: 750 ms leaves 09:30:00 and 999 ms leaves 09:30:07.
    void dropsFractionsOfASecond()
    {
        SessionRecord record = sampleRecord();
        record.startedAt = utc(9, 30, 0).addMSecs(750);
        record.answers->first().answeredAt = utc(9, 30, 7).addMSecs(999);
        const auto back = decode(encode(record));
        QVERIFY(back);
        QCOMPARE(back->startedAt, utc(9, 30, 0));
        QCOMPARE(back->answers->first().answeredAt, std::optional(utc(9, 30, 7)));
    }

    void readsLegacyRecords()
    {
        // An early version's document: lower-case UUIDs, a numeric zone, no optional keys,
        // and a key this version does not know.
        const QByteArray legacy = R"({"id":"11111111-2222-3333-4444-55555555555a",
            "startedAt":"2026-03-01T11:30:00+02:00","endedAt":"2026-03-01T09:31:00Z","unknown":1,
            "lines":[{"id":"aaaaaaaa-0000-0000-0000-000000000001","speaker":"You","at":"2026-03-01T09:30:10Z",
                      "content":"Hello there"}]})";
        // A start of 11:30 at +02:00 reads as 09:30 UTC, a lower-case id equals its upper-case
        // UUID, and the unknown key is ignored.
        const auto record = decode(legacy);
        QVERIFY(record);
        QCOMPARE(record->id, uuid("11111111-2222-3333-4444-55555555555A"));
        QCOMPARE(record->startedAt, utc(9, 30, 0));
        // Having no answers key makes the record legacy; its single line still counts as one
        // message and one timeline event.
        QVERIFY(record->isLegacy());
        QVERIFY(!record->fragments && !record->schemaVersion && !record->generatedTitle && !record->namingState);
        QVERIFY(!record->lines.first().fragmentIDs);
        QCOMPARE(record->messageCount(), 1);
        QCOMPARE(record->timeline().size(), 1);
        // Written back, it stays as it was: nothing is added.
        const QJsonObject written = record->toJson();
        // Only the four keys that were read are written back, in sorted order, with the id in
        // upper case and the start converted to the Z form.
        QCOMPARE(written.keys(), (QStringList{"endedAt", "id", "lines", "startedAt"}));
        QCOMPARE(written.value("id").toString(), QStringLiteral("11111111-2222-3333-4444-55555555555A"));
        QCOMPARE(written.value("startedAt").toString(), QStringLiteral("2026-03-01T09:30:00Z"));

        QByteArray withNull = legacy;
        // Null optional values are read as absent, not rejected: a null answers list still leaves
        // the record legacy.
        withNull.replace("\"unknown\":1", "\"answers\":null,\"generatedTitle\":null");
        const auto nulls = decode(withNull);
        QVERIFY(nulls && nulls->isLegacy() && !nulls->generatedTitle);

        QByteArray empty = legacy;
        // An empty answers array, unlike an absent or null one, makes the record non-legacy.
        empty.replace("\"unknown\":1", "\"answers\":[]");
        const auto noAnswers = decode(empty);
        QVERIFY(noAnswers && !noAnswers->isLegacy());
    }

    // Each row replaces the first occurrence of from with to in validDocument. The empty row must
    // decode and every other row must fail, covering missing keys, wrong JSON types, UUIDs in
    // braces, fractional seconds, missing zones, lower-case speakers and fractional schema
    // versions.
    void rejectsMalformedDocuments_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("valid as given") << QByteArray() << QByteArray();
        // Renaming a key (xid here, xsources below) or moving the old value to a new key, as the
        // lines-null row does, keeps the JSON well-formed so that only the one field is wrong.
        QTest::newRow("missing id") << QByteArray("\"id\" : \"1111") << QByteArray("\"xid\" : \"1111");
        QTest::newRow("id not a UUID") << QByteArray("11111111-2222-3333-4444-555555555555")
                                       << QByteArray("{11111111-2222-3333-4444-555555555555}");
        QTest::newRow("fraction of a second") << QByteArray("\"startedAt\" : \"2026-03-01T09:30:00Z\"")
                                              << QByteArray("\"startedAt\" : \"2026-03-01T09:30:00.5Z\"");
        QTest::newRow("no zone") << QByteArray("\"startedAt\" : \"2026-03-01T09:30:00Z\"")
                                 << QByteArray("\"startedAt\" : \"2026-03-01T09:30:00\"");
        QTest::newRow("date as number") << QByteArray("\"endedAt\" : \"2026-03-01T09:32:05Z\"")
                                        << QByteArray("\"endedAt\" : 794050325");
        QTest::newRow("lines null") << QByteArray("\"lines\" : [") << QByteArray("\"lines\" : null, \"x\" : [");
        // The closing brace ties the replacement to the line's speaker; in the fragment, speaker
        // is followed by another key.
        QTest::newRow("speaker in lower case") << QByteArray("\"speaker\" : \"Them\"}")
                                               << QByteArray("\"speaker\" : \"them\"}");
        QTest::newRow("fragment id list of numbers") << QByteArray("[\"f1\"]") << QByteArray("[1]");
        QTest::newRow("schema version fraction") << QByteArray("\"schemaVersion\" : 2")
                                                 << QByteArray("\"schemaVersion\" : 2.5");
        QTest::newRow("automatic as text") << QByteArray("\"automatic\" : true") << QByteArray("\"automatic\" : \"true\"");
        QTest::newRow("sources missing") << QByteArray("\"sources\" : [") << QByteArray("\"xsources\" : [");
        QTest::newRow("page as text") << QByteArray("\"page\" : 3") << QByteArray("\"page\" : \"3\"");
        QTest::newRow("bad fragment") << QByteArray("\"startMS\" : 0") << QByteArray("\"startMS\" : \"0\"");
        // A number is inserted before the real answer object, so one bad element rejects the whole
        // list.
        QTest::newRow("answer not an object") << QByteArray("\"answers\" : [") << QByteArray("\"answers\" : [1, ");
        // A generatedTitle of the wrong type is rejected, whereas a null one is read as absent.
        QTest::newRow("title of wrong type") << QByteArray("\"schemaVersion\" : 2")
                                             << QByteArray("\"schemaVersion\" : 2, \"generatedTitle\" : 5");
    }

    void rejectsMalformedDocuments()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QByteArray document = validDocument;
        if (!from.isEmpty()) {
            // When a row no longer matches validDocument, this stops and names the missing
            // substring instead of giving a bare decode mismatch.
            QVERIFY2(document.contains(from), from.constData());
            document.replace(document.indexOf(from), from.size(), to);
        }
        QCOMPARE(decode(document).has_value(), from.isEmpty());
    }

    void preview_data()
    {
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expected");
        // After trimming and collapsing white space, 'Why did the service ' is 20 characters, so
        // the cut at 72 leaves 52 x's and adds no ellipsis.
        const QString longQuestion = QStringLiteral("  Why   did\nthe\tservice ") + QString(80, QLatin1Char('x'));
        QTest::newRow("first question, white space collapsed, cut at 72, no ellipsis")
            << QStringList{longQuestion} << QStringList{"a line"}
            << QStringLiteral("Why did the service ") + QString(52, QLatin1Char('x'));
        QTest::newRow("blank questions skipped") << QStringList{" \n ", "Second?"} << QStringList{"a line"}
                                                 << QStringLiteral("Second?");
        // An em space on its own counts as blank, and the no-break space inside the next line
        // collapses to a plain space.
        QTest::newRow("first non-blank line without questions")
            << QStringList{} << QStringList{"\u2003", " the  first\u00A0spoken line "}
            << QStringLiteral("the first spoken line");
        // 80 pairs of 'e' and a combining acute are 160 code units; the cut keeps 72 characters,
        // 144 code units, and never splits a pair.
        QTest::newRow("characters, not code units")
            << QStringList{QString(80, QChar(0x00E9)).replace(QChar(0x00E9), QStringLiteral("e\u0301"))} << QStringList{}
            << QString(72, QChar(0x00E9)).replace(QChar(0x00E9), QStringLiteral("e\u0301"));
        // With only blank questions and lines, the preview falls back to the start date, formatted
        // in the English UTC locale.
        QTest::newRow("start date when nothing is said") << QStringList{" "} << QStringList{"\n"}
                                                         << QStringLiteral("Mar 1, 2026, 9:30 AM");
    }

    void preview()
    {
        QFETCH(QStringList, questions);
        QFETCH(QStringList, lines);
        QFETCH(QString, expected);
        // With no questions, answers stays unset, so the preview comes from the lines alone.
        SessionRecord record(QUuid::createUuid(), utc(9, 30, 0), utc(9, 31, 0), {});
        for (const QString& line : lines)
            record.lines.append(SessionLine{QUuid::createUuid(), Speaker::them, utc(9, 30, 1), line, std::nullopt});
        if (!questions.isEmpty()) {
            record.answers = QList<SessionAnswer>{};
            for (const QString& question : questions)
                record.answers->append(answerAt(utc(9, 30, 2), question));
        }
        QCOMPARE(record.preview(), expected);
        // title() equals the preview until a generated title is set, which then takes over.
        QCOMPARE(record.title(), expected);
        record.generatedTitle = QStringLiteral("Named");
        QCOMPARE(record.title(), QStringLiteral("Named"));
    }

    void durationLabel_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("label");
        // Under a minute, whole seconds are shown, truncated (59.9 s gives 59 sec). From 60 s,
        // whole minutes are shown, also truncated (119 s gives 1 min), with no hour unit (2 h
        // gives 120 min). A negative span shows 0 sec.
        QTest::newRow("59.9 s") << qint64(59900) << QStringLiteral("59 sec");
        QTest::newRow("60 s") << qint64(60000) << QStringLiteral("1 min");
        QTest::newRow("119 s") << qint64(119000) << QStringLiteral("1 min");
        QTest::newRow("two hours") << qint64(7200000) << QStringLiteral("120 min");
        QTest::newRow("ended before it began") << qint64(-5000) << QStringLiteral("0 sec");
    }

    void durationLabel()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, label);
        const SessionRecord record(QUuid::createUuid(), utc(9, 0, 0), utc(9, 0, 0).addMSecs(milliseconds), {});
        QCOMPARE(record.durationLabel(), label);
        // duration() is in seconds with fractions kept, clamped at zero like the label.
        QCOMPARE(record.duration(), std::max(0.0, double(milliseconds) / 1000));
    }

    void countsMessages()
    {
        const SessionRecord record = sampleRecord();
        QCOMPARE(record.lineCount(), 2);
        // The sample's two lines give six messages, so messageCount counts more than lines; the
        // one-line legacy record above counts one.
        QCOMPARE(record.messageCount(), 6);
    }

    void matches_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        // An empty or blank query matches everything. Other queries split into words that must
        // each occur somewhere in the record, ignoring case and accents; full-width letters,
        // digits and brackets fold to their ordinary forms.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("blank") << QStringLiteral("  \t ") << true;
        QTest::newRow("two words in different parts, any order") << QStringLiteral("rate handbook") << true;
        QTest::newRow("capitals find lower case") << QStringLiteral("WORKING") << true;
        QTest::newRow("accent finds plain letter") << QStringLiteral("cäché") << true;
        // Typed through a Chinese input method: full-width Latin letters, digits and brackets.
        QTest::newRow("full-width letters") << QStringLiteral("\uFF23\uFF41\uFF43\uFF48\uFF45") << true;
        QTest::newRow("full-width citation") << QStringLiteral("\uFF3B\uFF33\uFF11\uFF3D") << true;
        // A missing word stays missing after folding.
        QTest::newRow("full-width word missing") << QStringLiteral("\uFF4B\uFF55\uFF42\uFF45") << false;
        QTest::newRow("cited excerpt") << QStringLiteral("sizing…") << true;
        QTest::newRow("answer text") << QStringLiteral("[S1]") << true;
        QTest::newRow("one word missing") << QStringLiteral("cache kubernetes") << false;
        // Text running across the citation's document name and excerpt does not match as one word.
        QTest::newRow("citation separator is not a match") << QStringLiteral("handbookcache") << false;
    }

    void matches()
    {
        QFETCH(QString, query);
        QFETCH(bool, found);
        QCOMPARE(sampleRecord().matches(query), found);
    }

    void searchesTheTitle()
    {
        SessionRecord record = sampleRecord();
        // Once a title is generated it is searched too: 'UBER' finds 'über' by folding case and
        // the umlaut, and a full-width 'REDIS' title is found by 'redis' together with the Chinese
        // word.
        QVERIFY(!record.matches(QStringLiteral("Überblick")));
        record.generatedTitle = QStringLiteral("Ueberblick über Caches");
        QVERIFY(record.matches(QStringLiteral("UBER")));
        // A full-width title is found by an ordinary query as well.
        record.generatedTitle = QStringLiteral("\uFF32\uFF25\uFF24\uFF29\uFF33 \u7F13\u5B58");
        QVERIFY(record.matches(QStringLiteral("redis 缓存")));
    }

    // The digest is compact JSON with sorted keys and escaped slashes; a failed turn keeps its
    // question with an empty answer and no evidence.
    void namingInputOfTheSample()
    {
        // The line the automatic question came from is left out of the other speech.
        QCOMPARE(sampleRecord().namingInput(),
                 QStringLiteral(R"({"otherSpeech":["We size it by working set \/ hit rate."],"turns":[)"
                                R"({"answer":"Start from the working set [S1].","citedEvidence":[{"document":"Handbook",)"
                                R"("excerpt":"Cache sizing…","reference":"S1"}],"question":"How do you size the cache?",)"
                                R"("state":"completed"},{"answer":"","citedEvidence":[],"question":"Follow-up?",)"
                                R"("state":"failed"}]})"));
    }

    void namingInputIsEmptyWithNothingToName()
    {
        SessionRecord record(QUuid::createUuid(), utc(9, 0, 0), utc(9, 1, 0), {});
        // With no lines and no answers, whether answers is unset or empty, the input is an empty
        // string rather than an empty JSON object.
        QCOMPARE(record.namingInput(), QString());
        record.answers = QList<SessionAnswer>{};
        QCOMPARE(record.namingInput(), QString());
        // Every line answered: no other speech, but the answer still names the session.
        SessionRecord answered = sampleRecord();
        // Dropping the last answer and the last line leaves only answered lines, so otherSpeech is
        // empty while the single turn still makes the input non-empty.
        answered.answers->removeLast();
        answered.lines.removeLast();
        QCOMPARE(digest(answered).value("otherSpeech").toArray().size(), 0);
        QCOMPARE(digest(answered).value("turns").toArray().size(), 1);
    }

    void namingInputSamplesEightInTimeOrder()
    {
        SessionRecord record(QUuid::createUuid(), utc(9, 0, 0), utc(10, 0, 0), {});
        record.answers = QList<SessionAnswer>{};
        // Stored out of time order; answers 6 and 7 share a time and keep their stored order.
        const QList<int> minutes{19, 0, 1, 2, 3, 4, 5, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 6};
        // Twenty answers are sampled down to eight after a stable sort by time.
        for (int i = 0; i < minutes.size(); ++i)
            record.answers->append(answerAt(utc(9, minutes[i], 0), QStringLiteral("q%1").arg(i)));
        // Time order: q1 q2 q3 q4 q5 q6 q7 q19 q8 ... q18 q0; positions 0 2 5 8 10 13 16 19.
        QStringList sampled;
        for (const QJsonValue& turn : digest(record).value("turns").toArray())
            sampled << turn.toObject().value("question").toString();
        // The picked positions agree with floor(i × 19 / 7) for i = 0 to 7, which spreads the
        // sample from first to last. q6 rather than q7 at position 5 shows that a tie keeps stored
        // order.
        QCOMPARE(sampled, (QStringList{"q1", "q3", "q6", "q8", "q10", "q13", "q16", "q0"}));

        // Ten lines, none of them an answer's source, are sampled the same way: l0 l1 l2 l3 l5 l6
        // l7 l9 agree with floor(i × 9 / 7).
        for (int i = 0; i < 10; ++i)
            record.lines.append(SessionLine{QUuid::createUuid(), Speaker::them, utc(9, i, 0),
                                            QStringLiteral("l%1").arg(i), std::nullopt});
        QStringList other;
        for (const QJsonValue& line : digest(record).value("otherSpeech").toArray())
            other << line.toString();
        QCOMPARE(other, (QStringList{"l0", "l1", "l2", "l3", "l5", "l6", "l7", "l9"}));
    }

    void namingInputCutsLongTexts()
    {
        SessionRecord record(QUuid::createUuid(), utc(9, 0, 0), utc(9, 1, 0), {});
        // 400 characters pass whole. The second text is 401 characters in 402 code units, because
        // 'e' with its combining acute is one character; cutting at 400 characters keeps that
        // pair, hence left(401) plus ' [truncated]'.
        const QString exact(400, QLatin1Char('a'));
        const QString over = QString(399, QLatin1Char('b')) + QStringLiteral("e\u0301") + QStringLiteral("c");
        record.lines.append(SessionLine{QUuid::createUuid(), Speaker::them, utc(9, 0, 1), exact, std::nullopt});
        record.lines.append(SessionLine{QUuid::createUuid(), Speaker::you, utc(9, 0, 2), over, std::nullopt});
        // Left out: its fragment is the source of an answer, even one outside the sample.
        record.lines.append(SessionLine{QUuid::createUuid(), Speaker::them, utc(9, 0, 3), QStringLiteral("asked"),
                                        QStringList{"x", "src-0"}});
        record.answers = QList<SessionAnswer>{};
        // Twelve answers take sources src-0 to src-11; the first and last are then given a source
        // that no line carries.
        for (int i = 0; i < 12; ++i) {
            SessionAnswer answer = answerAt(utc(9, 0, 10 + i), QStringLiteral("q"));
            answer.sourceFragmentID = QStringLiteral("src-%1").arg(i);
            record.answers->append(answer);
        }
        SessionAnswer& first = record.answers->first();
        first.sourceFragmentID = QStringLiteral("none");
        record.answers->last().sourceFragmentID = QStringLiteral("none");
        (*record.answers)[1].sourceFragmentID = QStringLiteral("src-0"); // position 1: not sampled
        // A 601-character question is cut to 600 with ' [truncated]', a 2 400-character answer
        // stays whole, and of three citations only two are kept, each document name cut from 161
        // to 160 characters.
        first.question = QString(601, QLatin1Char('q'));
        first.text = QString(2400, QLatin1Char('t'));
        for (int i = 1; i <= 3; ++i)
            first.sources.append(SessionCitation{i, QStringLiteral("d"), QString(161, QLatin1Char('n')), std::nullopt,
                                                 0, QStringLiteral("excerpt %1").arg(i)});

        const QJsonObject result = digest(record);
        const QJsonArray other = result.value("otherSpeech").toArray();
        // Only the two lines that no answer was drawn from remain as other speech.
        QCOMPARE(other.size(), 2);
        QCOMPARE(other[0].toString(), exact);
        QCOMPARE(other[1].toString(), over.left(401) + QStringLiteral(" [truncated]"));
        const QJsonObject turn = result.value("turns").toArray().first().toObject();
        QCOMPARE(turn.value("question").toString(), QString(600, QLatin1Char('q')) + QStringLiteral(" [truncated]"));
        QCOMPARE(turn.value("answer").toString(), QString(2400, QLatin1Char('t')));
        const QJsonArray evidence = turn.value("citedEvidence").toArray();
        QCOMPARE(evidence.size(), 2);
        // References are 'S' plus the citation's index, so the second kept citation is S2.
        QCOMPARE(evidence[1].toObject().value("reference").toString(), QStringLiteral("S2"));
        QCOMPARE(evidence[1].toObject().value("document").toString(),
                 QString(160, QLatin1Char('n')) + QStringLiteral(" [truncated]"));
    }

    void legacyLinesAreAllOtherSpeech()
    {
        SessionRecord record = sampleRecord();
        // Without answers the record is legacy: every line, including the asked question's line,
        // becomes other speech, and turns is written as an empty array rather than left out.
        record.answers.reset();
        QCOMPARE(record.namingInput(), QStringLiteral(R"({"otherSpeech":["How do you size the cache?",)"
                                                      R"("We size it by working set \/ hit rate."],"turns":[]})"));
    }
};

QTEST_GUILESS_MAIN(SessionRecordTest)
#include "tst_sessionrecord.moc"

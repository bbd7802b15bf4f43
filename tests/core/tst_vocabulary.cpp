/*
 * Checks the fixed string vocabulary of the core enums. Each enum's raw values, read through
 * allCases and rawValue, must equal an exact list in declared order. fromRawValue must accept only
 * exact, case-sensitive raw text, and never a C++ case name. The ListeningService helpers for JSON
 * decoding, local model kind and sample rate are checked too, as is SidekinError's exact message
 * comparison. The tests share no state and can run in any order.
 */
#include "core/AppleSpeechLanguage.h"
#include "core/EmbeddingService.h"
#include "core/ListeningService.h"
#include "core/OperatingMode.h"
#include "core/ScenarioProfile.h"
#include "core/SidekinError.h"
#include "core/Speaker.h"
#include "core/SuggestionMode.h"

#include <QTest>

using namespace cw;

// Raw values are what is stored and sent: they must never drift.
class VocabularyTest : public QObject {
    Q_OBJECT
private:
    // Collects the raw value of each case of E in the order allCases yields them, so comparing
    // against a literal list checks both spelling and order; for Speaker the expected result is
    // Them, You, Room.
    template <typename E>
    static QStringList raws()
    {
        QStringList list;
        for (E value : allCases<E>())
            list << rawValue(value);
        return list;
    }

private Q_SLOTS:
    // QStringList comparison is positional, so a reordered enum fails here just as a renamed raw
    // value does.
    void rawValuesInDeclaredOrder()
    {
        QCOMPARE(raws<Speaker>(), (QStringList{"Them", "You", "Room"}));
        QCOMPARE(raws<OperatingMode>(), (QStringList{"Remote Meeting", "In-Person / Defense"}));
        QCOMPARE(raws<ScenarioProfile>(), (QStringList{"Interview", "Meeting", "Academic Defense"}));
        QCOMPARE(raws<SuggestionMode>(), (QStringList{"reply", "recap", "followUp"}));
        QCOMPARE(raws<AppleSpeechLanguage>(), (QStringList{"zh_CN", "en_US"}));
        QCOMPARE(raws<ListeningService>(), (QStringList{"zipformer", "paraformer", "apple", "openAI"}));
        QCOMPARE(raws<EmbeddingService>(), (QStringList{"openAI", "local"}));
    }

    void decodingIsExactAndCaseSensitive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("Them") << "Them" << true;
        // Lower-case forms of real raw values must not decode, which shows matching is
        // case-sensitive.
        QTest::newRow("them") << "them" << false;
        QTest::newRow("room") << "room" << false;
        // A single leading space is enough to fail, so the text is not trimmed before matching.
        QTest::newRow("padded") << " You" << false;
    }

    void decodingIsExactAndCaseSensitive()
    {
        QFETCH(QString, text);
        QFETCH(bool, decodes);
        // Only whether a value came back is compared; which case it decoded to is covered in
        // caseNamesAreNotRawValues.
        QCOMPARE(fromRawValue<Speaker>(QStringView(text)).has_value(), decodes);
    }

    void caseNamesAreNotRawValues()
    {
        // inPerson is the enum case name, as the comparison below shows, yet only the raw text
        // In-Person / Defense decodes to it.
        QVERIFY(!fromRawValue<OperatingMode>(u"remote"));
        QVERIFY(!fromRawValue<OperatingMode>(u"inPerson"));
        QCOMPARE(fromRawValue<OperatingMode>(u"In-Person / Defense"), std::optional(OperatingMode::inPerson));
        QVERIFY(!fromRawValue<ScenarioProfile>(u"defense"));
        QCOMPARE(fromRawValue<ScenarioProfile>(u"Academic Defense"), std::optional(ScenarioProfile::defense));
        // JSON carries the raw value followUp, while label gives the display text Follow-up, so
        // the two are kept apart.
        QCOMPARE(toJson(SuggestionMode::followUp), QJsonValue(QStringLiteral("followUp")));
        QCOMPARE(label(SuggestionMode::followUp), QStringLiteral("Follow-up"));
    }

    void listeningServiceAcceptsTheOlderLocalValue()
    {
        // The stored value local still decodes and maps to zipformer, while its capitalised form
        // and a non-string JSON value yield nothing.
        QCOMPARE(decodeListeningService(QJsonValue(QStringLiteral("local"))), std::optional(ListeningService::zipformer));
        QCOMPARE(decodeListeningService(QJsonValue(QStringLiteral("openAI"))), std::optional(ListeningService::openAI));
        QVERIFY(!decodeListeningService(QJsonValue(QStringLiteral("Local"))));
        QVERIFY(!decodeListeningService(QJsonValue(3)));
        QCOMPARE(localModel(ListeningService::zipformer), std::optional(LocalModelKind::terminologySpeech));
        QCOMPARE(localModel(ListeningService::paraformer), std::optional(LocalModelKind::streamingSpeech));
        // apple has no local model kind yet counts as local, so isLocal is not the same as
        // localModel having a value.
        QVERIFY(!localModel(ListeningService::apple));
        QVERIFY(isLocal(ListeningService::apple));
        QCOMPARE(sampleRate(ListeningService::openAI), 24000.0);
        QCOMPARE(sampleRate(ListeningService::paraformer), 16000.0);
    }

    void sidekinErrorsCompareByExactMessage()
    {
        QCOMPARE(SidekinError(QStringLiteral("Invalid analysis service URL.")),
                 SidekinError(QStringLiteral("Invalid analysis service URL.")));
        // Equality uses the exact message, so a difference in case alone makes two errors unequal.
        QVERIFY(!(SidekinError(QStringLiteral("a")) == SidekinError(QStringLiteral("A"))));
        // what() gives bytes that must round-trip through fromUtf8, so non-ASCII text like ü has
        // to survive intact.
        QCOMPARE(QString::fromUtf8(SidekinError(QStringLiteral("Fehler ü")).what()), QStringLiteral("Fehler ü"));
    }
};

QTEST_GUILESS_MAIN(VocabularyTest)
#include "tst_vocabulary.moc"

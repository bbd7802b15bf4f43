/*
 * Checks the small support helpers one behaviour at a time, from cancellation and clocks through
 * JSON, dates, identifiers and Unicode text to the on-disk defaults store. The coroutine tests
 * drive a ManualClock by hand, so a sleep ends inside advance() or cancel() and the test can check
 * state on the very next line without an event loop. Only the system clock test needs real time,
 * and it waits with QTRY or QCoro::waitFor. The defaults store tests each run inside a
 * test::TempHome, against whose config folder the store's file path is checked.
 */
#include "support/CoTest.h"
#include "support/TempHome.h"

#include "support/Cancellation.h"
#include "support/Clock.h"
#include "support/DateText.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"
#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QFile>
#include <QTimer>

#include <sys/stat.h>

using namespace cw;

class SupportHelpersTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cancelTokenRunsCallbacksOnceAndImmediatelyWhenLate()
    {
        CancelToken token;
        int calls = 0;
        // The registration is kept in a variable; dropping it unregisters the callback, as the
        // block further down shows.
        auto registration = token.onCancel([&] { ++calls; });
        // A copy shares the original's state: cancelling through it cancels token too, and the
        // second cancel adds no call, so calls stays 1.
        CancelToken copy = token;
        copy.cancel();
        token.cancel();
        QCOMPARE(calls, 1);
        QVERIFY(token.isCancelled());
        int late = 0;
        // Registering on a token that is already cancelled runs the callback at once, inside
        // onCancel.
        auto lateRegistration = token.onCancel([&] { ++late; });
        QCOMPARE(late, 1);

        CancelToken other;
        int dropped = 0;
        {
            // gone is destroyed at the closing brace, before other is cancelled.
            auto gone = other.onCancel([&] { ++dropped; });
        }
        other.cancel();
        QCOMPARE(dropped, 0); // a released registration never fires
    }

    void manualClockWakesSleepersInDeadlineOrder()
    {
        ManualClock clock;
        QStringList order;
        // Each sleeper records its name, whether the sleep ran its full length, and the clock's
        // uptime less 1000 when it woke; the expected values show uptime in seconds starting at
        // 1000, and sleep lengths in milliseconds.
        auto sleeper = [&](QString name, qint64 ms) -> QCoro::Task<> {
            const bool full = co_await clock.sleep(ms);
            order << QStringLiteral("%1:%2:%3").arg(name).arg(full).arg(clock.uptime() - 1000.0);
        };
        // Calling a coroutine lambda starts it; it runs up to its co_await and stays suspended on
        // the clock.
        sleeper(QStringLiteral("late"), 90000);
        sleeper(QStringLiteral("early"), 500);
        QCOMPARE(clock.pendingSleepers(), 2);
        // 499 ms is one short of the early deadline, so nobody wakes.
        clock.advance(499);
        QVERIFY(order.isEmpty());
        // One advance past both deadlines wakes them in deadline order, each seeing the clock at
        // its own deadline (0.5 s, then 90 s) rather than at the end of the advance; afterwards
        // uptime is 1000 + (499 + 100000) / 1000 = 1100.499.
        clock.advance(100000);
        QCOMPARE(order, (QStringList{QStringLiteral("early:1:0.5"), QStringLiteral("late:1:90")}));
        QCOMPARE(clock.uptime(), 1000.0 + 100.499);
    }

    void cancellingASleepEndsItEarlyWithFalse()
    {
        ManualClock clock;
        std::optional<bool> full;
        // TaskHandle::start hands the coroutine a token that handle.cancel() cancels.
        auto handle = TaskHandle::start([&](CancelToken token) -> QCoro::Task<> {
            full = co_await clock.sleep(90000, token);
        });
        QVERIFY(handle.isRunning());
        // Cancelling finishes the task before cancel returns: the sleep resumes with false and the
        // clock drops its sleeper.
        handle.cancel();
        QVERIFY(!handle.isRunning());
        QCOMPARE(full, std::optional(false));
        QCOMPARE(clock.pendingSleepers(), 0);
    }

    void systemClockSleepIsCancellable()
    {
        CancelToken token;
        bool finished = false;
        bool result = true;
        auto task = [&]() -> QCoro::Task<> {
            result = co_await Clock::system()->sleep(60000, token);
            finished = true;
        };
        task();
        // The 10 ms timer cancels a 60 s sleep, and QTRY processes events for up to 5 s, so a pass
        // shows the sleep ended early and returned false.
        QTimer::singleShot(10, [&] { token.cancel(); });
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QVERIFY(!result);

        // A short sleep left alone returns true; waitFor runs an event loop until the task
        // completes.
        auto quick = [&]() -> QCoro::Task<bool> { co_return co_await Clock::system()->sleep(5); };
        QVERIFY(QCoro::waitFor(quick()));
    }

    void taskHandleFinishedAwaitsCompletion()
    {
        ManualClock clock;
        auto handle = TaskHandle::start([&](CancelToken) -> QCoro::Task<> { co_await clock.sleep(10); });
        bool joined = false;
        auto waiter = [&]() -> QCoro::Task<> {
            co_await handle.finished();
            joined = true;
        };
        // waiter suspends on finished(); joined turns true inside advance(10), when the inner
        // sleep ends and the handle completes.
        waiter();
        QVERIFY(!joined);
        clock.advance(10);
        QVERIFY(joined);
    }

    void jsonWritesSortedKeysAndStoredEscapes()
    {
        // Keys are inserted out of order; compact output sorts them by code unit, so B comes
        // before a, and writes 2^53 − 1, the largest integer a double holds exactly, without loss.
        const QJsonObject object{
            {QStringLiteral("b"), QStringLiteral("a/b \"q\"\n\u0001é")},
            {QStringLiteral("a"), QJsonArray{1, 2.5, true, QJsonValue()}},
            {QStringLiteral("B"), qint64(9007199254740991)},
            {QStringLiteral("c"), QJsonObject{}},
        };
        QCOMPARE(json::compact(object),
                 QByteArray("{\"B\":9007199254740991,\"a\":[1,2.5,true,null],\"b\":\"a/b \\\"q\\\"\\n\\u0001\xc3\xa9\",\"c\":{}}"));
        // The second argument asks for slashes escaped as \/.
        QCOMPARE(json::compact(QJsonValue(QStringLiteral("a/b")), true), QByteArray("\"a\\/b\""));
        // Pretty output sorts keys too, indents by two spaces, puts " : " between key and value
        // and keeps an empty array on one line.
        QCOMPARE(json::pretty(QJsonObject{{QStringLiteral("k"), QJsonArray{1}}, {QStringLiteral("e"), QJsonArray{}}}),
                 QByteArray("{\n  \"e\" : [],\n  \"k\" : [\n    1\n  ]\n}"));
        // Doubles take the shortest form that reads back, and whole ones drop the fraction.
        QCOMPARE(json::compact(QJsonValue(0.1)), QByteArray("0.1"));
        QCOMPARE(json::compact(QJsonValue(3.0)), QByteArray("3"));
    }

    void isoDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // empty: rejected
        QTest::newRow("zulu") << "2026-03-01T09:30:00Z" << "2026-03-01T09:30:00Z";
        // Offsets are subtracted to reach UTC: 09:30 at +02:00 is 07:30Z, and the compact form
        // -0130 adds 1:30, giving 11:00Z.
        QTest::newRow("offset") << "2026-03-01T09:30:00+02:00" << "2026-03-01T07:30:00Z";
        QTest::newRow("compact offset") << "2026-03-01T09:30:00-0130" << "2026-03-01T11:00:00Z";
        // Only whole seconds, an explicit zone, a T separator and nothing trailing are accepted.
        QTest::newRow("fraction") << "2026-03-01T09:30:00.5Z" << "";
        QTest::newRow("no zone") << "2026-03-01T09:30:00" << "";
        QTest::newRow("impossible day") << "2026-02-30T09:30:00Z" << "";
        QTest::newRow("bad hour") << "2026-03-01T24:30:00Z" << "";
        QTest::newRow("date only") << "2026-03-01" << "";
        QTest::newRow("space separator") << "2026-03-01 09:30:00Z" << "";
        QTest::newRow("trailing line feed") << "2026-03-01T09:30:00Z\n" << "";
        QTest::newRow("trailing line feed after offset") << "2026-03-01T09:30:00+02:00\n" << "";
        // Every accepted date must be written back in a form that reads again.
        QTest::newRow("last second") << "9999-12-31T23:59:59Z" << "9999-12-31T23:59:59Z";
        // The edge rows keep results inside the range that writes and reads back: 23:59:59 at
        // -23:59 would pass the last year, while 00:00:00 at -23:59 gives 23:59:00Z on the same
        // day.
        QTest::newRow("offset into year 10000") << "9999-12-31T23:59:59-23:59" << "";
        QTest::newRow("offset one minute into year 10000") << "9999-12-31T23:59:59-00:01" << "";
        QTest::newRow("offset staying in 9999") << "9999-12-31T00:00:00-23:59" << "9999-12-31T23:59:00Z";
        QTest::newRow("first second") << "0001-01-01T00:00:00Z" << "0001-01-01T00:00:00Z";
        QTest::newRow("offset back before year 1") << "0001-01-01T00:00:00+00:01" << "";
        // 23:59 at +23:59 is exactly the first midnight, while midnight at +00:01 falls one minute
        // before it and is rejected.
        QTest::newRow("offset staying in year 1") << "0001-01-01T23:59:00+23:59" << "0001-01-01T00:00:00Z";
        QTest::newRow("year zero") << "0000-06-01T00:00:00Z" << "";
    }

    void isoDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        // A rejected text gives an empty optional; an accepted one must print as the expected UTC
        // text and parse back to the same value.
        const auto parsed = dates::parseIso(text);
        if (utc.isEmpty()) {
            QVERIFY(!parsed);
        } else {
            QVERIFY(parsed);
            QCOMPARE(dates::isoText(*parsed), utc);
            QCOMPARE(dates::parseIso(dates::isoText(*parsed)), parsed);
        }
    }

    void referenceDateSeconds()
    {
        const QDateTime at(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC);
        // One day and 1.5 s after the reference midnight: 86400 + 1.5 = 86401.5, and the inverse
        // gives back the same instant.
        QCOMPARE(dates::secondsSince2001(at), 86401.5);
        QCOMPARE(dates::fromSecondsSince2001(86401.5), at);
    }

    void uuidTextIsUpperCaseAndParsingStrict()
    {
        const QUuid uuid = QUuid::fromString(QStringLiteral("{6f1d2c3a-0b4e-4c5d-8e9f-a0b1c2d3e4f5}"));
        // uuidText writes upper case without braces; parseUuid takes lower case but rejects
        // braces, missing hyphens, non-hex characters and empty text.
        QCOMPARE(uuidText(uuid), QStringLiteral("6F1D2C3A-0B4E-4C5D-8E9F-A0B1C2D3E4F5"));
        QCOMPARE(parseUuid(QStringLiteral("6f1d2c3a-0b4e-4c5d-8e9f-a0b1c2d3e4f5")), std::optional(uuid));
        for (const char* bad : {"{6F1D2C3A-0B4E-4C5D-8E9F-A0B1C2D3E4F5}", "6F1D2C3A0B4E4C5D8E9FA0B1C2D3E4F5",
                                "../1D2C3A-0B4E-4C5D-8E9F-A0B1C2D3E4F5", "6F1D2C3A-0B4E-4C5D-8E9F-A0B1C2D3E4FZ", ""})
            QVERIFY2(!parseUuid(QString::fromLatin1(bad)), bad);
        const QString fresh = newUuidText();
        // A fresh identifier is upper case and passes the same strict parse.
        QCOMPARE(fresh, fresh.toUpper());
        QVERIFY(parseUuid(fresh));
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prefix2");
        QTest::addColumn<QString>("suffix2");
        QTest::newRow("ascii") << "hello" << 5 << "he" << "lo";
        // CR LF counts as one grapheme, so the two-grapheme prefix reaches past it and the suffix
        // starts with it.
        QTest::newRow("crlf is one") << "a\r\nb" << 3 << "a\r\n" << "\r\nb";
        QTest::newRow("combining") << "e\u0301e\u0301x" << 3 << "e\u0301e\u0301" << "e\u0301x";
        // The joined family sequence is one grapheme, so the string counts 2 and a cut of 2 from
        // either end returns the whole string.
        QTest::newRow("emoji family") << "\U0001F468\u200D\U0001F469\u200D\U0001F467!" << 2
                                      << "\U0001F468\u200D\U0001F469\u200D\U0001F467!"
                                      << "\U0001F468\u200D\U0001F469\u200D\U0001F467!";
        // Each pair of regional indicators is one grapheme, so two flags and a letter make 3.
        QTest::newRow("flags") << "\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8a" << 3 << "\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8"
                               << "\U0001F1FA\U0001F1F8a";
        QTest::newRow("chinese") << "你好世界" << 4 << "你好" << "世界";
        QTest::newRow("empty") << "" << 0 << "" << "";
    }

    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, prefix2);
        QFETCH(QString, suffix2);
        QCOMPARE(text::graphemeCount(text), count);
        QCOMPARE(text::graphemePrefix(text, 2), prefix2);
        QCOMPARE(text::graphemeSuffix(text, 2), suffix2);
        // A count of 0 or below gives an empty string, and a count past the end gives the whole
        // text.
        QCOMPARE(text::graphemePrefix(text, 0), QString());
        QCOMPARE(text::graphemeSuffix(text, -1), QString());
        QCOMPARE(text::graphemePrefix(text, 100), text);
    }

    void trimmingUsesUnicodeWhiteSpace()
    {
        // Ideographic space, no-break space, line separator and CR LF all count as white space and
        // are trimmed from both ends; the inner space stays.
        QCOMPARE(text::trimmed(u"\u3000\t\n a b\u00A0\u2028\r\n"), QStringLiteral("a b"));
        QCOMPARE(text::trimmed(u"\u200Bx\u200B"), QStringLiteral("\u200Bx\u200B")); // zero-width space is not white space
        QVERIFY(text::isBlank(u" \n\u2003"));
        // An ideographic full stop is punctuation, so this text is not blank.
        QVERIFY(!text::isBlank(u"。"));
    }

    void loneSurrogatesAreReplaced()
    {
        const QString pair = QStringLiteral("\U0001F600");
        QCOMPARE(text::withoutLoneSurrogates(pair + QStringLiteral("ok")), pair + QStringLiteral("ok"));
        // Each unpaired half becomes U+FFFD on its own, and the letter between them stays.
        QCOMPARE(text::withoutLoneSurrogates(QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00)),
                 QStringLiteral("\uFFFDa\uFFFD"));
        // A pair the wrong way round is two lone halves.
        QCOMPARE(text::withoutLoneSurrogates(QString(QChar(0xDE00)) + QChar(0xD83D)), QStringLiteral("\uFFFD\uFFFD"));
        // The first half of a valid pair, cut off alone, is lone too.
        QCOMPARE(text::withoutLoneSurrogates(pair.left(1)), QStringLiteral("\uFFFD"));
    }

    void widthFolding()
    {
        // Full-width letters, digits and brackets fold to their ASCII forms.
        QCOMPARE(text::widthFolded(u"\uFF23\uFF41\uFF43\uFF48\uFF45\uFF11\uFF12\uFF08\uFF09"), QStringLiteral("Cache12()"));
        // A half-width voiced kana folds to its full-width letter plus the separate combining
        // voiced mark, not to one composed character.
        QCOMPARE(text::widthFolded(u"\uFF76\uFF9E"), QStringLiteral("\u30AB\u3099")); // half-width katakana
        // Ordinary Chinese, full-width punctuation that is not a width variant, and
        // compatibility forms of another kind stay.
        QCOMPARE(text::widthFolded(u"缓存\uFB01"), QStringLiteral("缓存\uFB01"));
    }

    void defaultsStoreIsPrivateWhateverTheUmask()
    {
        test::TempHome home;
        // With the umask at 0 no permission bits are masked, so the modes checked below come from
        // the store itself.
        const mode_t saved = ::umask(0);
        QString file;
        {
            DefaultsStore store;
            store.setBoolean(QStringLiteral("x"), true);
            const bool synced = store.sync();
            file = store.filePath();
            ::umask(saved);
            // The umask is restored before QVERIFY, which returns from the test on failure and
            // would otherwise leave it at 0 for the tests after.
            QVERIFY(synced);
        }
        struct stat info {};
        // The folder must be mode 0700 and the file 0600.
        QCOMPARE(::stat(QFile::encodeName(DefaultsStore::folder()).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
        // A new store reads the synced value back from disk.
        QCOMPARE(DefaultsStore().boolean(QStringLiteral("x")), std::optional(true));
    }

    void defaultsStoreKeepsSuitesApartAndBytesExact()
    {
        test::TempHome home;
        // An escaped slash and bytes after the JSON text must come back byte for byte.
        const QByteArray document = "{\"a\":\"x\\/y\",\"n\":[1,2]}\n\xe4\xbd\xa0";
        {
            DefaultsStore standard;
            DefaultsStore mock(DefaultsStore::mockSuite);
            standard.setData(QStringLiteral("cuewright.settings"), document);
            standard.setBoolean(QStringLiteral("credential.migrated.x"), true);
            QVERIFY(standard.sync());
            // The mock suite is a separate store: a key set in the standard suite is absent there.
            QVERIFY(!mock.contains(QStringLiteral("cuewright.settings")));
            // The store's file lies under the test home's config folder.
            QVERIFY(standard.filePath().startsWith(home.configHome() + QStringLiteral("/Cuewright/")));
        }
        DefaultsStore reopened;
        QCOMPARE(reopened.data(QStringLiteral("cuewright.settings")), std::optional(document));
        QCOMPARE(reopened.boolean(QStringLiteral("credential.migrated.x")), std::optional(true));
        // remove deletes the key, and reading a removed or never-set key gives an empty optional.
        reopened.remove(QStringLiteral("cuewright.settings"));
        QVERIFY(!reopened.data(QStringLiteral("cuewright.settings")));
        QVERIFY(!reopened.string(QStringLiteral("missing")));
    }
};

QTEST_GUILESS_MAIN(SupportHelpersTest)
#include "tst_supporthelpers.moc"

/*
 * Tests that DiagnosticBundle::write builds a zip at the destination readable only by its owner,
 * with a fixed set of entries under one top folder plus a SHA-256 manifest, and that it leaves no
 * work folder behind, whether it succeeds or throws. readZip reads the archive back with libzip
 * into a map from entry name to contents and permission bits, so each test compares bytes and
 * modes directly. Around each write, TMPDIR points at a QTemporaryDir so leftover
 * "Cuewright-support-*" folders can be counted; it is unset afterwards.
 */
#include "diagnostics/DiagnosticBundle.h"
#include "core/CaptureDiagnostics.h"
#include "diagnostics/DiagnosticReport.h"
#include "support/SystemError.h"
#include "support/JsonText.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <sys/stat.h>
#include <zip.h>

using namespace cw;

namespace {

// Returns the file's permission bits (the low 12, including setuid, setgid and sticky), or -1 when
// stat fails, so a missing file never matches a mode.
int modeOf(const QString& path)
{
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// One archive entry: its uncompressed contents and the Unix permission bits stored for it.
struct Entry {
    QByteArray bytes;
    quint32 mode = 0;
};

// Every entry of the archive by name, read back with libzip.
std::map<QString, Entry> readZip(const QString& path)
{
    std::map<QString, Entry> entries;
    int error = 0;
    // A zip that cannot be opened gives an empty map, so the tests' entries.at() lookups throw
    // instead of reading garbage.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        Entry entry;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes);
        // Unix modes sit in the upper 16 bits of the external attributes; for example 0100600 <<
        // 16, shifted back and masked with 07777, gives 0600.
        entry.mode = (attributes >> 16) & 07777;
        if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            // Sized from the uncompressed size, so the folder entry, with size 0, keeps empty
            // bytes.
            entry.bytes.resize(qsizetype(stat.size));
            zip_fread(file, entry.bytes.data(), stat.size);
            zip_fclose(file);
        }
        // Keyed by the full name inside the archive, folder prefix included; the folder itself
        // ends in "/".
        entries[QString::fromUtf8(stat.name)] = entry;
    }
    zip_close(archive);
    return entries;
}

// The crashes are named crash-1 to crash-5 and each body carries its number, so the written files
// can be matched to the right input by their bytes.
QList<DiagnosticBundle::Crash> fiveCrashes()
{
    QList<DiagnosticBundle::Crash> crashes;
    for (int i = 1; i <= 5; ++i)
        crashes.append({QString("crash-%1.json").arg(i), QString("{\"procName\":\"Cuewright\",\"n\":%1}").arg(i).toUtf8(),
                        QDateTime::currentDateTimeUtc()});
    return crashes;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Hidden entries are included so a work folder is found whatever its name after the prefix.
QStringList leftoverWorkFolders(const QString& temp)
{
    return QDir(temp).entryList({"Cuewright-support-*"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class TestSupportArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void archiveHoldsExactlyTheListedEntries()
    {
        test::TempHome home;
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        const QString destination = home.path() + "/Cuewright-support.zip";
        const auto crashes = fiveCrashes();
        // 15000 copies of a character that takes several bytes in UTF-8: over the 12000 kept, so
        // the cut is checked in characters, not bytes.
        const QString notes = QString(15000, QChar(u'记'));
        DiagnosticBundle::write(destination, "summary text", "[{\"stage\":\"appLaunch\"}]", notes,
                                {crashes.at(2), crashes.at(4)});
        qunsetenv("TMPDIR");

        QCOMPARE(modeOf(destination), 0600);
        QVERIFY(leftoverWorkFolders(temp.path()).isEmpty());
        const auto entries = readZip(destination);
        QStringList names;
        for (const auto& [name, entry] : entries)
            names << name;
        const QString top = "Cuewright-support/";
        // Eight entries: the folder, five fixed files and the two crashes.
        QCOMPARE(sorted(names), sorted({top, top + "summary.txt", top + "events.json", top + "reproduction.txt",
                                        top + "README.txt", top + "crash-1.json", top + "crash-2.json", top + "SHA256.json"}));
        QCOMPARE(entries.at(top + "summary.txt").bytes, QByteArray("summary text"));
        QCOMPARE(entries.at(top + "events.json").bytes, QByteArray("[{\"stage\":\"appLaunch\"}]"));
        QCOMPARE(QString::fromUtf8(entries.at(top + "reproduction.txt").bytes), notes.left(12000));
        QCOMPARE(QString::fromUtf8(entries.at(top + "README.txt").bytes), DiagnosticBundle::readme);
        // Named by position in the given list, not by their scan ids.
        QCOMPARE(entries.at(top + "crash-1.json").bytes, crashes.at(2).data);
        QCOMPARE(entries.at(top + "crash-2.json").bytes, crashes.at(4).data);

        const auto manifest = json::parseObject(entries.at(top + "SHA256.json").bytes);
        QVERIFY(manifest);
        // Six keys: every file except the manifest itself.
        QCOMPARE(manifest->size(), 6);
        for (const auto& [name, entry] : entries) {
            // The folder has no bytes and the manifest cannot list its own digest.
            if (name == top || name == top + "SHA256.json")
                continue;
            QCOMPARE(entry.mode, 0600u);
            const QString digest = QString::fromLatin1(QCryptographicHash::hash(entry.bytes, QCryptographicHash::Sha256).toHex());
            // Manifest keys are names relative to the top folder; values are lowercase hex SHA-256
            // digests.
            QCOMPARE(manifest->value(name.mid(top.size())).toString(), digest);
        }
    }

    void noCrashesGiveFiveEntries()
    {
        test::TempHome home;
        const QString destination = home.path() + "/out.zip";
        // Empty notes and no crashes still produce every fixed file.
        DiagnosticBundle::write(destination, "s", "[]", "", {});
        const auto entries = readZip(destination);
        QCOMPARE(entries.size(), size_t(6)); // the folder and five files
        // Four digests: summary, events, reproduction and README.
        QCOMPARE(json::parseObject(entries.at("Cuewright-support/SHA256.json").bytes)->size(), 4);
    }

    // What the feedback path really puts in: the summary of this installation, the journal
    // and the notes. A key in the environment and private settings text never reach it.
    void realSummaryCarriesNoKeyOrPrivateText()
    {
        test::TempHome home;
        qputenv("OPENAI_API_KEY", "sk-proj-SECRETKEY0123456789");
        AppSettings settings;
        settings.additionalAnswerInstructions = "TRANSCRIPT-LIKE PRIVATE TEXT";
        settings.professionalTerms = {"PRIVATE-TERM"};
        // The report is built from settings holding text that must not leave the machine.
        const QString report = DiagnosticReport::make(settings);
        const QString destination = home.path() + "/support.zip";
        DiagnosticBundle::write(destination, report, CaptureDiagnostics::journal(), "steps", {});
        qunsetenv("OPENAI_API_KEY");
        QVERIFY(report.startsWith("## Cuewright diagnostics\nApp: "));
        for (const auto& [name, entry] : readZip(destination)) {
            // Every entry is searched, and its name goes into the failure message.
            QVERIFY2(!entry.bytes.contains("SECRETKEY"), qPrintable(name));
            QVERIFY2(!entry.bytes.contains("PRIVATE"), qPrintable(name));
        }
    }

    void failedWriteLeavesNothingBehind()
    {
        test::TempHome home;
        QTemporaryDir temp;
        qputenv("TMPDIR", temp.path().toUtf8());
        // The parent folder does not exist, so the write cannot place the archive.
        const QString destination = home.path() + "/missing-folder/out.zip";
        bool threw = false;
        try {
            DiagnosticBundle::write(destination, "s", "[]", "", fiveCrashes());
        } catch (const SystemError&) {
            threw = true;
        }
        qunsetenv("TMPDIR");
        QVERIFY(threw);
        // After the SystemError, neither the archive nor a work folder remains.
        QVERIFY(!QFile::exists(destination));
        QVERIFY(leftoverWorkFolders(temp.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSupportArchive)
#include "tst_supportarchive.moc"

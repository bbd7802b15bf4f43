/*
 * Tests LocalModelInstaller. install fetches each of a kind's files through an injected Downloader
 * coroutine into a private staging folder under the models root, verifies them, writes the
 * installed.json marker and then commits by swapping the new folder in for the old one. A
 * downloader returns true when it already verified the bytes, which skips the installer's own
 * re-read. commit moves any previous folder aside to a .previous-* name before moving the payload
 * in. sweepLeftovers cleans up .install-* and .previous-* folders left by a crash. Every test
 * drives the coroutine to completion with waitFor, so exceptions thrown inside install reach the
 * test.
 */
#include "core/LocalModelInstaller.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "support/CoTest.h"
#include "support/WaitFor.h"
#include "support/LocalModelFixtures.h"
#include "support/SystemError.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace cw;
using namespace cw::test;

// Installation must never leave a user without the model they had: every failure before the
// swap keeps the previous folder, and no staging folder outlives an installation.
class LocalModelInstallerTest : public QObject {
    Q_OBJECT
private:
    // One fixture is shared by every slot. Its catalogue's URLs are never fetched, because every
    // downloader here is injected and writes the fixture bytes itself.
    SmallModels models = SmallModels::make(QUrl("https://127.0.0.1/"));

    // Copies the small model's bytes, as a downloader that always succeeds would.
    LocalModelInstaller::Downloader copying(QStringList* calls = nullptr)
    {
        // It returns false so install still verifies each file. Throwing on an existing
        // destination checks that install hands out a fresh path for every file.
        return [this, calls](ModelDownload download, QString destination, CancelToken) -> QCoro::Task<bool> {
            if (calls)
                *calls << download.name;
            if (QFileInfo::exists(destination))
                throw SystemError("destination exists");
            writeBytes(destination, models.contents.at(download.name));
            co_return false;
        };
    }

    static QStringList leftovers(const QString& root)
    {
        // QDir::Hidden is required because both staging and backup names start with a dot.
        return QDir(root).entryList({".install-*", ".previous-*"}, QDir::AllEntries | QDir::Hidden);
    }

    static void run(QCoro::Task<> task) { cw::test::waitFor(std::move(task)); }

private Q_SLOTS:
    void installsAVerifiedFolderWithItsMarker()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/deep/Models";
        QStringList calls, statuses;
        run(LocalModelInstaller::install(LocalModelKind::terminologySpeech, root, copying(&calls),
                                         [&](const QString& s) { statuses << s; }, {}, models.catalogue));
        QVERIFY(models.catalogue.isInstalled(LocalModelKind::terminologySpeech, root));
        // Terminology speech has six files, so there is one downloader call per file and a
        // downloading/verifying status pair for each, starting with downloading.
        QCOMPARE(calls.size(), 6);
        QCOMPARE(statuses.size(), 12);
        for (int i = 0; i < statuses.size(); ++i)
            QCOMPARE(statuses[i], i % 2 ? QStringLiteral("Verifying local model…") : QStringLiteral("Downloading local model…"));
        const QString folder = models.catalogue.location(LocalModelKind::terminologySpeech, root);
        QStringList expected = fileNames(LocalModelKind::terminologySpeech);
        // The folder must hold exactly the model files plus the marker. Download names differ from
        // installed names: the fixture's zipformer-bpe.vocab is installed as bpe.vocab.
        expected << "installed.json";
        QStringList present = QDir(folder).entryList(QDir::Files);
        present.sort();
        expected.sort();
        QCOMPARE(present, expected);
        QCOMPARE(readBytes(folder + "/bpe.vocab"), models.contents.at("zipformer-bpe.vocab"));
        const QJsonObject marker = QJsonDocument::fromJson(readBytes(folder + "/installed.json")).object();
        // The marker has one entry per model file, none for itself, and each value is that file's
        // byte size.
        QCOMPARE(marker.size(), 6);
        QCOMPARE(marker.value("joiner.int8.onnx").toInteger(),
                 qint64(models.contents.at("zipformer-joiner-epoch-99-avg-1.int8.onnx").size()));
        QVERIFY(leftovers(root).isEmpty());
    }

    void reinstallReplacesTheWholeFolder()
    {
        QTemporaryDir dir;
        // Installs an earlier embedding folder and then adds a file the new install will not
        // contain, to show the folder is replaced as a whole rather than merged.
        models.installDirectly(LocalModelKind::embedding, dir.path(), "old");
        const QString folder = models.catalogue.location(LocalModelKind::embedding, dir.path());
        QVERIFY(writeBytes(folder + "/stale.bin", "left from an older layout"));
        run(LocalModelInstaller::install(LocalModelKind::embedding, dir.path(),
                                         [this](ModelDownload d, QString destination, CancelToken) -> QCoro::Task<bool> {
                                             writeBytes(destination, models.contents.at(d.name));
                                             // Whatever else a downloader leaves in staging stays out of the model.
                                             writeBytes(destination + ".extra", "junk");
                                             co_return false;
                                         },
                                         {}, {}, models.catalogue));
        QVERIFY(!QFile::exists(folder + "/stale.bin"));
        QCOMPARE(readBytes(folder + "/bge-m3-Q8_0.gguf"), models.contents.at("bge-m3-Q8_0.gguf"));
        // Only the model file and the marker remain: both stale.bin and the downloader's .extra
        // file are gone.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void failuresKeepThePreviousModel_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message"); // empty: not a SidekinError
        QTest::newRow("digest mismatch on the second file")
            << "digest" << "Model verification failed. Download it again; the previous model was preserved.";
        QTest::newRow("cancelled during the third download") << "cancel" << "";
        QTest::newRow("downloader fails") << "network" << "Download failed: x";
        // This row gives the third download the digest of empty input, so the empty file passes
        // the digest check and has to be refused by a separate non-empty rule.
        QTest::newRow("empty file") << "empty" << "Local model installation failed. Retry the download.";
    }

    void failuresKeepThePreviousModel()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const LocalModelKind kind = LocalModelKind::streamingSpeech;
        models.installDirectly(kind, dir.path(), "previous");
        const QString folder = models.catalogue.location(kind, dir.path());
        const QByteArray previousMarker = readBytes(folder + "/installed.json");
        const QByteArray previousTokens = readBytes(folder + "/tokens.txt");

        // Works on a copy, so the shared fixture's catalogue keeps its real digests for the
        // isInstalled check at the end.
        LocalModelCatalogue catalogue = models.catalogue;
        if (failure == "empty") {
            auto entry = catalogue.entry(kind);
            entry.downloads[2].sha256 = sha256Hex({});
            catalogue.setEntry(kind, entry);
        }
        CancelToken token;
        int call = 0;
        auto downloader = [&](ModelDownload d, QString destination, CancelToken t) -> QCoro::Task<bool> {
            ++call;
            // The second call writes HTML instead of model bytes and returns false, so it is the
            // installer's own verify that must catch the mismatch.
            if (failure == "digest" && call == 2) {
                writeBytes(destination, "<html>not a model</html>");
                co_return false;
            }
            if (failure == "cancel" && call == 3) {
                // Cancels the token handed to install partway through the downloads, then throws
                // if the downloader's own token reports cancellation.
                token.cancel();
                throwIfCancelled(t);
            }
            if (failure == "network" && call == 2)
                throw SidekinError("Download failed: x");
            writeBytes(destination, failure == "empty" && call == 3 ? QByteArray() : models.contents.at(d.name));
            co_return false;
        };
        bool threw = false;
        try {
            run(LocalModelInstaller::install(kind, dir.path(), downloader, {}, token, catalogue));
        } catch (const SidekinError& error) {
            threw = true;
            QCOMPARE(error.message(), message);
        } catch (const CancelledError&) {
            threw = true;
            QCOMPARE(failure, QStringLiteral("cancel"));
        }
        // Every row must throw. Afterwards the previous marker, tokens.txt and installed state
        // must be untouched, and no staging or backup folder may remain.
        QVERIFY(threw);
        QCOMPARE(readBytes(folder + "/installed.json"), previousMarker);
        QCOMPARE(readBytes(folder + "/tokens.txt"), previousTokens);
        QVERIFY(models.catalogue.isInstalled(kind, dir.path()));
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    void aDownloaderThatHashedWhileWritingIsNotReadAgain()
    {
        // The downloader's own digest check is the one that counts: a second full read of
        // a 635 MB model after the last byte would cost seconds for nothing. (Bytes that
        // differ from the catalogue only get through because the downloader vouches.)
        QTemporaryDir dir;
        QStringList statuses;
        run(LocalModelInstaller::install(LocalModelKind::embedding, dir.path(),
                                         [](ModelDownload, QString destination, CancelToken) -> QCoro::Task<bool> {
                                             writeBytes(destination, "checked while it arrived");
                                             co_return true;
                                         },
                                         [&](const QString& s) { statuses << s; }, {}, models.catalogue));
        // The bytes do not match the fixture, yet the folder counts as installed: the marker
        // records the sizes actually written, and isInstalled compares sizes rather than digests.
        QVERIFY(models.catalogue.isInstalled(LocalModelKind::embedding, dir.path()));
        // Embedding has one file, so there is one status pair; the verifying status is still
        // reported even though the re-read is skipped.
        QCOMPARE(statuses, QStringList({kDownloadingLocalModel, kVerifyingLocalModel}));
    }

    void stagingIsPrivate()
    {
        QTemporaryDir dir;
        bool checked = false;
        run(LocalModelInstaller::install(LocalModelKind::embedding, dir.path(),
                                         [&](ModelDownload d, QString destination, CancelToken) -> QCoro::Task<bool> {
                                             struct stat st{};
                                             const QByteArray folder = QFile::encodeName(QFileInfo(destination).absolutePath());
                                             // Checks that the staging folder's permission bits
                                             // are exactly 0700 at the moment a file is written
                                             // into it; the flag is read only after install
                                             // returns.
                                             checked = ::stat(folder.constData(), &st) == 0 && (st.st_mode & 0777) == 0700;
                                             writeBytes(destination, models.contents.at(d.name));
                                             co_return false;
                                         },
                                         {}, {}, models.catalogue));
        QVERIFY(checked);
    }

    void commitPutsThePreviousFolderBackWhenTheMoveFails()
    {
        QTemporaryDir dir;
        models.installDirectly(LocalModelKind::embedding, dir.path(), "previous");
        const QString target = models.catalogue.location(LocalModelKind::embedding, dir.path());
        const QByteArray before = readBytes(target + "/installed.json");
        // A payload that does not exist makes the move fail. commit must throw SystemError, put
        // the previous folder back and leave no .previous-* behind.
        QVERIFY_THROWS_EXCEPTION(SystemError, LocalModelInstaller::commit(dir.path() + "/no-such-payload", target));
        QCOMPARE(readBytes(target + "/installed.json"), before);
        QVERIFY(leftovers(dir.path()).isEmpty());

        // Without a previous folder the payload simply moves into place.
        const QString other = dir.path() + "/new-place";
        QVERIFY(QDir().mkpath(dir.path() + "/payload"));
        LocalModelInstaller::commit(dir.path() + "/payload", other);
        QVERIFY(QFileInfo(other).isDir());
    }

    void sweepRemovesStagingAndRestoresOnlyCopies()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // A crash mid-install: staging with a partial file.
        QVERIFY(writeBytes(root + "/.install-1111/payload/encoder.int8.onnx", "partial"));
        // A crash between the two moves of a commit: the backup holds the only embedding model.
        SmallModels::make(QUrl("https://127.0.0.1/")).installDirectly(LocalModelKind::embedding, root + "/tmp");
        QVERIFY(QDir().rename(models.catalogue.location(LocalModelKind::embedding, root + "/tmp"),
                              root + "/.previous-2222"));
        // A backup whose removal failed after a successful commit.
        models.installDirectly(LocalModelKind::streamingSpeech, root);
        models.installDirectly(LocalModelKind::streamingSpeech, root + "/tmp");
        QVERIFY(QDir().rename(models.catalogue.location(LocalModelKind::streamingSpeech, root + "/tmp"),
                              root + "/.previous-3333"));
        // Something that is no model at all is not ours to judge.
        QVERIFY(writeBytes(root + "/.previous-4444/notes.txt", "?"));

        // Staging folders are removed; a backup is restored when no model folder exists and
        // deleted when a complete model is already in place; a folder holding no model is left
        // alone.
        LocalModelInstaller::sweepLeftovers(root, models.catalogue);
        QVERIFY(!QFileInfo::exists(root + "/.install-1111"));
        QVERIFY(!QFileInfo::exists(root + "/.previous-2222"));
        QVERIFY(models.catalogue.isInstalled(LocalModelKind::embedding, root));
        QVERIFY(!QFileInfo::exists(root + "/.previous-3333"));
        QVERIFY(models.catalogue.isInstalled(LocalModelKind::streamingSpeech, root));
        QVERIFY(QFileInfo::exists(root + "/.previous-4444/notes.txt"));

        // A damaged model folder beside a complete backup: neither is thrown away.
        models.installDirectly(LocalModelKind::terminologySpeech, root + "/tmp");
        QVERIFY(QDir().rename(models.catalogue.location(LocalModelKind::terminologySpeech, root + "/tmp"),
                              root + "/.previous-5555"));
        // Damaging tokens.txt in the live folder means the folder in place is not complete, while
        // the backup still is.
        QVERIFY(writeBytes(models.catalogue.location(LocalModelKind::terminologySpeech, root) + "/tokens.txt", "x"));
        LocalModelInstaller::sweepLeftovers(root, models.catalogue);
        // isInstalledAt checks the given folder directly, which confirms the backup was kept whole
        // rather than restored over the damaged folder or deleted.
        QVERIFY(models.catalogue.isInstalledAt(LocalModelKind::terminologySpeech, root + "/.previous-5555"));
    }
};

QTEST_GUILESS_MAIN(LocalModelInstallerTest)
#include "tst_localmodelinstaller.moc"
